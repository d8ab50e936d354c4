// Which Markdown image sources a recovery turns into SIDECAR figures.
#pragma once

#include <string_view>

namespace velloric::recovery {

// Web addresses ("http://", "https://") and plain relative paths pass;
// absolute paths, backslashes, colons and leading "." or any ".." fail.
bool image_source_accepted(std::string_view source);

}  // namespace velloric::recovery
