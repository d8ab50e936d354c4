/*
 * Checks the print-stylesheet helpers by their exact output. It covers how page-number texts
 * become CSS content values, how section page breaks are emitted, how PDF header and footer margin
 * boxes are filled from the document title, metadata and settings, and that the print runtime
 * script carries its expected markers. Each test calls a free function with inputs it builds
 * itself and compares the returned string, either whole or by substring search.
 */
#include "render/print.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace velloric {
namespace {

// Only {page} and {pages} become counter() calls. Any other text, including {PAGE} in upper case
// and the unclosed {pag, stays as quoted literal pieces joined by spaces. Text that is empty or
// only blanks yields none.
TEST(PrintTest, CssContentExpr) {
  const std::pair<const char*, const char*> cases[] = {
      {"Page {page} / {pages}", "\"Page \" counter(page) \" / \" counter(pages)"},
      {"{page}", "counter(page)"},
      {"{pages} pages", "counter(pages) \" pages\""},
      {"  ", "none"},
      {"", "none"},
      {"Say \"hi\"\\\nnow", "\"Say \\\"hi\\\"\\\\ now\""},
      {"{page}{pages}{PAGE}", "counter(page) counter(pages) \"{PAGE}\""},
      {"{pag", "\"{pag\""},
  };
  for (const auto& [text, expr] : cases) EXPECT_EQ(css_content_expr(text), expr) << text;
  // Backslash and double quote are escaped, and CR and LF each become one space, so a CRLF pair
  // leaves two spaces between c and d.
  EXPECT_EQ(css_string_escape("a\\b\"c\r\nd"), "a\\\\b\\\"c  d");
}

// The rule sits in its own style element inside a print media block and sets both break-before and
// page-break-before.
TEST(PrintTest, BreakRule) {
  EXPECT_EQ(render_section_break_css(1),
            "\n<style>\n@media print { .vlr-section.lvl-1 { break-before: page; page-break-before: always; } }\n"
            "</style>");
  // Level 0 is not rejected; it simply yields a lvl-0 selector.
  EXPECT_NE(render_section_break_css(0).find(".vlr-section.lvl-0 {"), std::string::npos);
}

TEST(PrintTest, MarginBoxes) {
  Document doc;
  doc.title = "Guide";
  doc.metadata = {{"Author", "Ilvar \"IM\" Marn"}};
  SidecarRenderHints settings;
  // With neither header nor footer enabled, no CSS is produced at all.
  EXPECT_EQ(render_pdf_margin_boxes_css(doc, settings), "");

  settings.pdf.footer_enabled = true;
  // Enabling only the footer still emits all six margin boxes. The unset ones get content none,
  // and the bottom right falls back to the Page X / Y counter expression. The first-page rule
  // blanks every box.
  const std::string expected_footer_only =
      "\n<style>\n/* Stage-D: Chrome/Chromium @page margin-box header/footer.\n"
      "   The cover page suppresses all margin boxes. */\n"
      "@page {\n"
      "  @top-left { content: none; font-size: 8.5pt; color: #666; vertical-align: bottom; padding-bottom: 3mm; }\n"
      "  @top-center { content: none; font-size: 8.5pt; color: #666; vertical-align: bottom; padding-bottom: 3mm; }\n"
      "  @top-right { content: none; font-size: 8.5pt; color: #666; vertical-align: bottom; padding-bottom: 3mm; }\n"
      "  @bottom-left { content: none; font-size: 8.5pt; color: #666; vertical-align: top; padding-top: 3mm; }\n"
      "  @bottom-center { content: none; font-size: 8.5pt; color: #666; vertical-align: top; padding-top: 3mm; }\n"
      "  @bottom-right { content: \"Page \" counter(page) \" / \" counter(pages); font-size: 8.5pt; color: #666; "
      "vertical-align: top; padding-top: 3mm; }\n"
      "}\n"
      "@page :first {\n"
      "  @top-left { content: none; }\n"
      "  @top-center { content: none; }\n"
      "  @top-right { content: none; }\n"
      "  @bottom-left { content: none; }\n"
      "  @bottom-center { content: none; }\n"
      "  @bottom-right { content: none; }\n"
      "}\n</style>";
  EXPECT_EQ(render_pdf_margin_boxes_css(doc, settings), expected_footer_only);

  settings.pdf.footer_enabled = false;
  settings.pdf.header_enabled = true;
  // With the header on and no texts given, top-left comes from the Author metadata, top-center
  // from the title, and top-right keeps the literal {metadata.version}, because this document has
  // no Version entry. Bottom-right is none since the footer is now off.
  std::string header = render_pdf_margin_boxes_css(doc, settings);
  EXPECT_NE(header.find("@top-left { content: \"Ilvar \\\"IM\\\" Marn\";"), std::string::npos) << header;
  EXPECT_NE(header.find("@top-center { content: \"Guide\";"), std::string::npos);
  EXPECT_NE(header.find("@top-right { content: \"{metadata.version}\";"), std::string::npos);
  EXPECT_NE(header.find("@bottom-right { content: none;"), std::string::npos);

  // Custom texts go through placeholder resolution and then CSS escaping. {metadata.author} finds
  // the Author entry, {metadata.title} resolves to the document title, and the newline turns into
  // a space.
  settings.pdf.header_left = "line\nbreak {metadata.author}";
  settings.pdf.footer_enabled = true;
  settings.pdf.footer_right = "{page}";
  settings.pdf.footer_center = "{metadata.title}";
  std::string both = render_pdf_margin_boxes_css(doc, settings);
  EXPECT_NE(both.find("@top-left { content: \"line break Ilvar \\\"IM\\\" Marn\";"), std::string::npos) << both;
  EXPECT_NE(both.find("@bottom-center { content: \"Guide\";"), std::string::npos);
  EXPECT_NE(both.find("@bottom-right { content: counter(page);"), std::string::npos);
}

// The script is checked by searching for markers such as the print media query, the beforeprint
// and load events and the data-vlr-print-runtime attribute, so the rest of its text may change
// without failing the test.
TEST(PrintTest, RuntimeScriptMarksTheDocumentElement) {
  const std::string& script = render_print_runtime_script();
  EXPECT_TRUE(script.starts_with("<script>"));
  EXPECT_TRUE(script.ends_with("</script>"));
  for (const char* part : {"\"use strict\"", "data-vlr-print-runtime", "\"ready\"", "\"prepared\"",
                           "matchMedia(\"print\")", "\"change\"", "\"beforeprint\"", "\"load\""})
    EXPECT_NE(script.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace velloric
