// Section headings and document symbols of a source, from the parsed tree or,
// while the source has an error, from the heading lines alone.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"

namespace velloric::lsp {

struct SectionHeading {
  std::string number;  // every trailing "." removed
  std::string title;   // trimmed
};

struct HeadingLine {
  std::uint64_t index = 0;  // 0-based line
  SectionHeading heading;
};

// The protocol's DocumentSymbol, on one line.
struct DocumentSymbol {
  std::string name;
  std::string detail;
  int kind = 0;  // 3 Namespace (section), 19 Object (SIDECAR item)
  std::uint64_t line = 0;
  std::uint64_t end_character = 0;
  std::optional<std::vector<DocumentSymbol>> children;
};

constexpr int kSymbolNamespace = 3;
constexpr int kSymbolObject = 19;

nlohmann::json to_json(const DocumentSymbol& symbol);
nlohmann::json to_json(const std::vector<DocumentSymbol>& symbols);

// A line that looks like a heading: a number such as 2.1 or 3., white space,
// a title. None otherwise.
std::optional<SectionHeading> parse_section_heading(std::string_view line);

// Every heading line of a text, in order.
std::vector<HeadingLine> section_lines(std::string_view text);

// The nested symbols of the sections among `nodes` (other nodes not entered).
std::vector<DocumentSymbol> sections_to_symbols(const std::vector<Node>& nodes);

// Flat section symbols from heading lines.
std::vector<DocumentSymbol> fallback_vlr_symbols(const std::vector<HeadingLine>& headings);

// One "SIDECAR item" symbol per line that carries an "id".
std::vector<DocumentSymbol> sidecar_item_symbols(std::string_view text);

}  // namespace velloric::lsp
