// The print style block that restyles the PDF table of contents as a
// classic contents page, added to print pages after rendering.
#pragma once

#include <string>
#include <string_view>

namespace velloric::cli {

// The style block's id, also the marker that a page is already polished.
inline constexpr std::string_view kPdfPolishMarker = "vlr-build-pdf-polish";

// The fixed block: a line feed, the style element, a line feed.
std::string_view pdf_polish_style_block();

// Inserts the block before the last "</head>", or appends it when there is
// none; a page that mentions the marker anywhere is returned unchanged.
std::string polish_pdf_ready_html(std::string page);

}  // namespace velloric::cli
