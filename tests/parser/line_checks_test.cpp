/*
 * Tests check_lines, the per-line rules run over split text: no tab, no carriage return, no
 * trailing space, and a length limit counted in characters.
 */
#include "parser/line_checks.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace velloric::parser {
namespace {

// Builds count copies of unit, so the length cases can count characters of one, two or three
// bytes.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(CheckLinesTest, FirstFaultingLineAndFirstFailingTestWin) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"empty text", "", nullptr},
      {"empty lines", "\n\n", nullptr},
      {"tab", "a\nb\tc", "Line 2: Tab character is forbidden (spaces only)."},
      {"carriage return", "a\r\nb", "Line 1: Windows-style CR characters are forbidden."},
      {"lone carriage return line", "a\n\r", "Line 2: Windows-style CR characters are forbidden."},
      {"trailing space", "a \nb", "Line 1: Trailing whitespace is forbidden."},
      {"a line of spaces", "a\n  ", "Line 2: Trailing whitespace is forbidden."},
      {"trailing no-break space passes", "a\xC2\xA0", nullptr},
      {"trailing ideographic space passes", "a\xE3\x80\x80", nullptr},
      {"tab before carriage return", "a\r\t", "Line 1: Tab character is forbidden (spaces only)."},
      {"carriage return before trailing space", "a\r ", "Line 1: Windows-style CR characters are forbidden."},
      {"trailing space before length", repeat("a", 10001) + " ", "Line 1: Trailing whitespace is forbidden."},
      {"earlier line wins", "a \nb\t", "Line 1: Trailing whitespace is forbidden."},
      {"10000 characters pass", repeat("a", 10000), nullptr},
      {"10001 characters fail", "x\n" + repeat("a", 10001), "Line 2: Maximum line length is 10_000 characters."},
      {"10000 two-byte characters pass", repeat("\xC3\xA9", 10000), nullptr},
      {"10001 three-byte characters fail", repeat("\xE6\xBC\xA2", 10001),
       "Line 1: Maximum line length is 10_000 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = split_lines(c.text);
    auto result = check_lines(lines);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << result.error().message;
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace velloric::parser
