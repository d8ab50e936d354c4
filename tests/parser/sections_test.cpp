/*
 * Exercises parse_sections, which turns split body lines into a flat list of numbered section
 * nodes holding paragraph, bullet-list and ordered-list blocks, and build_nested_items, which
 * nests flat bullet records by level. Most tests go through the sections helper, which splits the
 * text and passes the shared heading, bullet and ordered patterns with a body start of 0. Errors
 * checks exact messages through expect_errors, and the other tests inspect node numbers, titles,
 * levels, ids and source lines. Block ids are built from the section number as written, so '2.'
 * and '2' give different ids, and block counters restart in each section.
 */
#include "parser/sections.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "support.hpp"

namespace velloric::parser {
namespace {

// Returns the patterns from test_patterns, which also records a test failure if compiling them did
// not succeed.
const Patterns& patterns() { return test_patterns(); }

// Parses a whole body from line index 0, passing the heading, bullet and ordered-item patterns in
// that order.
Result<std::vector<Node>> sections(const std::string& body) {
  const auto lines = split_lines(body);
  const Patterns& p = patterns();
  return parse_sections(lines, 0, {p.heading, p.bullet_item, p.ordered_item});
}

// at() throws for an index past the end, so a result that is too short fails the test instead of
// reading outside the vector.
const SectionNode& section_at(const std::vector<Node>& nodes, std::size_t i) { return *nodes.at(i).as<SectionNode>(); }

// Builds a dotted number whose parts are all 1: count 3 gives "1.1.1", and count 0 or 1 both give
// "1".
std::string repeat_parts(std::size_t count) {
  std::string number = "1";
  for (std::size_t i = 1; i < count; ++i) number += ".1";
  return number;
}

TEST(ParseSectionsTest, Errors) {
  // 18446744073709551615 is the largest 64-bit unsigned value, so it still parses and the case
  // fails on the subsection rule instead, while one more overflows. 256 parts exceed the depth
  // limit, but 255 parts pass it and fail only on the missing parent. Overflow is reported before
  // depth, and a duplicate before a missing parent. Numbers are compared by value, so '01.'
  // duplicates '1.', but the message quotes the later number as written.
  const ErrorCase cases[] = {
      {"text before the first heading", "Title\n\n1. S\n\n", "Line 1: Content outside sections is not allowed."},
      {"blank lines, then text", "\n\nTitle\n", "Line 3: Content outside sections is not allowed."},
      {"number too large", "1. A\n\n1.18446744073709551616 S\n\n", "number too large to fit in target type"},
      {"largest part is read", "1. A\n\n1.18446744073709551615 S\n\n", "Line 3: First subsection must start with 1."},
      {"Arabic-Indic digit", "\xD9\xA1. S\n\n", "invalid digit found in string"},
      {"fullwidth digit in a later part", "1. S\n\n1.\xEF\xBC\x91 T\n\n", "invalid digit found in string"},
      {"256 parts", repeat_parts(256) + " S\n\n", "Line 1: Section nesting too deep."},
      {"integer fault before depth", repeat_parts(256) + ".99999999999999999999 S\n\n",
       "number too large to fit in target type"},
      {"255 parts are allowed", repeat_parts(255) + " S\n\n",
       "Line 1: Invalid hierarchy: parent section '" + repeat_parts(254) + "' is missing."},
      {"duplicate", "1. A\n\n1 B\n\n", "Line 3: Duplicate section number '1' is forbidden."},
      {"duplicate with leading zero", "01. A\n\n1. B\n\n", "Line 3: Duplicate section number '1' is forbidden."},
      {"duplicate quotes the bare number as written", "1. A\n\n01. B\n\n",
       "Line 3: Duplicate section number '01' is forbidden."},
      {"duplicate subsection", "1. A\n\n1.1 B\n\n1.01 C\n\n", "Line 5: Duplicate section number '1.01' is forbidden."},
      {"missing parent", "1.1 A\n\n", "Line 1: Invalid hierarchy: parent section '1' is missing."},
      {"missing parent in decimal", "1. A\n\n01.002.1 B\n\n",
       "Line 3: Invalid hierarchy: parent section '1.2' is missing."},
      {"duplicate before missing parent", "1. A\n\n1.1 B\n\n1.1 C\n\n",
       "Line 5: Duplicate section number '1.1' is forbidden."},
      {"root starts at 2", "2. A\n\n", "Line 1: First section under ROOT must start with 0 or 1."},
      {"root jump", "1. A\n\n3. B\n\n", "Line 3: Section numbering jump: expected 2, got 3."},
      {"root after 0 must be 1", "0. A\n\n2. B\n\n", "Line 3: Section numbering jump: expected 1, got 2."},
      {"first subsection 2", "1. A\n\n1.2 B\n\n", "Line 3: First subsection must start with 1."},
      {"first subsection 0", "1. A\n\n1.0 B\n\n", "Line 3: First subsection must start with 1."},
      {"subsection jump", "1. A\n\n1.1 B\n\n1.3 C\n\n", "Line 5: Section numbering jump: expected 2, got 3."},
      {"going back under a parent",
       "1. A\n\n1.1 B\n\n1.2 C\n\n1.1.1 D\n\n1.1.2 E\n\n2. F\n\n1.1.3 G\n\n1.3 H\n\n1.2 I\n\n",
       "Line 17: Duplicate section number '1.2' is forbidden."},
      {"indented paragraph", "1. A\n\n  text\n", "Line 3: Paragraphs must not start with whitespace."},
      {"paragraph after a bullet list", "1. A\n\n- a\n  b\n", "Line 4: Paragraphs must not start with whitespace."},
      {"ordered list from 2", "1. A\n\n2) a\n", "Line 3: Numbered list must be sequential: expected 1, got 2."},
      {"ordered list jump", "1. A\n\n1) a\n3) b\n", "Line 4: Numbered list must be sequential: expected 2, got 3."},
      {"ordered list from 0", "1. A\n\n0) a\n", "Line 3: Numbered list must be sequential: expected 1, got 0."},
      {"indented line in an ordered list", "1. A\n\n1) a\n b\n", "Line 4: Ordered list items must start at column 0."},
      {"bullet under an ordered item", "1. A\n\n1) a\n  - b\n", "Line 4: Ordered list items must start at column 0."},
      {"ordered number too large", "1. A\n\n18446744073709551616) a\n", "number too large to fit in target type"},
      {"ordered number non-ASCII", "1. A\n\n\xD9\xA1) a\n", "invalid digit found in string"},
      {"column 0 tested before the number", "1. A\n\n1) a\n 3) b\n",
       "Line 4: Ordered list items must start at column 0."},
      {"bullet indented by one", "1. A\n\n- a\n - b\n",
       "Line 4: Nested bullet indentation must use exact 2-space steps."},
      {"bullet indented by three", "1. A\n\n- a\n   - b\n",
       "Line 4: Nested bullet indentation must use exact 2-space steps."},
      {"bullet indented by five", "1. A\n\n- a\n  - b\n     - c\n",
       "Line 5: Nested bullet indentation must use exact 2-space steps."},
      {"bullet indented by six", "1. A\n\n- a\n  - b\n    - c\n      - d\n",
       "Line 6: Nested bullet list maximum depth is 3 levels (0..2 indentation levels)."},
      {"bullet level jump", "1. A\n\n- a\n    - b\n", "Line 4: Nested bullet list level jump is not allowed."},
      {"run starting indented", "1. A\n\n  - a\n- b\n", "Line 3: Invalid nested bullet structure."},
      {"run starting two levels deep", "1. A\n\nText\n    - a\n", "Line 4: Invalid nested bullet structure."},
      {"depth fault reported before structure", "1. A\n\n  - a\n    - b\n      - c\n",
       "Line 5: Nested bullet list maximum depth is 3 levels (0..2 indentation levels)."},
      {"ideographic space is three bytes", "1. A\n\n- a\n\xE3\x80\x80- b\n",
       "Line 4: Nested bullet indentation must use exact 2-space steps."},
  };
  // Each case must fail with exactly its message and no causes; SCOPED_TRACE in expect_errors
  // names the case that fails.
  expect_errors(cases, sections);
}

TEST(ParseSectionsTest, SectionsStayFlat) {
  // Subsections are not nested as children: they follow their parent in the same flat vector, and
  // their level is the count of number parts.
  auto result = sections("1. One\n\n1.1 Sub\n\n1.1.1 Deeper\n\n2 Two\n\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::vector<std::tuple<std::string, std::string, int, std::string, std::uint64_t>> expected = {
      {"1.", "One", 1, "sec-1", 1},
      {"1.1", "Sub", 2, "sec-1.1", 3},
      {"1.1.1", "Deeper", 3, "sec-1.1.1", 5},
      {"2", "Two", 1, "sec-2", 7},
  };
  ASSERT_EQ(result->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SectionNode& s = section_at(*result, i);
    EXPECT_EQ(s.number, std::get<0>(expected[i]));
    EXPECT_EQ(s.title, std::get<1>(expected[i]));
    EXPECT_EQ(s.level, std::get<2>(expected[i]));
    EXPECT_EQ(s.node_id, std::get<3>(expected[i]));
    ASSERT_TRUE(s.source.has_value());
    EXPECT_EQ(s.source->line, std::get<4>(expected[i]));
    // Sections without body text have no children, and the parser sets no semantic type or render
    // hints.
    EXPECT_TRUE(s.children.empty());
    EXPECT_FALSE(s.semantic_type.has_value());
    EXPECT_FALSE(s.render_hints.has_value());
  }
}

TEST(ParseSectionsTest, NumberingIsPerParent) {
  // The next expected number is tracked per parent: after '2.', '1.1' still continues under '1.',
  // and '1.2' later follows '1.1'. Root numbering may start at 0.
  auto result = sections("0. Zero\n\n1. A\n\n2. B\n\n1.1 Late\n\n2.1 C\n\n1.2 Later\n\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> numbers;
  for (const auto& node : *result) numbers.push_back(node.as<SectionNode>()->number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"0.", "1.", "2.", "1.1", "2.1", "1.2"}));
}

TEST(ParseSectionsTest, HeadingTextAndNumberForms) {
  // The separator after the number is trimmed, including the three-byte ideographic space, but
  // runs of spaces inside the title stay. Leading zeros stay in both the number and the id.
  auto result = sections("01.   Spaced   title\n\n01.1\xE3\x80\x80Wide space\n\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(section_at(*result, 0).number, "01.");
  EXPECT_EQ(section_at(*result, 0).node_id, "sec-01");
  EXPECT_EQ(section_at(*result, 0).title, "Spaced   title");
  EXPECT_EQ(section_at(*result, 1).node_id, "sec-01.1");
  EXPECT_EQ(section_at(*result, 1).title, "Wide space");
  // "2.10" is the tenth child of section 2, not a decimal fraction.
  result = sections(
      "1. A\n\n2. B\n\n2.1 a\n\n2.2 b\n\n2.3 c\n\n2.4 d\n\n2.5 e\n\n2.6 f\n\n"
      "2.7 g\n\n2.8 h\n\n2.9 i\n\n2.10 j\n\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Index 11 is '2.10', because sections 1 and 2 plus 2.1 to 2.9 fill indices 0 to 10.
  EXPECT_EQ(section_at(*result, 11).number, "2.10");
  EXPECT_EQ(section_at(*result, 11).level, 2);
  EXPECT_EQ(section_at(*result, 11).node_id, "sec-2.10");
}

TEST(ParseSectionsTest, HeadingLinesNeedBlankNeighbours) {
  // A heading-pattern line right under paragraph text belongs to the paragraph.
  auto result = sections("1. A\n\nText\n2. Not a heading\n\n1) x\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Only '1. A' becomes a section, because '2. Not a heading' sits right under 'Text' without a
  // blank line; the second child comes from '1) x'.
  ASSERT_EQ(result->size(), 1u);
  const auto& children = section_at(*result, 0).children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].as<ParagraphNode>()->text, "Text\n2. Not a heading");

  // The very last line is never a heading; with a final line feed it is.
  result = sections("1. A\n\nText\n\n2. B");
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 1u);
  // children[0] is 'Text', and the final line without a line feed stays paragraph text.
  EXPECT_EQ(section_at(*result, 0).children[1].as<ParagraphNode>()->text, "2. B");
  result = sections("1. A\n\nText\n\n2. B\n");
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 2u);
  EXPECT_TRUE(section_at(*result, 1).children.empty());
}

TEST(ParseSectionsTest, BodyStartCountsAsBlankBefore) {
  // With a body start of 1, the cover line at index 0 is skipped. The heading at index 1 needs no
  // blank line above it, and its source line, 2, counts from the start of the whole text.
  const auto lines = split_lines("Cover text\n1. A\n\nBody\n");
  const Patterns& p = patterns();
  auto result = parse_sections(lines, 1, {p.heading, p.bullet_item, p.ordered_item});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(section_at(*result, 0).source->line, 2u);
}

// The ids of one section's blocks, in document order, items included.
void collect_item_ids(const std::vector<ListItemNode>& items, std::vector<std::string>& ids) {
  // Pre-order walk: each item's id comes before the ids of its nested items, which matches the
  // order of the item lines.
  for (const auto& item : items) {
    ids.push_back(item.node_id);
    collect_item_ids(item.children, ids);
  }
}

// Returns the section id first, then each child block's id, with the ids of a list's items right
// after the list's own id.
std::vector<std::string> block_ids(const SectionNode& section) {
  std::vector<std::string> ids{section.node_id};
  for (const auto& node : section.children) {
    ids.push_back(node_id_of(node));
    if (const auto* list = node.as<BulletListNode>()) collect_item_ids(list->items, ids);
    if (const auto* list = node.as<OrderedListNode>()) collect_item_ids(list->items, ids);
  }
  return ids;
}

TEST(ParseSectionsTest, IdsUseTheNumberAsWritten) {
  const std::string body = "Para one\nand two.\n- a\n  - b\n- c\n1) x\n2) y\n";
  auto plain = sections("1 One\n\n2 Two\n\n" + body);
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  // Paragraphs are counted apart from lists, while bullet and ordered lists share one counter
  // (bl-2-0, then ol-2-1). An item id joins 'b' or 'o' with its list's index and then numbers
  // every item of that list in order, nested ones included.
  EXPECT_EQ(block_ids(section_at(*plain, 1)),
            (std::vector<std::string>{"sec-2", "p-2-0", "bl-2-0", "li-2-b0-0", "li-2-b0-1", "li-2-b0-2", "ol-2-1",
                                      "li-2-o1-0", "li-2-o1-1"}));
  // With a dotted heading the trailing dot stays in the block ids ('p-2.-0'), even though the
  // section id is still 'sec-2'.
  auto dotted = sections("1. One\n\n2. Two\n\n" + body);
  ASSERT_TRUE(dotted.ok()) << dotted.error().message;
  EXPECT_EQ(block_ids(section_at(*dotted, 1)),
            (std::vector<std::string>{"sec-2", "p-2.-0", "bl-2.-0", "li-2.-b0-0", "li-2.-b0-1", "li-2.-b0-2", "ol-2.-1",
                                      "li-2.-o1-0", "li-2.-o1-1"}));
  // children[1] is the bullet list: 'b' is nested under 'a', so the top level holds only 'a' and
  // 'c'.
  const auto& list = *section_at(*dotted, 1).children[1].as<BulletListNode>();
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].text, "a");
  ASSERT_EQ(list.items[0].children.size(), 1u);
  EXPECT_EQ(list.items[0].children[0].text, "b");
  EXPECT_EQ(list.items[1].text, "c");
}

TEST(ParseSectionsTest, BlocksAndCounters) {
  // A bullet line ends a paragraph without a blank line, but '-x', which has no space after the
  // dash, is text. A blank line or a change of list kind starts a new list, so '- b' after '1)'
  // and '- c' after a blank line each open one. Trailing spaces, including the ideographic space,
  // are trimmed from item and paragraph text.
  auto result = sections(
      "1. A\n\n"
      "First\n  indented continuation\n- item   \xE3\x80\x80\n-x is text\n\n"  // bullet ends the paragraph
      "1)   spaced item\n- b\n\n"
      "- c\n1) d\n\n"
      "Last paragraph\xE3\x80\x80\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& children = section_at(*result, 0).children;
  std::vector<std::string> kinds;
  for (const auto& node : children) kinds.push_back(node_type_name(node));
  EXPECT_EQ(kinds, (std::vector<std::string>{"paragraph", "bullet_list", "paragraph", "ordered_list", "bullet_list",
                                             "bullet_list", "ordered_list", "paragraph"}));
  EXPECT_EQ(children[0].as<ParagraphNode>()->text, "First\n  indented continuation");
  EXPECT_EQ(children[1].as<BulletListNode>()->items[0].text, "item");
  EXPECT_EQ(children[2].as<ParagraphNode>()->text, "-x is text");
  // This is the second paragraph of the section, so its counter is 1; the closing paragraph gets
  // 2.
  EXPECT_EQ(children[2].as<ParagraphNode>()->node_id, "p-1.-1");
  EXPECT_EQ(children[3].as<OrderedListNode>()->items[0].text, "spaced item");
  std::vector<std::string> list_ids;
  for (std::size_t i : {1, 3, 4, 5, 6}) list_ids.push_back(node_id_of(children[i]));
  // The five lists take list counters 0 to 4 whatever their kind, with no regard to the paragraphs
  // between them.
  EXPECT_EQ(list_ids, (std::vector<std::string>{"bl-1.-0", "ol-1.-1", "bl-1.-2", "bl-1.-3", "ol-1.-4"}));
  EXPECT_EQ(children[7].as<ParagraphNode>()->text, "Last paragraph");
  EXPECT_EQ(children[7].as<ParagraphNode>()->node_id, "p-1.-2");
}

TEST(ParseSectionsTest, CountersRestartPerSection) {
  // In section 2 both counters start again at 0, so its first list is ol-2.-0 even though section
  // 1 already had bl-1.-0.
  auto result = sections("1. A\n\nx\n\n- y\n\n2. B\n\nz\n\n1) w\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(block_ids(section_at(*result, 1)), (std::vector<std::string>{"sec-2", "p-2.-0", "ol-2.-0", "li-2.-o0-0"}));
}

TEST(ParseSectionsTest, ThreeLevelsOfBullets) {
  // Item ids number all seven items of the list in line order whatever their depth, so d has index
  // 3, e index 4 and g index 6.
  auto result = sections("1. A\n\n- a\n  - b\n    - c\n    - d\n  - e\n- f\n\xC2\xA0- g\n");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& items = section_at(*result, 0).children[0].as<BulletListNode>()->items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "a");
  ASSERT_EQ(items[0].children.size(), 2u);
  EXPECT_EQ(items[0].children[0].text, "b");
  ASSERT_EQ(items[0].children[0].children.size(), 2u);
  EXPECT_EQ(items[0].children[0].children[1].node_id, "li-1.-b0-3");
  EXPECT_EQ(items[0].children[1].node_id, "li-1.-b0-4");
  EXPECT_EQ(items[1].text, "f");
  // A no-break space is two bytes of indentation: one level.
  ASSERT_EQ(items[1].children.size(), 1u);
  EXPECT_EQ(items[1].children[0].text, "g");
  EXPECT_EQ(items[1].children[0].node_id, "li-1.-b0-6");
}

TEST(BuildNestedItemsTest, LevelsAndPositions) {
  // Each record's last field becomes the last part of its item id, and the third field is the one
  // the error message reports, plus one.
  const std::vector<FlatBulletItem> records = {
      {"a", 0, 10, 0}, {"b", 1, 11, 1}, {"c", 2, 12, 2}, {"d", 1, 13, 3}, {"e", 0, 14, 4}};
  // After the records come the start index, the expected level, the section number as written and
  // the list index, giving ids 'li-3.-b2-<position>'. next is the index of the first record not
  // consumed, which is 5 when all are consumed.
  auto top = build_nested_items(records, 0, 0, "3.", 2);
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->next, 5u);
  ASSERT_EQ(top->items.size(), 2u);
  EXPECT_EQ(top->items[0].node_id, "li-3.-b2-0");
  EXPECT_EQ(top->items[0].children[1].node_id, "li-3.-b2-3");
  EXPECT_EQ(top->items[0].children[0].children[0].text, "c");

  auto inner = build_nested_items(records, 1, 1, "3.", 2);  // stops where level 0 resumes
  ASSERT_TRUE(inner.ok());
  // From index 1 at level 1, 'b' (holding 'c') and 'd' are taken, and 'e' at level 0 ends the run,
  // so next is 4.
  EXPECT_EQ(inner->next, 4u);
  EXPECT_EQ(inner->items.size(), 2u);

  // Asking for level 1 at a level-0 record fails. The stored value of record 'b' is 11, but the
  // message reports the line as one more than record 'a''s stored 10.
  auto bad = build_nested_items(records, 0, 1, "3.", 2);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Line 11: Invalid nested bullet structure.");

  // An empty record list succeeds and yields no items.
  auto none = build_nested_items({}, 0, 0, "3.", 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->items.empty());
}

}  // namespace
}  // namespace velloric::parser
