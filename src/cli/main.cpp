// The velloric program: reads its arguments, runs one subcommand, exits.
#include <iostream>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "cli/batch_heap.hpp"
#include "cli/command_line.hpp"

int main(int argc, char** argv) {
  // Running out of memory is reported like any other failure rather than
  // aborting the process (the subcommand itself is guarded the same way).
  try {
    std::vector<std::string> args(argv, argv + argc);
    auto parsed = velloric::cli::parse_command_line(args);
    if (auto* invocation = std::get_if<velloric::cli::Invocation>(&parsed)) {
      // A one-shot job over a large source ends with the command, so the
      // whole process is tuned for it. The long-lived commands ("lsp",
      // "serve") keep the default heap and free what they no longer use.
      if (auto source = velloric::cli::batch_job_source(*invocation)) {
        velloric::cli::prepare_heap_for_batch_job(*source);
        velloric::cli::keep_trees_until_exit();
      }
    }
    return velloric::cli::run_command_line(parsed, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: out of memory\n" << std::flush;
    return 1;
  }
}
