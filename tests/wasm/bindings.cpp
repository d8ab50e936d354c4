// The JavaScript face of the WebAssembly core. embind 3.1.6 has no bindings
// for string_view, optional or variant, so every call takes and returns
// std::string (plus bool), and the JSON text carries the structure.
#include <emscripten/bind.h>

#include <string>

#include "core_api.hpp"

namespace {

std::string parse_text_js(const std::string& source) { return velloric::wasm_check::parse_to_json(source); }

std::string merge_js(const std::string& source, const std::string& sidecar_yaml, bool strict) {
  return velloric::wasm_check::merge_to_json(source, sidecar_yaml, strict);
}

std::string render_js(const std::string& source, const std::string& sidecar_yaml, bool strict,
                      const std::string& profile) {
  return velloric::wasm_check::render_to_json(source, sidecar_yaml, strict, profile);
}

}  // namespace

EMSCRIPTEN_BINDINGS(velloric_core) {
  emscripten::function("parse_text", &parse_text_js);
  emscripten::function("merge", &merge_js);
  emscripten::function("render", &render_js);
}
