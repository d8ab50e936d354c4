// The velloric program: reads its arguments, runs one subcommand, exits.
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return velloric::cli::run_command_line(args, std::cout, std::cerr);
}
