// Runs a program to completion and captures what it wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloric::test {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path cwd = {};                             // empty: this process's own
  std::vector<std::pair<std::string, std::string>> env = {};  // set on top of this process's environment
  std::optional<std::size_t> address_space = {};              // bytes; RLIMIT_AS of the child
  std::optional<std::chrono::milliseconds> timeout = {};      // killed after it (status -1)
};

// Runs `program` (a path: no PATH search) with `args`, standard input empty.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The id of a process that has ended and been reaped: no process has it now.
pid_t gone_process_id();

}  // namespace velloric::test
