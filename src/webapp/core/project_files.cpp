/*
 * Works over the in-memory project map from path to file, where a file is stored either as text or
 * as base64 binary data. Each single-file lookup normalises the path first. Byte reads return
 * either form, and text reads also decode binary entries but then require valid UTF-8. The
 * resolver gives the renderer that access with error messages. project_binary_to_data_url turns
 * files into "data:" addresses, and rewrite_figure_sources_in_nodes applies that to figure sources
 * throughout a node tree.
 */
#include "webapp/core/project_files.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

namespace velloric::webapp {
namespace {

// Strips every repeat of c at each end independently, so an unbalanced "\"a" also loses its quote
// and "\"\"a\"" becomes "a".
std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Expects an already normalised path, since map keys must match exactly.
const ProjectFile* find_file(const ProjectFiles& files, const std::string& normalized) {
  auto it = files.find(normalized);
  return it == files.end() ? nullptr : &it->second;
}

std::string not_found(const std::string& path) { return "path '" + path + "' not found"; }

// A binary file's bytes, or the decoder's complaint.
Result<std::string> decode_binary(const ProjectFile& file, const std::string& path) {
  auto bytes = base64_decode(file.base64);
  // A decoder result without a value becomes an error that names the path.
  if (!bytes) return make_error("failed to decode base64 for '" + path + "': invalid standard Base64 text");
  return std::move(*bytes);
}

std::string utf8_problem(std::string_view bytes) {
  return "invalid UTF-8 sequence at byte " + std::to_string(valid_utf8_prefix(bytes));
}

const char* binary_mime_by_extension(std::string_view path) {
  // Exact, case-sensitive endings: "a.PNG" is not a PNG here.
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) return "image/jpeg";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".webp")) return "image/webp";
  if (ends_with(path, ".gif")) return "image/gif";
  return "application/octet-stream";
}

// Space plus the range from tab to carriage return: tab, line feed, vertical tab, form feed and
// carriage return.
bool ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_start_blanks(std::string_view text) {
  // Valid UTF-8 gets the general trim; otherwise only single ASCII blank bytes are removed, never
  // part of a multi-byte sequence.
  if (is_valid_utf8(text)) return trim_start(text);
  while (!text.empty() && ascii_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_end_blanks(std::string_view text) {
  if (is_valid_utf8(text)) return trim_end(text);
  while (!text.empty() && ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_blanks(std::string_view text) { return trim_end_blanks(trim_start_blanks(text)); }

std::string normalize_project_path(std::string_view path) {
  std::string_view p = trim_blanks(path);
  // Example: "  \"./a.css\" " is trimmed to "\"./a.css\"", loses its quotes to "./a.css" and ends
  // as "a.css"; only one "./" goes, so "././a" becomes "./a".
  p = trim_char(p, '"');
  p = trim_char(p, '\'');
  p = trim_blanks(p);
  if (starts_with(p, "./")) p.remove_prefix(2);
  return std::string(p);
}

ProjectFiles with_live_editor_files(const ProjectFiles& files, std::string_view source_text,
                                    std::string_view sidecar_text) {
  // Copies the project and overwrites the two editor-backed entries, so the editor's current text
  // replaces any stored input.vlr and SIDECAR/sidecar.yaml.
  ProjectFiles live = files;
  live["input.vlr"] = ProjectFile{ProjectFile::Kind::Text, std::string(source_text), "", "text/plain"};
  live["SIDECAR/sidecar.yaml"] = ProjectFile{ProjectFile::Kind::Text, std::string(sidecar_text), "", "text/yaml"};
  return live;
}

std::optional<std::string> get_text_file(const ProjectFiles& files, std::string_view path) {
  const ProjectFile* file = find_file(files, normalize_project_path(path));
  if (file == nullptr) return std::nullopt;
  if (file->kind == ProjectFile::Kind::Text) return file->text;
  // A binary entry is treated as text only when it decodes and is valid UTF-8; otherwise the
  // result is the same as for a missing file.
  auto bytes = base64_decode(file->base64);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool contains_any_under(const ProjectFiles& files, std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string prefix = std::string(folder) + "/";
  // Paths under the folder sort together, right at or after the prefix.
  auto it = files.lower_bound(prefix);
  return it != files.end() && starts_with(it->first, prefix);
}

Result<std::string> WebProjectResolver::read_bytes(std::string_view path) const {
  std::string normalized = normalize_project_path(path);
  const ProjectFile* file = find_file(files_, normalized);
  if (file == nullptr) return make_error(not_found(normalized));
  // Text entries are returned as stored; binary entries are decoded without any UTF-8 check.
  if (file->kind == ProjectFile::Kind::Text) return file->text;
  return decode_binary(*file, normalized);
}

Result<std::string> WebProjectResolver::read_text(std::string_view path) const {
  std::string normalized = normalize_project_path(path);
  const ProjectFile* file = find_file(files_, normalized);
  if (file == nullptr) return make_error(not_found(normalized));
  if (file->kind == ProjectFile::Kind::Text) return file->text;
  auto bytes = decode_binary(*file, normalized);
  if (!bytes) return bytes;
  // Decoded bytes must be valid UTF-8; the message reports the byte offset that valid_utf8_prefix
  // gives.
  if (!is_valid_utf8(bytes.value())) {
    return make_error("path '" + normalized + "' is binary, not UTF-8 text: " + utf8_problem(bytes.value()));
  }
  return bytes;
}

std::optional<std::string> project_binary_to_data_url(const ProjectFiles& files, std::string_view path) {
  std::string normalized = normalize_project_path(path);
  const ProjectFile* file = find_file(files, normalized);
  if (file == nullptr) return std::nullopt;
  // A text entry qualifies only when its normalised path ends in ".svg"; its text is
  // base64-encoded here, and a stored mime type wins over the default.
  if (file->kind == ProjectFile::Kind::Text) {
    if (!ends_with(normalized, ".svg")) return std::nullopt;
    std::string type = file->mime.empty() ? "image/svg+xml" : file->mime;
    return "data:" + type + ";base64," + base64_encode(file->text);
  }
  // A binary entry reuses its stored base64 text unchanged; an empty mime falls back to the
  // extension, and an unknown ending gives application/octet-stream.
  std::string type = file->mime.empty() ? binary_mime_by_extension(normalized) : file->mime;
  return "data:" + type + ";base64," + file->base64;
}

void rewrite_figure_sources_in_nodes(std::vector<Node>& nodes, const ProjectFiles& files) {
  for (Node& node : nodes) {
    if (auto* figure = node.as<FigureNode>()) {
      // A source that names no project file, or names a text file that is not SVG, is left as
      // written.
      if (auto url = project_binary_to_data_url(files, figure->src)) figure->src = std::move(*url);
    } else if (auto* section = node.as<SectionNode>()) {
      // Recurses into the children, so the depth follows the nesting of sections and admonitions.
      rewrite_figure_sources_in_nodes(section->children, files);
    } else if (auto* admonition = node.as<AdmonitionNode>()) {
      rewrite_figure_sources_in_nodes(admonition->children, files);
    }
  }
}

}  // namespace velloric::webapp
