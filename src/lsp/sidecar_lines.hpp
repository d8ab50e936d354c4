// Line-level readers of SIDECAR text: no YAML is parsed, one line is read as
// an editor shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloric::lsp {

// The value of `key` on one SIDECAR line ("  - key: value"), quotes stripped
// from both ends; none when the line holds no such key or an empty value.
std::optional<std::string> yaml_scalar_for_key(std::string_view line, std::string_view key);

// Whether a SIDECAR value names a project file: it holds "/" or ends in one
// of the file endings the SIDECAR uses, and has no line feed.
bool looks_like_asset_path(std::string_view text);

// Leading white space and every leading "- " of a SIDECAR line removed.
std::string_view strip_item_prefix(std::string_view line);

}  // namespace velloric::lsp
