// Heap settings for the one-shot commands that turn a large source into
// large outputs ("build", "build-pdf", "parse").
#pragma once

#include <filesystem>

namespace velloric::cli {

// Call once, before the source is read. The heap is grown at once to what
// the job is expected to need for a source of this size, backed by huge
// pages, and keeps what is freed for reuse; worker threads share it.
void prepare_heap_for_batch_job(const std::filesystem::path& source);

}  // namespace velloric::cli
