// The core's road (parse, merge, render) as text-in, JSON-text-out calls, so
// the WebAssembly binding stays a thin list of names and a native build can
// produce the very same bytes to compare against.
#pragma once

#include <string>
#include <string_view>

namespace velloric::wasm_check {

// BASE AST as pretty JSON, or {"error": message}.
std::string parse_to_json(std::string_view source);

// FINAL AST as pretty JSON, or {"error": message and causes joined by ": "}.
// Lenient warnings go to standard error (the console in a browser).
std::string merge_to_json(std::string_view source, std::string_view sidecar_yaml, bool strict);

// {"html": page} for the screen or print profile ("screen", "pdf", ...), or
// {"error": ...}. Nothing is read from disk: files the SIDECAR names are
// missing, and the renderer falls back as it does for any missing file.
std::string render_to_json(std::string_view source, std::string_view sidecar_yaml, bool strict,
                           std::string_view profile);

}  // namespace velloric::wasm_check
