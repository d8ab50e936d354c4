/*
 * Tests the section placement helpers: insert_node with its target selectors and their order of
 * precedence, wrapping a block range into an admonition, finding a section by its number, and
 * checking the keys of a target. Each case builds a fresh section from the fixtures and runs the
 * call under a PlacementMode that is either strict or lenient, with a sink that collects warnings.
 * It then compares the child ids afterwards. In strict mode an unmet selector returns an error and
 * leaves the section unchanged. In lenient mode it succeeds, appends instead and writes exactly
 * one "WARN: ...\n" line. A few faults fail in both modes and write no warning.
 */
#include "inject/placement.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velloric {
namespace {

using test::admonition;
using test::bullets;
using test::child_ids;
using test::entry;
using test::ordered;
using test::para;
using test::Warnings;

// p0 b0 p1 n0 o0 n1 i0: paragraphs, lists of both kinds, two note admonitions
// in different letter cases and one "info" admonition.
SectionNode mixed_section() {
  // Block indices run 0 to 6 in this order. Paragraph #0 and #1 sit at blocks 0 and 2, list #0 and
  // #1 at blocks 1 and 4, and note #0 and #1 at blocks 3 and 5; i0 is never counted as a note.
  return test::section_node("2.1", {para("p0"), bullets("b0"), para("p1"), admonition("NOTE", "n0"), ordered("o0"),
                                    admonition("Note", "n1"), admonition("info", "i0")});
}

InjectionSpec with_target(const std::string& target) {
  // The target always names section "2.1", and any extra selector keys are added after a comma. An
  // empty string gives a bare section target, which the cases expect to append.
  return entry("{type: paragraph, text: x, target: {section: \"2.1\"" + (target.empty() ? "" : ", " + target) + "}}");
}

// One insert_node case, run once strict and once lenient. When message is set the selector cannot
// be met, and the lenient warning and the strict error are both built from that one string.
struct PlaceCase {
  const char* name;
  const char* target;
  const char* ids;      // children afterwards; nullptr when strict fails
  const char* message;  // strict error; the lenient warning is "WARN: " + message + "; appending\n"
};

// The "wins over" rows pin the precedence: position, then prepend, then after_block,
// before_paragraph, after_paragraph, after_list and after_note. The first selector that is present
// decides the place, and block range keys are never used for placement.
TEST(InjectPlacement, InsertNodeSelectors) {
  // after_block n inserts at index n + 1, so n must be below the child count. For example,
  // after_block 6 on seven children inserts at index 7, which is the end, while after_block 7 is
  // out of range.
  const PlaceCase cases[] = {
      {"no selector appends", "", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"position end", "position: end", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"position start", "position: start", "X p0 b0 p1 n0 o0 n1 i0", nullptr},
      {"prepend", "prepend: true", "X p0 b0 p1 n0 o0 n1 i0", nullptr},
      {"prepend false appends", "prepend: false", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"after_block 0", "after_block: 0", "p0 X b0 p1 n0 o0 n1 i0", nullptr},
      {"after_block last", "after_block: 6", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"after_block out of range", "after_block: 7", nullptr,
       "after_block=7 is out of range for section '2.1' with 7 child blocks"},
      {"before_paragraph 0", "before_paragraph: 0", "X p0 b0 p1 n0 o0 n1 i0", nullptr},
      {"before_paragraph 1", "before_paragraph: 1", "p0 b0 X p1 n0 o0 n1 i0", nullptr},
      {"before_paragraph missing", "before_paragraph: 2", nullptr, "target paragraph #2 not found in section 2.1"},
      {"after_paragraph 0", "after_paragraph: 0", "p0 X b0 p1 n0 o0 n1 i0", nullptr},
      {"after_paragraph 1", "after_paragraph: 1", "p0 b0 p1 X n0 o0 n1 i0", nullptr},
      {"after_paragraph missing", "after_paragraph: 5", nullptr, "target paragraph #5 not found in section 2.1"},
      {"after_list bullet", "after_list: 0", "p0 b0 X p1 n0 o0 n1 i0", nullptr},
      {"after_list counts ordered lists too", "after_list: 1", "p0 b0 p1 n0 o0 X n1 i0", nullptr},
      {"after_list missing", "after_list: 2", nullptr, "target list #2 not found in section 2.1"},
      {"after_note upper case", "after_note: 0", "p0 b0 p1 n0 X o0 n1 i0", nullptr},
      {"after_note mixed case", "after_note: 1", "p0 b0 p1 n0 o0 n1 X i0", nullptr},
      {"after_note ignores info", "after_note: 2", nullptr, "target note admonition #2 not found in section 2.1"},
      {"position wins over after_paragraph", "position: end, after_paragraph: 0", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"position wins over prepend", "position: end, prepend: true", "p0 b0 p1 n0 o0 n1 i0 X", nullptr},
      {"prepend wins over after_block", "prepend: true, after_block: 2", "X p0 b0 p1 n0 o0 n1 i0", nullptr},
      {"after_block wins over before_paragraph", "after_block: 1, before_paragraph: 0", "p0 b0 X p1 n0 o0 n1 i0",
       nullptr},
      {"before_paragraph wins over after_paragraph", "before_paragraph: 1, after_paragraph: 0",
       "p0 b0 X p1 n0 o0 n1 i0", nullptr},
      {"after_paragraph wins over after_list", "after_paragraph: 0, after_list: 0", "p0 X b0 p1 n0 o0 n1 i0", nullptr},
      {"after_list wins over after_note", "after_list: 0, after_note: 0", "p0 b0 X p1 n0 o0 n1 i0", nullptr},
      {"block ranges play no part", "start_block: 0, end_block: 1, from_node: 2, to_node: 3", "p0 b0 p1 n0 o0 n1 i0 X",
       nullptr},
  };
  for (bool strict : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (strict ? " (strict)" : " (lenient)"));
      // A fresh section for every case, because insert_node changes s in place.
      SectionNode s = mixed_section();
      Warnings warnings;
      auto sink = warnings.sink();
      auto r = insert_node(s, para("X"), with_target(c.target), PlacementMode{strict, sink});
      if (c.message == nullptr) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(child_ids(s.children), c.ids);
        EXPECT_TRUE(warnings.lines.empty());
      } else if (strict) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(child_ids(s.children), "p0 b0 p1 n0 o0 n1 i0");  // unchanged, node dropped
        EXPECT_TRUE(warnings.lines.empty());
      } else {
        ASSERT_TRUE(r.ok()) << r.error().message;
        // Whichever selector failed, the lenient fallback is the same plain append at the end.
        EXPECT_EQ(child_ids(s.children), "p0 b0 p1 n0 o0 n1 i0 X");
        ASSERT_EQ(warnings.lines.size(), 1u);
        // The warning adds "; appending" after the strict message, which ties the two modes to one
        // wording.
        EXPECT_EQ(warnings.lines[0], "WARN: " + std::string(c.message) + "; appending\n");
      }
    }
  }
}

// On an empty section, start, end, prepend and a bare target all give the same single child.
TEST(InjectPlacement, EmptySection) {
  for (const char* target : {"position: end", "position: start", "prepend: true", ""}) {
    SCOPED_TRACE(target);
    SectionNode s = test::section_node("4", {});
    Warnings w;
    auto sink = w.sink();
    ASSERT_TRUE(insert_node(s, para("X"), with_target(target), PlacementMode{true, sink}).ok());
    EXPECT_EQ(child_ids(s.children), "X");
  }
  // The error quotes the section number exactly as stored, trailing dot included, and even block 0
  // is out of range when there are no children.
  SectionNode s = test::section_node("4.", {});
  Warnings w;
  auto sink = w.sink();
  auto r = insert_after_block(s, para("X"), 0, PlacementMode{true, sink});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "after_block=0 is out of range for section '4.' with 0 child blocks");
}

// Position values are case sensitive. "START" is a hard error in lenient mode too, and
// validate_target_keys reports the same message, so the key check also checks the position value;
// no warning line is written in either mode.
TEST(InjectPlacement, InvalidPositionFailsInBothModes) {
  for (bool strict : {true, false}) {
    SectionNode s = mixed_section();
    Warnings w;
    auto sink = w.sink();
    auto e = with_target("position: START");
    auto r = insert_node(s, para("X"), e, PlacementMode{strict, sink});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "unsupported target position 'START'; expected 'start' or 'end'");
    auto v = validate_target_keys(e, PlacementMode{strict, sink});
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message, "unsupported target position 'START'; expected 'start' or 'end'");
    EXPECT_TRUE(w.lines.empty());
  }
}

TEST(InjectPlacement, UnsupportedSelectorKeys) {
  // The keys are given out of order, and before_block is mixed with the valid after_block.
  auto e = with_target("zeta: 1, after_block: 0, alpha: x, before_block: 0");
  Warnings w;
  auto sink = w.sink();
  auto strict = validate_target_keys(e, PlacementMode{true, sink});
  ASSERT_FALSE(strict.ok());
  // Only unknown keys are listed, in byte order rather than entry order, and after_block is absent
  // because it is known.
  EXPECT_EQ(strict.error().message, "unsupported target selector key(s): alpha, before_block, zeta");
  EXPECT_TRUE(w.lines.empty());
  // Lenient mode turns the same message into a warning and succeeds.
  EXPECT_TRUE(validate_target_keys(e, PlacementMode{false, sink}).ok());
  EXPECT_EQ(w.lines, std::vector<std::string>{"WARN: unsupported target selector key(s): alpha, before_block, zeta\n"});
  EXPECT_TRUE(validate_target_keys(with_target("position: end, after_note: 1"), PlacementMode{true, sink}).ok());
}

// find_section_mut walks sections nested in sections. A trailing dot on either side is ignored
// ("1." finds "1", "3" finds "3.", "1.1..." finds "1.1"). There is no prefix match ("1.10") and no
// leading-zero match ("01"), an empty string finds nothing, and the first match in document order
// wins.
TEST(InjectPlacement, FindSection) {
  std::vector<Node> children = {
      test::section("1", {para("p")}),
      test::section("1.1", {admonition("note", "a")}),
      test::section("2", {test::section("2.5", {})}),
      test::section("3.", {}),
      test::section("1.1", {}, 99),  // a later twin is never reached
  };
  // A section hidden inside an admonition is not searched.
  AdmonitionNode holder;
  holder.node_id = "holder";
  holder.children.push_back(test::section("9", {}));
  children.push_back(std::move(holder));

  struct Case {
    const char* wanted;
    const char* id;  // nullptr: not found
    // The source line expected on the found section; the twin built with 99 has another line, so a
    // wrong pick shows up.
    std::uint64_t line;
  };
  const Case cases[] = {
      {"1", "sec-1", 1},     {"1.", "sec-1", 1}, {"1.1", "sec-1.1", 1}, {"1.1...", "sec-1.1", 1},
      {"2.5", "sec-2.5", 1}, {"3", "sec-3", 1},  {"3.", "sec-3", 1},    {"9", nullptr, 0},
      {"1.10", nullptr, 0},  {"", nullptr, 0},   {"01", nullptr, 0},    {"2.1", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    SectionNode* s = find_section_mut(children, c.wanted);
    if (c.id == nullptr) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node_id, c.id);
    EXPECT_EQ(s->source->line, c.line);
  }
  // The result points into children rather than at a copy, so writing through it changes the
  // section nested in children[2].
  find_section_mut(children, "2.5")->title = "changed";  // found in place
  EXPECT_EQ(children[2].as<SectionNode>()->children[0].as<SectionNode>()->title, "changed");
}

// For every wanted number, SectionIndex must return the very same pointer as the walk, on a flat
// tree and on one with a section inside a section.
TEST(InjectPlacement, SectionIndexFindsWhatTheWalkFinds) {
  const char* wanted[] = {"1", "1.", "1.1", "1.1...", "2", "2.5", "3", "3.", "9", "1.10", "", "01", "2.1"};
  // A parsed tree: every section is a child of the document.
  std::vector<Node> flat = {
      test::section("1", {para("p")}), test::section("1.1", {admonition("note", "a")}),
      test::section("2", {para("q")}), test::section("3.", {}),
      test::section("1.1", {}, 99),  // a later twin is never reached
  };
  // A hand-made tree with a section inside a section.
  std::vector<Node> nested = flat;
  // Only the nested copy gains "2.5", so in the flat tree "2.5" is expected to be found by neither
  // lookup.
  nested[2].as<SectionNode>()->children.push_back(test::section("2.5", {}));
  // Looping over pointers keeps the index and the walk on the same vector object, which is what
  // makes comparing pointers meaningful.
  for (std::vector<Node>* children : {&flat, &nested}) {
    SectionIndex index(*children);
    for (const char* w : wanted) {
      SCOPED_TRACE(w);
      EXPECT_EQ(index.find(w), find_section_mut(*children, w));
    }
  }
  // The index also descends into a section inside a section, and like the walk it keeps the first
  // of two twins.
  EXPECT_NE(SectionIndex(nested).find("2.5"), nullptr);
  EXPECT_EQ(SectionIndex(flat).find("1.1")->source->line, 1u);
}

// nth_block_index counts only the children the predicate accepts. "NOTE" and "Note" both match, at
// 3 and 5, "info" does not, and a count past the last match gives nullopt.
TEST(InjectPlacement, NthBlockIndex) {
  SectionNode s = mixed_section();
  EXPECT_EQ(nth_block_index(s.children, 0, matches_note_admonition), 3u);
  EXPECT_EQ(nth_block_index(s.children, 1, matches_note_admonition), 5u);
  EXPECT_EQ(nth_block_index(s.children, 2, matches_note_admonition), std::nullopt);
  EXPECT_FALSE(matches_note_admonition(para("p")));
}

// first_block_range takes the first complete pair in the order start/end_block, from/to_block,
// start/end_node, from/to_node. A lone start_block is skipped, so the second case yields 3..4, and
// ends without their own starts yield nothing.
TEST(InjectPlacement, FirstBlockRange) {
  struct Case {
    const char* target;
    std::optional<std::pair<Count, Count>> range;
  };
  const Case cases[] = {
      {"start_block: 1, end_block: 2", std::make_pair(Count{1}, Count{2})},
      {"from_block: 3, to_block: 4, start_block: 1", std::make_pair(Count{3}, Count{4})},
      {"start_node: 5, end_node: 6, from_node: 0, to_node: 0", std::make_pair(Count{5}, Count{6})},
      {"from_node: 7, to_node: 8", std::make_pair(Count{7}, Count{8})},
      {"start_block: 1, end_block: 2, from_block: 3, to_block: 4", std::make_pair(Count{1}, Count{2})},
      {"start_block: 1", std::nullopt},
      {"end_block: 1, to_block: 2, end_node: 3, to_node: 4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = first_block_range(with_target(c.target).target);
    ASSERT_EQ(r.has_value(), c.range.has_value());
    if (r) {
      EXPECT_EQ(r->start, c.range->first);
      EXPECT_EQ(r->end, c.range->second);
    }
  }
}

// The range is inclusive, so start 0 and end 1 on p0 p1 p2 leave W p2 with W holding p0 p1. End 3
// exceeds a count of 3 because the indices stop at 2.
TEST(InjectPlacement, WrapBlockRange) {
  struct Case {
    const char* name;
    Count start;
    Count end;
    const char* ids;      // children afterwards (strict); nullptr: strict fails
    const char* wrapped;  // the admonition's children
    const char* error;    // strict error
    // True when the case is refused whatever the mode, as start above end is.
    bool lenient_error;   // fails in lenient mode too
  };
  const Case cases[] = {
      {"first two", 0, 1, "W p2", "p0 p1", nullptr, false},
      {"last one", 2, 2, "p0 p1 W", "p2", nullptr, false},
      {"all", 0, 2, "W", "p0 p1 p2", nullptr, false},
      {"end beyond", 0, 3, nullptr, nullptr, "admonition block range [0..=3] exceeds section '5' child count 3", false},
      {"start above end", 2, 1, nullptr, nullptr, "invalid admonition block range: start_block > end_block", true},
  };
  auto e = entry("{type: tip, id: W, title: T, text: ignored, target: {section: \"5\"}}");
  for (bool strict : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (strict ? " (strict)" : " (lenient)"));
      SectionNode s = test::section_node("5", {para("p0"), para("p1"), para("p2")});
      Warnings w;
      auto sink = w.sink();
      auto r = wrap_block_range_as_admonition(s, e, 0, c.start, c.end, PlacementMode{strict, sink});
      if (c.ids != nullptr) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(child_ids(s.children), c.ids);
        for (const auto& child : s.children) {
          if (const auto* a = child.as<AdmonitionNode>()) {
            EXPECT_EQ(child_ids(a->children), c.wrapped);
            // The admonition level is the entry type in upper case, and its title goes into
            // render_hints. The entry text does not become a child.
            EXPECT_EQ(a->level, "TIP");
            EXPECT_EQ(a->render_hints->at("title"), "T");
          }
        }
        continue;
      }
      // Strict mode, or a range that is refused in both modes, gives an error with no warning.
      if (strict || c.lenient_error) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_TRUE(w.lines.empty());
      } else {
        ASSERT_TRUE(r.ok());
        // Unlike insert_node, the lenient warning here is the bare message with no "; appending"
        // suffix.
        EXPECT_EQ(w.lines, std::vector<std::string>{"WARN: " + std::string(c.error) + "\n"});
      }
      // Every path that does not wrap leaves the three paragraphs as they were.
      EXPECT_EQ(child_ids(s.children), "p0 p1 p2");
    }
  }
}

TEST(InjectPlacement, WrapOnEmptySection) {
  auto e = entry("{type: note, target: {section: \"6\"}}");
  SectionNode s = test::section_node("6.", {});
  Warnings w;
  auto sink = w.sink();
  auto strict = wrap_block_range_as_admonition(s, e, 0, 0, 0, PlacementMode{true, sink});
  ASSERT_FALSE(strict.ok());
  // The message uses the section's own number "6." rather than the target's "6".
  EXPECT_EQ(strict.error().message, "section 6. has no child blocks");
  // Lenient: a warning, and the empty-section check comes before the range check.
  EXPECT_TRUE(wrap_block_range_as_admonition(s, e, 0, 3, 1, PlacementMode{false, sink}).ok());
  EXPECT_EQ(w.lines, std::vector<std::string>{"WARN: section 6. has no child blocks\n"});
  EXPECT_TRUE(s.children.empty());
}

}  // namespace
}  // namespace velloric
