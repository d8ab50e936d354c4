/*
 * Checks the Regex wrapper: compile returns a Result, and is_match, captures and captures_all read
 * subjects as UTF-8 with Unicode-aware \d and \s. $ matches only at the very end unless (?m) is
 * set, and one compiled Regex is used by four threads at once.
 */
#include "common/regex.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velloric {
namespace {

// A pattern that fails to compile is reported as a test failure naming the pattern.
Regex must_compile(std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  EXPECT_TRUE(regex.ok()) << pattern;
  return std::move(regex).value();
}

TEST(RegexTest, DigitsAndSpacesAreUnicodeAware) {
  const Regex digits = must_compile(R"(^\d+$)");
  EXPECT_TRUE(digits.is_match("0123456789"));
  EXPECT_TRUE(digits.is_match("\xD9\xA3\xD9\xA4"));  // Arabic-Indic 3 4
  EXPECT_TRUE(digits.is_match("\xEF\xBC\x91"));      // fullwidth 1
  EXPECT_FALSE(digits.is_match("\xC2\xB2"));         // superscript two is no decimal digit
  EXPECT_FALSE(digits.is_match("12a"));

  const Regex spaces = must_compile(R"(^a\s+b$)");
  for (const char* space : {" ", "\t", "\v", "\xC2\x85", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xE2\x80\x89"})
    EXPECT_TRUE(spaces.is_match(std::string("a") + space + "b")) << space;
  EXPECT_FALSE(
      spaces.is_match("a\xE2\x80\x8B"
                      "b"));  // zero-width space
}

TEST(RegexTest, DollarAnchorsAtTheVeryEndOnly) {
  const Regex line = must_compile(R"(^ab$)");
  EXPECT_TRUE(line.is_match("ab"));
  // $ does not skip a trailing newline, so "ab\n" fails; (?m) lets ^ and $ match at each line
  // break.
  EXPECT_FALSE(line.is_match("ab\n"));
  EXPECT_TRUE(must_compile(R"((?m)^ab$)").is_match("ab\ncd"));
}

TEST(RegexTest, Captures) {
  const Regex heading = must_compile(R"(^(\d+(?:\.\d+)*\.?)\s+(.+)$)");
  auto caps = heading.captures("2.10. Title here");
  ASSERT_TRUE(caps.has_value());
  EXPECT_EQ(caps->group(0), "2.10. Title here");
  EXPECT_EQ(caps->group(1), "2.10.");
  EXPECT_EQ(caps->group(2), "Title here");
  // Asking for a group past the last one gives an empty string.
  EXPECT_EQ(caps->group(7), "");
  EXPECT_FALSE(heading.captures("Title").has_value());

  const Regex optional_group = must_compile(R"(a(x)?(b))");
  caps = optional_group.captures("zab");
  ASSERT_TRUE(caps.has_value());
  // start is the byte offset of the whole match: 1, because the leading "z" is skipped.
  EXPECT_EQ(caps->start, 1u);
  // A group that took no part in the match is nullopt in groups.
  EXPECT_FALSE(caps->groups[1].has_value());
  EXPECT_EQ(caps->group(2), "b");

  const Regex numbers = must_compile(R"((?:Line|line) (\d+))");
  auto all = numbers.captures_all("Line 3 and line 14");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].group(1), "3");
  EXPECT_EQ(all[1].group(1), "14");
  // "x*" matches empty before the two-byte character, then "x", then empty at the end; three
  // matches show the scan moves on by a whole character after an empty match.
  EXPECT_EQ(must_compile("x*").captures_all("\xC3\xA9x").size(), 3u);  // empty matches step whole characters
}

TEST(RegexTest, InvalidPatternAndInvalidSubject) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid regular expression: (unclosed");
  // The cause carries the engine's own detail under the general message.
  ASSERT_EQ(bad.error().causes.size(), 1u);
  // Invalid UTF-8 is no match, never a crash.
  EXPECT_FALSE(must_compile("a").is_match("a\xFF"));
}

TEST(RegexTest, SharedBetweenThreads) {
  // Each thread counts only into its own slot of hits, so a wrong count can come only from sharing
  // the Regex.
  const Regex regex = must_compile(R"(^(\d+)\)\s+(.+)$)");
  std::vector<std::thread> threads;
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string subject = std::to_string(i) + ") item";
        auto caps = regex.captures(subject);
        if (caps && caps->group(1) == std::to_string(i)) ++hits[static_cast<std::size_t>(t)];
      }
    });
  for (auto& thread : threads) thread.join();
  for (int h : hits) EXPECT_EQ(h, 2000);
}

}  // namespace
}  // namespace velloric
