// The project handlers behind the API routes: directory access, builds,
// HTML export and the ZIP archive. Each returns its reply object (already
// holding "ok": true) or an error chain that the router answers with 422.
// They run on the server's one thread; builds switch the process's current
// directory while they run.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace velloric::server {

// Request records, as the router decodes them from JSON bodies.
struct BuildRequest {
  std::string project_path;
  std::string profile = "screen";
  bool strict = true;
};
struct ExportHtmlRequest {
  std::string project_path;
  std::string filename;
  std::string profile = "screen";
  bool strict = true;
};
struct ExportProjectRequest {
  std::string project_path;
  std::string filename;
};

// Project directory access.
Result<std::filesystem::path> canonical_project_root(std::string_view text);
Result<std::filesystem::path> validate_relative_project_path(std::string_view text);
bool is_text_project_file(const std::filesystem::path& path);
std::string project_content_type(const std::filesystem::path& path);
Result<nlohmann::json> open_project(std::string_view project_path);
Result<nlohmann::json> list_directories(std::string_view path);
Result<nlohmann::json> read_project_file(std::string_view project_path, std::string_view path);
Result<nlohmann::json> write_project_text_file(std::string_view project_path, std::string_view path,
                                               std::string_view text);

// Builds and exports.
Result<std::string> validate_export_filename(std::string_view name, std::string_view extension);
// Refuses a name (trimmed as above) holding a C0 or C1 control (DEL included) or a
// bidirectional override or isolate (U+202A to U+202E, U+2066 to U+2069):
// no part of a file name, and able to disguise one where it is shown.
Result<void> check_export_name_characters(std::string_view name);
Result<nlohmann::json> build_project(const BuildRequest& request);
Result<nlohmann::json> export_project_html(const ExportHtmlRequest& request);
Result<nlohmann::json> export_project_archive(const ExportProjectRequest& request);

}  // namespace velloric::server
