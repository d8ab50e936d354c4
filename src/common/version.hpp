// The system version that every front end reports.
#pragma once

namespace velloric {

inline constexpr const char* kSystemVersion = "2026.10.10-820";

}  // namespace velloric
