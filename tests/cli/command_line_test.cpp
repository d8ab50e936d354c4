/*
 * Tests the command line layer in three stages. parse_command_line turns argv into either an
 * Invocation (command path plus values and flags by name) or a CommandLineExit carrying a status,
 * a target stream and the text to print. run_invocation reports a usage error with status 2 when
 * an Invocation names no known command or lacks a required value, and run_command_line runs the
 * whole path, writing to the given streams. The helpers add argv[0] and unwrap the expected
 * alternative, and path_to walks velloric_command() to the spec chain render_help takes, so help
 * text can be compared with what the parser prints.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_spec.hpp"
#include "cli/help.hpp"

namespace velloric::cli {
namespace {

// The parser expects argv[0] first, so a program path is put before the test's arguments.
std::variant<Invocation, CommandLineExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/velloric");
  return parse_command_line(args);
}

// On an Invocation the test is marked failed and a default exit is returned, so the calling loop
// goes on with the other cases.
CommandLineExit exit_of(const std::vector<std::string>& args) {
  auto parsed = parse(args);
  if (!std::holds_alternative<CommandLineExit>(parsed)) {
    ADD_FAILURE() << "expected the parser to end the process";
    return {};
  }
  return std::get<CommandLineExit>(parsed);
}

// Mirror of exit_of; the failure message includes the exit text so the unexpected error is
// visible.
Invocation invocation_of(const std::vector<std::string>& args) {
  auto parsed = parse(args);
  if (!std::holds_alternative<Invocation>(parsed)) {
    ADD_FAILURE() << "unexpected exit: " << std::get<CommandLineExit>(parsed).text;
    return {};
  }
  return std::get<Invocation>(parsed);
}

// Starts at the root command and looks each name up under the last spec found, so every name must
// be a subcommand of the one before it.
std::vector<const CommandSpec*> path_to(std::vector<std::string> names) {
  std::vector<const CommandSpec*> path{&velloric_command()};
  for (const auto& n : names) path.push_back(path.back()->find_subcommand(n));
  return path;
}

// Each case gives the expected status, whether text goes to stdout, and a piece it must contain:
// help and version end with 0 on stdout, usage errors with 2 on stderr.
TEST(CommandLine, EndsBeforeAnySubcommandWithStatusAndStream) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool to_stdout;
    std::string contains;
  };
  // Both help orders reach the nested command, version is refused below the root, a missing
  // required value shows its placeholder, ports outside 0..=65535 or too long to parse fail, a
  // value on a flag or a second --profile is refused, abbreviations are not expanded but draw a
  // suggestion, and an argument that is not valid UTF-8 is rejected.
  const Case cases[] = {
      {{"--help"}, 0, true, "Velloric document processing system"},
      {{"-h"}, 0, true, "Usage: velloric <COMMAND>"},
      {{"help"}, 0, true, "Usage: velloric <COMMAND>"},
      {{"-V"}, 0, true, "velloric 2026.10.10-820\n"},
      {{"--version"}, 0, true, "velloric 2026.10.10-820\n"},
      {{"build", "-h"}, 0, true, "Usage: velloric build [OPTIONS] <INPUT>"},
      {{"help", "recover", "markdown"}, 0, true, "Usage: velloric recover markdown [OPTIONS] <INPUT>"},
      {{"recover", "help", "markdown"}, 0, true, "Recover a Velloric project from Markdown"},
      {{"recover", "markdown", "--help"}, 0, true, "Recover a Velloric project from Markdown"},
      // Version is a top-level flag only.
      {{"build", "-V"}, 2, false, "unexpected argument '-V'"},
      {{"build", "x", "--version"}, 2, false, "unexpected argument '--version'"},
      {{"parse", "in.vlr"}, 2, false, "-o <O>"},
      {{"build"}, 2, false, "<INPUT>"},
      {{"init"}, 2, false, "<PATH>"},
      {{"recover", "markdown"}, 2, false, "<INPUT>"},
      {{"build", "a", "b"}, 2, false, "error:"},
      {{"build-pdf", "x", "--profile", "pdf"}, 2, false, "unexpected argument '--profile'"},
      {{"serve", "--port", "70000"}, 2, false, "70000 is not in 0..=65535"},
      {{"serve", "--port", "99999999999999999999"}, 2, false, "is not in 0..=65535"},
      {{"serve", "--port", "http"}, 2, false, "invalid digit found in string"},
      {{"serve", "--port", "-1"}, 2, false, "error:"},
      {{"serve", "--port"}, 2, false, "error:"},
      {{"lsp", "extra"}, 2, false, "error:"},
      {{"build", "x", "--no-strict=false"}, 2, false, "error:"},
      {{"build", "x", "--profile", "a", "--profile", "b"}, 2, false, "error:"},
      {{"nope"}, 2, false, "unrecognized subcommand 'nope'"},
      {{"help", "nope"}, 2, false, "unrecognized subcommand 'nope'"},
      {{"build", "x", "--bogus"}, 2, false, "unexpected argument '--bogus' found"},
      {{"build", "x", "-x"}, 2, false, "unexpected argument '-x' found"},
      // Names must be given in full.
      {{"bui", "x"}, 2, false, "a similar subcommand exists: 'build'"},
      {{"build", "x", "--prof", "pdf"}, 2, false, "a similar argument exists: '--profile'"},
      {{"biuld", "x"}, 2, false, "a similar subcommand exists: 'build'"},
      {{"build", "x", "--base_json", "b"}, 2, false, "a similar argument exists: '--base-json'"},
      {{"recover", "markdwn", "a.md"}, 2, false, "a similar subcommand exists: 'markdown'"},
      {{"build", "x\xff"}, 2, false, "invalid UTF-8"},
  };
  // The joined arguments label each case in failure output.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CommandLineExit e = exit_of(c.args);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.to_stdout, c.to_stdout);
    EXPECT_NE(e.text.find(c.contains), std::string::npos) << e.text;
  }
}

// With no further arguments, the root and the recover group print the same text render_help gives
// with false as its second argument, but on stderr with status 2, as a usage error.
TEST(CommandLine, NothingAfterACommandShowsItsHelpOnStandardError) {
  CommandLineExit root = exit_of({});
  EXPECT_EQ(root.status, 2);
  EXPECT_FALSE(root.to_stdout);
  EXPECT_EQ(root.text, render_help(path_to({}), false));

  CommandLineExit recover = exit_of({"recover"});
  EXPECT_EQ(recover.status, 2);
  EXPECT_FALSE(recover.to_stdout);
  EXPECT_EQ(recover.text, render_help(path_to({"recover"}), false));
}

// rfind at position 0 tests that the text starts with the prefix; -h shows only the about line
// before Usage.
TEST(CommandLine, ShortHelpShowsAboutAndLongHelpTheLongText) {
  const std::string build_short = exit_of({"build", "-h"}).text;
  EXPECT_EQ(build_short.rfind("Build HTML from TEXT input, optionally via SIDECAR injection\n\nUsage:", 0), 0u);
  EXPECT_EQ(build_short.find("Two usage styles"), std::string::npos);

  // --help puts the long text, paragraph by paragraph, between the about line and Usage.
  const std::string build_long = exit_of({"build", "--help"}).text;
  EXPECT_EQ(build_long.rfind("Build HTML from TEXT input, optionally via SIDECAR injection\n\n"
                             "Two usage styles: 1) File mode: velloric build input.vlr --sidecar "
                             "SIDECAR/sidecar.yaml -o out.html\n\n"
                             "2) Project directory mode: velloric build ./MyProject\n\n"
                             "In project mode the CLI expects: input.vlr SIDECAR/sidecar.yaml (optional)\n\n"
                             "And writes: <project_name>.base_ast.json <project_name>.final_ast.json "
                             "<project_name>.html\n\nUsage:",
                             0),
            0u)
      << build_long;
  // help build must give exactly the --help output.
  EXPECT_EQ(exit_of({"help", "build"}).text, build_long);

  EXPECT_NE(exit_of({"build-pdf", "--help"})
                .text.find("This does not invoke Chromium yet. It writes PDF-ready HTML with the pdf/print profile."),
            std::string::npos);
  EXPECT_NE(exit_of({"lsp", "--help"})
                .text.find("Provides project-aware authoring support for .vlr and SIDECAR/sidecar.yaml: "
                           "diagnostics, document symbols, hover information, and go-to-definition."),
            std::string::npos);
  // Without a long text both forms show the about.
  EXPECT_EQ(exit_of({"init", "--help"}).text.rfind("Create a new sample Velloric project from embedded assets\n", 0),
            0u);
}

// Each case lists lines that must appear in one command's help; the padding inside them pins the
// column alignment, and a trailing newline shows no default is printed after that entry.
TEST(CommandLine, HelpListsEveryArgumentWithItsValueNameTextAndDefault) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{},
       {"parse      Parse TEXT input into BASE AST JSON",
        "build      Build HTML from TEXT input, optionally via SIDECAR injection",
        "build-pdf  Build PDF-ready print HTML from a Velloric project",
        "init       Create a new sample Velloric project from embedded assets",
        "recover    Recover a Velloric project from another document format",
        "lsp        Run the Velloric Language Server over stdio",
        "serve      Run the private local Velloric server and embedded Web IDE", "-V, --version"}},
      {{"parse"}, {"<INPUT>  Input TEXT file", "-o, --o <O>  Output JSON file"}},
      {{"build"},
       {"<INPUT>  Input TEXT file or project directory", "--sidecar <SIDECAR>        Optional SIDECAR YAML file",
        "-o, --o <O>                    Output HTML file",
        "--profile <PROFILE>        Render profile: screen/html or pdf/print [default: screen]",
        "--base-json <BASE_JSON>    Optional BASE AST JSON output path",
        "--final-json <FINAL_JSON>  Optional FINAL AST JSON output path",
        "--no-strict                Disable strict SIDECAR merge checks\n"}},
      {{"build-pdf"}, {"-o, --o <O>                    Output print HTML file"}},
      {{"init"}, {"<PATH>  Target directory to create", "--force  Overwrite existing files if needed\n"}},
      {{"recover"}, {"markdown  Recover a Velloric project from Markdown"}},
      {{"recover", "markdown"},
       {"<INPUT>  Input Markdown file", "Output project directory (default: <input-stem>-recovered)",
        "--force  Overwrite an existing recovery directory\n"}},
      {{"serve"},
       {"--port <PORT>  TCP port on the loopback interface [default: 8080]",
        "--no-browser   Do not open the Web IDE in the default browser\n"}},
  };
  for (const auto& c : cases) {
    const std::string help = render_help(path_to(c.command), false);
    for (const auto& line : c.lines) EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    // Only the root help lists --version, matching the parser's refusal of it below the root.
    if (!c.command.empty()) {
      EXPECT_EQ(help.find("--version"), std::string::npos) << help;
    }
  }
}

// Values are keyed by the long name with dashes turned to underscores, a default such as profile
// screen fills in when absent, and flags are kept apart in a set.
TEST(CommandLine, ReadsValuesFlagsAndDefaults) {
  Invocation build = invocation_of({"build", "proj"});
  EXPECT_EQ(build.command, std::vector<std::string>{"build"});
  EXPECT_EQ(build.values, (std::map<std::string, std::string>{{"input", "proj"}, {"profile", "screen"}}));
  EXPECT_TRUE(build.flags.empty());

  // Options may precede the input, and --final-json=f.json is read the same as a separate value.
  Invocation full = invocation_of({"build", "in.vlr", "--no-strict", "--profile", "pdf", "--sidecar", "s.yaml", "--o",
                                   "out.html", "--base-json", "b.json", "--final-json=f.json"});
  EXPECT_EQ(full.values, (std::map<std::string, std::string>{{"input", "in.vlr"},
                                                             {"profile", "pdf"},
                                                             {"sidecar", "s.yaml"},
                                                             {"o", "out.html"},
                                                             {"base_json", "b.json"},
                                                             {"final_json", "f.json"}}));
  EXPECT_EQ(full.flags, std::set<std::string>{"no_strict"});

  // Here the input comes after -o and its value.
  EXPECT_EQ(invocation_of({"parse", "-o", "x.json", "in.vlr"}).values,
            (std::map<std::string, std::string>{{"input", "in.vlr"}, {"o", "x.json"}}));
  EXPECT_EQ(invocation_of({"init", "p", "--force"}).flags, std::set<std::string>{"force"});
  EXPECT_EQ(invocation_of({"recover", "markdown", "a.md"}).command, (std::vector<std::string>{"recover", "markdown"}));
  // serve's port defaults to 8080, and both ends of 0..=65535 are accepted.
  EXPECT_EQ(invocation_of({"serve"}).values.at("port"), "8080");
  EXPECT_EQ(invocation_of({"serve", "--port", "0", "--no-browser"}).values.at("port"), "0");
  EXPECT_EQ(invocation_of({"serve", "--port", "65535"}).values.at("port"), "65535");
  EXPECT_EQ(invocation_of({"lsp"}).command, std::vector<std::string>{"lsp"});
  // A subcommand's name in a value position is a value.
  EXPECT_EQ(invocation_of({"build", "init"}).values.at("input"), "init");
  EXPECT_EQ(invocation_of({"build", "x", "-o", "parse"}).values.at("o"), "parse");
  // After -- a leading dash no longer marks an option, so -weird becomes the input.
  EXPECT_EQ(invocation_of({"build", "--", "-weird"}).values.at("input"), "-weird");
}

// run_invocation checks an Invocation built by hand with no parser defaults filled in, so serve
// without a port fails though the parser would supply 8080; each problem returns 2 with a one-line
// error.
TEST(CommandLine, ConversionProblemsAreUsageErrors) {
  struct Case {
    Invocation invocation;
    std::string error;
  };
  const Case cases[] = {
      {{{}, {}, {}}, "error: a subcommand is required but one was not provided\n"},
      {{{"frobnicate"}, {}, {}}, "error: the subcommand 'frobnicate' wasn't recognized\n"},
      {{{"recover"}, {}, {}}, "error: a subcommand is required but one was not provided\n"},
      {{{"recover", "html"}, {}, {}}, "error: the subcommand 'html' wasn't recognized\n"},
      {{{"build"}, {{"profile", "screen"}}, {}}, "error: the following required argument was not provided: input\n"},
      {{{"parse"}, {{"input", "x"}}, {}}, "error: the following required argument was not provided: o\n"},
      {{{"serve"}, {}, {}}, "error: the following required argument was not provided: port\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(run_invocation(c.invocation, err), 2);
    EXPECT_EQ(err.str(), c.error);
  }
}

// A subcommand that fails at run time returns 1, leaves stdout empty and writes an Error line, a
// blank line and a Caused by section with the cause indented four spaces.
TEST(CommandLine, FailingSubcommandWritesTheReportAndExitsOne) {
  std::ostringstream out;
  std::ostringstream err;
  int status = run_command_line({"velloric", "parse", "/nonexistent/in.vlr", "-o", "/nonexistent/out.json"}, out, err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "Error: failed to read input file: /nonexistent/in.vlr\n\nCaused by:\n    No such file or directory\n");
}

}  // namespace
}  // namespace velloric::cli
