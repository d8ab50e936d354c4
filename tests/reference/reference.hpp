// A plain renderer written the direct way (per-block strings, `tpl_pieces`
// page assembly, character-by-character inline scan): the reference the
// compiled-template, appending renderer is tested and benchmarked against
// byte for byte: by the render tests, the render benchmark and the
// fuzz_render_pieces target, which link it as velloric_render_reference.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric::reference {

// Settings and templates read through the resolver as the page renderer does.
std::string render_with_resolver(const Document& document, const AssetResolver& resolver, RenderProfile profile);
std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile);
std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver);
std::string render_inline_text(std::string_view text);
std::string render_outline(const std::vector<Node>& children, std::optional<std::uint8_t> max_depth);
std::string render_pdf_toc(const std::vector<Node>& children, const SidecarRenderHints& settings);
std::string escape_html(std::string_view text);

}  // namespace velloric::reference
