/*
 * Tests `polish_pdf_ready_html` and the style block from `pdf_polish_style_block` that it adds.
 * The block goes before the last lower-case `</head>`, or is appended at the end when the page has
 * none. A page that already contains the block's id text anywhere is returned unchanged, which
 * makes the function idempotent. A second test checks that the block is one print-only style
 * element whose rules appear in a fixed order.
 */
#include "cli/pdf_polish.hpp"

#include <gtest/gtest.h>

namespace velloric::cli {
namespace {

const std::string block(pdf_polish_style_block());

TEST(PdfPolish, InsertsTheBlockBeforeTheLastHeadEndOrAppendsIt) {
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  };
  // "two heads" shows that the last `</head>` is used, "upper case only" shows that the match is
  // case-sensitive, and "marker in text" shows that the id text anywhere in the page counts as
  // already polished.
  const Case cases[] = {
      {"one head", "<html><head><title>t</title></head><body></body></html>",
       "<html><head><title>t</title>" + block + "</head><body></body></html>"},
      {"two heads", "<head></head><p>&lt;/head&gt;</p></head>x",
       "<head></head><p>&lt;/head&gt;</p>" + block + "</head>x"},
      {"upper case only", "<HEAD></HEAD><body/>", "<HEAD></HEAD><body/>" + block},
      {"empty page", "", block},
      {"already polished", "<head></head>" + block, "<head></head>" + block},
      {"marker in text", "<head></head><p>vlr-build-pdf-polish</p>", "<head></head><p>vlr-build-pdf-polish</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string once = polish_pdf_ready_html(c.page);
    EXPECT_EQ(once, c.expected);
    // Polishing twice must give the same page as polishing once.
    EXPECT_EQ(polish_pdf_ready_html(once), once);
  }
}

TEST(PdfPolish, BlockIsOnePrintOnlyStyleElementWithItsRulesInOrder) {
  EXPECT_EQ(block.rfind("\n<style id=\"vlr-build-pdf-polish\">\n", 0), 0u);
  EXPECT_EQ(block.substr(block.size() - 9), "</style>\n");
  // A search starting at offset 2 skips the opening tag, so this finds any second style element.
  EXPECT_EQ(block.find("<style", 2), std::string::npos);
  const std::size_t media = block.find("@media print {");
  ASSERT_NE(media, std::string::npos);
  // The first '{' must be the one of the media group; "@media print " is 13 characters long, so
  // the brace sits at offset 13 from its start.
  EXPECT_EQ(block.find('{'), media + 13) << "no rule outside the print media group";

  const char* in_order[] = {
      ".vlr-pdf-toc *",
      "print-color-adjust: exact;",
      "text-transform: uppercase;",
      "page-break-after: always;",
      ".vlr-pdf-toc-title {",
      "margin: 0 0 13mm 0;",
      "font-size: 22pt;",
      ".vlr-pdf-toc-list {",
      "list-style: none !important;",
      ".vlr-pdf-toc-item {",
      "margin: 0 0 2.0mm 0 !important;",
      "break-inside: avoid-page;",
      ".vlr-pdf-toc-link:active {",
      "-webkit-text-decoration-color: transparent !important;",
      "line-height: 1.28;",
      ".vlr-pdf-toc-secnum {",
      "min-width: 16mm;",
      ".vlr-pdf-toc-text {",
      "word-break: break-word;",
      ".vlr-pdf-toc-link::after {",
      "border-bottom: 1px dotted #999;",
      "transform: translateY(-1.4mm);",
      ".vlr-pdf-toc-item.lvl-2 { margin-left: 8mm !important; }",
      ".vlr-pdf-toc-item.lvl-3 { margin-left: 16mm !important; }",
      ".vlr-pdf-toc-item.lvl-4 { margin-left: 24mm !important; }",
      ".vlr-pdf-toc-item.lvl-1 { margin-top: 3.0mm !important; }",
      ".vlr-pdf-toc-item.lvl-1:first-of-type { margin-top: 0 !important; }",
      ".vlr-content a:visited {",
      "text-decoration: none !important;",
  };
  // Each piece is searched from the previous match, so the pieces must appear in this order.
  std::size_t at = 0;
  for (const char* piece : in_order) {
    std::size_t found = block.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
  // Indentation rules stop at level 4.
  EXPECT_EQ(block.find("lvl-5"), std::string::npos);
}

}  // namespace
}  // namespace velloric::cli
