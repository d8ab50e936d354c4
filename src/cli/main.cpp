// The velloric program: reads its arguments, runs one subcommand, exits.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/batch_heap.hpp"
#include "cli/command_line.hpp"

int main(int argc, char** argv) {
  // Running out of memory is reported like any other failure rather than
  // aborting the process (the subcommand itself is guarded the same way).
  try {
    velloric::cli::process_ends_after_command();
    std::vector<std::string> args(argv, argv + argc);
    return velloric::cli::run_command_line(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: out of memory\n" << std::flush;
    return 1;
  }
}
