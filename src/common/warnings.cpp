/*
 * Two warning sinks: one writes each line to standard error with one fwrite and a flush, the other
 * discards lines.
 */
#include "common/warnings.hpp"

#include <cstdio>

namespace velloric {

WarningSink stderr_warning_sink() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
}

WarningSink null_warning_sink() {
  return [](std::string_view) {};
}

}  // namespace velloric
