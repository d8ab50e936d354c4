// Build and Validate of the Web IDE: parse, lenient merge and render of the
// in-memory project, with the status lines the editor shell shows.
#include <exception>

#include "ast/ast_json.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "render/render.hpp"
#include "webapp/core/page_assembly.hpp"
#include "webapp/core/project_checks.hpp"
#include "webapp/core/project_files.hpp"
#include "webapp/core/sidecar_flat.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {
namespace {

// Marks the build failed: both pages become the escaped error page for `message` (the preview with
// its runtime injected) and `line` is the last status line, so every caller returns right after.
void fail(BuildOutcome& outcome, std::string_view message, std::string line) {
  outcome.built_page = build_error_page(message);
  outcome.preview_page = inject_preview_runtime(outcome.built_page);
  outcome.ok = false;
  outcome.status_lines.push_back(std::move(line));
}

// Turns an exception from the serializer into an error Result; `what` ("base" or "final") tells
// which AST could not be written.
Result<std::string> pretty_json(const Document& document, const char* what) {
  try {
    return to_pretty_json(document);
  } catch (const std::exception& error) {
    return make_error(std::string("failed to serialize ") + what + " AST JSON: " + error.what());
  }
}

// Both Build and Validate report the SIDECAR the same way once it is not blank.
void add_sidecar_lines(std::vector<std::string>& lines, std::string_view present_line, std::string_view project_name,
                       const ProjectFiles& live, std::string_view sidecar_text) {
  // Text of blanks only gets this warning alone; the structure checks run only for a SIDECAR with
  // content.
  if (trim_blanks(sidecar_text).empty()) {
    lines.emplace_back("WARN: SIDECAR/sidecar.yaml is empty.");
    return;
  }
  lines.emplace_back(present_line);
  for (std::string& line : validate_sidecar_project_structure(project_name, live, sidecar_text)) {
    lines.push_back(std::move(line));
  }
}

}  // namespace

// Each stage runs only if the one before it succeeded, and the first failure goes through fail(),
// so the status lines keep every OK line reached before it. `live` is built from `files` plus the
// two editor texts, and every later step reads `live`, not `files`.
BuildOutcome run_browser_build(std::string_view project_name, const ProjectFiles& files, std::string_view source_text,
                               std::string_view sidecar_text) {
  BuildOutcome outcome;
  ProjectFiles live = with_live_editor_files(files, source_text, sidecar_text);
  outcome.status_lines.emplace_back("INFO: Build requested.");

  auto parsed = parse_text(source_text);
  if (!parsed) {
    const std::string& message = parsed.error().message;
    fail(outcome, message, "ERROR: Build failed during parse: " + message);
    return outcome;
  }
  const Document& base = parsed.value();
  outcome.status_lines.emplace_back("OK: TEXTv1 parse successful.");
  outcome.status_lines.push_back("INFO: Parsed document title = " + base.title);
  add_sidecar_lines(outcome.status_lines, "OK: SIDECAR/sidecar.yaml content detected.", project_name, live,
                    sidecar_text);

  // AST JSON: the template check comes first, so a project without its own
  // templates stops before anything is merged or rendered.
  auto ast_step = [&]() -> Result<Document> {
    // The base AST is serialized before the template check, so a document that cannot be written
    // fails the build even when the templates are fine.
    auto base_json = pretty_json(base, "base");
    if (!base_json) return std::move(base_json).error();
    SidecarFlat flat = parse_sidecar_yaml(sidecar_text);
    if (auto problem = validate_strict_sidecar_templates(flat, live)) return make_error(*problem);
    // The lenient merge's warnings are dropped: neither the status nor the console shows them.
    auto merged = merge_basic_ast_and_sidecar_yaml(base, sidecar_text, false, null_warning_sink());
    if (!merged) return std::move(merged).error();
    auto final_json = pretty_json(merged.value(), "final");
    if (!final_json) return std::move(final_json).error();
    // The JSON fields are filled only once both serializations have succeeded, so a failed step
    // leaves them as they were.
    outcome.base_ast_json = std::move(base_json.value());
    outcome.final_ast_json = std::move(final_json.value());
    return std::move(merged).value();
  };
  auto merged = ast_step();
  if (!merged) {
    const std::string& message = merged.error().message;
    fail(outcome, message, "ERROR: Build failed: " + message);
    return outcome;
  }
  outcome.status_lines.emplace_back("OK: AST JSON generated.");

  // A non-const reference into `merged`, so figure sources are rewritten in the very document that
  // is then rendered.
  Document& final_ast = merged.value();
  rewrite_figure_sources_in_nodes(final_ast.children, live);
  WebProjectResolver resolver(live);
  auto rendered = render_html_with_resolver_profile(final_ast, resolver, RenderProfile::Screen);
  // A render error is carried into `page`, so one check below covers both the render and the page
  // assembly.
  Result<std::string> page =
      rendered ? assemble_project_page(rendered.value(), final_ast.title, source_text, sidecar_text, live)
               : Result<std::string>(rendered.error());
  if (!page) {
    const std::string& message = page.error().message;
    fail(outcome, message, "ERROR: Build failed: " + message);
    return outcome;
  }

  // The preview is made from `page` before the move; after it, `page` can no longer be read.
  outcome.preview_page = inject_preview_runtime(page.value());
  outcome.built_page = std::move(page.value());
  outcome.ok = true;
  // These lines are only reached on success, after all the stages above.
  for (const char* line :
       {"OK: FINAL AST merge successful.", "OK: HTML render successful.", "OK: Project-local templates applied.",
        "OK: In-memory asset resolution applied.", "INFO: Preview updated."}) {
    outcome.status_lines.emplace_back(line);
  }
  // For a project named "guide" this reads "guide.html".
  outcome.status_lines.push_back("INFO: Export HTML file name: " + std::string(project_name) + ".html");
  return outcome;
}

// Unlike the build, a parse failure does not stop here: the SIDECAR lines are still added, and
// nothing is merged or rendered.
std::vector<std::string> run_validate(std::string_view project_name, const ProjectFiles& files,
                                      std::string_view source_text, std::string_view sidecar_text) {
  ProjectFiles live = with_live_editor_files(files, source_text, sidecar_text);
  std::vector<std::string> lines{"INFO: Validate requested."};
  auto parsed = parse_text(source_text);
  if (parsed) {
    lines.emplace_back("OK: TEXTv1 parse successful.");
    lines.push_back("INFO: Parsed document title = " + parsed.value().title);
  } else {
    lines.push_back("ERROR: TEXTv1 parse failed: " + parsed.error().message);
  }
  add_sidecar_lines(lines, "OK: SIDECAR/sidecar.yaml content present.", project_name, live, sidecar_text);
  return lines;
}

}  // namespace velloric::webapp
