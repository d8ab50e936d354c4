/*
 * Adds a fixed print style sheet for the table of contents to rendered HTML pages. The block is
 * one constant. polish_pdf_ready_html places it in a page and skips any page that already carries
 * the marker, so polishing the same page twice adds the block only once. All the rules sit under
 * @media print, so the page looks the same on screen.
 */
#include "cli/pdf_polish.hpp"

namespace velloric::cli {
namespace {

// The block's id equals kPdfPolishMarker, which is what lets a polished page be recognized later.
// Many declarations carry !important so that they take precedence over the page's own
// non-important rules. Contents items are indented by 8 mm per level from level 2 to level 4, and
// each item avoids breaking across pages.
constexpr std::string_view kStyleBlock = R"CSS(
<style id="vlr-build-pdf-polish">
/* Print polish added by build-pdf: these rules target the table-of-contents
   classes the renderer emits (vlr-pdf-toc-*), which older generic contents
   selectors do not reach. */
@media print {
  .vlr-pdf-toc,
  .vlr-pdf-toc * {
    -webkit-print-color-adjust: exact;
    print-color-adjust: exact;
  }
  .vlr-pdf-toc {
    width: 100%;
    margin: 0;
    padding: 0;
    color: #111;
    font-family: var(--font-sans, var(--font-family-base, Arial, Helvetica, sans-serif));
    font-size: 11pt;
    text-transform: uppercase;
    break-after: page;
    page-break-after: always;
  }
  .vlr-pdf-toc-title {
    margin: 0 0 13mm 0;
    color: #111 !important;
    font-size: 22pt;
    line-height: 1.1;
    font-weight: 800;
    text-align: left;
    text-transform: none;
  }
  .vlr-pdf-toc-list {
    margin: 0 !important;
    padding: 0 !important;
    list-style: none !important;
  }
  .vlr-pdf-toc-item {
    margin: 0 0 2.0mm 0 !important;
    padding: 0 !important;
    break-inside: avoid-page;
    page-break-inside: avoid;
  }
  .vlr-pdf-toc-link,
  .vlr-pdf-toc-link:visited,
  .vlr-pdf-toc-link:hover,
  .vlr-pdf-toc-link:active {
    display: flex;
    align-items: baseline;
    width: 100%;
    color: #111 !important;
    text-decoration: none !important;
    -webkit-text-decoration-color: transparent !important;
    text-decoration-color: transparent !important;
    line-height: 1.28;
  }
  .vlr-pdf-toc-secnum {
    flex: 0 0 auto;
    min-width: 16mm;
    margin-right: 2mm;
    white-space: nowrap;
    font-weight: 700;
  }
  .vlr-pdf-toc-text {
    flex: 0 1 auto;
    min-width: 0;
    word-break: break-word;
    font-weight: 700;
  }
  .vlr-pdf-toc-link::after {
    content: "";
    flex: 1 1 auto;
    min-width: 6mm;
    margin-left: 2mm;
    border-bottom: 1px dotted #999;
    transform: translateY(-1.4mm);
  }
  .vlr-pdf-toc-item.lvl-2 { margin-left: 8mm !important; }
  .vlr-pdf-toc-item.lvl-3 { margin-left: 16mm !important; }
  .vlr-pdf-toc-item.lvl-4 { margin-left: 24mm !important; }
  .vlr-pdf-toc-item.lvl-1 { margin-top: 3.0mm !important; }
  .vlr-pdf-toc-item.lvl-1:first-of-type { margin-top: 0 !important; }
  .vlr-content a,
  .vlr-content a:visited {
    color: #111 !important;
    text-decoration: none !important;
  }
}
</style>
)CSS";

}  // namespace

// Returns a view of the static constant, which stays valid for the whole program.
std::string_view pdf_polish_style_block() { return kStyleBlock; }

std::string polish_pdf_ready_html(std::string page) {
  // Any occurrence of the marker counts, even one outside a style element, so the block is never
  // added twice.
  if (page.find(kPdfPolishMarker) != std::string::npos) return page;
  // The last "</head>" is used. Inserting before it places the block after everything else in the
  // head, so its rules come later in the cascade than the head's own styles.
  std::size_t head_end = page.rfind("</head>");
  if (head_end == std::string::npos) {
    // A page without a head still gets the block, at its end.
    page += kStyleBlock;
  } else {
    page.insert(head_end, kStyleBlock);
  }
  return page;
}

}  // namespace velloric::cli
