/*
 * Tests the document tree's node layer: how mk_node_id builds ids, the type name of each record
 * kind, and how Node copies, moves and exposes its record through is, as, visit and kind. with_id
 * gives each case a record whose only set field is its id. The last test checks that a copied
 * Document shares nothing with its source, down to nested children and render hints.
 */
#include "ast/document.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

// Each case lists parts and the id expected under prefix sec: empty parts drop out, so {"", "a",
// ""} gives sec-a and no usable part leaves just sec, while spaces become underscores, dots stay
// and a tab is kept as is.
TEST(NodeIdTest, MkNodeId) {
  struct Case {
    std::vector<std::string> parts;
    std::string id;
  };
  const Case cases[] = {
      {{"2.1"}, "sec-2.1"},
      {{"3.", "0"}, "sec-3.-0"},
      {{"", "a", ""}, "sec-a"},
      {{}, "sec"},
      {{"", ""}, "sec"},
      {{"two words", "x y z"}, "sec-two_words-x_y_z"},
      {{"tab\tstays"}, "sec-tab\tstays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mk_node_id("sec", c.parts), c.id);
    // Two-part cases run again with string_view parts in a braced list, which must give the same
    // id as the vector of strings.
    std::vector<std::string_view> views(c.parts.begin(), c.parts.end());
    if (views.size() == 2) {
      EXPECT_EQ(mk_node_id("sec", {views[0], views[1]}), c.id);
    }
  }
  // The prefix is not fixed: li joins its three parts with dashes just as sec does.
  EXPECT_EQ(mk_node_id("li", {"2.", "b0", "3"}), "li-2.-b0-3");
}

// Builds a default record of kind T, sets only its id and lets it convert to a Node.
template <class T>
Node with_id(const char* id) {
  T record;
  record.node_id = id;
  return record;
}

TEST(NodeTest, TypeNamesAndIds) {
  const std::vector<std::pair<Node, std::string>> cases = {
      {with_id<SectionNode>("s"), "section"},
      {with_id<ParagraphNode>("p"), "paragraph"},
      {with_id<BulletListNode>("bl"), "bullet_list"},
      {with_id<OrderedListNode>("ol"), "ordered_list"},
      {with_id<ListItemNode>("li"), "list_item"},
      {with_id<CoverNode>("c"), "cover"},
      {with_id<FigureNode>("f"), "figure"},
      {with_id<CodeBlockNode>("cb"), "code_block"},
      {with_id<TableNode>("t"), "table"},
      {with_id<AdmonitionNode>("a"), "admonition"},
  };
  for (const auto& [node, name] : cases) EXPECT_EQ(node_type_name(node), name);
  EXPECT_EQ(node_id_of(cases[7].first), "cb");
}

// Every kind behaves the same whether kept in place or boxed: copies are
// deep, moves keep the record, visit() reaches it (and may change it), and a
// moved-from node still reads as an empty record of its kind.
template <class T>
void check_value_semantics(const char* name) {
  SCOPED_TRACE(name);
  Node original = with_id<T>("id-1");
  ASSERT_TRUE(original.is<T>());
  EXPECT_EQ(node_type_name(original), std::string(name));

  // The copy gets its own record, so renaming it leaves the original at id-1.
  Node copy = original;
  copy.as<T>()->node_id = "id-2";
  EXPECT_EQ(node_id_of(original), "id-1");
  EXPECT_EQ(node_id_of(copy), "id-2");

  // assigned starts as a paragraph, so the assignment must replace the kind as well as the data.
  Node assigned = with_id<ParagraphNode>("other");
  assigned = copy;
  ASSERT_TRUE(assigned.is<T>());
  // visit hands the live record to a generic lambda, so the rename lands in copy while assigned
  // keeps id-2.
  copy.visit([](auto& record) { record.node_id += "-changed"; });
  EXPECT_EQ(node_id_of(copy), "id-2-changed");
  EXPECT_EQ(node_id_of(assigned), "id-2");

  // After the move the record lives in moved, and copy holds an empty record of the same kind that
  // can be filled again.
  Node moved = std::move(copy);
  EXPECT_EQ(node_id_of(moved), "id-2-changed");
  ASSERT_TRUE(copy.is<T>());  // NOLINT(bugprone-use-after-move): a moved-from node stays usable
  EXPECT_EQ(node_id_of(copy), "");
  copy.as<T>()->node_id = "refilled";
  EXPECT_EQ(node_id_of(copy), "refilled");

  // Forty pushes make the vector reallocate; each node must keep its id through that, and each
  // copy must point at a record of its own.
  std::vector<Node> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(with_id<T>(std::to_string(i).c_str()));
  std::vector<Node> copies = nodes;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(node_id_of(nodes[i]), std::to_string(i));
    EXPECT_NE(copies[i].as<T>(), nodes[i].as<T>());
  }
  // Through a const reference, visit takes a const lambda and returns its result, and as still
  // gives read access.
  const Node& read_only = nodes[3];
  EXPECT_EQ(read_only.visit([](const auto& record) { return record.node_id; }), "3");
  EXPECT_EQ(read_only.as<T>()->node_id, "3");
}

TEST(NodeTest, ValueSemanticsOfEveryKind) {
  check_value_semantics<SectionNode>("section");
  check_value_semantics<ParagraphNode>("paragraph");
  check_value_semantics<BulletListNode>("bullet_list");
  check_value_semantics<OrderedListNode>("ordered_list");
  check_value_semantics<ListItemNode>("list_item");
  check_value_semantics<CoverNode>("cover");
  check_value_semantics<FigureNode>("figure");
  check_value_semantics<CodeBlockNode>("code_block");
  check_value_semantics<TableNode>("table");
  check_value_semantics<AdmonitionNode>("admonition");
}

// A figure answers only to its own kind: as of any other kind yields nullptr, and kind() is 6,
// figure's zero-based place in the order TypeNamesAndIds lists the kinds.
TEST(NodeTest, KindsDoNotMix) {
  Node node = with_id<FigureNode>("f");
  EXPECT_TRUE(node.is<FigureNode>());
  EXPECT_FALSE(node.is<SectionNode>());
  EXPECT_EQ(node.as<SectionNode>(), nullptr);
  EXPECT_EQ(node.as<ParagraphNode>(), nullptr);
  EXPECT_EQ(node.kind(), 6u);
  Node section;  // empty section, like a default-made record
  EXPECT_TRUE(section.is<SectionNode>());
  EXPECT_TRUE(section.as<SectionNode>()->children.empty());
  // Large records are kept out of line so a tree of many small blocks stays small.
  EXPECT_LE(sizeof(Node), 72u);
}

// Nests admonition and paragraph under a section with a JSON array in its render hints, edits both
// through a copy, then checks the original still reads inside and two items.
TEST(DocumentTest, CopiesAreIndependentDeepTrees) {
  Document original;
  SectionNode section;
  section.number = "1.";
  section.node_id = "sec-1";
  AdmonitionNode note;
  note.level = "note";
  // The braced ParagraphNode sets text first, which the check on inside below relies on.
  note.children.push_back(ParagraphNode{"inside", "p"});
  section.children.push_back(note);
  section.render_hints = RenderHints{{"k", nlohmann::json::array({1, 2})}};
  original.children.push_back(section);

  Document copy = original;
  auto& copied_section = *copy.children[0].as<SectionNode>();
  copied_section.children[0].as<AdmonitionNode>()->children[0].as<ParagraphNode>()->text = "changed";
  (*copied_section.render_hints)["k"].push_back(3);

  const auto& kept = *original.children[0].as<SectionNode>();
  EXPECT_EQ(kept.children[0].as<AdmonitionNode>()->children[0].as<ParagraphNode>()->text, "inside");
  EXPECT_EQ((*kept.render_hints).at("k").size(), 2u);
  // A default Document carries the id doc and the type document.
  EXPECT_EQ(original.node_id, "doc");
  EXPECT_EQ(original.type, "document");
}

}  // namespace
}  // namespace velloric
