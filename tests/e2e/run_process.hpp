// Runs a program to completion and captures what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velloric::test {

struct ProcessResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `cwd`, standard input empty.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd);

}  // namespace velloric::test
