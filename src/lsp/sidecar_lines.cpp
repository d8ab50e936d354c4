/*
 * Reads single SIDECAR lines as plain text: list markers, key prefixes and quotes are stripped by
 * hand, with no YAML parser involved.
 */
#include "lsp/sidecar_lines.hpp"

#include "common/text.hpp"

namespace velloric::lsp {

std::string_view strip_item_prefix(std::string_view line) {
  line = trim_start(line);
  while (starts_with(line, "- ")) line.remove_prefix(2);
  return line;
}

std::optional<std::string> yaml_scalar_for_key(std::string_view line, std::string_view key) {
  std::string_view rest = trim(line);
  while (starts_with(rest, "- ")) rest.remove_prefix(2);
  // The key must be followed directly by ":". Example: "  - id: 'a1'" with key "id" gives "a1";
  // "ids: x" fails because the character after "id" is "s".
  if (!starts_with(rest, key) || rest.substr(key.size(), 1) != ":") return std::nullopt;
  std::string_view value = trim(rest.substr(key.size() + 1));
  if (value.empty()) return std::nullopt;
  auto is_quote = [](char c) { return c == '\'' || c == '"'; };
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return std::string(value);
}

bool looks_like_asset_path(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  // Any slash counts as a path, whatever the ending.
  if (text.find('/') != std::string_view::npos) return true;
  for (std::string_view ending : {".html", ".css", ".svg", ".png", ".jpg", ".jpeg", ".csv", ".table"})
    if (ends_with(text, ending)) return true;
  return false;
}

}  // namespace velloric::lsp
