/*
 * Tests run_browser_build and run_validate on the sample project. A build reports each step as a
 * status line, in order. On success it yields the page, a preview page (the page with the preview
 * runtime injected) and the BASE and FINAL AST JSON. On failure the page is an error page holding
 * the escaped message, and the JSON is kept only if the AST step had finished. The source and
 * SIDECAR texts passed as arguments are used in place of the project's saved copies.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {
namespace {

using testing::binary_file;
using testing::contains;
using testing::load_sample_project;
using testing::text_file;

// Attribute of the injected preview runtime: it must be absent from the built page and present in
// the preview page.
const char* const kRuntimeMarker = "data-velloric-preview-runtime=\"1\"";

// Members are initialised in declaration order, so `files` is loaded before source and sidecar are
// read from it; at() throws if the sample lacks either file.
struct Sample {
  ProjectFiles files = load_sample_project();
  std::string source = files.at("input.vlr").text;
  std::string sidecar = files.at("SIDECAR/sidecar.yaml").text;
};

// The lines that build and validate share after the SIDECAR check: first the folder checks, then
// every referenced path found (in sorted order), then one WARN for "{page} / {pages}", which was
// detected as a path but is missing, and then each render key with its file.
std::vector<std::string> sample_structure_lines() {
  std::vector<std::string> lines{"OK: SIDECAR/css present.", "OK: SIDECAR/templates present.",
                                 "OK: SIDECAR/assets present.", "INFO: Detected referenced paths in sidecar.yaml:"};
  for (const char* path :
       {"SIDECAR/assets/imgs/header.svg", "SIDECAR/assets/imgs/sidecar-demo.svg", "SIDECAR/css/blocks.css",
        "SIDECAR/css/header.css", "SIDECAR/css/layout.css", "SIDECAR/css/print.css", "SIDECAR/css/reset.css",
        "SIDECAR/css/variables.css", "SIDECAR/templates/admonition.html", "SIDECAR/templates/base.html",
        "SIDECAR/templates/code_block.html", "SIDECAR/templates/cover.html", "SIDECAR/templates/figure.html",
        "SIDECAR/templates/header.html", "SIDECAR/templates/layout.html", "SIDECAR/templates/list.html",
        "SIDECAR/templates/paragraph.html", "SIDECAR/templates/section.html", "SIDECAR/templates/table.html"}) {
    lines.push_back(std::string("OK: referenced file found: ") + path);
  }
  for (const char* line :
       {"WARN: referenced file missing: {page} / {pages}", "OK: sidecar.yaml parsed successfully.",
        "OK: render.templates.base = SIDECAR/templates/base.html", "OK: render.css.blocks = SIDECAR/css/blocks.css",
        "OK: render.css.header = SIDECAR/css/header.css", "OK: render.css.layout = SIDECAR/css/layout.css",
        "OK: render.css.print = SIDECAR/css/print.css", "OK: render.css.reset = SIDECAR/css/reset.css",
        "OK: render.css.variables = SIDECAR/css/variables.css"}) {
    lines.emplace_back(line);
  }
  return lines;
}

TEST(WebBrowserBuild, SampleProjectSucceeds) {
  Sample sample;
  // The project name reappears in the last status line as the export file name MyProject.html.
  BuildOutcome outcome = run_browser_build("MyProject", sample.files, sample.source, sample.sidecar);

  std::vector<std::string> expected{"INFO: Build requested.", "OK: TEXTv1 parse successful.",
                                    "INFO: Parsed document title = SIDECAR Capability Demonstration",
                                    "OK: SIDECAR/sidecar.yaml content detected."};
  for (auto& line : sample_structure_lines()) expected.push_back(line);
  for (const char* line : {"OK: AST JSON generated.", "OK: FINAL AST merge successful.", "OK: HTML render successful.",
                           "OK: Project-local templates applied.", "OK: In-memory asset resolution applied.",
                           "INFO: Preview updated.", "INFO: Export HTML file name: MyProject.html"}) {
    expected.emplace_back(line);
  }
  EXPECT_EQ(outcome.status_lines, expected);
  EXPECT_TRUE(outcome.ok);

  // Both JSON texts exist on success, and the BASE AST starts with the pretty-printed document
  // object.
  ASSERT_TRUE(outcome.base_ast_json && outcome.final_ast_json);
  EXPECT_EQ(outcome.base_ast_json->rfind("{\n  \"type\": \"document\",", 0), 0u);
  EXPECT_TRUE(contains(*outcome.final_ast_json, "\"node_id\": \"reclassify-range-as-note\""));
  // The JSON keeps the figure's path; only the page gets the data: address.
  EXPECT_TRUE(contains(*outcome.final_ast_json, "\"src\": \"SIDECAR/assets/imgs/sidecar-demo.svg\""));
  // The figure is embedded as base64 of the SVG file's own text.
  const std::string figure =
      "src=\"data:image/svg+xml;base64," + base64_encode(sample.files.at("SIDECAR/assets/imgs/sidecar-demo.svg").text);
  EXPECT_TRUE(contains(outcome.built_page, figure));

  EXPECT_EQ(outcome.built_page.rfind("<!doctype html>", 0), 0u);
  EXPECT_FALSE(contains(outcome.built_page, kRuntimeMarker));
  EXPECT_EQ(outcome.preview_page, inject_preview_runtime(outcome.built_page));
  EXPECT_TRUE(contains(outcome.built_page, "<header class=\"vlr-header\""));
  EXPECT_TRUE(contains(outcome.built_page, "id=\"sec-1-2\""));
  // No {CSS_ placeholder may be left unreplaced in the page.
  EXPECT_FALSE(contains(outcome.built_page, "{CSS_"));

  // The preview can follow the caret with the build's own FINAL AST.
  auto target = find_section_progress_target(*outcome.final_ast_json, 16, sample.source);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->anchor, "sec-1-1");
}

TEST(WebBrowserBuild, EditorTextsWinOverProjectFiles) {
  Sample sample;
  ProjectFiles stale = sample.files;
  stale["SIDECAR/sidecar.yaml"].text = "";  // what was saved; the editor holds the full text
  std::string source = sample.source;
  // Replaces the characters before the first newline (the title line), keeping the newline.
  source.replace(0, source.find('\n'), "Edited Title");
  BuildOutcome outcome = run_browser_build("P", stale, source, sample.sidecar);
  ASSERT_TRUE(outcome.ok) << outcome.status_lines.back();
  EXPECT_EQ(outcome.status_lines[2], "INFO: Parsed document title = Edited Title");
  EXPECT_TRUE(contains(outcome.built_page, "<title>Edited Title</title>"));
}

TEST(WebBrowserBuild, TabOnLine3FailsDuringParse) {
  Sample sample;
  std::string source = "Title\nSubtitle\n\t\n";
  BuildOutcome outcome = run_browser_build("P", sample.files, source, sample.sidecar);
  const std::string message = "Line 3: Tab character is forbidden (spaces only).";
  std::vector<std::string> expected{"INFO: Build requested.", "ERROR: Build failed during parse: " + message};
  EXPECT_EQ(outcome.status_lines, expected);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.built_page, "<html><body><pre>ERROR: " + message + "</pre></body></html>");
  EXPECT_EQ(outcome.preview_page, inject_preview_runtime(outcome.built_page));
  EXPECT_TRUE(contains(outcome.preview_page, kRuntimeMarker));
  EXPECT_FALSE(outcome.base_ast_json || outcome.final_ast_json);
}

// A style sheet path containing markup fails as a missing file. The status line keeps the raw
// text, while the page escapes <, > and &, so the preview holds no <img tag.
TEST(WebBrowserBuild, ErrorPageShowsMarkupInTheMessageAsText) {
  Sample sample;
  std::string sidecar = sample.sidecar;
  const std::string sheet = "SIDECAR/css/reset.css";
  ASSERT_NE(sidecar.find(sheet), std::string::npos);
  sidecar.replace(sidecar.find(sheet), sheet.size(), "SIDECAR/css/<img src=x onerror=alert(1)>&.css");
  BuildOutcome outcome = run_browser_build("P", sample.files, sample.source, sidecar);
  ASSERT_EQ(outcome.status_lines.back(),
            "ERROR: Build failed: referenced text file not found: SIDECAR/css/<img src=x onerror=alert(1)>&.css");
  EXPECT_EQ(outcome.built_page,
            "<html><body><pre>ERROR: referenced text file not found: SIDECAR/css/&lt;img src=x onerror=alert(1)&gt;"
            "&amp;.css</pre></body></html>");
  EXPECT_FALSE(contains(outcome.preview_page, "<img"));
}

// A SIDECAR of only blanks counts as empty. The build then fails on the required
// render.templates.base key, before the structure checks and before any JSON is made.
TEST(WebBrowserBuild, EmptySidecarStopsAtTheTemplateCheck) {
  Sample sample;
  BuildOutcome outcome = run_browser_build("P", sample.files, sample.source, "  \n");
  std::vector<std::string> expected{"INFO: Build requested.", "OK: TEXTv1 parse successful.",
                                    "INFO: Parsed document title = SIDECAR Capability Demonstration",
                                    "WARN: SIDECAR/sidecar.yaml is empty.",
                                    "ERROR: Build failed: missing required sidecar key: render.templates.base"};
  EXPECT_EQ(outcome.status_lines, expected);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.built_page,
            "<html><body><pre>ERROR: missing required sidecar key: render.templates.base</pre></body></html>");
  EXPECT_FALSE(outcome.base_ast_json || outcome.final_ast_json);
}

// An injection targeting section 9.9 is appended. The build still succeeds, with nothing on
// standard error or in the status lines, and its text is absent from the page.
TEST(WebBrowserBuild, LenientMergeDropsWarningsSilently) {
  Sample sample;
  std::string sidecar = sample.sidecar +
                        "\n  - type: \"paragraph\"\n    text: \"Lost\"\n    target:\n"
                        "      section: \"9.9\"\n      position: \"end\"\n";
  ::testing::internal::CaptureStderr();
  BuildOutcome outcome = run_browser_build("P", sample.files, sample.source, sidecar);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(err, "");
  for (const auto& line : outcome.status_lines) EXPECT_FALSE(contains(line, "9.9")) << line;
  EXPECT_FALSE(contains(outcome.built_page, "Lost"));
}

// json_kept says whether the build got past the AST step: a binary template and a merge error fail
// before it, a missing style sheet after it. The status line just before the error shows which:
// the AST line, or else the last structure line.
TEST(WebBrowserBuild, FailuresAfterTheParse) {
  Sample sample;
  struct Case {
    const char* name;
    std::string sidecar;
    ProjectFiles files;
    std::string message;  // the outermost text only
    bool json_kept;       // whether the AST step had succeeded
  };
  ProjectFiles binary_base = sample.files;
  binary_base["SIDECAR/templates/base.html"] = binary_file("<html/>");
  std::string missing_css = sample.sidecar;
  // Inserts an extra style sheet entry before the print entry; its file is not in the project.
  missing_css.replace(missing_css.find("    print: \"SIDECAR/css/print.css\""), 0,
                      "    extra: \"SIDECAR/css/extra.css\"\n");
  const Case cases[] = {
      {"binary template", sample.sidecar, binary_base,
       "template declared by render.templates.base is binary, expected text: SIDECAR/templates/base.html", false},
      {"merge error",
       sample.sidecar + "\n  - type: \"paragraph\"\n    text: \"x\"\n    target:\n      section: \"1\"\n"
                        "      position: \"middle\"\n",
       sample.files, "failed to validate target keys for injection #6 (paragraph)", false},
      {"style sheet missing", missing_css, sample.files, "referenced text file not found: SIDECAR/css/extra.css", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOutcome outcome = run_browser_build("P", c.files, sample.source, c.sidecar);
    EXPECT_FALSE(outcome.ok);
    const std::string& last = outcome.status_lines.back();
    ASSERT_EQ(last.rfind("ERROR: Build failed: ", 0), 0u) << last;
    // 21 is the length of "ERROR: Build failed: ".
    std::string message = last.substr(21);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(outcome.built_page, "<html><body><pre>ERROR: " + message + "</pre></body></html>");
    EXPECT_EQ(outcome.base_ast_json.has_value(), c.json_kept);
    EXPECT_EQ(outcome.final_ast_json.has_value(), c.json_kept);
    EXPECT_EQ(outcome.status_lines[outcome.status_lines.size() - 2],
              c.json_kept ? "OK: AST JSON generated." : "OK: render.css.variables = SIDECAR/css/variables.css");
  }
}

// A {CSS_THEME} slot is added to the base template and a theme entry under render.css. By default
// the sheet is inlined as a style tag naming its source. With inject_css_from_project false, the
// slot's own link line is replaced by a link to the path.
TEST(WebBrowserBuild, LinkModeStyleSheetsInABaseTemplateSlot) {
  Sample sample;
  ProjectFiles files = sample.files;
  std::string& base = files["SIDECAR/templates/base.html"].text;
  base.replace(base.find("</head>"), 0, "<link rel=\"stylesheet\" href=\"{CSS_THEME}\" />\n");
  files["SIDECAR/css/theme.css"] = text_file("main { color: red; }");
  std::string sidecar = sample.sidecar;
  // Adding 7 skips "  css:\n", so the new entry becomes the first one under css.
  sidecar.replace(sidecar.find("  css:\n") + 7, 0, "    theme: \"SIDECAR/css/theme.css\"\n");

  BuildOutcome inline_build = run_browser_build("P", files, sample.source, sidecar);
  ASSERT_TRUE(inline_build.ok) << inline_build.status_lines.back();
  EXPECT_TRUE(contains(inline_build.built_page,
                       "\n<style data-velloric-src=\"SIDECAR/css/theme.css\">\nmain { color: red; }\n</style>\n"));

  // Adding 8 skips "render:\n", so the html block goes first under render.
  sidecar.replace(sidecar.find("render:\n") + 8, 0, "  html:\n    inject_css_from_project: false\n");
  BuildOutcome link_build = run_browser_build("P", files, sample.source, sidecar);
  ASSERT_TRUE(link_build.ok) << link_build.status_lines.back();
  EXPECT_TRUE(contains(link_build.built_page, "\n<link rel=\"stylesheet\" href=\"SIDECAR/css/theme.css\">\n"));
  EXPECT_FALSE(contains(link_build.built_page, "theme.css\" />"));
  EXPECT_FALSE(contains(link_build.built_page, "main { color: red; }"));
}

// Validate lines follow the build's lines up to the structure checks, with "content present" in
// place of "content detected".
TEST(WebValidate, Lines) {
  Sample sample;
  std::vector<std::string> expected{"INFO: Validate requested.", "OK: TEXTv1 parse successful.",
                                    "INFO: Parsed document title = SIDECAR Capability Demonstration",
                                    "OK: SIDECAR/sidecar.yaml content present."};
  for (auto& line : sample_structure_lines()) expected.push_back(line);
  EXPECT_EQ(run_validate("MyProject", sample.files, sample.source, sample.sidecar), expected);

  std::vector<std::string> failed{"INFO: Validate requested.",
                                  "ERROR: TEXTv1 parse failed: Line 1: Missing Title Paragraph (line 1 must be Title).",
                                  "WARN: SIDECAR/sidecar.yaml is empty."};
  // With an empty source and a SIDECAR of blank lines and a tab, the parse error and the empty
  // warning are the last lines: no structure checks follow.
  EXPECT_EQ(run_validate("MyProject", sample.files, "", "\n\t \n"), failed);
}

// With a one-line source the parse fails on the missing Author field, yet validation goes on. It
// checks the editor's sidecar text, finds no SIDECAR/css folder, reports Book.final_ast.json under
// the project name, and ends with the missing x.css.
TEST(WebValidate, UsesTheEditorsSidecarAndProjectName) {
  ProjectFiles files{{"Book.final_ast.json", text_file("{}")}};
  auto lines = run_validate("Book", files, "T\n", "render:\n  css:\n    a: x.css\n");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "ERROR: TEXTv1 parse failed: Cover validation error: missing mandatory metadata field 'Author'.");
  EXPECT_EQ(lines[2], "OK: SIDECAR/sidecar.yaml content present.");
  EXPECT_EQ(lines[3], "WARN: SIDECAR/css missing.");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO: Book.final_ast.json found."), lines.end());
  EXPECT_EQ(lines.back(), "WARN: render.css.a missing file: x.css");
}

}  // namespace
}  // namespace velloric::webapp
