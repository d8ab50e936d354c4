// The last line of defence of a recovery: the recovered text and SIDECAR must
// make a project that a strict build accepts, read back as written.
#pragma once

#include "common/error.hpp"
#include "recovery/recovery.hpp"

namespace velloric {

// The recovered text parses and reads back as the sections that were written,
// and the recovered SIDECAR reads back and places every entry in strict mode.
// Failure: "Markdown recovery produced invalid VLR" with the reason as cause.
Result<void> check_recovery(const MarkdownRecovery& recovery);

}  // namespace velloric
