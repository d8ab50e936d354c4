// Print-only pieces of the PDF-ready page: break rule, page margin boxes
// and the print runtime script.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "render/settings.hpp"

namespace velloric {

// The rule that starts every section of exactly `level` on a new page.
std::string render_section_break_css(unsigned level);

// One style element with the running header/footer boxes, or the empty text
// when both are off.
std::string render_pdf_margin_boxes_css(const Document& document, const SidecarRenderHints& settings);

// A CSS content value: quoted literals and page counters, or "none".
std::string css_content_expr(std::string_view text);
// Safe inside a double-quoted CSS string.
std::string css_string_escape(std::string_view text);

const std::string& render_print_runtime_script();

}  // namespace velloric
