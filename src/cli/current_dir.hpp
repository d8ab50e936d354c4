// Runs one step with a given directory as the process's current directory
// and puts the previous one back afterwards, also when the step fails.
#pragma once

#include <filesystem>
#include <utility>

#include "common/error.hpp"

namespace velloric::cli {

// The three moves of the switch, each failing with its own message.
Result<std::filesystem::path> remember_current_dir();
Result<void> enter_dir(const std::filesystem::path& dir);
Result<void> restore_dir(const std::filesystem::path& previous);

// `step` returns a Result. A failure to restore replaces the step's own
// result, value or error, because the caller's relative paths would
// otherwise point somewhere else.
template <class Step>
auto with_current_dir(const std::filesystem::path& dir, Step&& step) -> decltype(step()) {
  auto previous = remember_current_dir();
  if (!previous.ok()) return std::move(previous).error();
  if (auto entered = enter_dir(dir); !entered.ok()) return std::move(entered).error();
  auto result = std::forward<Step>(step)();
  if (auto restored = restore_dir(previous.value()); !restored.ok()) return std::move(restored).error();
  return result;
}

}  // namespace velloric::cli
