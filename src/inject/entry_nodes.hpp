// The nodes that SIDECAR entries make, and the table helpers they use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "inject/sidecar_spec.hpp"

namespace velloric {

// "tip", "note", "warning", "example", "important", "admonition".
bool is_admonition_type(std::string_view type);

// "TIP", "IMPORTANT", "WARNING", "EXAMPLE" for those types (any letter case),
// "NOTE" for everything else.
std::string default_admonition_level(std::string_view type);

// The entry's "id", else "inj-{type}-{index}".
std::string entry_node_id(const InjectionSpec& entry, std::size_t index);

// An admonition with the entry's level, id and render hints (member "title")
// and no children.
AdmonitionNode admonition_shell(const InjectionSpec& entry, std::size_t index);

// A new admonition: the shell plus one paragraph "inj-{index}-p0" when the
// entry has "text".
AdmonitionNode build_admonition(const InjectionSpec& entry, std::size_t index);

Result<CodeBlockNode> build_code_block(const InjectionSpec& entry, std::size_t index);
Result<TableNode> build_table(const InjectionSpec& entry, std::size_t index);
Result<FigureNode> build_figure(const InjectionSpec& entry, std::size_t index);
Result<ParagraphNode> build_paragraph(const InjectionSpec& entry, std::size_t index);

// Splits a table line into cells at runs of two or more spaces; every cell is
// trimmed, and a leading or trailing run gives an empty first or last cell.
std::vector<std::string> split_table_row(std::string_view line);

// Cells joined by two spaces, rows by line feeds, no final line feed.
std::string rows_to_table_data(const std::vector<std::vector<std::string>>& rows);

}  // namespace velloric
