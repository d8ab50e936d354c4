// "file:" URIs and local paths, in both directions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloric::lsp {

// The URI as the server keys and compares it: parsed, scheme and host in lower
// case, dot segments removed, percent escapes in upper case. None when the
// text is no URI at all.
std::optional<std::string> normalize_uri(std::string_view uri);

// The local path a "file:" URI names (host empty or "localhost"; escapes
// decoded). None for any other URI, and for a path holding a NUL byte.
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

// The "file:" URI of an absolute path. None for a relative path.
std::optional<std::string> path_to_uri(const std::filesystem::path& path);

}  // namespace velloric::lsp
