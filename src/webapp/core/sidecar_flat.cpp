/*
 * Reads sidecar text line by line into a map from dotted key paths to values. It keeps a stack of
 * the open mappings' indents and keys, from which each line's full path is built. Lookups join a
 * KeyPath with dots and query that map, and entries_under takes a contiguous range from its byte
 * order. collect_yaml_string_context copies every flat value into a placeholder context.
 * resolve_sidecar_placeholders then replaces "{key}" in a text for each context key.
 */
#include "webapp/core/sidecar_flat.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "webapp/core/project_files.hpp"

namespace velloric::webapp {
namespace {

// Leading space characters; a tab or anything else ends the count.
std::size_t leading_spaces(std::string_view line) {
  // Example: "  key:" counts 2, while "\tkey:" counts 0 because the tab ends the count.
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string_view unquote(std::string_view value) {
  // Removes one matching pair of outer quotes only; "'a\"" stays as it is, and nothing inside is
  // unescaped.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<std::string_view> split_sidecar_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Empty text yields no lines; "a\n" yields one line, and "a\n\n" yields two, the second empty.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A "\r" is dropped only before a "\n"; an unterminated last line keeps a trailing "\r".
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = last ? text.size() : end + 1;
  }
  return lines;
}

std::string join_key_path(const KeyPath& keys) {
  std::string joined;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) joined += '.';
    joined += keys[i];
  }
  return joined;
}

std::optional<std::string> SidecarFlat::get_string(const KeyPath& keys) const {
  // A key written with nothing after its colon opens a mapping and is never stored, so it reads as
  // unset here.
  auto it = values.find(join_key_path(keys));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::string>> SidecarFlat::entries_under(const KeyPath& keys) const {
  // Example: {"render", "css"} gives the prefix "render.css.", so "render.cssx" is excluded;
  // "render.css.reset" yields ("reset", value), and a deeper "render.css.a.b" yields "a.b".
  std::string prefix = join_key_path(keys) + ".";
  std::vector<std::pair<std::string, std::string>> entries;
  // The map is in byte order, so entries under the prefix are contiguous and sorted by rest.
  for (auto it = values.lower_bound(prefix); it != values.end() && starts_with(it->first, prefix); ++it) {
    entries.emplace_back(it->first.substr(prefix.size()), it->second);
  }
  return entries;
}

SidecarFlat parse_sidecar_yaml(std::string_view text) {
  SidecarFlat flat;
  std::vector<std::pair<std::size_t, std::string>> stack;  // (indent, key) of open mappings
  std::vector<std::string_view> lines = split_sidecar_lines(text);
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view raw = lines[i++];
    std::string_view line = trim_blanks(raw);
    if (line.empty() || line.front() == '#') continue;
    // Indent is measured on the untrimmed line.
    std::size_t indent = leading_spaces(raw);
    // List items are ignored, so a key holding only a sequence stays an open mapping with no
    // stored values.
    if (line.size() > 1 && starts_with(line, "- ")) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key(trim_blanks(line.substr(0, colon)));
    std::string_view rest = trim_blanks(line.substr(colon + 1));

    while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
    std::string path;
    for (const auto& open : stack) {
      path += open.second;
      path += '.';
    }
    path += key;

    if (rest.empty()) {
      stack.emplace_back(indent, std::move(key));
      continue;
    }
    // Only a bare "|" or ">" starts a block; forms such as "|-" are stored as literal text.
    if (rest == "|" || rest == ">") {
      std::string value;
      bool first = true;
      while (i < lines.size()) {
        std::string_view next = lines[i];
        std::string_view trimmed = trim_blanks(next);
        if (trimmed.empty()) {
          ++i;
          continue;
        }
        // The first line back at the key's indent or less ends the block and is read normally.
        if (leading_spaces(next) <= indent) break;
        // "|" joins lines with a newline and ">" with a space; each line is trimmed and blank
        // lines are skipped, so inner indentation and blank-line breaks are lost.
        if (!first) value += rest == "|" ? '\n' : ' ';
        value += trimmed;
        first = false;
        ++i;
      }
      // A block with no indented lines stores an empty string; a repeated path keeps the last
      // value.
      flat.values[path] = std::move(value);
      continue;
    }
    flat.values[path] = std::string(unquote(rest));
  }
  return flat;
}

std::optional<bool> sidecar_get_bool(const SidecarFlat& flat, const KeyPath& keys) {
  auto value = flat.get_string(keys);
  if (!value) return std::nullopt;
  // Example: "  YES " becomes "yes" and reads true; "1" reads as unset.
  std::string word = to_lower_ascii(trim_blanks(*value));
  if (word == "true" || word == "yes" || word == "on") return true;
  if (word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

void collect_yaml_string_context(const SidecarFlat& flat, PlaceholderContext& context) {
  // Overwrites context keys of the same name and leaves every other key in place.
  for (const auto& [key, value] : flat.values) context[key] = value;
}

std::string resolve_sidecar_placeholders(std::string_view text, const PlaceholderContext& context) {
  std::vector<const std::pair<const std::string, std::string>*> entries;
  entries.reserve(context.size());
  for (const auto& entry : context) entries.push_back(&entry);
  // Longest keys first; keys of equal length in byte order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  std::string out(text);
  for (const auto* entry : entries) {
    std::string placeholder;
    placeholder.reserve(entry->first.size() + 2);
    placeholder.append(1, '{').append(entry->first).append(1, '}');
    // Each key replaces within the output built so far, so a value inserted by a longer key can
    // itself be rewritten by a shorter key processed later.
    if (out.find(placeholder) != std::string::npos) out = replace_all(out, placeholder, entry->second);
  }
  return out;
}

}  // namespace velloric::webapp
