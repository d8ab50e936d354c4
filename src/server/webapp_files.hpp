// The Web IDE's files carried inside the program: a flat table of names and
// bytes, generated at build time from the Web IDE's build output.
#pragma once

#include <span>
#include <string_view>

#include "common/embedded_files.hpp"

namespace velloric::server {

// Empty when the program was built without the WebAssembly module.
std::span<const EmbeddedFileData> webapp_files();

// What builds the Web IDE into the program, run in the source folder; a
// program without it tells its user this command.
inline constexpr std::string_view kWebappBuildCommand = "scripts/build-wasm && cmake --build --preset release";

}  // namespace velloric::server
