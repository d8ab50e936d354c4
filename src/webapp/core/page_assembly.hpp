// Putting the browser build's page together from the renderer's result and
// the project's own templates and style sheets.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "webapp/core/sidecar_flat.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {

// "&", "<" and ">" only.
std::string html_escape_minimal(std::string_view text);

// Replaces "{NAME}" for each pair in order; later pairs also see values of earlier ones.
using TemplatePairs = std::vector<std::pair<std::string_view, std::string>>;
std::string render_template_with_map(std::string_view text, const TemplatePairs& pairs);

// Fills the "{CSS_<NAME>}" slots (also inside the six link forms) with links
// or inline style elements for every render.css entry.
Result<std::string> inject_project_css_from_sidecar(std::string_view page, const SidecarFlat& flat,
                                                    const ProjectFiles& files);
Result<std::string> build_cover_html(std::string_view source_text, const SidecarFlat& flat,
                                     const PlaceholderContext& context, const ProjectFiles& files);
Result<std::string> build_header_html(const SidecarFlat& flat, const PlaceholderContext& context,
                                      const ProjectFiles& files);
Result<std::string> build_layout_html(const SidecarFlat& flat, const PlaceholderContext& context,
                                      const ProjectFiles& files, std::string_view content);

// The page from the renderer's result `rendered`: a whole page gets the
// project's style sheets and header; anything else is body content for the
// project's base template.
Result<std::string> assemble_project_page(std::string_view rendered, std::string_view document_title,
                                          std::string_view source_text, std::string_view sidecar_text,
                                          const ProjectFiles& files);

// The page a failed build shows; the message is HTML-escaped.
std::string build_error_page(std::string_view message);

}  // namespace velloric::webapp
