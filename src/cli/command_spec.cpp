/*
 * Builds the whole command tree once as plain data and answers lookups on it. Small helper
 * functions fill in ArgSpec fields for positionals, options, flags and the shared -o option.
 * make_velloric_command assembles the subcommands from these helpers, and velloric_command caches
 * the result in a function-local static. The find_ methods scan a command's arguments or
 * subcommands in order and return pointers into that cached tree, so the pointers the parser keeps
 * stay valid.
 */
#include "cli/command_spec.hpp"

namespace velloric::cli {
namespace {

// Positionals are always required and have no short or long name, so find_long and find_short
// never return them.
ArgSpec positional(std::string id, std::string value_name, std::string help) {
  ArgSpec a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.positional = true;
  a.required = true;
  a.help = std::move(help);
  return a;
}

// Produces an option with only a long name; an empty default_value means the argument is left out
// of the invocation when not given.
ArgSpec option(std::string id, std::string long_name, std::string value_name, std::string help,
               std::string default_value = "") {
  ArgSpec a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  a.value_name = std::move(value_name);
  a.default_value = std::move(default_value);
  a.help = std::move(help);
  return a;
}

// -o and --o: the same option wherever it appears.
ArgSpec output_option(std::string help, bool required = false) {
  // Fields in declaration order: id, short and long name all "o", value name "O", neither
  // positional nor flag. Dispatch reads the id "o".
  return ArgSpec{"o", "o", "o", "O", false, false, required, "", std::move(help)};
}

ArgSpec flag(std::string id, std::string long_name, std::string value_name, std::string help) {
  // A flag is an option whose flag bit makes define register it with add_flag, so it takes no
  // value.
  ArgSpec a = option(std::move(id), std::move(long_name), std::move(value_name), std::move(help));
  a.flag = true;
  return a;
}

// Order here is the order in which define registers the arguments. Only build passes with_profile,
// and its "screen" default guarantees dispatch's required("profile") finds a value.
std::vector<ArgSpec> build_args(const std::string& output_help, bool with_profile) {
  std::vector<ArgSpec> args{
      positional("input", "INPUT", "Input TEXT file or project directory"),
      option("sidecar", "sidecar", "SIDECAR", "Optional SIDECAR YAML file"),
      output_option(output_help),
  };
  if (with_profile) {
    args.push_back(option("profile", "profile", "PROFILE", "Render profile: screen/html or pdf/print", "screen"));
  }
  args.push_back(option("base_json", "base-json", "BASE_JSON", "Optional BASE AST JSON output path"));
  args.push_back(option("final_json", "final-json", "FINAL_JSON", "Optional FINAL AST JSON output path"));
  args.push_back(flag("no_strict", "no-strict", "NO_STRICT", "Disable strict SIDECAR merge checks"));
  return args;
}

CommandSpec make_velloric_command() {
  // Here -o is required, unlike in build, where it is optional.
  CommandSpec parse{"parse",
                    "Parse TEXT input into BASE AST JSON",
                    {},
                    {positional("input", "INPUT", "Input TEXT file"), output_option("Output JSON file", true)},
                    {}};

  // long_text holds the paragraphs that --help shows instead of the one-line about.
  CommandSpec build{"build",
                    "Build HTML from TEXT input, optionally via SIDECAR injection",
                    {"Build HTML from TEXT input, optionally via SIDECAR injection",
                     "Two usage styles: 1) File mode: velloric build input.vlr --sidecar SIDECAR/sidecar.yaml -o "
                     "out.html",
                     "2) Project directory mode: velloric build ./MyProject",
                     "In project mode the CLI expects: input.vlr SIDECAR/sidecar.yaml (optional)",
                     "And writes: <project_name>.base_ast.json <project_name>.final_ast.json <project_name>.html"},
                    build_args("Output HTML file", true),
                    {}};

  // Without a profile option, so dispatch never reads "profile" for build-pdf.
  CommandSpec build_pdf{"build-pdf",
                        "Build PDF-ready print HTML from a Velloric project",
                        {"Build PDF-ready print HTML from a Velloric project",
                         "This does not invoke Chromium yet. It writes PDF-ready HTML with the pdf/print profile."},
                        build_args("Output print HTML file", false),
                        {}};

  CommandSpec init{"init",
                   "Create a new sample Velloric project from embedded assets",
                   {},
                   {positional("path", "PATH", "Target directory to create"),
                    flag("force", "force", "FORCE", "Overwrite existing files if needed")},
                   {}};

  CommandSpec markdown{"markdown",
                       "Recover a Velloric project from Markdown",
                       {},
                       {positional("input", "INPUT", "Input Markdown file"),
                        output_option("Output project directory (default: <input-stem>-recovered)"),
                        flag("force", "force", "FORCE", "Overwrite an existing recovery directory")},
                       {}};

  // Has no arguments of its own and only the markdown subcommand.
  CommandSpec recover{"recover", "Recover a Velloric project from another document format", {}, {}, {markdown}};

  CommandSpec lsp{"lsp",
                  "Run the Velloric Language Server over stdio",
                  {"Run the Velloric Language Server over stdio",
                   "Provides project-aware authoring support for .vlr and SIDECAR/sidecar.yaml: diagnostics, "
                   "document symbols, hover information, and go-to-definition."},
                  {},
                  {}};

  // The "8080" default is filled into the invocation when --port is absent.
  CommandSpec serve{"serve",
                    "Run the private local Velloric server and embedded Web IDE",
                    {},
                    {option("port", "port", "PORT", "TCP port on the loopback interface", "8080"),
                     flag("no_browser", "no-browser", "NO_BROWSER", "Do not open the Web IDE in the default browser")},
                    {}};

  // The root has no arguments, only subcommands, which define registers with CLI11 in this order.
  return CommandSpec{kProgramName,
                     "Velloric document processing system",
                     {},
                     {},
                     {parse, build, build_pdf, init, recover, lsp, serve}};
}

}  // namespace

// Positionals are skipped, and the first matching long name wins.
const ArgSpec* CommandSpec::find_long(const std::string& wanted) const {
  for (const auto& a : args) {
    if (!a.positional && a.long_name == wanted) return &a;
  }
  return nullptr;
}

// Arguments without a short name are skipped, so an empty name never matches.
const ArgSpec* CommandSpec::find_short(const std::string& wanted) const {
  for (const auto& a : args) {
    if (!a.short_name.empty() && a.short_name == wanted) return &a;
  }
  return nullptr;
}

const CommandSpec* CommandSpec::find_subcommand(const std::string& wanted) const {
  for (const auto& c : subcommands) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

const CommandSpec& velloric_command() {
  // Built on the first call only; C++ guarantees this one-time initialisation even with concurrent
  // callers.
  static const CommandSpec command = make_velloric_command();
  return command;
}

}  // namespace velloric::cli
