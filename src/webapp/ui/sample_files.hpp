// The sample project (assets/sample), compiled in by cmake/Embed.cmake.
#pragma once

#include <span>

#include "common/embedded_files.hpp"

namespace velloric::webapp::ui {

std::span<const EmbeddedFileData> sample_project_files();

}  // namespace velloric::webapp::ui
