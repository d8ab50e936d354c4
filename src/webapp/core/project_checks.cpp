/*
 * Checks a project against its sidecar text in two ways. validate_strict_sidecar_templates returns
 * the first required template key that is missing, names no project file, or names a binary file:
 * first the fixed template list, then cover and header when they are enabled.
 * validate_sidecar_project_structure builds status lines prefixed OK, WARN, INFO or ERROR. They
 * cover folder presence, built files, path-like sidecar values, the base template and the
 * render.css entries. Only the path list and the template check normalise a value before looking
 * it up; the base and render.css lines use the value as the flat map holds it.
 */
#include "webapp/core/project_checks.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "webapp/core/project_files.hpp"

namespace velloric::webapp {
namespace {

// Checked in this order, so the order decides which problem is reported when several templates are
// wrong.
constexpr std::string_view kRequiredTemplates[] = {"base",   "layout",     "section",    "paragraph", "list",
                                                   "figure", "code_block", "admonition", "table"};

// Endings that mark a sidecar value as a file reference even when it has no slash.
constexpr std::string_view kReferencedEndings[] = {".html", ".htm", ".css",  ".png",  ".jpg", ".jpeg", ".webp",
                                                   ".svg",  ".gif", ".json", ".yaml", ".yml", ".js"};

bool looks_like_path(std::string_view value) {
  // Any slash is enough, so a value such as "a/b" counts as a path without a known ending.
  if (value.find('/') != std::string_view::npos) return true;
  return std::any_of(std::begin(kReferencedEndings), std::end(kReferencedEndings),
                     [&](std::string_view ending) { return ends_with(value, ending); });
}

// Every value of a "key: value" line that looks like a project path, sorted, without repeats.
std::vector<std::string> referenced_paths(std::string_view sidecar_text) {
  std::vector<std::string> paths;
  for (std::string_view line : split_sidecar_lines(sidecar_text)) {
    std::string_view trimmed = trim_blanks(line);
    // Blank lines, "#" lines and lines without a colon are skipped; only the text after the first
    // colon is used, and nesting is ignored.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = trim_blanks(trimmed.substr(colon + 1));
    if (value.empty()) continue;
    // Normalising strips outer quotes and one leading "./", so "./SIDECAR/x.css" and
    // "'SIDECAR/x.css'" become a single entry after the sort and unique step.
    std::string path = normalize_project_path(value);
    if (looks_like_path(path)) paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

void folder_line(std::vector<std::string>& lines, const ProjectFiles& files, const std::string& folder) {
  // A folder counts as present only when at least one file lies under it.
  lines.push_back(contains_any_under(files, folder) ? "OK: " + folder + " present." : "WARN: " + folder + " missing.");
}

}  // namespace

std::optional<std::string> validate_declared_text_template(const SidecarFlat& flat, const ProjectFiles& files,
                                                           const KeyPath& keys) {
  std::string key_path = join_key_path(keys);
  auto value = flat.get_string(keys);
  if (!value) return "missing required sidecar key: " + key_path;
  // The value is normalised first, so quotes or a leading "./" in the sidecar do not cause a miss.
  auto it = files.find(normalize_project_path(*value));
  if (it == files.end()) return "template declared by " + key_path + " not found: " + *value;
  // A binary entry is rejected even when its decoded bytes would be valid UTF-8.
  if (it->second.kind == ProjectFile::Kind::Binary) {
    return "template declared by " + key_path + " is binary, expected text: " + *value;
  }
  return std::nullopt;
}

std::optional<std::string> validate_strict_sidecar_templates(const SidecarFlat& flat, const ProjectFiles& files) {
  for (std::string_view name : kRequiredTemplates) {
    // The first problem is returned and the remaining templates go unchecked.
    if (auto problem = validate_declared_text_template(flat, files, {"render", "templates", name})) return problem;
  }
  // Only render.templates.* is checked here, although the page assembly also
  // accepts render.cover.template and render.header.template.
  if (sidecar_get_bool(flat, {"render", "cover", "enabled"}) == true) {
    if (auto problem = validate_declared_text_template(flat, files, {"render", "templates", "cover"})) return problem;
  }
  if (sidecar_get_bool(flat, {"render", "header", "enabled"}) == true) {
    if (auto problem = validate_declared_text_template(flat, files, {"render", "templates", "header"})) return problem;
  }
  return std::nullopt;
}

std::vector<std::string> validate_sidecar_project_structure(std::string_view project_name, const ProjectFiles& files,
                                                            std::string_view sidecar_text) {
  std::vector<std::string> lines;
  folder_line(lines, files, "SIDECAR/css");
  folder_line(lines, files, "SIDECAR/templates");
  lines.push_back(contains_any_under(files, "SIDECAR/assets") ? "OK: SIDECAR/assets present."
                                                              : "INFO: SIDECAR/assets has no visible files.");

  // Example: project name "report" checks "report.base_ast.json" and the other two; only files
  // that exist produce a line.
  for (std::string_view suffix : {".base_ast.json", ".final_ast.json", ".final_ast.html"}) {
    std::string path = std::string(project_name) + std::string(suffix);
    if (files.count(path) != 0) lines.push_back("INFO: " + path + " found.");
  }

  std::vector<std::string> paths = referenced_paths(sidecar_text);
  // With no path-like values, a single strict-mode line replaces the list.
  if (paths.empty()) {
    lines.push_back(
        "INFO: Strict Model-B mode: templates must be declared in sidecar.yaml and disabled features render no HTML.");
  } else {
    lines.push_back("INFO: Detected referenced paths in sidecar.yaml:");
    for (const std::string& path : paths) {
      lines.push_back(files.count(path) != 0 ? "OK: referenced file found: " + path
                                             : "WARN: referenced file missing: " + path);
    }
  }

  // The flat reader never fails, so this line is always added.
  lines.push_back("OK: sidecar.yaml parsed successfully.");

  // Parsed here separately from the raw-line scan above: that scan ignores nesting, while this map
  // knows full key paths.
  SidecarFlat flat = parse_sidecar_yaml(sidecar_text);
  if (auto base = flat.get_string({"render", "templates", "base"})) {
    // Looked up exactly as stored, without normalize_project_path; the reader has only removed one
    // pair of matching outer quotes.
    lines.push_back(files.count(*base) != 0 ? "OK: render.templates.base = " + *base
                                            : "WARN: render.templates.base missing file: " + *base);
  } else {
    lines.push_back("ERROR: missing required sidecar key render.templates.base");
  }

  auto css = flat.entries_under({"render", "css"});
  if (css.empty()) {
    lines.push_back("INFO: render.css not declared.");
  } else {
    // Lines follow the byte order of the names under render.css, not their order in the sidecar.
    for (const auto& [name, path] : css) {
      lines.push_back(files.count(path) != 0 ? "OK: render.css." + name + " = " + path
                                             : "WARN: render.css." + name + " missing file: " + path);
    }
  }
  return lines;
}

}  // namespace velloric::webapp
