/*
 * Builds the help and usage texts for a command from its CommandSpec. render_help writes the about
 * or long text, then the usage line from render_usage, then aligned Commands, Arguments and
 * Options sections. Each section is a list of left/right rows that append_section pads to one
 * column width, and a section with no rows is left out. The path of commands from the root sets
 * the printed command line and whether the version option is listed.
 */
#include "cli/help.hpp"

#include <algorithm>
#include <utility>

namespace velloric::cli {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The text of the "help" row added to every command that has subcommands.
constexpr const char* kHelpSubcommandAbout = "Print this message or the help of the given subcommand(s)";

// Joins the names along the path with single spaces: a root "velloric" followed by "build" gives
// "velloric build".
std::string command_line_of(const std::vector<const CommandSpec*>& path) {
  std::string out;
  for (const auto* c : path) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  return out;
}

// Left column of an option row. Four spaces stand in for a missing short name so the long names
// line up: short "o", long "out" and value "FILE" give "-o, --out <FILE>", and without the short
// name "    --out <FILE>".
std::string option_signature(const ArgSpec& a) {
  std::string out = a.short_name.empty() ? "    " : "-" + a.short_name + ", ";
  out += "--" + a.long_name;
  if (!a.flag) out += " <" + a.value_name + ">";
  return out;
}

// Pads every left text to the widest one plus two spaces. For rows "-h, --help" (10 characters)
// and "-V, --version" (13), both right texts start at column 2 + 13 + 2 = 17.
void append_section(std::string& out, const char* title, const Rows& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [left, right] : rows) {
    out += "  " + left;
    out.append(width - left.size() + 2, ' ');
    out += right + "\n";
  }
}

}  // namespace

std::string render_usage(const std::vector<const CommandSpec*>& path) {
  const CommandSpec& c = *path.back();
  std::string out = "Usage: " + command_line_of(path);
  // A command with subcommands shows only "<COMMAND>", and its own args are left out of the usage
  // line.
  if (c.has_subcommands()) return out + " <COMMAND>";
  bool optional_options = false;
  std::string required;
  for (const auto& a : c.args) {
    if (a.positional) continue;
    if (!a.required) {
      optional_options = true;
      continue;
    }
    // Required options are spelled with their short form when they have one, while all optional
    // ones fold into a single "[OPTIONS]".
    required += a.short_name.empty() ? " --" + a.long_name : " -" + a.short_name;
    if (!a.flag) required += " <" + a.value_name + ">";
  }
  if (optional_options) out += " [OPTIONS]";
  out += required;
  // Positionals come last, in table order: required ones as <NAME> and optional ones as [NAME].
  for (const auto& a : c.args) {
    if (a.positional) out += a.required ? " <" + a.value_name + ">" : " [" + a.value_name + "]";
  }
  return out;
}

std::string render_help(const std::vector<const CommandSpec*>& path, bool long_form) {
  const CommandSpec& c = *path.back();
  const bool has_long = !c.long_text.empty();
  std::string out;
  if (long_form && has_long) {
    // Lines of the long text are separated by a blank line.
    for (std::size_t i = 0; i < c.long_text.size(); ++i) {
      if (i > 0) out += "\n";
      out += c.long_text[i] + "\n";
    }
  } else {
    out += c.about + "\n";
  }
  out += "\n" + render_usage(path) + "\n";

  Rows commands;
  for (const auto& sub : c.subcommands) commands.emplace_back(sub.name, sub.about);
  if (c.has_subcommands()) commands.emplace_back("help", kHelpSubcommandAbout);
  append_section(out, "Commands", commands);

  Rows arguments;
  Rows options;
  for (const auto& a : c.args) {
    if (a.positional) {
      std::string name = a.required ? "<" : "[";
      name += a.value_name;
      name += a.required ? ">" : "]";
      arguments.emplace_back(std::move(name), a.help);
      continue;
    }
    std::string text = a.help;
    if (!a.default_value.empty()) text += " [default: " + a.default_value + "]";
    options.emplace_back(option_signature(a), text);
  }
  std::string help_text = "Print help";
  // The hint points to the other form and appears only for commands that have a long text, since
  // only those show two different forms.
  if (has_long) help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  options.emplace_back("-h, --help", help_text);
  // Only the root command, a path of one, lists --version.
  if (path.size() == 1) options.emplace_back("-V, --version", "Print version");
  append_section(out, "Arguments", arguments);
  append_section(out, "Options", options);
  return out;
}

}  // namespace velloric::cli
