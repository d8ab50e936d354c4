// Navigation built from the tree: the outline sidebar, the print table of
// contents, and the document intro of the screen page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ast/document.hpp"
#include "render/settings.hpp"

namespace velloric {

// The level a section has in the outline and the contents.
inline std::uint8_t outline_level(std::uint8_t level) { return level == 0 ? 1 : level; }

struct OutlineItem {
  std::string label;
  std::string anchor;
  std::uint8_t level = 1;  // outline_level of the section
  std::vector<OutlineItem> children;
};

struct FlatSectionItem {
  std::string number;
  std::string title;
  std::string anchor;
  std::uint8_t level = 1;
};

std::string render_outline(const std::vector<Node>& children, std::optional<std::uint8_t> max_depth);

struct OutlineLevel {
  std::vector<OutlineItem> items;
  std::size_t next = 0;  // where the walk stopped
};
// Nests a flat run of items: items of exactly `level` are taken, deeper ones
// become their children; an item that skips a level is left out.
OutlineLevel build_outline_tree(const std::vector<OutlineItem>& flat, std::uint32_t level, std::size_t start);
std::string render_outline_items(const std::vector<OutlineItem>& items, std::uint32_t open_depth);

// Every section, depth first; other nodes are not entered.
void collect_flat_sections(const std::vector<Node>& nodes, std::vector<FlatSectionItem>& out);

std::string render_pdf_toc(const std::vector<Node>& children, const SidecarRenderHints& settings);
std::string render_document_intro(const Document& document);

}  // namespace velloric
