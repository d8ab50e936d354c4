/*
 * Turns one SIDECAR injection entry into the AST node of its kind. Each build function checks the
 * fields its kind requires and returns an error naming them when they are absent, then copies the
 * other fields across. Every node's id comes from entry_node_id, and its render hints come from
 * the entry's optional render_hints value, sometimes with one extra member merged in. Inline
 * tables and headers+rows tables are flattened into the two-space row text that split_table_cells
 * reads back.
 */
#include "inject/entry_nodes.hpp"

#include "common/table_cells.hpp"
#include "common/text.hpp"
#include "inject/render_hints.hpp"

namespace velloric {

namespace {

const yaml::Value* hints_value(const InjectionSpec& entry) {
  // Points into the entry and is null when the entry has no render_hints, so it is only usable
  // while the entry lives.
  return entry.render_hints ? &*entry.render_hints : nullptr;
}

}  // namespace

bool is_admonition_type(std::string_view type) {
  // Compares exactly, in lower case, unlike default_admonition_level, which lowers the type first.
  return type == "tip" || type == "note" || type == "warning" || type == "example" || type == "important" ||
         type == "admonition";
}

std::string default_admonition_level(std::string_view type) {
  std::string lower = to_lower_ascii(type);
  if (lower == "tip") return "TIP";
  if (lower == "important") return "IMPORTANT";
  if (lower == "warning") return "WARNING";
  if (lower == "example") return "EXAMPLE";
  return "NOTE";
}

std::string entry_node_id(const InjectionSpec& entry, std::size_t index) {
  if (entry.id) return *entry.id;
  // For example, type "note" at index 3 gives "inj-note-3".
  return "inj-" + entry.type + "-" + std::to_string(index);
}

AdmonitionNode admonition_shell(const InjectionSpec& entry, std::size_t index) {
  AdmonitionNode node;
  // An explicit level is kept as written. Type "admonition" gives "NOTE".
  node.level = entry.level ? *entry.level : default_admonition_level(entry.type);
  node.render_hints = merge_extra_hints(hints_value(entry), "title", entry.title);
  node.node_id = entry_node_id(entry, index);
  return node;
}

AdmonitionNode build_admonition(const InjectionSpec& entry, std::size_t index) {
  AdmonitionNode node = admonition_shell(entry, index);
  if (entry.text) {
    // The paragraph's id follows the entry's index even when the entry has an id.
    node.children.emplace_back(ParagraphNode{*entry.text, "inj-" + std::to_string(index) + "-p0"});
  }
  return node;
}

Result<CodeBlockNode> build_code_block(const InjectionSpec& entry, std::size_t index) {
  // content wins when both content and code are set.
  const auto& content = entry.content ? entry.content : entry.code;
  if (!content) return make_error("code_block injection requires content or code");
  CodeBlockNode node;
  node.language = entry.language;
  node.content = *content;
  node.caption = entry.caption;
  node.render_hints = value_to_render_hints(hints_value(entry));
  node.node_id = entry_node_id(entry, index);
  return node;
}

std::vector<std::string> split_table_row(std::string_view line) {
  auto cells = split_table_cells(line);
  // Copies the views into strings that stay valid after `line` is gone.
  return {cells.begin(), cells.end()};
}

// For example, {{"a","b"},{"c"}} gives "a  b\nc". A cell that itself holds two spaces splits into
// more cells when read back.
std::string rows_to_table_data(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += "  ";
      out += rows[r][c];
    }
  }
  return out;
}

namespace {

// The non-blank lines of an inline table, carriage returns before line
// feeds dropped.
std::vector<std::string_view> csv_lines(std::string_view csv) {
  std::vector<std::string_view> out;
  for (std::string_view line : split_lines(csv)) {
    // Drops the carriage return of a CRLF line end, so it is not left at the end of the last cell.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) out.push_back(line);
  }
  return out;
}

}  // namespace

Result<TableNode> build_table(const InjectionSpec& entry, std::size_t index) {
  TableNode node;
  if (entry.data_source) {
    node.data_source = *entry.data_source;
    node.columns = entry.columns;
  } else if (entry.csv) {
    auto lines = csv_lines(*entry.csv);
    // Also reached when every line is blank.
    if (lines.empty()) return make_error("inline table data is empty");
    node.columns = split_table_row(lines.front());
    // The header line becomes the columns only; repeating it in the data
    // would show it a second time as the first body row.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(lines.size() - 1);
    // For "A  B\n1  2\n\n3  4", the columns are {A, B} and the data is "1  2\n3  4".
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(split_table_row(lines[i]));
    node.data_source = rows_to_table_data(rows);
  } else if (entry.headers && entry.rows) {
    node.columns = entry.headers;
    node.data_source = rows_to_table_data(*entry.rows);
  } else {
    return make_error("table injection requires data_source, csv, or headers+rows");
  }
  node.caption = entry.caption;
  node.render_hints = value_to_render_hints(hints_value(entry));
  node.node_id = entry_node_id(entry, index);
  return node;
}

Result<FigureNode> build_figure(const InjectionSpec& entry, std::size_t index) {
  if (!entry.src) return make_error("figure injection requires src");
  FigureNode node;
  node.src = *entry.src;
  node.alt = entry.alt;
  node.caption = entry.caption;
  node.width = entry.width;
  // The entry's alignment is merged into the hints under the member "alignment".
  node.render_hints = merge_extra_hints(hints_value(entry), "alignment", entry.alignment);
  node.node_id = entry_node_id(entry, index);
  return node;
}

Result<ParagraphNode> build_paragraph(const InjectionSpec& entry, std::size_t index) {
  if (!entry.text) return make_error("paragraph injection requires text");
  return ParagraphNode{*entry.text, entry_node_id(entry, index)};
}

}  // namespace velloric
