/*
 * Tests the sidecar project checks: the check of one declared template, the strict check of every
 * required template plus the optional cover and header parts, and the line-by-line structure
 * report. The helpers nine_templates_yaml and nine_templates_files build a sidecar and matching
 * files from kNine, so the strict check starts from a passing baseline that each case then breaks
 * in one place. Every case compares the returned optional message, or the full list of report
 * lines, against an exact expected string.
 */
#include "webapp/core/project_checks.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace velloric::webapp {
namespace {

using testing::binary_file;
using testing::load_sample_project;
using testing::text_file;

// The strict check reports missing templates in this order. With only base and table declared, the
// first gap it reports is layout.
const char* const kNine[] = {"base",   "layout",     "section",    "paragraph", "list",
                             "figure", "code_block", "admonition", "table"};

// A SIDECAR declaring the nine templates, and a project holding them.
std::string nine_templates_yaml() {
  // Each name becomes a line such as `    base: "./t/base.html"` under render.templates. The
  // quotes and the "./" must be stripped before lookup, because the files are stored as
  // "t/base.html".
  std::string yaml = "render:\n  templates:\n";
  for (const char* name : kNine) yaml += std::string("    ") + name + ": \"./t/" + name + ".html\"\n";
  return yaml;
}

ProjectFiles nine_templates_files() {
  ProjectFiles files;
  // Each file holds the text "<x/>", so the declared-template check finds every file and sees it
  // as text, not binary.
  for (const char* name : kNine) files[std::string("t/") + name + ".html"] = text_file("<x/>");
  return files;
}

TEST(WebDeclaredTemplate, Problems) {
  ProjectFiles files{{"t/ok.html", text_file("x")}, {"t/bin.html", binary_file("x")}};
  // The ok value carries blanks and "./" inside single quotes, but it still resolves to
  // "t/ok.html". This shows the checker normalises the value before looking up the file.
  SidecarFlat flat = parse_sidecar_yaml(
      "render:\n  templates:\n    ok: ' ./t/ok.html '\n    gone: t/gone.html\n    bin: t/bin.html\n    empty: \"\"\n");
  struct Case {
    const char* key;
    std::optional<std::string> message;
  };
  // A key declared as "" is present, so it reports "not found" with an empty path, not "missing
  // required sidecar key". Only a key with no entry at all gets the missing-key message.
  const Case cases[] = {
      {"ok", std::nullopt},
      {"gone", "template declared by render.templates.gone not found: t/gone.html"},
      {"bin", "template declared by render.templates.bin is binary, expected text: t/bin.html"},
      {"empty", "template declared by render.templates.empty not found: "},
      {"absent", "missing required sidecar key: render.templates.absent"},
  };
  for (const auto& c : cases) {
    // The trace names the failing key, because one loop runs all five cases.
    SCOPED_TRACE(c.key);
    EXPECT_EQ(validate_declared_text_template(flat, files, {"render", "templates", c.key}), c.message);
  }
}

TEST(WebStrictTemplates, OrderAndOptionalParts) {
  ProjectFiles files = nine_templates_files();
  // Baseline: all nine templates declared and present, so the strict check returns no message.
  EXPECT_EQ(validate_strict_sidecar_templates(parse_sidecar_yaml(nine_templates_yaml()), files), std::nullopt);

  struct Case {
    const char* name;
    std::string yaml;
    std::optional<std::string> message;
  };
  // Only the first problem is returned. Enabled parts are checked cover before header. An enabled
  // cover needs render.templates.cover. The value "1" is not a recognised boolean word, so the
  // header with enabled: 1 counts as disabled, and cover with "no" is disabled too.
  const Case cases[] = {
      {"empty SIDECAR", "", "missing required sidecar key: render.templates.base"},
      {"first missing in order wins", "render:\n  templates:\n    base: t/base.html\n    table: t/table.html\n",
       "missing required sidecar key: render.templates.layout"},
      {"cover enabled needs render.templates.cover, not render.cover.template",
       nine_templates_yaml() + "  cover:\n    enabled: yes\n    template: t/base.html\n",
       "missing required sidecar key: render.templates.cover"},
      {"header enabled", nine_templates_yaml() + "    header: t/header.html\n  header:\n    enabled: on\n",
       "template declared by render.templates.header not found: t/header.html"},
      {"cover checked before header",
       nine_templates_yaml() + "  header:\n    enabled: true\n  cover:\n    enabled: true\n",
       "missing required sidecar key: render.templates.cover"},
      {"disabled parts are not checked",
       nine_templates_yaml() + "  header:\n    enabled: 1\n  cover:\n    enabled: no\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_strict_sidecar_templates(parse_sidecar_yaml(c.yaml), files), c.message);
  }
}

// A project with no files and a sidecar that has only metadata. The report runs folder checks,
// then the strict-mode note, then the parse result, then the first missing template, then the css
// status.
TEST(WebProjectStructure, EmptyProject) {
  std::vector<std::string> expected{
      "WARN: SIDECAR/css missing.",
      "WARN: SIDECAR/templates missing.",
      "INFO: SIDECAR/assets has no visible files.",
      "INFO: Strict Model-B mode: templates must be declared in sidecar.yaml and disabled features render no HTML.",
      "OK: sidecar.yaml parsed successfully.",
      "ERROR: missing required sidecar key render.templates.base",
      "INFO: render.css not declared.",
  };
  // An empty file map and "P" as the project name. A missing assets folder is INFO, while missing
  // css and templates folders are WARN.
  EXPECT_EQ(validate_sidecar_project_structure("P", {}, "metadata:\n  title: x\n"), expected);
}

TEST(WebProjectStructure, ReferencedPathsBuiltFilesAndStyleSheets) {
  // "sub/Book.final_ast.json" is not reported, because only the two build outputs at the project
  // root named after "Book" appear in the report.
  ProjectFiles files{{"SIDECAR/css/a.css", text_file("")},       {"SIDECAR/assets/x.png", binary_file("x")},
                     {"Book.final_ast.html", text_file("")},     {"Book.base_ast.json", text_file("")},
                     {"sub/Book.final_ast.json", text_file("")}, {"base.html", text_file("")}};
  const std::string yaml =
      "render:\n"
      "  templates:\n"
      "    base: './base.html'\n"  // the flat value keeps "./": the exact-path test then fails
      "  css:\n"
      "    z: \"SIDECAR/css/a.css\"\n"
      "    a: SIDECAR/css/missing.css\n"
      "# skipped: comment/with/slash.css\n"
      "  - item: ./SIDECAR/assets/x.png\n"  // list items count here
      "  other: UPPER.PNG\n"                // endings are exact
      "  again: SIDECAR/css/a.css\n"        // repeats appear once
      "  plain: just text\n"
      "  data: b.json\r\n";
  // Referenced paths are listed once each and sorted byte-wise, so the uppercase "SIDECAR/..."
  // entries come before "b.json". Quotes, a leading "./" and the trailing carriage return are
  // dropped from them. Under render.css, a is listed before z, sorted by key, and only a's missing
  // file draws a WARN.
  std::vector<std::string> expected{
      "OK: SIDECAR/css present.",
      "WARN: SIDECAR/templates missing.",
      "OK: SIDECAR/assets present.",
      "INFO: Book.base_ast.json found.",
      "INFO: Book.final_ast.html found.",
      "INFO: Detected referenced paths in sidecar.yaml:",
      "OK: referenced file found: SIDECAR/assets/x.png",
      "OK: referenced file found: SIDECAR/css/a.css",
      "WARN: referenced file missing: SIDECAR/css/missing.css",
      "WARN: referenced file missing: b.json",
      "OK: referenced file found: base.html",
      "OK: sidecar.yaml parsed successfully.",
      "WARN: render.templates.base missing file: ./base.html",
      "WARN: render.css.a missing file: SIDECAR/css/missing.css",
      "OK: render.css.z = SIDECAR/css/a.css",
  };
  // The project name "Book" picks which build outputs at the root are looked for.
  EXPECT_EQ(validate_sidecar_project_structure("Book", files, yaml), expected);
}

TEST(WebProjectStructure, SampleProject) {
  // The sample is read from disk. Every file is loaded as text, so the folder checks below see all
  // three SIDECAR folders.
  ProjectFiles files = load_sample_project();
  auto lines = validate_sidecar_project_structure("MyProject", files, files.at("SIDECAR/sidecar.yaml").text);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "OK: SIDECAR/css present.");
  EXPECT_EQ(lines[1], "OK: SIDECAR/templates present.");
  EXPECT_EQ(lines[2], "OK: SIDECAR/assets present.");
  // The first four report lines are fixed, whatever the sample's references are.
  EXPECT_EQ(lines[3], "INFO: Detected referenced paths in sidecar.yaml:");
  // The pdf footer's right value holds a "/" and so counts as a path.
  auto footer = std::find(lines.begin(), lines.end(), "WARN: referenced file missing: {page} / {pages}");
  EXPECT_NE(footer, lines.end());
  // The sample must produce exactly one missing reference, the footer, and 19 found ones.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("WARN: referenced file missing: ", 0) == 0; }),
            1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("OK: referenced file found: ", 0) == 0; }),
            19);
  // '{' sorts after letters and digits, so the footer is the last referenced-path line. Everything
  // after it is the parse result and the declared render entries.
  std::vector<std::string> tail(footer + 1, lines.end());
  std::vector<std::string> expected_tail{
      "OK: sidecar.yaml parsed successfully.",          "OK: render.templates.base = SIDECAR/templates/base.html",
      "OK: render.css.blocks = SIDECAR/css/blocks.css", "OK: render.css.header = SIDECAR/css/header.css",
      "OK: render.css.layout = SIDECAR/css/layout.css", "OK: render.css.print = SIDECAR/css/print.css",
      "OK: render.css.reset = SIDECAR/css/reset.css",   "OK: render.css.variables = SIDECAR/css/variables.css",
  };
  EXPECT_EQ(tail, expected_tail);
}

}  // namespace
}  // namespace velloric::webapp
