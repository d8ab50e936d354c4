// The Web IDE's own line reader for the SIDECAR: a flat map from dotted key
// paths to literal text values. It never fails and interprets nothing
// beyond quotes and the "|" and ">" block forms.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloric::webapp {

// A key path given as its keys, e.g. {"render", "templates", "base"}.
using KeyPath = std::vector<std::string_view>;

std::string join_key_path(const KeyPath& keys);

// Lines split at "\n", a "\r" before it dropped; a trailing "\n" adds no line.
std::vector<std::string_view> split_sidecar_lines(std::string_view text);

struct SidecarFlat {
  std::map<std::string, std::string> values;  // "render.css.reset" -> "SIDECAR/css/reset.css"

  std::optional<std::string> get_string(const KeyPath& keys) const;
  // Every entry below the joined keys: (rest after "<keys>.", value), by rest in byte order.
  std::vector<std::pair<std::string, std::string>> entries_under(const KeyPath& keys) const;
};

SidecarFlat parse_sidecar_yaml(std::string_view text);

// "true"/"yes"/"on" and "false"/"no"/"off", trimmed, any ASCII case; else unset.
std::optional<bool> sidecar_get_bool(const SidecarFlat& flat, const KeyPath& keys);

// Key path -> text, for "{key.path}" placeholders.
using PlaceholderContext = std::map<std::string, std::string>;

void collect_yaml_string_context(const SidecarFlat& flat, PlaceholderContext& context);
// Replaces "{key}" for every context key, longest keys first.
std::string resolve_sidecar_placeholders(std::string_view text, const PlaceholderContext& context);

}  // namespace velloric::webapp
