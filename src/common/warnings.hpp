// Where lenient-mode warnings go. A sink receives one whole line per call,
// "WARN: ..." with its final line feed, so concurrent writers never interleave.
#pragma once

#include <functional>
#include <string_view>

namespace velloric {

using WarningSink = std::function<void(std::string_view line)>;

// Writes each line to standard error in one write.
WarningSink stderr_warning_sink();
// Drops every line (the Web IDE's build loses its warnings).
WarningSink null_warning_sink();

}  // namespace velloric
