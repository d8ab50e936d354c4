/*
 * Tests the compiled line patterns: heading, bullet item, ordered item, metadata, version and
 * language. A LinePattern answers through its own pre-checks and direct matchers, and these tests
 * hold each answer equal to its bare regex(), both on a fixed table of edge lines and on a large
 * generated set. Unicode digits and spaces get targeted cases, and source_patterns is checked to
 * give equal results across calls.
 */
#include "parser/patterns.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace velloric::parser {
namespace {

// Every test here uses the shared set from test_patterns.
const Patterns& patterns() { return test_patterns(); }

// Lines around every pre-check's edges, ASCII and not.
const std::string kLines[] = {
    "",
    " ",
    "x",
    "1",
    "1.",
    "1. Title",
    "1.2.3 Title",
    "1.2.3. Title",
    "1..2 Title",
    "1.Title",
    "01. Title",
    "1.\xE3\x80\x80Title",  // ideographic space
    "1.\xC2\xA0Title",      // no-break space
    "1.\xC2\x85Title",      // next line
    "\xD9\xA3. Title",      // Arabic-Indic three
    "\xD9\xA3\xD9\xA4.\xDB\xB5 Title",
    "\xEF\xBC\x91) item",  // fullwidth one
    "\xC3\xA9. Title",     // a letter, not a digit
    "1) item",
    "12) item",
    "1)item",
    "1 ) item",
    "a) item",
    "- item",
    "-item",
    "-",
    "- ",
    "  - item",
    "   - item",
    "\xE3\x80\x80- item",
    "\xC2\xA0- item",
    "\xE2\x80\xA8- item",
    "\xE2\x80\x8B- item",  // zero-width space is no white space
    "\v- item",
    " \xE3\x80\x80 - item",
    "x - item",
    "Author: Ada",
    "author:",
    "1abc: x",
    "Key With Spaces_and-dash: v",
    "\xC3\x89t\xC3\xA9: x",
    "v2026.10.10",
    "v2026.10.10-820",
    "v2026.1.10",
    "V2026.10.10",
    "v\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6.10.10",
    "en",
    "e",
    "abcdefgh",
    "abcdefghi",
    "EN",
    "\xC3\xA9n",
};

// For all six patterns, is_match, and whether captures finds a match, must equal the bare regex.
// may_match is only checked to say yes wherever the regex matches, so it may also say yes where
// the regex does not.
TEST(PatternsTest, PreChecksNeverChangeAResult) {
  const Patterns& p = patterns();
  const LinePattern* all[] = {&p.heading, &p.bullet_item, &p.ordered_item, &p.metadata, &p.version, &p.language};
  for (const LinePattern* pattern : all) {
    for (const auto& line : kLines) {
      SCOPED_TRACE(line);
      const bool bare = pattern->regex().is_match(line);
      EXPECT_EQ(pattern->is_match(line), bare);
      EXPECT_EQ(pattern->captures(line).has_value(), bare);
      if (bare) {
        EXPECT_TRUE(pattern->may_match(line));
      }
    }
  }
}

// Digits of other scripts count in heading numbers and in the version. An ideographic space or
// U+0085 serves as the space after a heading number, while an accented letter is no digit.
TEST(PatternsTest, UnicodeDigitsAndSpaces) {
  const Patterns& p = patterns();
  auto heading = p.heading.captures("\xD9\xA3\xD9\xA4.\xDB\xB5\xE3\x80\x80Title");
  ASSERT_TRUE(heading.has_value());
  EXPECT_EQ(heading->group(1), "\xD9\xA3\xD9\xA4.\xDB\xB5");
  EXPECT_EQ(heading->group(2), "Title");
  EXPECT_TRUE(p.heading.is_match("1.\xC2\x85Title"));
  EXPECT_FALSE(p.heading.is_match("\xC3\xA9. Title"));
  EXPECT_TRUE(p.ordered_item.is_match("\xEF\xBC\x91) item"));
  auto bullet = p.bullet_item.captures("\xE3\x80\x80- item");
  ASSERT_TRUE(bullet.has_value());
  // Group 1 is the bullet's indentation, here the three bytes of the ideographic space.
  EXPECT_EQ(bullet->group(1).size(), 3u);
  EXPECT_FALSE(p.bullet_item.is_match("\xE2\x80\x8B- item"));
  EXPECT_TRUE(p.version.is_match("v\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6.10.10"));
}

// The direct matchers of the heading and item patterns against the bare
// regular expressions: the table above, then every short line over an
// alphabet of the bytes and characters where the two could part.
TEST(PatternsTest, DirectMatchersGiveTheRegexAnswerAndGroups) {
  const Patterns& p = patterns();
  const LinePattern* direct[] = {&p.heading, &p.bullet_item, &p.ordered_item};
  // The pieces: digits, separators, white space of one and two bytes, a line feed, a letter, and a
  // non-ASCII digit.
  const std::string alphabet[] = {"1", "0", ".", " ", "\v", "\n", "-", ")", "x", "\xC2\xA0", "\xD9\xA3", "\xC3\xA9"};
  std::vector<std::string> lines(std::begin(kLines), std::end(kLines));
  std::vector<std::string> level = {""};
  // Every string of one to five pieces, 12 + 144 + 1728 + 20736 + 248832 = 271452 lines, added
  // after the table.
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> next;
    for (const auto& prefix : level)
      for (const auto& piece : alphabet) next.push_back(prefix + piece);
    lines.insert(lines.end(), next.begin(), next.end());
    level = std::move(next);
  }
  // Each head is followed by one space or by two vertical tabs, then a tail.
  for (const std::string tail : {"a", " a", "  ", "\xC2\xA0", "x y"}) {
    for (const std::string head : {"1", "1.", "1.2", "-", "  -", "12)"}) {
      lines.push_back(head + " " + tail);
      lines.push_back(head + "\v\v" + tail);
    }
  }
  std::size_t matched = 0;
  for (const LinePattern* pattern : direct) {
    for (const auto& line : lines) {
      SCOPED_TRACE(testing::PrintToString(line));
      auto bare = pattern->regex().captures(line);
      EXPECT_EQ(pattern->is_match(line), bare.has_value());
      // match returns groups 1 and 2 as a pair of views.
      auto groups = pattern->match(line);
      ASSERT_EQ(groups.has_value(), bare.has_value());
      if (!bare) continue;
      ++matched;
      EXPECT_EQ(groups->first, bare->group(1));
      EXPECT_EQ(groups->second, bare->group(2));
      // Views into the line itself, where the callers' positions come from.
      EXPECT_GE(groups->first.data(), line.data());
      EXPECT_LE(groups->second.data() + groups->second.size(), line.data() + line.size());
    }
  }
  // Guards the generated set: if almost no lines matched, the group comparisons above would prove
  // little.
  EXPECT_GT(matched, 1000u);
}

// Two calls to source_patterns must both succeed and give equal results.
TEST(PatternsTest, CompiledOnceAndShared) {
  auto first = source_patterns();
  auto second = source_patterns();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace velloric::parser
