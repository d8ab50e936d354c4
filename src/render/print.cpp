/*
 * Builds the print-only pieces of the PDF page as HTML text ready to insert: a rule that starts
 * sections on a new page, an @page block of running header and footer boxes, and a small script.
 * render_pdf_margin_boxes_css resolves the header and footer texts from the PDF hints. It hands
 * each text to css_content_expr, which splits it into quoted literals escaped by css_string_escape
 * and page counters. The script is built once and returned by reference; every other function
 * returns a fresh string.
 */
#include "render/print.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "render/templates.hpp"

namespace velloric {
namespace {

constexpr const char* kHeaderBoxStyle = "font-size: 8.5pt; color: #666; vertical-align: bottom; padding-bottom: 3mm;";
constexpr const char* kFooterBoxStyle = "font-size: 8.5pt; color: #666; vertical-align: top; padding-top: 3mm;";

}  // namespace

std::string render_section_break_css(unsigned level) {
  return "\n<style>\n@media print { .vlr-section.lvl-" + std::to_string(level) +
         " { break-before: page; page-break-before: always; } }\n</style>";
}

std::string render_pdf_margin_boxes_css(const Document& document, const SidecarRenderHints& settings) {
  const PdfRenderHints& pdf = settings.pdf;
  // Only a setting equal to true turns a row on. With neither row on, no style element is produced
  // at all.
  bool header = pdf.header_enabled == true;
  bool footer = pdf.footer_enabled == true;
  if (!header && !footer) return {};

  auto resolve = [&](const std::string& text) { return resolve_placeholder(text, settings, document); };
  auto or_default = [](const std::string& text, const char* fallback) {
    return text.empty() ? std::string(fallback) : text;
  };
  // Slots follow kBoxes: 0 to 2 are the header row and 3 to 5 the footer row. A slot left empty
  // becomes content: none.
  std::string texts[6];
  if (header) {
    texts[0] = resolve(or_default(pdf.header_left, "{metadata.author}"));
    texts[1] = resolve(or_default(pdf.header_center, "{metadata.title}"));
    texts[2] = resolve(or_default(pdf.header_right, "{metadata.version}"));
  }
  if (footer) {
    texts[3] = resolve(pdf.footer_left);
    texts[4] = resolve(pdf.footer_center);
    // The default right footer skips placeholder resolution and reaches css_content_expr as it is,
    // where its {page} and {pages} tokens become counters.
    texts[5] = pdf.footer_right.empty() ? std::string("Page {page} / {pages}") : resolve(pdf.footer_right);
  }

  static constexpr const char* kBoxes[6] = {"@top-left",    "@top-center",    "@top-right",
                                            "@bottom-left", "@bottom-center", "@bottom-right"};
  std::string out =
      "\n<style>\n/* Stage-D: Chrome/Chromium @page margin-box header/footer.\n"
      "   The cover page suppresses all margin boxes. */\n@page {\n";
  for (int k = 0; k < 6; ++k) {
    out += "  ";
    out += kBoxes[k];
    out += " { content: ";
    out += css_content_expr(texts[k]);
    out += "; ";
    out += k < 3 ? kHeaderBoxStyle : kFooterBoxStyle;
    out += " }\n";
  }
  // The first page clears every box, so the cover carries no header or footer.
  out += "}\n@page :first {\n";
  for (const char* box : kBoxes) {
    out += "  ";
    out += box;
    out += " { content: none; }\n";
  }
  out += "}\n</style>";
  return out;
}

// Splits the text at each {page} or {pages} token. Literals become quoted, escaped CSS strings and
// tokens become counters, all joined by spaces. For example, "Page {page} / {pages}" yields "Page
// " counter(page) " / " counter(pages). A blank text yields none.
std::string css_content_expr(std::string_view text) {
  if (trim(text).empty()) return "none";
  std::string out;
  auto add = [&out](std::string_view piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  };
  auto add_literal = [&](std::string_view literal) {
    if (literal.empty()) return;
    std::string quoted(1, '"');
    quoted += css_string_escape(literal);
    quoted += '"';
    add(quoted);
  };
  std::size_t pos = 0;
  while (true) {
    std::size_t page = text.find("{page}", pos);
    std::size_t pages = text.find("{pages}", pos);
    // The two tokens cannot start at the same position, because "{page}" needs a brace where
    // "{pages}" has an s. The earlier hit is taken, and npos from both ends the loop.
    std::size_t hit = std::min(page, pages);
    if (hit == std::string_view::npos) break;
    add_literal(text.substr(pos, hit - pos));
    bool is_pages = hit == pages;
    add(is_pages ? "counter(pages)" : "counter(page)");
    pos = hit + (is_pages ? 7 : 6);
  }
  add_literal(text.substr(pos));
  return out;
}

// Backslash and double quote are escaped. CR and LF become spaces because a CSS string may not
// hold a raw line break.
std::string css_string_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\r' || c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// Marks the root element's data-vlr-print-runtime attribute "ready" once the page loads. It marks
// it "prepared" when printing starts, seen either as the print media query matching or as
// beforeprint. The query's addListener is used where addEventListener is absent.
const std::string& render_print_runtime_script() {
  static const std::string kScript =
      "<script>\n"
      "(function () {\n"
      "  \"use strict\";\n"
      "  var root = document.documentElement;\n"
      "  function markPrepared() {\n"
      "    root.setAttribute(\"data-vlr-print-runtime\", \"prepared\");\n"
      "  }\n"
      "  window.addEventListener(\"load\", function () {\n"
      "    root.setAttribute(\"data-vlr-print-runtime\", \"ready\");\n"
      "  });\n"
      "  if (window.matchMedia) {\n"
      "    var query = window.matchMedia(\"print\");\n"
      "    var onChange = function (event) {\n"
      "      if (event.matches) markPrepared();\n"
      "    };\n"
      "    if (query.addEventListener) query.addEventListener(\"change\", onChange);\n"
      "    else if (query.addListener) query.addListener(onChange);\n"
      "  }\n"
      "  window.addEventListener(\"beforeprint\", markPrepared);\n"
      "})();\n"
      "</script>";
  return kScript;
}

}  // namespace velloric
