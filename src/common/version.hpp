// The system version that every front end reports. It is written once, in
// the top CMakeLists.txt; VELLORIC_VERSION is a string literal so texts can
// be joined to it at compile time.
#pragma once

#include "common/version_config.hpp"

namespace velloric {

inline constexpr const char* kSystemVersion = VELLORIC_VERSION;

}  // namespace velloric
