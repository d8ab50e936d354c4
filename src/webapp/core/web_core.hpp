// The Web IDE's logic that needs no browser: the in-memory project, the
// browser build with its page assembly, Validate's lines and the preview's
// scroll target. The editor shell (ui/) calls only what is declared here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloric::webapp {

// One project file as the server or a browser folder hands it over.
struct ProjectFile {
  enum class Kind { Text, Binary };
  Kind kind = Kind::Text;
  std::string text;    // Text: the file's text
  std::string base64;  // Binary: standard Base64 with "=" fill
  std::string mime;    // empty when unknown
};
// Relative path with "/" separators -> file.
using ProjectFiles = std::map<std::string, ProjectFile>;

// The project files with "input.vlr" and "SIDECAR/sidecar.yaml" replaced by
// (or added as) the two editors' texts.
ProjectFiles with_live_editor_files(const ProjectFiles& files, std::string_view source_text,
                                    std::string_view sidecar_text);
// A text file's text, or a binary file's bytes when they decode and are
// UTF-8; the path is normalised first.
std::optional<std::string> get_text_file(const ProjectFiles& files, std::string_view path);

// Everything one Build yields; the shell stores what it needs.
struct BuildOutcome {
  std::vector<std::string> status_lines;      // joined with "\n" for the status area
  bool ok = false;                            // the build-ok flag
  std::string preview_page;                   // with the preview runtime
  std::string built_page;                     // without it (Export HTML in browser mode)
  std::optional<std::string> base_ast_json;   // set only when the AST step succeeded
  std::optional<std::string> final_ast_json;  // likewise
};
BuildOutcome run_browser_build(std::string_view project_name, const ProjectFiles& files, std::string_view source_text,
                               std::string_view sidecar_text);

// The lines Validate shows (after its first "INFO: Validate requested." line is added here too).
std::vector<std::string> run_validate(std::string_view project_name, const ProjectFiles& files,
                                      std::string_view source_text, std::string_view sidecar_text);

// Adds the preview runtime (style + script) once.
std::string inject_preview_runtime(std::string_view page);

// Where the preview should scroll for a caret line of the source editor.
struct SectionProgressTarget {
  std::string anchor;
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
  double progress = 0;
};
std::optional<SectionProgressTarget> find_section_progress_target(std::string_view final_ast_json,
                                                                  std::uint64_t caret_line,
                                                                  std::string_view source_text);

// The same in two steps, for an editor that moves its caret far more often
// than it builds: the sections of a FINAL AST JSON text, read once, then the
// target for a caret line and the source's line count (as above: a final
// line without "\n" counts, a trailing "\n" adds none).
struct SectionSyncEntry {
  std::string node_id;
  std::uint64_t line = 0;  // 1-based source line of the heading
  bool operator==(const SectionSyncEntry&) const = default;
};
std::vector<SectionSyncEntry> section_sync_entries(std::string_view final_ast_json);
std::optional<SectionProgressTarget> find_section_progress_target(const std::vector<SectionSyncEntry>& sections,
                                                                  std::uint64_t caret_line,
                                                                  std::uint64_t source_line_count);

}  // namespace velloric::webapp
