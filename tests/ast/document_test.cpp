#include "ast/document.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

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
    std::vector<std::string_view> views(c.parts.begin(), c.parts.end());
    if (views.size() == 2) {
      EXPECT_EQ(mk_node_id("sec", {views[0], views[1]}), c.id);
    }
  }
  EXPECT_EQ(mk_node_id("li", {"2.", "b0", "3"}), "li-2.-b0-3");
}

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

TEST(DocumentTest, CopiesAreIndependentDeepTrees) {
  Document original;
  SectionNode section;
  section.number = "1.";
  section.node_id = "sec-1";
  AdmonitionNode note;
  note.level = "note";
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
  EXPECT_EQ(original.node_id, "doc");
  EXPECT_EQ(original.type, "document");
}

}  // namespace
}  // namespace velloric
