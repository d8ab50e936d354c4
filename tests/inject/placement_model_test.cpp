// Front placements are held back and settled in one pass; this checks that
// the merged tree is still exactly what inserting each node at once gives,
// over long random runs of mixed selectors on two sections.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inject/inject.hpp"

namespace velloric {
namespace {

struct Child {
  std::string id;
  bool paragraph;
};

// The tree as a model: each section's children in order.
using Model = std::vector<std::vector<Child>>;

Document document_of(const Model& model) {
  Document doc;
  doc.title = "T";
  for (std::size_t s = 0; s < model.size(); ++s) {
    SectionNode section;
    section.number = std::to_string(s + 1);
    section.node_id = "sec-" + section.number;
    section.level = 1;
    for (const auto& child : model[s]) section.children.emplace_back(ParagraphNode{"text", child.id});
    doc.children.emplace_back(std::move(section));
  }
  return doc;
}

std::vector<std::vector<std::string>> ids_of(const Document& doc) {
  std::vector<std::vector<std::string>> out;
  for (const Node& node : doc.children) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    out.emplace_back();
    for (const Node& child : section->children) out.back().push_back(node_id_of(child));
  }
  return out;
}

std::vector<std::vector<std::string>> ids_of(const Model& model) {
  std::vector<std::vector<std::string>> out;
  for (const auto& section : model) {
    out.emplace_back();
    for (const auto& child : section) out.back().push_back(child.id);
  }
  return out;
}

// Index of the n-th paragraph child, or the size when there is none.
std::size_t nth_paragraph(const std::vector<Child>& children, std::size_t n) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].paragraph && n-- == 0) return i;
  }
  return children.size();
}

class PlacementModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(PlacementModel, RandomRunsMatchOneInsertAtATime) {
  std::mt19937 random(GetParam());
  Model model{{{"a0", true}, {"a1", true}, {"a2", true}}, {{"b0", true}}};
  const Document base = document_of(model);
  std::string yaml = "injections:\n";
  for (int i = 0; i < 400; ++i) {
    std::size_t s = random() % 2;
    std::vector<Child>& children = model[s];
    std::string id = "x" + std::to_string(i);
    std::string target = "section: \"" + std::to_string(s + 1) + (random() % 3 == 0 ? "." : "") + "\"";
    std::string type = "paragraph, text: t";
    Child added{id, true};
    // Runs of front placements are likely, so the held nodes are settled by every kind of later step.
    switch (random() % 8) {
      case 0:
      case 1:
        target += ", position: start";
        children.insert(children.begin(), added);
        break;
      case 2:
        target += ", prepend: true";
        children.insert(children.begin(), added);
        break;
      case 3:
        target += ", position: end";
        children.push_back(added);
        break;
      case 4: {
        std::size_t n = random() % children.size();
        target += ", after_block: " + std::to_string(n);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(n) + 1, added);
        break;
      }
      case 5: {
        std::size_t paragraphs = 0;
        for (const auto& c : children) paragraphs += c.paragraph ? 1 : 0;
        if (paragraphs == 0) {
          children.push_back(added);  // no selector appends
          break;
        }
        std::size_t n = random() % paragraphs;
        target += ", before_paragraph: " + std::to_string(n);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(nth_paragraph(children, n)), added);
        break;
      }
      case 6: {
        std::size_t paragraphs = 0;
        for (const auto& c : children) paragraphs += c.paragraph ? 1 : 0;
        if (paragraphs == 0) {
          children.push_back(added);
          break;
        }
        std::size_t n = random() % paragraphs;
        target += ", after_paragraph: " + std::to_string(n);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(nth_paragraph(children, n)) + 1, added);
        break;
      }
      default: {
        // A wrapped range becomes one admonition that is no paragraph.
        std::size_t first = random() % children.size();
        std::size_t last = first + random() % std::min<std::size_t>(3, children.size() - first);
        type = "note";
        target += ", start_block: " + std::to_string(first) + ", end_block: " + std::to_string(last);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(first),
                       children.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(first), Child{id, false});
        break;
      }
    }
    yaml += "  - {type: " + type + ", id: " + id + ", target: {" + target + "}}\n";
  }
  auto merged = merge_basic_ast_and_sidecar_yaml(base, yaml, true, null_warning_sink());
  ASSERT_TRUE(merged.ok()) << join_chain(merged.error());
  EXPECT_EQ(ids_of(merged.value()), ids_of(model));
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlacementModel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

TEST(PlacementAtScale, ManyFrontPlacementsKeepTheirOrder) {
  // 20 000 "position: start" entries: the last one placed comes first, the
  // source's own children stay last.
  Model model{{{"a0", true}}};
  std::string yaml = "injections:\n";
  for (int i = 0; i < 20000; ++i) {
    yaml +=
        "  - {type: paragraph, text: t, id: x" + std::to_string(i) + ", target: {section: \"1\", position: start}}\n";
  }
  auto merged = merge_basic_ast_and_sidecar_yaml(document_of(model), yaml, true, null_warning_sink());
  ASSERT_TRUE(merged.ok());
  auto ids = ids_of(merged.value());
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(ids[0].size(), 20001u);
  EXPECT_EQ(ids[0].front(), "x19999");
  EXPECT_EQ(ids[0][19998], "x1");
  EXPECT_EQ(ids[0][19999], "x0");
  EXPECT_EQ(ids[0].back(), "a0");
}

}  // namespace
}  // namespace velloric
