// Reads the process arguments into one invocation, or into the text and
// status that end the process before any subcommand runs (help, version,
// usage errors), and runs the invocation.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velloric::cli {

struct Invocation {
  std::vector<std::string> command;           // {"build"}, {"recover", "markdown"}
  std::map<std::string, std::string> values;  // by argument id; defaults filled in
  std::set<std::string> flags;                // ids of the flags given
};

struct CommandLineExit {
  int status = 0;
  std::string text;
  bool to_stdout = false;
};

// `args[0]` is the program's path and is not parsed.
std::variant<Invocation, CommandLineExit> parse_command_line(const std::vector<std::string>& args);

// Runs the subcommand the invocation names. A conversion problem is a usage
// error (status 2); the subcommand's error gives its report (status 1).
int run_invocation(const Invocation& invocation, std::ostream& err);

// The whole program: parse, run, report. Returns the exit status.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same for arguments already parsed.
int run_command_line(const std::variant<Invocation, CommandLineExit>& parsed, std::ostream& out, std::ostream& err);

}  // namespace velloric::cli
