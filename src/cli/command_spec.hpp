// The command line's surface as data: every subcommand and argument with its
// texts. Parsing, help and suggestions are all built from this one table.
#pragma once

#include <string>
#include <vector>

#include "common/version.hpp"

namespace velloric::cli {

inline constexpr const char* kProgramName = "velloric";
inline constexpr const char* kVersion = kSystemVersion;

struct ArgSpec {
  std::string id;          // the argument id ("input", "base_json")
  std::string short_name;  // "o" for -o, else empty
  std::string long_name;   // "base-json" for --base-json; empty for positionals
  std::string value_name;  // "INPUT", "BASE_JSON"
  bool positional = false;
  bool flag = false;  // takes no value
  bool required = false;
  std::string default_value;  // shown in help when not empty (options only)
  std::string help;
};

struct CommandSpec {
  std::string name;
  std::string about;                   // short help
  std::vector<std::string> long_text;  // paragraphs shown by --help; empty = about
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;

  bool has_subcommands() const { return !subcommands.empty(); }
  const ArgSpec* find_long(const std::string& name) const;
  const ArgSpec* find_short(const std::string& name) const;
  const CommandSpec* find_subcommand(const std::string& name) const;
};

// The whole command tree, rooted at "velloric".
const CommandSpec& velloric_command();

}  // namespace velloric::cli
