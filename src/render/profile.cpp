/*
 * Turns a profile name, trimmed and lowercased in ASCII, into Screen (screen, html, web), Pdf
 * (pdf, print) or no value.
 */
#include "common/text.hpp"
#include "render/render.hpp"

namespace velloric {

std::optional<RenderProfile> RenderProfile::parse(std::string_view text) {
  std::string name = to_lower_ascii(trim(text));
  if (name == "screen" || name == "html" || name == "web") return RenderProfile(Screen);
  if (name == "pdf" || name == "print") return RenderProfile(Pdf);
  return std::nullopt;
}

}  // namespace velloric
