/*
 * Tests the HTML page renderer under its screen and PDF profiles. It is driven through an
 * in-memory resolver, a project directory under the test data, explicit templates with render
 * hints, and the current working directory. Most tests render the sample document, sometimes
 * extended by project_document. They compare the whole page against a golden file or look for
 * specific fragments. MemoryResolver serves files from its `files` map and records each requested
 * path in `reads`, so tests can also check which sidecar paths were tried.
 */
#include "render/page.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.hpp"
#include "memory_resolver.hpp"
#include "render/render.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace velloric {
namespace {

using test::MemoryResolver;
using testing::data_dir;
using testing::expect_golden;
using testing::make_paragraph;
using testing::make_section;
using testing::sample_document;

std::string render_with(const Document& doc, const AssetResolver& resolver, RenderProfile profile) {
  auto page = render_html_with_resolver_profile(doc, resolver, profile);
  EXPECT_TRUE(page.ok());
  // A failed render is reported by the EXPECT above; returning an empty string then makes every
  // positive contains() check fail as well, instead of reading a missing value.
  return page.ok() ? page.value() : std::string();
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The sample document with one block of every injected kind.
Document project_document() {
  Document doc = sample_document();
  // The new blocks are appended to the last top-level child, which is read as a section and
  // dereferenced directly.
  auto& steps = *doc.children.back().as<SectionNode>();
  FigureNode figure;
  figure.src = "SIDECAR/assets/chart.gif";
  figure.alt = "Chart";
  figure.caption = "Load over time";
  figure.width = "56%";
  figure.node_id = "fig-1";
  CodeBlockNode code;
  code.language = "sh";
  // Quotes and angle brackets here are what the screen check later expects as &quot;, &lt; and
  // &gt; inside the pre element.
  code.content = "echo \"<hi>\"";
  code.node_id = "code-1";
  TableNode table;
  table.data_source = "Name  Value\nalpha  1";
  table.columns = std::vector<std::string>{"Name", "Value"};
  table.node_id = "tab-1";
  AdmonitionNode note;
  note.level = "NOTE";
  // The placeholder is left in the text so the rendered note shows whether metadata substitution
  // reaches injected blocks.
  note.children = {make_paragraph("Read the {metadata.team} guide.", "inj-3-p0")};
  note.node_id = "inj-admonition-3";
  // Blocks land after the section's existing children, in this order: figure, code, table, note.
  steps.children.insert(steps.children.end(), {figure, code, table, note});
  return doc;
}

TEST(PageTest, ProjectWithoutSidecarScreen) {
  MemoryResolver resolver;
  std::string page = render_with(sample_document(), resolver, RenderProfile::Screen);
  expect_golden("no_sidecar.screen.html", page);
  EXPECT_TRUE(contains(page, "<section class=\"vlr-doc-intro\"><h1>Field Guide</h1>"));
  EXPECT_TRUE(contains(page, "<div class=\"vlr-outline-title\">Outline</div>"));
  EXPECT_TRUE(contains(page, "<div class=\"vlr-header-center\">Field Guide</div>"));
  EXPECT_FALSE(contains(page, "<style>"));
  EXPECT_FALSE(contains(page, "<script>"));
  // Without a SIDECAR file every default path is tried, the print sheet included.
  EXPECT_NE(std::find(resolver.reads.begin(), resolver.reads.end(), "SIDECAR/css/reset.css"), resolver.reads.end());
}

TEST(PageTest, ProjectWithoutSidecarPdf) {
  MemoryResolver resolver;
  std::string page = render_with(sample_document(), resolver, RenderProfile::Pdf);
  expect_golden("no_sidecar.pdf.html", page);
  // The PDF profile drops the outline, the sticky header and the intro section that the screen
  // profile adds.
  EXPECT_FALSE(contains(page, "vlr-outline"));
  EXPECT_FALSE(contains(page, "<header"));
  EXPECT_FALSE(contains(page, "vlr-doc-intro"));
  // With no sidecar, the cover keeps the metadata placeholder literally rather than filling it.
  EXPECT_TRUE(contains(page, "<div class=\"cover-date\">{metadata.date}</div>"));
  EXPECT_TRUE(contains(page, "src=\"SIDECAR/assets/imgs/product.jpg\""));
  EXPECT_TRUE(contains(page, "src=\"SIDECAR/assets/imgs/cover-bg.svg\""));
  EXPECT_TRUE(contains(page, "<h1 class=\"vlr-pdf-toc-title\">Contents</h1>"));
  EXPECT_TRUE(contains(page, "data-vlr-print-runtime"));
  // No print sheet exists yet, so no @page rule can appear.
  EXPECT_FALSE(contains(page, "@page"));

  // With no sidecar file, the default print path is tried, so adding the file is enough to get it
  // inlined just before </head>.
  resolver.files["SIDECAR/css/print.css"] = "@page { margin: 1cm; }";
  std::string with_print = render_with(sample_document(), resolver, RenderProfile::Pdf);
  EXPECT_TRUE(contains(with_print, "<style>\n@page { margin: 1cm; }\n</style>\n</head>"));
}

TEST(PageTest, ProjectWithItsOwnTemplatesStylesImagesAndSettings) {
  const auto root = data_dir() / "project";
  Document doc = project_document();
  std::string screen = render_html_embedded_profile(doc, root, RenderProfile::Screen);
  std::string pdf = render_html_embedded_profile(doc, root, RenderProfile::Pdf);
  expect_golden("project.screen.html", screen);
  expect_golden("project.pdf.html", pdf);
  // The entry point without a profile yields exactly the screen profile page.
  EXPECT_EQ(render_html_embedded(doc, root), screen);

  EXPECT_TRUE(contains(screen, "<html class=\"vlr-profile-screen\">"));
  EXPECT_TRUE(contains(screen, "<style>\n.vlr-layout { display: grid; }\n</style>"));
  EXPECT_FALSE(contains(screen, ".never-used")) << "an empty sheet path gives no style element";
  EXPECT_TRUE(contains(screen, "<div class=\"vlr-outline-title\">Map & Index</div>"));
  EXPECT_TRUE(contains(screen, "<div class=\"vlr-header-left\">Ilvar Marn / Platform</div>"));
  EXPECT_TRUE(contains(screen, "src=\"data:image/svg+xml;base64,"));
  EXPECT_TRUE(contains(screen, "src=\"data:image/gif;base64,R0lGODlh\""));
  EXPECT_TRUE(contains(screen, "<pre data-lang=\"sh\">echo &quot;&lt;hi&gt;&quot;</pre>"));
  EXPECT_FALSE(contains(screen, "<ol")) << "ordered lists are switched off";
  EXPECT_FALSE(contains(screen, "@page")) << "no print pieces on screen";

  EXPECT_TRUE(contains(pdf, "<html class=\"vlr-profile-pdf\">"));
  EXPECT_TRUE(contains(pdf, "<div class=\"cover\">Field Guide (draft)|Notes &amp; Tips|2024-05-01|Platform"));
  EXPECT_TRUE(contains(pdf, "<img src=\"data:image/jpeg;base64,iVBORw0KGgo=\"/>"));
  EXPECT_TRUE(contains(pdf, "<h1 class=\"vlr-pdf-toc-title\">Table of Contents</h1>"));
  // The {CSS_PRINT} slot must not survive into the output once the print sheet is inlined.
  EXPECT_TRUE(contains(pdf, "  {CSS_PRINT}\n</head>") == false);
  // The print sheet comes first, followed by a second style element holding the print media rules.
  EXPECT_TRUE(contains(pdf, "<style>\n@page { size: A4; }\n</style>\n<style>\n@media print { .vlr-section.lvl-1 "));
  EXPECT_TRUE(contains(pdf, "@bottom-left { content: \"Platform\";"));
  EXPECT_TRUE(contains(pdf, "vlr-outline-tree")) << "the print outline option is on";
  EXPECT_TRUE(contains(pdf, "<header class=\"vlr-header\"")) << "the sticky header option is on";
  EXPECT_TRUE(contains(pdf, "data-vlr-print-runtime"));
}

TEST(PageTest, PrintStyleNeedsAPathInTheSidecar) {
  MemoryResolver resolver;
  // The sidecar exists but names no print path, so print.css is ignored even though the resolver
  // has it.
  resolver.files["SIDECAR/sidecar.yaml"] = "render:\n  header:\n    center: x\n";
  resolver.files["SIDECAR/css/print.css"] = "@page {}";
  std::string page = render_with(sample_document(), resolver, RenderProfile::Pdf);
  EXPECT_FALSE(contains(page, "@page"));

  // Naming the print path and enabling the footer yields the sheet plus the generated style, whose
  // footer uses counter(pages).
  resolver.files["SIDECAR/sidecar.yaml"] =
      "render:\n  pdf:\n    css:\n      print: SIDECAR/css/print.css\n    footer:\n      enabled: true\n";
  page = render_with(sample_document(), resolver, RenderProfile::Pdf);
  EXPECT_TRUE(contains(page, "<style>\n@page {}\n</style>\n<style>\n/* Stage-D"));
  EXPECT_TRUE(contains(page, "counter(pages)"));
}

TEST(PageTest, PrintSlotIsAddedBeforeTheHeadEnd) {
  Document doc = sample_document();
  SidecarRenderHints settings;
  settings.css.print = "print.css";
  MemoryResolver resolver;
  resolver.files["print.css"] = "P";
  Templates templates = Templates::builtin();
  // The base contains "</head>" twice, and the expected output shows the print style inserted
  // before each occurrence.
  templates.base = "<head></head><body>{BODY}</body></head>";
  std::string page = render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Pdf);
  EXPECT_TRUE(page.starts_with("<head>  <style>\nP\n</style>\n</head>")) << page;
  EXPECT_TRUE(page.ends_with("</body>  <style>\nP\n</style>\n</head>"));
  // Without any "</head>" there is nowhere to insert the print style, so it is dropped entirely.
  templates.base = "<body>{BODY}</body>";
  page = render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Pdf);
  EXPECT_FALSE(contains(page, "<style>"));
}

TEST(PageTest, HeaderSourcesAndSwitches) {
  Document doc = sample_document();
  // Metadata HeaderLeft is emitted verbatim, placeholder included, while the hint header_left
  // below gets expanded to the author.
  doc.cover->metadata["HeaderLeft"] = "{metadata.author}";
  doc.cover->metadata["HeaderSvgSrc"] = "https://x.org/logo.svg";
  MemoryResolver resolver;
  Templates templates = Templates::builtin();
  // A base holding only {HEADER} makes the whole output the header block, so it can be compared
  // exactly.
  templates.base = "{HEADER}";
  SidecarRenderHints settings;
  std::string header = render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Screen);
  EXPECT_EQ(header,
            "<header class=\"vlr-header\" id=\"header\">\n  <div class=\"vlr-header-inner\">\n    <img "
            "class=\"vlr-header-logo\" src=\"https://x.org/logo.svg\" alt=\"\"/>\n    <div class=\"vlr-header-text\">\n"
            "      <div class=\"vlr-header-left\">{metadata.author}</div>\n      <div "
            "class=\"vlr-header-center\">Field Guide</div>\n      <div class=\"vlr-header-right\">1.4</div>\n"
            "    </div>\n  </div>\n</header>");
  settings.header_left = "{metadata.author}";
  EXPECT_TRUE(contains(render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Screen),
                       ">Ilvar Marn</div>"));
  // Both header_enabled=false and components["header"]=false suppress the header; reset() returns
  // to the unset state so only the second switch is tested.
  settings.header_enabled = false;
  EXPECT_EQ(render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Screen), "");
  settings.header_enabled.reset();
  settings.components["header"] = false;
  EXPECT_EQ(render_html_from_templates(doc, templates, settings, resolver, RenderProfile::Screen), "");

  // A default document yields no header even with default hints.
  Document empty;
  EXPECT_EQ(render_html_from_templates(empty, templates, SidecarRenderHints{}, resolver, RenderProfile::Screen), "");
}

TEST(PageTest, PlaceholdersInDocumentTextAreFilledLater) {
  // Later base placeholders are applied to the inserted body too.
  Document doc;
  doc.title = "T";
  // Expected output shows the PDF script markup replacing this text inside the paragraph.
  doc.children.push_back(make_section("1", "S", 1, {make_paragraph("{SCRIPTS}")}));
  MemoryResolver resolver;
  std::string pdf = render_with(doc, resolver, RenderProfile::Pdf);
  EXPECT_TRUE(contains(pdf, "<p class=\"vlr-paragraph\"><script>"));
}

TEST(PageTest, FallbacksAreScreenPagesWithBuiltInTemplates) {
  Document doc = sample_document();
  MemoryResolver resolver;
  // The sidecar's custom title is ignored because the fallback uses built-in templates and the
  // default "Outline" title.
  resolver.files["SIDECAR/sidecar.yaml"] = "render:\n  outline:\n    title: Custom\n";
  std::string page = render_html_fallback_embedded(doc, resolver);
  EXPECT_TRUE(contains(page, ">Outline</div>"));
  EXPECT_FALSE(contains(page, "data-vlr-print-runtime"));
  EXPECT_TRUE(resolver.reads.empty()) << "the fallback reads no file";
}

TEST(PageTest, FileSystemEntryPointsUseTheCurrentDirectory) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "SIDECAR");
  ASSERT_TRUE(write_file(dir / "SIDECAR/sidecar.yaml", "render:\n  outline:\n    title: From Disk\n").ok());
  std::filesystem::current_path(dir.path());  // put back when `dir` goes
  Document doc = sample_document();
  // render_html takes the screen profile and finds SIDECAR relative to the current directory set
  // above.
  std::string screen = render_html(doc);
  std::string pdf = render_html_profile(doc, RenderProfile::Pdf);
  EXPECT_TRUE(contains(screen, ">From Disk</div>"));
  EXPECT_TRUE(contains(pdf, "data-vlr-print-runtime"));
  EXPECT_FALSE(contains(pdf, "From Disk")) << "no outline in print unless asked for";
}

}  // namespace
}  // namespace velloric
