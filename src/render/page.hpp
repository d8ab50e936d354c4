// Page assembly: settings and templates of one render put together into the
// base template.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"
#include "render/settings.hpp"
#include "render/templates.hpp"

namespace velloric {

std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile);

// "<style>\n" + the file + "\n</style>", or the empty text when unreadable.
std::string css_tag(const AssetResolver& resolver, std::string_view path);

// Built-in templates, empty settings, screen profile.
std::string render_html_fallback(const Document& document);
std::string render_html_fallback_embedded(const Document& document, const AssetResolver& resolver);

}  // namespace velloric
