// One node of the tree, with everything below it, to HTML through the block
// templates.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/compiled_template.hpp"
#include "render/escape.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric {

// The block templates compiled once and the component switches read once;
// nodes are appended straight into the caller's text. Const and without
// mutable state: one renderer may serve several threads at once, as long
// as its resolver may too.
class BlockRenderer {
 public:
  BlockRenderer(const Templates& templates, const SidecarRenderHints& settings, const AssetResolver& resolver);

  void append_node(std::string& out, const Node& node) const;

  // A section whose opening and closing parts can be written on their own,
  // with its children in between (possibly by another thread).
  bool section_splits(const SectionNode& section) const;
  // Only for a section that `section_splits`.
  void append_section_open(std::string& out, const SectionNode& section) const;
  void append_section_close(std::string& out, const SectionNode& section) const;

  // A rough size of a node's HTML, for cutting a page into even pieces.
  std::size_t estimate(const Node& node) const;
  std::size_t section_frame_estimate(const SectionNode& section) const;

 private:
  struct SectionFill;
  void section_values(const SectionNode& section, SectionFill& f) const;
  void append_section(std::string& out, const SectionNode& section) const;
  void append_children(std::string& out, const std::vector<Node>& children) const;
  void append_list(std::string& out, const std::vector<ListItemNode>& items, bool bullet) const;
  void append_paragraph(std::string& out, const ParagraphNode& paragraph) const;
  void append_figure(std::string& out, const FigureNode& figure) const;
  void append_code_block(std::string& out, const CodeBlockNode& block) const;
  void append_table(std::string& out, const TableNode& table) const;
  void append_admonition(std::string& out, const AdmonitionNode& admonition) const;

  CompiledTemplate section_, paragraph_, list_, figure_, code_block_, admonition_, table_;
  const AssetResolver* resolver_;
  bool section_on_, paragraph_on_, bullet_list_on_, ordered_list_on_, list_item_on_, figure_on_, code_block_on_,
      table_on_, admonition_on_;
};

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver);

// The element id of a section: its node id made safe, else number and title.
std::string section_anchor(const SectionNode& section);
// The same, escaped for HTML and appended.
void append_section_anchor_html(std::string& out, const SectionNode& section);

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates);
std::string render_list_item(const ListItemNode& item, bool bold);
void append_list_item(std::string& out, const ListItemNode& item, bool bold);
std::string render_code_block(const CodeBlockNode& block, const Templates& templates);
std::string render_table(const TableNode& table, const Templates& templates);
// A figure's template values, escaped.
struct FigureValues {
  std::string src, alt, width_attr, caption, caption_text;
};
FigureValues figure_values(const FigureNode& figure, const AssetResolver& resolver);
// The table element alone, from the table's rows of cells.
void append_table_html(std::string& html, const TableNode& table);
std::string admonition_title(const AdmonitionNode& admonition);

}  // namespace velloric
