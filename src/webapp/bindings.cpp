// The JavaScript face of the WebAssembly core. embind 3.1.6 has no bindings
// for string_view, optional or variant, so every call takes and returns
// std::string (plus bool), and the JSON text carries the structure.
#ifdef __EMSCRIPTEN__
#include <emscripten/bind.h>

#include <string>

#include "webapp/core_api.hpp"

namespace {

std::string parse_text_js(const std::string& source) { return velloric::webapp::parse_to_json(source); }

#ifdef VELLORIC_WEBAPP_HAS_INJECT
std::string merge_js(const std::string& source, const std::string& sidecar_yaml, bool strict) {
  return velloric::webapp::merge_to_json(source, sidecar_yaml, strict);
}
#endif

#ifdef VELLORIC_WEBAPP_HAS_RENDER
std::string render_js(const std::string& source, const std::string& sidecar_yaml, bool strict,
                      const std::string& profile) {
  return velloric::webapp::render_to_json(source, sidecar_yaml, strict, profile);
}
#endif

}  // namespace

EMSCRIPTEN_BINDINGS(velloric_core) {
  emscripten::function("parse_text", &parse_text_js);
#ifdef VELLORIC_WEBAPP_HAS_INJECT
  emscripten::function("merge", &merge_js);
#endif
#ifdef VELLORIC_WEBAPP_HAS_RENDER
  emscripten::function("render", &render_js);
#endif
}
#endif  // __EMSCRIPTEN__
