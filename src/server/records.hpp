// Request bodies to request records. A body is exactly one JSON value: an
// object matched to the record's members by key (unknown members ignored,
// a member twice refused), or an array of the members in declared order.
// Errors read like a strict JSON reader's, with the position of the fault
// (" at line L column C"), e.g. "missing field `text` at line 1 column 2".
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"
#include "server/handlers.hpp"

namespace velloric::server {

struct TextRequest {
  std::string text;
};
struct ProjectRequest {
  std::string project_path;
};
struct ProjectFileRequest {
  std::string project_path;
  std::string path;
};
struct ProjectFileWriteRequest {
  std::string project_path;
  std::string path;
  std::string text;
};
struct DirectoryListRequest {
  std::string path;
};

// "screen": the profile of a build that names none.
std::string default_profile();

Result<TextRequest> decode_text_request(std::string_view body);
Result<ProjectRequest> decode_project_request(std::string_view body);
Result<ProjectFileRequest> decode_project_file_request(std::string_view body);
Result<ProjectFileWriteRequest> decode_project_file_write_request(std::string_view body);
Result<DirectoryListRequest> decode_directory_list_request(std::string_view body);
Result<BuildRequest> decode_build_request(std::string_view body);
Result<ExportHtmlRequest> decode_export_html_request(std::string_view body);
Result<ExportProjectRequest> decode_export_project_request(std::string_view body);

}  // namespace velloric::server
