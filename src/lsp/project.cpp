/*
 * Finds a document's project from its path and names alone, touching the disk only to see whether
 * a file exists. project_files climbs one or two parent folders to the root. The other helpers
 * classify paths by name, test existence and join project-relative values.
 */
#include "lsp/project.hpp"

#include <system_error>

namespace velloric::lsp {
namespace {

// The parent folder; none for a root or an empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // "/" and the empty path have no relative part, so climbing stops there instead of returning the
  // root again.
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

}  // namespace

bool is_source_path(const std::filesystem::path& path) { return path.extension() == ".vlr"; }

bool is_sidecar_path(const std::filesystem::path& path) { return path.filename() == "sidecar.yaml"; }

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload does not throw; a status error or a not_found type both give false,
  // and status follows symlinks.
  auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::filesystem::path resolve_in_project(const std::filesystem::path& root, std::string_view value) {
  return root / std::filesystem::path(std::string(value));
}

std::optional<ProjectFiles> project_files(const std::filesystem::path& path) {
  // The folder's name is not checked: "/p/SIDECAR/sidecar.yaml" and "/p/x/sidecar.yaml" both give
  // root "/p" and input "/p/input.vlr".
  if (is_sidecar_path(path)) {
    auto folder = parent_of(path);
    if (!folder) return std::nullopt;
    auto root = parent_of(*folder);
    if (!root) return std::nullopt;
    return ProjectFiles{*root, *root / "input.vlr", path};
  }
  if (is_source_path(path)) {
    // Any ".vlr" file counts as the input, and the sidecar is set only when it exists.
    auto root = parent_of(path);
    if (!root) return std::nullopt;
    ProjectFiles files{*root, path, std::nullopt};
    auto sidecar = *root / "SIDECAR" / "sidecar.yaml";
    if (path_exists(sidecar)) files.sidecar = sidecar;
    return files;
  }
  return std::nullopt;
}

}  // namespace velloric::lsp
