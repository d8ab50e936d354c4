/*
 * Builds LSP document symbols in two ways: nested ones from the parsed section tree, with levels,
 * or flat ones from lines matched against a heading regex. It also builds one symbol per SIDECAR
 * line carrying an id, and to_json turns all of them into protocol objects.
 */
#include "lsp/symbols.hpp"

#include "common/regex.hpp"
#include "common/text.hpp"
#include "lsp/lines.hpp"
#include "lsp/numbers.hpp"
#include "lsp/sidecar_lines.hpp"

namespace velloric::lsp {
namespace {

const std::optional<Regex>& heading_pattern() {
  // Compiled once on first use; a failed compile leaves nullopt, and parse_section_heading then
  // matches no line.
  static const std::optional<Regex> pattern = []() -> std::optional<Regex> {
    // Example: "2.1. Scope" gives group 1 "2.1." and group 2 "Scope"; without_trailing_dots then
    // turns the number into "2.1".
    auto r = Regex::compile("^(\\d+(?:\\.\\d+)*\\.?)\\s+(.+)$");
    if (!r.ok()) return std::nullopt;  // matches nothing then
    return std::move(r).value();
  }();
  return pattern;
}

}  // namespace

nlohmann::json to_json(const DocumentSymbol& symbol) {
  // range and selectionRange are the same single-line span, from character 0 to end_character.
  nlohmann::json range = line_range(symbol.line, 0, symbol.end_character);
  nlohmann::json out{{"name", symbol.name},
                     {"detail", symbol.detail},
                     {"kind", symbol.kind},
                     {"range", range},
                     {"selectionRange", range}};
  // "children" is written only when set; fallback and SIDECAR symbols leave it absent rather than
  // empty.
  if (symbol.children) out["children"] = to_json(*symbol.children);
  return out;
}

nlohmann::json to_json(const std::vector<DocumentSymbol>& symbols) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : symbols) out.push_back(to_json(s));
  return out;
}

std::optional<SectionHeading> parse_section_heading(std::string_view line) {
  const auto& pattern = heading_pattern();
  if (!pattern) return std::nullopt;
  auto m = pattern->captures(line);
  if (!m) return std::nullopt;
  return SectionHeading{std::string(without_trailing_dots(m->group(1))), std::string(trim(m->group(2)))};
}

std::vector<HeadingLine> section_lines(std::string_view text) {
  std::vector<HeadingLine> out;
  auto lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto heading = parse_section_heading(lines[i])) out.push_back(HeadingLine{i, std::move(*heading)});
  return out;
}

std::vector<DocumentSymbol> sections_to_symbols(const std::vector<Node>& nodes) {
  std::vector<DocumentSymbol> out;
  for (const auto& node : nodes) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    std::uint64_t line = section->source && section->source->line > 0 ? section->source->line - 1 : 0;
    out.push_back(DocumentSymbol{std::string(without_trailing_dots(section->number)) + " " + section->title,
                                 "Section level " + std::to_string(section->level), kSymbolNamespace, line,
                                 kWholeLineEnd, sections_to_symbols(section->children)});
  }
  return out;
}

std::vector<DocumentSymbol> fallback_vlr_symbols(const std::vector<HeadingLine>& headings) {
  std::vector<DocumentSymbol> out;
  for (const auto& h : headings)
    out.push_back(DocumentSymbol{h.heading.number + " " + h.heading.title, "Section", kSymbolNamespace, h.index,
                                 kWholeLineEnd, std::nullopt});
  return out;
}

std::vector<DocumentSymbol> sidecar_item_symbols(std::string_view text) {
  std::vector<DocumentSymbol> out;
  auto lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto id = yaml_scalar_for_key(strip_item_prefix(lines[i]), "id"))
      out.push_back(DocumentSymbol{std::move(*id), "SIDECAR item", kSymbolObject, i, lines[i].size(), std::nullopt});
  }
  return out;
}

}  // namespace velloric::lsp
