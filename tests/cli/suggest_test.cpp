/*
 * Checks the helpers that suggest a command for a mistyped word: edit_distance counts one edit for
 * an adjacent swap, and closest_match picks a command by prefix or near miss, or returns nothing.
 */
#include "cli/suggest.hpp"

#include <gtest/gtest.h>

namespace velloric::cli {
namespace {

TEST(Suggest, EditDistanceCountsSwapsAsOneStep) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // Every pair is also checked reversed, which pins symmetry; "ca" to "abc" expects 3, not the 2
  // of a swap plus an insertion, so a swapped pair is not edited again.
  const Case cases[] = {
      {"", "", 0},           {"build", "build", 0},    {"", "abc", 3},
      {"abc", "", 3},        {"bild", "build", 1},     {"biuld", "build", 1},
      {"buidl", "build", 1}, {"profil", "profile", 1}, {"kitten", "sitting", 3},
      {"ca", "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance);
  }
}

TEST(Suggest, ClosestMatchPrefersAbbreviationsAndNearMisses) {
  const std::vector<std::string> commands{"parse", "build", "build-pdf", "init", "recover", "lsp", "serve", "help"};
  struct Case {
    const char* word;
    std::optional<std::string> match;
  };
  // "p" begins only "parse", yet no match is expected, so a one-letter word gets no suggestion
  // even as a unique prefix.
  const Case cases[] = {
      {"bild", "build"},        {"bui", "build"},    {"build-pd", "build-pdf"},
      {"lps", "lsp"},           {"srve", "serve"},   {"recovr", "recover"},
      {"zzzzzz", std::nullopt}, {"x", std::nullopt}, {"p", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(closest_match(c.word, commands), c.match);
  }
}

}  // namespace
}  // namespace velloric::cli
