// Internals of the project handlers shared by directory access, builds and
// the ZIP archive: path texts, containment, and the entry scan (the safe
// whole-file replacement is common/fs.hpp's replace_file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"

namespace velloric::server {

// Sizes of the files gathered for one open may add up to this many bytes.
inline constexpr std::uint64_t kProjectContentLimit = 1024ull * 1024 * 1024;

// A path for messages: always valid UTF-8, so an error can be sent as JSON.
std::string shown(const std::filesystem::path& path);
// A path relative to the project root as it appears in replies: lossy
// UTF-8 with "/" separators (a backslash is kept: it is part of a name).
std::string reply_path(const std::filesystem::path& relative);
// The exact text of a path that goes back to the client (root, output
// path); a path that is not UTF-8 has none and fails the request.
Result<std::string> path_text(const std::filesystem::path& path);

// Whether `path` equals `root` or lies below it, comparing whole components
// of two canonical paths ("/proj-evil" is not inside "/proj").
bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path);
// `path` relative to `root` when it lies inside it (component-wise).
std::optional<std::filesystem::path> relative_inside(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// The scan behind an open: adds every listed file of `folder` (and, depth
// first in byte order of names, of its sub-folders) to `files` and
// `file_names`, and its size to `total`, failing once `total` passes
// `limit`.
Result<void> collect_project_entries(const std::filesystem::path& root, const std::filesystem::path& folder,
                                     nlohmann::json& files, std::vector<std::string>& file_names, std::uint64_t& total,
                                     std::uint64_t limit = kProjectContentLimit);

// Whether a regular file is a temporary file of an unfinished write (the
// server's or the command line's): never listed or archived. One whose
// process is gone is removed on the way.
bool skip_temporary_file(const std::filesystem::directory_entry& entry);

// Why an entry named by `names_read_as_others` is not listed or archived.
inline constexpr std::string_view kNameReadsAsAnother = "not valid UTF-8, reads like another path";
// The file names of a folder listing that are not UTF-8 and that, shown with
// U+FFFD in their place as replies and archives show names, read like the
// name of another entry of the folder (links aside). No reply can name such
// an entry: a client would take it for the other one. A name that is UTF-8
// always keeps its own.
std::unordered_set<std::string> names_read_as_others(const std::vector<std::filesystem::directory_entry>& entries);

// Entries of a listing sorted by the bytes of their file names, stable.
void sort_by_file_name(std::vector<std::filesystem::directory_entry>& entries);
// Lists `folder`; an entry that cannot be read fails with the OS's text.
Result<std::vector<std::filesystem::directory_entry>> list_folder(const std::filesystem::path& folder,
                                                                  std::string_view failure_message);

}  // namespace velloric::server
