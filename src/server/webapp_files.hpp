// The Web IDE's files carried inside the program: a flat table of names and
// bytes, generated at build time from the Web IDE's build output.
#pragma once

#include <span>

#include "common/embedded_files.hpp"

namespace velloric::server {

std::span<const EmbeddedFileData> webapp_files();

}  // namespace velloric::server
