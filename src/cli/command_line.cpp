/*
 * Turns the process arguments into either an Invocation or a finished CommandLineExit by mirroring
 * the CommandSpec table into a CLI11 app tree. define builds one AppNode per command, each with a
 * Binding per argument, and CLI11 writes parsed values into those bindings. After parsing,
 * selected_nodes walks the parsed children to find the chain of commands that was chosen. That
 * chain then drives the help subcommand, the missing-subcommand check, the required-argument check
 * and the final Invocation. CLI11's help and version exceptions become status-0 exits on stdout.
 * Parse errors become status-2 usage errors on stderr, with a suggestion from diagnose_unknown
 * where it finds one.
 */
#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <deque>
#include <list>
#include <optional>
#include <ostream>

#include "cli/command_spec.hpp"
#include "cli/help.hpp"
#include "cli/suggest.hpp"
#include "common/text.hpp"

namespace velloric::cli {
namespace {

using Path = std::vector<const CommandSpec*>;

// One command of the tree as handed to CLI11, with the storage its
// arguments are read into.
struct Binding {
  // Points into the static table from velloric_command(), so it stays valid for the whole run.
  const ArgSpec* spec = nullptr;
  // Owned by the CLI11 app; count() on it tells whether the argument was given.
  CLI::Option* option = nullptr;
  // Filled by CLI11 for positionals and value options; flags leave it empty.
  std::string value;
};

// A std::list for children keeps each child's address stable while later siblings are appended,
// because define recurses into a child by reference.
struct AppNode {
  const CommandSpec* spec = nullptr;
  CLI::App* app = nullptr;
  CLI::App* help_app = nullptr;  // the "help" subcommand, when there are subcommands
  // Command names typed after "help", collected by the help subcommand's "command" option.
  std::vector<std::string> help_targets;
  std::deque<Binding> bindings;  // stable addresses: CLI11 writes into them
  std::list<AppNode> children;
};

// A port is a decimal number from 0 to 65535 (a leading "+" is allowed).
std::string port_error(const std::string& text) {
  // Strips a single leading '+' only when something follows it, so "+" alone still fails the digit
  // check.
  std::string digits = text.size() > 1 && text[0] == '+' ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return "invalid value '" + text + "' for '--port <PORT>': invalid digit found in string";
  }
  // Leading zeros are skipped, so "0008080" counts as four significant digits; an all-zero text
  // gives npos and is accepted as port 0.
  std::size_t first = digits.find_first_not_of('0');
  // More than five significant digits are rejected before stoul runs, so it never sees a number
  // too large to convert; "70000" has five digits but 70000 > 65535, so it fails.
  if (first != std::string::npos && (digits.size() - first > 5 || std::stoul(digits.substr(first)) > 65535)) {
    return "invalid value '" + text + "' for '--port <PORT>': " + text + " is not in 0..=65535";
  }
  // An empty message is CLI11's signal that the value passed validation.
  return "";
}

// Registers the node's arguments in table order, then its subcommands recursively, then its "help"
// subcommand.
void define(AppNode& node) {
  for (const auto& arg : node.spec->args) {
    // Emplacing into a deque never moves existing bindings, which matters because CLI11 keeps a
    // reference to b.value.
    Binding& b = node.bindings.emplace_back();
    b.spec = &arg;
    if (arg.positional) {
      b.option = node.app->add_option(arg.id, b.value, arg.help);
    } else if (arg.flag) {
      // A flag takes no value: "--force=false" is a usage error, not "given".
      b.option = node.app->add_flag("--" + arg.long_name, arg.help)->disable_flag_override();
    } else {
      std::string names = arg.short_name.empty() ? "" : "-" + arg.short_name + ",";
      b.option = node.app->add_option(names + "--" + arg.long_name, b.value, arg.help);
      // Only an argument whose id is "port" gets the range validator; in the table that is serve's
      // --port.
      if (arg.id == "port") {
        b.option->check(CLI::Validator(port_error, "PORT", "port"));
      }
    }
    // Sets the placeholder name CLI11 shows for the value, such as INPUT.
    b.option->type_name(arg.value_name);
  }
  if (!node.spec->has_subcommands()) return;
  // Zero subcommands is allowed so that parsing succeeds; parse_command_line then decides whether
  // a missing subcommand means help or a usage error.
  node.app->require_subcommand(0, 1);
  for (const auto& sub : node.spec->subcommands) {
    AppNode& child = node.children.emplace_back();
    child.spec = &sub;
    child.app = node.app->add_subcommand(sub.name, sub.about);
    define(child);
  }
  // The help subcommand is not added to children, so selected_nodes stops at its owner, and
  // parse_command_line detects it through help_app instead.
  node.help_app = node.app->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  node.help_app->add_option("command", node.help_targets);
}

// The chain of commands CLI11 selected, root first.
std::vector<const AppNode*> selected_nodes(const AppNode& root) {
  // At each level the last parsed child wins; the walk ends at the first level where no child was
  // parsed.
  std::vector<const AppNode*> nodes{&root};
  for (;;) {
    const AppNode* next = nullptr;
    for (const auto& child : nodes.back()->children) {
      if (child.app->parsed()) next = &child;
    }
    if (next == nullptr) return nodes;
    nodes.push_back(next);
  }
}

Path spec_path(const std::vector<const AppNode*>& nodes) {
  Path path;
  for (const auto* n : nodes) path.push_back(n->spec);
  return path;
}

// Always status 2 on stderr, laid out as "error: …", an optional tip line, then the usage of the
// command path.
CommandLineExit usage_error(const std::string& message, const std::string& tip, const Path& path) {
  std::string text = "error: " + message + "\n";
  if (!tip.empty()) text += "\n  tip: " + tip + "\n";
  text += "\n" + render_usage(path) + "\n\nFor more information, try '--help'.\n";
  return CommandLineExit{2, std::move(text), false};
}

struct Diagnosis {
  std::string message;
  std::string tip;
  Path path;
};

// Returns "" when there is no close match, and usage_error then omits the tip line.
std::string quoted_tip(const char* what, const std::optional<std::string>& match, const std::string& prefix) {
  if (!match) return "";
  return std::string("a similar ") + what + " exists: '" + prefix + *match + "'";
}

// Walks the arguments as the table describes them and names the first
// unknown subcommand or option, with the closest known one. CLI11 itself
// offers no suggestions.
std::optional<Diagnosis> diagnose_unknown(const std::vector<std::string>& args) {
  Path path{&velloric_command()};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const CommandSpec& c = *path.back();
    const std::string& token = args[i];
    const bool is_root = path.size() == 1;
    // Everything after "--" is positional, so nothing more can be diagnosed.
    if (token == "--") return std::nullopt;
    if (token.size() > 2 && token.compare(0, 2, "--") == 0) {
      std::size_t eq = token.find('=');
      // Takes the name between "--" and any '='; for example "--port=80" gives "port".
      std::string name = token.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      // help and version are CLI11's own flags and are absent from the table; --version is
      // accepted only at the root.
      if (name == "help" || (is_root && name == "version")) continue;
      if (const ArgSpec* a = c.find_long(name)) {
        // A value option written without '=' consumes the next token as its value, which must not
        // be checked as a name; for example "--sidecar s.yaml" skips "s.yaml".
        if (!a->flag && eq == std::string::npos) ++i;
        continue;
      }
      std::vector<std::string> names{"help"};
      if (is_root) names.push_back("version");
      for (const auto& a : c.args) {
        if (!a.positional) names.push_back(a.long_name);
      }
      return Diagnosis{"unexpected argument '" + token + "' found",
                       quoted_tip("argument", closest_match(name, names), "--"), path};
    }
    if (token.size() > 1 && token[0] == '-') {
      // Only the letter after '-' is looked up; "-oout.html" has its value attached, so size != 2
      // and no token is skipped.
      std::string name = token.substr(1, 1);
      if (name == "h" || (is_root && name == "V")) continue;
      if (const ArgSpec* a = c.find_short(name)) {
        if (!a->flag && token.size() == 2) ++i;
        continue;
      }
      // Unknown short options get no tip, because single letters make poor match candidates.
      return Diagnosis{"unexpected argument '" + token + "' found", "", path};
    }
    // A command without subcommands takes bare tokens as positionals, so they are not treated as
    // unknown names.
    if (!c.has_subcommands()) continue;
    // "help" is resolved after parsing by help_subcommand, which gives its own error for bad
    // targets.
    if (token == "help") return std::nullopt;
    if (const CommandSpec* sub = c.find_subcommand(token)) {
      path.push_back(sub);
      continue;
    }
    std::vector<std::string> names;
    for (const auto& s : c.subcommands) names.push_back(s.name);
    names.push_back("help");
    return Diagnosis{"unrecognized subcommand '" + token + "'",
                     quoted_tip("subcommand", closest_match(token, names), ""), path};
  }
  // nullopt sends the caller back to CLI11's own message.
  return std::nullopt;
}

// "velloric help build" and "velloric recover help markdown".
CommandLineExit help_subcommand(const std::vector<const AppNode*>& nodes, const AppNode& owner) {
  Path path = spec_path(nodes);
  for (const auto& target : owner.help_targets) {
    const CommandSpec* sub = path.back()->find_subcommand(target);
    if (sub == nullptr) {
      std::vector<std::string> names;
      for (const auto& s : path.back()->subcommands) names.push_back(s.name);
      return usage_error("unrecognized subcommand '" + target + "'",
                         quoted_tip("subcommand", closest_match(target, names), ""), path);
    }
    path.push_back(sub);
  }
  return CommandLineExit{0, render_help(path, true), true};
}

Invocation to_invocation(const std::vector<const AppNode*>& nodes) {
  Invocation inv;
  // Starts at index 1 so the root's name is not part of the command.
  for (std::size_t i = 1; i < nodes.size(); ++i) inv.command.push_back(nodes[i]->spec->name);
  // Only the last command's bindings are read. A given value beats the default, and an argument
  // with neither is absent from values.
  for (const auto& b : nodes.back()->bindings) {
    if (b.spec->flag) {
      if (b.option->count() > 0) inv.flags.insert(b.spec->id);
    } else if (b.option->count() > 0) {
      inv.values[b.spec->id] = b.value;
    } else if (!b.spec->default_value.empty()) {
      inv.values[b.spec->id] = b.spec->default_value;
    }
  }
  return inv;
}

// Gathers every missing required argument into one message. Positionals show as <INPUT>; options
// prefer the short name, so "parse" without -o lists "-o <O>".
std::optional<CommandLineExit> missing_required(const std::vector<const AppNode*>& nodes) {
  std::string missing;
  for (const auto& b : nodes.back()->bindings) {
    if (!b.spec->required || b.option->count() > 0) continue;
    missing += "\n  ";
    if (b.spec->positional) {
      missing += "<" + b.spec->value_name + ">";
    } else {
      missing += (b.spec->short_name.empty() ? "--" + b.spec->long_name : "-" + b.spec->short_name) + " <" +
                 b.spec->value_name + ">";
    }
  }
  if (missing.empty()) return std::nullopt;
  return usage_error("the following required arguments were not provided:" + missing, "", spec_path(nodes));
}

}  // namespace

std::variant<Invocation, CommandLineExit> parse_command_line(const std::vector<std::string>& args) {
  const Path root_path{&velloric_command()};
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Every argument after the program path is checked before CLI11 sees any of them.
    if (!is_valid_utf8(args[i])) {
      return usage_error("invalid UTF-8 was detected in one or more arguments", "", root_path);
    }
  }

  CLI::App app{velloric_command().about, kProgramName};
  // -h raises CallForHelp (short help) and --help raises CallForAllHelp (full help); the catches
  // below map them to render_help's second argument.
  app.set_help_flag("-h", "Print help");
  app.set_help_all_flag("--help", "Print help");
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + kVersion, "Print version");
  AppNode root;
  root.spec = &velloric_command();
  root.app = &app;
  define(root);

  // CLI11 wants the arguments in reverse order, without the program path.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // After reversal the program path is the last element, so pop_back removes it.
  if (!reversed.empty()) reversed.pop_back();
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // After the exception, parsed() still marks how far parsing got, so help is shown for the
    // deepest command named.
    return CommandLineExit{0, render_help(spec_path(selected_nodes(root)), false), true};
  } catch (const CLI::CallForAllHelp&) {
    return CommandLineExit{0, render_help(spec_path(selected_nodes(root)), true), true};
  } catch (const CLI::CallForVersion& version) {
    return CommandLineExit{0, std::string(version.what()) + "\n", true};
  } catch (const CLI::ParseError& e) {
    // The table-based diagnosis is preferred because it can add a tip; otherwise CLI11's own text
    // is used.
    if (auto d = diagnose_unknown(args)) return usage_error(d->message, d->tip, d->path);
    return usage_error(e.what(), "", spec_path(selected_nodes(root)));
  }

  auto nodes = selected_nodes(root);
  const AppNode& last = *nodes.back();
  // The help subcommand is checked first, before the missing-subcommand and required-argument
  // checks.
  if (last.help_app != nullptr && last.help_app->parsed()) return help_subcommand(nodes, last);
  if (last.spec->has_subcommands()) {
    // Nothing after the command at all shows its help; anything else
    // that selected no subcommand is a usage error.
    Path path = spec_path(nodes);
    // args holds the program path plus the command names, and nodes holds the root plus those
    // names. Equal sizes mean nothing else was typed; for example "velloric recover" (2 and 2)
    // prints help with status 2 on stderr.
    if (args.size() == nodes.size()) return CommandLineExit{2, render_help(path, false), false};
    return usage_error("a subcommand is required but one was not provided", "", path);
  }
  // Required arguments are not marked required in CLI11, so they are checked here, once the chosen
  // command is known.
  if (auto missing = missing_required(nodes)) return *missing;
  return to_invocation(nodes);
}

int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_command_line(parse_command_line(args), out, err);
}

// A CommandLineExit is printed to stdout or stderr according to to_stdout; an Invocation is run,
// with its errors written to err.
int run_command_line(const std::variant<Invocation, CommandLineExit>& parsed, std::ostream& out, std::ostream& err) {
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    (exit->to_stdout ? out : err) << exit->text << std::flush;
    return exit->status;
  }
  return run_invocation(std::get<Invocation>(parsed), err);
}

}  // namespace velloric::cli
