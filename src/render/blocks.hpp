// One node of the tree, with everything below it, to HTML through the block
// templates.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/escape.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric {

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver);

// The element id of a section: its node id made safe, else number and title.
std::string section_anchor(const SectionNode& section);

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates);
std::string render_list_item(const ListItemNode& item, bool bold);
std::string render_code_block(const CodeBlockNode& block, const Templates& templates);
std::string render_table(const TableNode& table, const Templates& templates);
std::string admonition_title(const AdmonitionNode& admonition);

}  // namespace velloric
