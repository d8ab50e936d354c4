// Help and usage texts, generated from the command table.
#pragma once

#include <string>
#include <vector>

#include "cli/command_spec.hpp"

namespace velloric::cli {

// `path` runs from the root command to the command whose help is shown.
// The short form (-h) shows the about text, the long form (--help) the long
// text when the command has one.
std::string render_help(const std::vector<const CommandSpec*>& path, bool long_form);
// "Usage: velloric build [OPTIONS] <INPUT>", without a line feed.
std::string render_usage(const std::vector<const CommandSpec*>& path);

}  // namespace velloric::cli
