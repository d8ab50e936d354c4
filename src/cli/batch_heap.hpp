// Heap settings for the one-shot commands that turn a large source into
// large outputs ("build", "build-pdf", "parse").
#pragma once

#include <filesystem>
#include <optional>

#include "ast/document.hpp"
#include "cli/command_line.hpp"

namespace velloric::cli {

// The source of a one-shot job ("build", "build-pdf", "parse"): the input
// file, or a project folder's input.vlr. Nothing for any other command.
std::optional<std::filesystem::path> batch_job_source(const Invocation& invocation);

// Process-wide, so only main() calls it, and only for a one-shot job: once,
// before the source is read. The heap is grown at once to what the job is
// expected to need for a source of this size, backed by huge pages, and
// keeps what is freed for reuse; worker threads share it.
void prepare_heap_for_batch_job(const std::filesystem::path& source);

// Said by main() for a one-shot job: the process ends as soon as the command
// returns, so its trees may be left to the system. Not said for the
// long-lived commands nor when commands run inside another process (tests).
void keep_trees_until_exit();

// The last use of a large tree. After keep_trees_until_exit() the tree is
// kept (still reachable) and left to the system, which takes it back at
// once; freeing its nodes one by one costs a tenth of a build. Otherwise it
// is freed here.
void free_tree_or_keep_until_exit(Document&& document);

}  // namespace velloric::cli
