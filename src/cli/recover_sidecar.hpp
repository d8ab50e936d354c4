// Rewrites the scaffolded SIDECAR of a recovered project with the recovery's
// metadata and injections.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "recovery/recovery.hpp"

namespace velloric::cli {

Result<void> merge_recovered_sidecar(const std::filesystem::path& output_dir, const MarkdownRecovery& recovery,
                                     const std::string& title);

}  // namespace velloric::cli
