// The parts of a page that every way of assembling it shares: which parts
// are on, the header, cover and print styles, and the keys of the base and
// layout templates with their values. Internal to the renderer.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric {

inline constexpr std::string_view kSidecarPath = "SIDECAR/sidecar.yaml";

struct PageSwitches {
  bool header = false;
  bool outline = false;
  bool intro = false;
  bool cover = false;
};
PageSwitches page_switches(const SidecarRenderHints& settings, RenderProfile profile);

// Empty when there is nothing to show in the header.
std::string render_header(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                          const AssetResolver& resolver);
std::string render_cover_page(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                              const AssetResolver& resolver);
// The print style sheet with the section breaks and margin boxes; empty without one.
std::string render_print_css(const Document& document, const SidecarRenderHints& settings,
                             const AssetResolver& resolver);

// The base template, with a "{CSS_PRINT}" key put before "</head>" when it has none.
std::string base_with_print_key(const std::string& base);
std::string_view outline_title(const SidecarRenderHints& settings);
std::string_view profile_class(RenderProfile profile);
// The print runtime script on print pages, else nothing.
std::string_view page_scripts(RenderProfile profile);

// The values of the base template's keys, but the body.
struct PageValues {
  std::string_view title, header, cover, css_reset, css_variables, css_layout, css_blocks, css_header, css_cover,
      css_print, profile_class, scripts;
};
// Every key of the base template in the order it is filled. A null field
// is filled with nothing, except "{BODY}", which takes the body.
struct PageKey {
  std::string_view key;
  std::string_view PageValues::*field;
};
inline constexpr std::string_view kBodyKey = "{BODY}";
inline constexpr PageKey kPageKeys[] = {{"{TITLE}", &PageValues::title},
                                        {"{HEADER}", &PageValues::header},
                                        {kBodyKey, nullptr},
                                        {"{PDF_HEADER}", nullptr},
                                        {"{PDF_FOOTER}", nullptr},
                                        {"{COVER}", &PageValues::cover},
                                        {"{CSS_RESET}", &PageValues::css_reset},
                                        {"{CSS_VARIABLES}", &PageValues::css_variables},
                                        {"{CSS_LAYOUT}", &PageValues::css_layout},
                                        {"{CSS_BLOCKS}", &PageValues::css_blocks},
                                        {"{CSS_HEADER}", &PageValues::css_header},
                                        {"{CSS_COVER}", &PageValues::css_cover},
                                        {"{CSS_PRINT}", &PageValues::css_print},
                                        {"{PROFILE_CLASS}", &PageValues::profile_class},
                                        {"{CSS}", nullptr},
                                        {"{HEADER_SVG_CSS}", nullptr},
                                        {"{LAYOUT_CSS}", nullptr},
                                        {"{COVER_CSS}", nullptr},
                                        {"{SECTION_CSS}", nullptr},
                                        {"{PARAGRAPH_CSS}", nullptr},
                                        {"{LIST_CSS}", nullptr},
                                        {"{FIGURE_CSS}", nullptr},
                                        {"{CODE_BLOCK_CSS}", nullptr},
                                        {"{ADMONITION_CSS}", nullptr},
                                        {"{TABLE_CSS}", nullptr},
                                        {"{SCRIPTS}", &PageValues::scripts}};

// The base template's keys with their values, for `tpl_pieces`.
PiecePlaceholders page_placeholders(const PageValues& values, const Pieces& body);
// The layout template filled with the outline and the content, for `tpl_pieces`.
Pieces layout_body(const Templates& templates, const SidecarRenderHints& settings, std::string_view outline,
                   const Pieces& content);

}  // namespace velloric
