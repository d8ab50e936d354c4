// Heap settings for the one-shot commands that turn a large source into
// large outputs ("build", "build-pdf", "parse").
#pragma once

#include <filesystem>

#include "ast/document.hpp"

namespace velloric::cli {

// Call once, before the source is read. The heap is grown at once to what
// the job is expected to need for a source of this size, backed by huge
// pages, and keeps what is freed for reuse; worker threads share it.
void prepare_heap_for_batch_job(const std::filesystem::path& source);

// Said by main(): the process ends as soon as the command returns. Not said
// when commands run inside a longer-lived process (the tests).
void process_ends_after_command();

// The last use of a large tree. When the process ends right after the
// command, the tree is kept (still reachable) and left to the system, which
// takes it back at once; freeing its nodes one by one costs a tenth of a
// build. Otherwise it is freed here.
void dispose_at_exit(Document&& document);

}  // namespace velloric::cli
