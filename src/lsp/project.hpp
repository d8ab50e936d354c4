// Which project a document belongs to, found from its path alone.
#pragma once

#include <filesystem>
#include <optional>

namespace velloric::lsp {

struct ProjectFiles {
  std::filesystem::path root;
  std::filesystem::path input;
  std::optional<std::filesystem::path> sidecar;
};

// A SIDECAR file named "sidecar.yaml" (root: its folder's parent, input:
// "input.vlr" there) or a ".vlr" source (root: its folder; sidecar:
// "SIDECAR/sidecar.yaml" there when it exists). None for anything else.
std::optional<ProjectFiles> project_files(const std::filesystem::path& path);

// The kinds of document the server knows, by name (letter case counts).
bool is_source_path(const std::filesystem::path& path);   // extension "vlr"
bool is_sidecar_path(const std::filesystem::path& path);  // file name "sidecar.yaml"

// Whether the path's metadata can be read (file, folder or anything else).
bool path_exists(const std::filesystem::path& path);

// `root` joined with `value`; an absolute value stands for itself.
std::filesystem::path resolve_in_project(const std::filesystem::path& root, std::string_view value);

}  // namespace velloric::lsp
