// Which Markdown image sources a recovery turns into SIDECAR figures.
#pragma once

#include <string_view>

namespace velloric::recovery {

// Web addresses ("http://", "https://") and relative paths inside the
// Markdown's folder pass, with or without a leading "./"; absolute paths,
// backslashes, colons and any ".." component fail.
bool image_source_accepted(std::string_view source);

}  // namespace velloric::recovery
