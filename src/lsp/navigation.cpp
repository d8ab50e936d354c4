/*
 * Answers symbols, hover and definition for a ".vlr" source or a sidecar file. Each function maps
 * the URI to a path and answers null unless it is one of those kinds. It reads the text through
 * text_for and, for hover and definition, works only on the requested line. Sidecar lines are
 * tried for a "section" key before the path keys. Definitions find sections in the project's input
 * and resolve paths against the project root.
 */
#include "lsp/navigation.hpp"

#include "lsp/lines.hpp"
#include "lsp/numbers.hpp"
#include "lsp/project.hpp"
#include "lsp/sidecar_lines.hpp"
#include "lsp/symbols.hpp"
#include "lsp/uri.hpp"
#include "parser/parser.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;

// The path keys in the order they are tried ("section" has rules of its own).
constexpr std::string_view kHoverPathKeys[] = {
    "src",        "csv",        "logo",  "base",   "layout", "paragraph", "list",      "figure",
    "code_block", "admonition", "table", "header", "cover",  "reset",     "variables", "blocks",
};

// The range runs from character 0 to `end` on the given line.
json location(const std::string& uri, std::uint64_t line, std::uint64_t end) {
  return {{"uri", uri}, {"range", line_range(line, 0, end)}};
}

json section_definition(const std::string& section, const ProjectFiles& project, const TextFor& text_for) {
  auto input_uri = path_to_uri(project.input);
  if (!input_uri) return nullptr;
  // Read through text_for, so an open editor copy of the input counts before the file on disk.
  auto input = text_for(*input_uri);
  if (!input) return nullptr;
  // Only the wanted number is stripped: "2.1." matches a heading numbered "2.1". The first
  // matching heading wins, and its range ends after the number.
  const std::string_view wanted = without_trailing_dots(section);
  for (const auto& h : section_lines(*input))
    if (h.heading.number == wanted) return location(*input_uri, h.index, h.heading.number.size());
  return nullptr;
}

}  // namespace

std::optional<std::string> path_scalar_on_line(std::string_view line) {
  // Keys are tried in table order; a key whose value fails looks_like_asset_path does not stop the
  // search.
  for (auto key : kHoverPathKeys) {
    auto value = yaml_scalar_for_key(line, key);
    if (value && looks_like_asset_path(*value)) return value;
  }
  return std::nullopt;
}

json document_symbols(const std::string& uri, const TextFor& text_for) {
  auto path = uri_to_path(uri);
  if (!path) return nullptr;
  // Decided by name before reading, so no other kind of file is ever read.
  if (!is_source_path(*path) && !is_sidecar_path(*path)) return nullptr;
  auto text = text_for(uri);
  if (!text) return nullptr;
  if (is_source_path(*path)) {
    auto parsed = parse_text(*text);
    if (parsed.ok()) return to_json(sections_to_symbols(parsed->children));
    // A source that fails to parse still gets an outline, built from its heading lines.
    return to_json(fallback_vlr_symbols(section_lines(*text)));
  }
  return to_json(sidecar_item_symbols(*text));
}

json hover(const std::string& uri, std::uint64_t line_index, const TextFor& text_for) {
  auto path = uri_to_path(uri);
  if (!path) return nullptr;
  if (!is_source_path(*path) && !is_sidecar_path(*path)) return nullptr;
  auto text = text_for(uri);
  if (!text) return nullptr;
  auto line = line_at(*text, line_index);
  if (!line) return nullptr;
  if (is_source_path(*path)) {
    // Only a heading line of a source has a hover; its range spans the whole line.
    auto heading = parse_section_heading(*line);
    if (!heading) return nullptr;
    return {{"contents",
             {{"kind", "markdown"}, {"value", "**Velloric section " + heading->number + "**\n\n" + heading->title}}},
            {"range", line_range(line_index, 0, line->size())}};
  }
  // The "section" key is tried before the path keys, so a section line never gets a path hover.
  if (auto section = yaml_scalar_for_key(*line, "section")) {
    return {
        {"contents",
         {{"kind", "markdown"},
          {"value", "Targets Velloric section **" + *section + "**.\n\nUse *Go to Definition* to open the section."}}}};
  }
  if (auto value = path_scalar_on_line(*line)) return {{"contents", "Velloric project reference: " + *value}};
  return nullptr;
}

json definition(const std::string& uri, std::uint64_t line_index, const TextFor& text_for) {
  auto path = uri_to_path(uri);
  if (!path || !is_sidecar_path(*path)) return nullptr;
  auto text = text_for(uri);
  if (!text) return nullptr;
  auto project = project_files(*path);
  if (!project) return nullptr;
  // A line past the end becomes empty, so neither key matches and the answer is null.
  std::string_view line = line_at(*text, line_index).value_or(std::string_view{});
  if (auto section = yaml_scalar_for_key(line, "section")) return section_definition(*section, *project, text_for);
  if (auto value = path_scalar_on_line(line)) {
    auto target = resolve_in_project(project->root, *value);
    // Only an existing target is answered, with an empty range at the start of the file.
    if (!path_exists(target)) return nullptr;
    auto target_uri = path_to_uri(target);
    if (!target_uri) return nullptr;
    return location(*target_uri, 0, 0);
  }
  return nullptr;
}

}  // namespace velloric::lsp
