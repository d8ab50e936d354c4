/*
 * Tests the paragraph helpers: whether a line is a heading given its neighbours, how far a
 * paragraph runs before it stops, and how taken lines are joined. The heading and stop tests pass
 * a HeadingContext made of the split lines and the body's start index, because a heading's
 * blank-line rule looks at the lines around it.
 */
#include "parser/paragraphs.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "support.hpp"

namespace velloric::parser {
namespace {

const Patterns& patterns() { return test_patterns(); }

// A heading line must match the pattern and have a blank line after it. It also needs a blank line
// before, unless it is the first line or the body start: "x\n1. A\n\ny" fails at index 1 with body
// start 0 but passes with body start 1. A line holding only spaces or an ideographic space counts
// as blank.
TEST(HeadingLineTest, NeedsABlankLineAfterAndBefore) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t index;
    // Index of the body's first line, where no blank line is needed before a heading.
    std::size_t body_start;
    bool heading;
  };
  const Case cases[] = {
      {"first line", "1. A\n", 0, 0, true},
      {"blank before and after", "x\n\n1. A\n\ny", 2, 0, true},
      {"white space only counts as blank", "x\n\xE3\x80\x80\n1. A\n  \ny", 2, 0, true},
      {"text right before", "x\n1. A\n\ny", 1, 0, false},
      {"text right before, but the body start", "x\n1. A\n\ny", 1, 1, true},
      {"text right after", "1. A\ny", 0, 0, false},
      {"last line", "x\n\n1. A", 2, 0, false},
      {"not the pattern", "x\n\nA\n", 2, 0, false},
      {"no space after the number", "1.A\n", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = split_lines(c.text);
    EXPECT_EQ(is_heading_line(HeadingContext{lines, c.body_start}, c.index, patterns().heading), c.heading);
  }
}

TEST(ConsumeParagraphLinesTest, Stops) {
  // Indices: 0 "a", 1 "  b", 2 "- c", 3 "1) d", 4 "2. e", 5 blank, 6 "3. f", 7 blank, 8 "g", nine
  // lines in all.
  const auto lines = split_lines("a\n  b\n- c\n1) d\n2. e\n\n3. f\n\ng");
  const HeadingContext context{lines, 0};
  const Patterns& p = patterns();
  struct Case {
    const char* name;
    std::size_t start;
    ParagraphStops stops;
    std::size_t next;
  };
  // A blank line always stops a run; each pattern stops it only when set, and the heading pattern
  // also needs the context. From index 4, "2. e" matches the pattern but follows text, so the run
  // goes on to the blank line at 5. From 6, "3. f" sits between blanks and stops at once, taking
  // nothing.
  const Case cases[] = {
      {"only a blank line stops without patterns", 0, {}, 5},
      {"bullet item", 0, {nullptr, &p.bullet_item, nullptr, nullptr}, 2},
      {"ordered item", 0, {nullptr, nullptr, &p.ordered_item, nullptr}, 3},
      {"heading pattern without context is no stop", 4, {&p.heading, nullptr, nullptr, nullptr}, 5},
      {"heading pattern but no heading line", 4, {&p.heading, nullptr, nullptr, &context}, 5},
      {"heading line", 5, {&p.heading, nullptr, nullptr, &context}, 5},
      {"heading line", 6, {&p.heading, nullptr, nullptr, &context}, 6},
      {"the start line is tested too", 2, {nullptr, &p.bullet_item, nullptr, nullptr}, 2},
      {"runs to the end", 8, {&p.heading, &p.bullet_item, &p.ordered_item, &context}, 9},
      {"start past the end", 9, {}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParagraphLines taken = consume_paragraph_lines(lines, c.start, c.stops);
    EXPECT_EQ(taken.next, c.next);
    // Taken lines are exactly the run from start up to next, and none when start is at or past the
    // end.
    EXPECT_EQ(taken.taken.size(), c.next - std::min(c.start, c.next));
    if (!taken.taken.empty()) {
      // Taken lines are views into the split lines, not copies.
      EXPECT_EQ(taken.taken.front().data(), lines[c.start].data());
    }
  }
}

// join_lines joins with line feeds and keeps every character. join_trimmed trims white space,
// no-break and ideographic spaces included, only at the two ends of the joined text, so inner
// indentation stays and blank end lines drop out.
TEST(JoinTest, JoinAndTrim) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(join_lines(V{}), "");
  EXPECT_EQ(join_lines(V{" a "}), " a ");
  EXPECT_EQ(join_lines(V{"a", "  b", "c "}), "a\n  b\nc ");
  EXPECT_EQ(join_trimmed(V{"\xE3\x80\x80"
                           "a\xC2\xA0"}),
            "a");
  EXPECT_EQ(join_trimmed(V{" a", "  b", "c\xE3\x80\x80"}), "a\n  b\nc");
  EXPECT_EQ(join_trimmed(V{"  ", "b", " "}), "b");
}

}  // namespace
}  // namespace velloric::parser
