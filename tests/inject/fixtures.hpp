// Small builders for hand-made trees and entries in the injector's tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "common/warnings.hpp"
#include "inject/sidecar_spec.hpp"
#include "yaml/tree.hpp"

namespace velloric::test {

// The ParagraphNode aggregate takes its text first and its id second, which is the reverse of this
// function's parameters.
inline Node para(std::string id, std::string text = "text") { return ParagraphNode{std::move(text), std::move(id)}; }
// Each list gets one item whose id is the list id plus "-i", so "bl-1-1" holds "bl-1-1-i".
inline Node bullets(std::string id) { return BulletListNode{{ListItemNode{"item", {}, id + "-i"}}, std::move(id)}; }
inline Node ordered(std::string id) { return OrderedListNode{{ListItemNode{"item", {}, id + "-i"}}, std::move(id)}; }
// Only the level and the id are set, so the admonition has no children.
inline Node admonition(std::string level, std::string id) {
  AdmonitionNode a;
  a.level = std::move(level);
  a.node_id = std::move(id);
  return a;
}

// The level starts at 1 and gains one per dot, less one for a trailing dot: "1" gives 1, "1.1"
// gives 2, and "3." gives 1+1-1 = 1.
inline SectionNode section_node(std::string number, std::vector<Node> children, std::uint64_t line = 1) {
  SectionNode s;
  s.number = number;
  s.title = "Title " + number;
  s.level = 1;
  for (char c : number) s.level += c == '.' ? 1 : 0;
  if (!number.empty() && number.back() == '.') --s.level;
  // Trailing dots are dropped from the id only, so "3." gets id "sec-3" while its number stays
  // "3.".
  std::string bare = number;
  while (!bare.empty() && bare.back() == '.') bare.pop_back();
  s.node_id = "sec-" + bare;
  s.source = SourceRef{line};
  s.children = std::move(children);
  return s;
}
inline Node section(std::string number, std::vector<Node> children, std::uint64_t line = 1) {
  return section_node(std::move(number), std::move(children), line);
}

// The cover is built from the same metadata map, so the two always match.
inline Document document(std::vector<Node> children) {
  Document d;
  d.title = "Doc";
  d.metadata = {{"Author", "A"}, {"Version", "1"}};
  d.cover = DocumentCover{"cover", "Doc", "", "", d.metadata};
  d.children = std::move(children);
  return d;
}

// Node ids of the direct children, space-separated.
inline std::string child_ids(const std::vector<Node>& children) {
  std::string out;
  for (const auto& c : children) {
    if (!out.empty()) out += ' ';
    out += node_id_of(c);
  }
  return out;
}

// A parse failure is recorded as a non-fatal test failure together with its message, and nullopt
// lets the caller carry on.
inline std::optional<yaml::Value> yaml(std::string_view text) {
  auto r = yaml::parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

// One injection entry from the YAML text of its mapping (flow or block).
inline InjectionSpec entry(std::string_view mapping) {
  // The mapping text follows "  - ", so any further lines of a block mapping must be indented to
  // column four to stay inside the item.
  auto tree = yaml("injections:\n  - " + std::string(mapping) + "\n");
  if (!tree) return {};
  auto root = read_sidecar_root(*tree);
  EXPECT_TRUE(root.ok()) << (root.ok() ? "" : root.error().message);
  // Any failure, or a list that reads as empty, gives a default-built InjectionSpec.
  if (!root.ok() || root->injections.empty()) return {};
  return root->injections.front();
}

struct Warnings {
  std::vector<std::string> lines;
  // The sink captures this, so the Warnings object must outlive every use of the sink.
  WarningSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
  std::string joined() const {
    std::string out;
    // Lines are joined with no separator because each warning already ends in its own newline.
    for (const auto& l : lines) out += l;
    return out;
  }
};

}  // namespace velloric::test
