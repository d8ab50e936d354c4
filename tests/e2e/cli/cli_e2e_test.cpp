// The velloric program end to end: statuses, streams and files, run as a
// user would run it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_process.hpp"
#include "temp_dir.hpp"

namespace velloric::test {
namespace {
namespace fs = std::filesystem;

// Runs the binary named by VELLORIC_BIN in cwd, so relative inputs and outputs resolve inside the
// test's folder.
ProcessResult velloric(const std::vector<std::string>& args, const fs::path& cwd) {
  return run_process(VELLORIC_BIN, args, {.cwd = cwd});
}

// A sidecar whose one admonition targets section "9", which the build below cannot find, so a
// strict build fails and a lenient one warns.
constexpr const char* kMissingSectionSidecar =
    "injections:\n  - type: \"admonition\"\n    level: \"note\"\n    text: \"x\"\n    target:\n"
    "      section: \"9\"\n      position: \"end\"\n";

// Each search restarts one byte after the last hit, so overlapping occurrences are counted too.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Sorting makes the list independent of directory order.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliEndToEnd, StatusesAndStreamsOfTheCommandLine) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    int status;
    bool on_stdout;  // else on stderr; the other stream stays empty
    std::string starts_with;
  };
  // Status 0 means help or version was asked for, 2 a usage error found while reading arguments, 1
  // a failure while a command runs. Only requested help and version go to stdout; the help printed
  // when no subcommand is given goes to stderr with status 2.
  const Case cases[] = {
      {{}, 2, false, "Velloric document processing system\n"},
      {{"--help"}, 0, true, "Velloric document processing system\n"},
      {{"help", "build"}, 0, true, "Build HTML from TEXT input, optionally via SIDECAR injection\n\nTwo usage"},
      {{"-V"}, 0, true, "velloric 2026.10.10-820\n"},
      {{"build", "-V"}, 2, false, "error: unexpected argument '-V' found"},
      {{"recover"}, 2, false, "Recover a Velloric project from another document format\n"},
      {{"recover", "markdown"}, 2, false, "error: the following required arguments were not provided"},
      {{"parse", "in.vlr"}, 2, false, "error: the following required arguments were not provided"},
      {{"serve", "--port", "70000"}, 2, false, "error:"},
      {{"bild", "x"}, 2, false, "error: unrecognized subcommand 'bild'\n\n  tip: a similar subcommand exists: 'build'"},
      {{"build", "x", "--prof", "pdf"}, 2, false, "error: unexpected argument '--prof' found"},
      {{"build", "missing.vlr"}, 1, false, "Error: input file does not exist: missing.vlr\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The joined arguments label each case in failure output.
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ProcessResult r = velloric(c.args, tmp.path());
    EXPECT_EQ(r.status, c.status);
    const std::string& shown = c.on_stdout ? r.out : r.err;
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(shown.rfind(c.starts_with, 0), 0u) << shown;
    // The stream not named by the case must stay empty.
    EXPECT_EQ(c.on_stdout ? r.err : r.out, "");
  }
}

TEST(CliEndToEnd, ParseWritesTheBaseAstOrReportsTheProblem) {
  TempDir tmp;
  tmp.write("doc.vlr", kSource);
  // The trailing space makes this file one the parser refuses.
  tmp.write("bad.vlr", "Title \n");

  ProcessResult ok = velloric({"parse", "doc.vlr", "-o", "doc.json"}, tmp.path());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out + ok.err, "");
  const std::string json = read_all(tmp / "doc.json");
  EXPECT_EQ(json.rfind("{\n  \"type\": \"document\",", 0), 0u) << json;
  // The JSON is written without a final newline.
  EXPECT_NE(json.back(), '\n');

  ProcessResult bad = velloric({"parse", "bad.vlr", "-o", "bad.json"}, tmp.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: Line 1: Trailing whitespace is forbidden.\n");
  // A failed parse leaves no output file behind.
  EXPECT_FALSE(fs::exists(tmp / "bad.json"));

  ProcessResult missing = velloric({"parse", "nope.vlr", "-o", "x.json"}, tmp.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: failed to read input file: nope.vlr\n\nCaused by:\n    No such file or directory\n");

  // The output's folders are not created, so the write fails with the OS text as its cause.
  ProcessResult unwritable = velloric({"parse", "doc.vlr", "-o", "no/dir/x.json"}, tmp.path());
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err,
            "Error: failed to write output file: no/dir/x.json\n\nCaused by:\n    No such file or directory\n");
}

TEST(CliEndToEnd, FreshSampleBuildsStrictlyWithTheInjectionsInPlace) {
  TempDir tmp;
  // init makes a sample project that must build in strict mode with no output at all.
  ASSERT_EQ(velloric({"init", "Demo"}, tmp.path()).status, 0);
  ProcessResult screen = velloric({"build", "Demo"}, tmp.path());
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(screen.out + screen.err, "");
  ProcessResult print = velloric({"build-pdf", "Demo"}, tmp.path());
  EXPECT_EQ(print.status, 0);
  EXPECT_EQ(print.out + print.err, "");
  // In project mode the pages and both ASTs are written inside the project folder, named after it.
  for (const char* name : {"Demo.html", "Demo.print.html", "Demo.base_ast.json", "Demo.final_ast.json"}) {
    EXPECT_TRUE(fs::exists(tmp / "Demo" / name)) << name;
  }

  // Section number -> the types and ids of its children in the FINAL AST.
  auto final_ast = nlohmann::json::parse(read_all(tmp / "Demo/Demo.final_ast.json"));
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& section : final_ast.at("children")) {
    auto& list = children[section.at("number").get<std::string>()];
    for (const auto& child : section.at("children")) {
      list.push_back(child.at("type").get<std::string>() + ":" + child.at("node_id").get<std::string>());
    }
  }
  // The number at the end of an injected id is one count across all injections, whatever their
  // type, so sections show them out of order.
  EXPECT_EQ(children["1.2"].back(), "admonition:inj-admonition-1");
  EXPECT_EQ(children["2.1"].front(), "admonition:inj-admonition-0");
  // In 2.2 the injected nodes sit between the original paragraphs, which keep their own ids.
  EXPECT_EQ(children["2.2"],
            (std::vector<std::string>{"paragraph:p-2.2-0", "figure:inj-figure-2", "paragraph:p-2.2-1",
                                      "code_block:inj-code_block-3", "paragraph:p-2.2-2", "table:inj-table-4"}));
  // 2.3 begins with an admonition whose id is not of the inj- form, and has only two children in
  // all.
  EXPECT_EQ(children["2.3"].front(), "admonition:reclassify-range-as-note");
  EXPECT_EQ(children["2.3"].size(), 2u);
  EXPECT_EQ(children["2.4"], std::vector<std::string>{"figure:inj-figure-5"});

  const std::string page = read_all(tmp / "Demo/Demo.html");
  const std::string print_page = read_all(tmp / "Demo/Demo.print.html");
  // Only the print page carries the polish block, exactly once, and the PDF table of contents; the
  // screen page embeds an SVG image as a base64 data URI.
  EXPECT_EQ(count_of(page, "vlr-build-pdf-polish"), 0u);
  EXPECT_EQ(count_of(print_page, "id=\"vlr-build-pdf-polish\""), 1u);
  EXPECT_NE(print_page.find("class=\"vlr-pdf-toc"), std::string::npos);
  EXPECT_NE(page.find("data:image/svg+xml;base64,"), std::string::npos);
}

TEST(CliEndToEnd, ProjectAndFileModeAndRelativeOutputs) {
  TempDir tmp;
  ASSERT_EQ(velloric({"init", "P"}, tmp.path()).status, 0);

  // build-pdf writes .print.html, build writes .html; both JSON trees always.
  ASSERT_EQ(velloric({"build-pdf", "P"}, tmp.path()).status, 0);
  // build-pdf does not write the screen page.
  EXPECT_FALSE(fs::exists(tmp / "P/P.html"));
  EXPECT_TRUE(fs::exists(tmp / "P/P.base_ast.json"));
  EXPECT_TRUE(fs::exists(tmp / "P/P.final_ast.json"));

  // A relative -o names a place below the start directory, not the project.
  ASSERT_EQ(velloric({"build", "P", "-o", "page.html", "--final-json", "final.json"}, tmp.path()).status, 0);
  EXPECT_TRUE(fs::exists(tmp / "page.html"));
  EXPECT_TRUE(fs::exists(tmp / "final.json"));
  EXPECT_FALSE(fs::exists(tmp / "P/page.html"));

  // File mode from inside the project: the SIDECAR's folder decides where
  // templates and images are found.
  fs::create_directories(tmp / "out");
  // The file-mode page must equal the project-mode page byte for byte, which shows the same
  // templates and images were found through the sidecar's folder.
  ProcessResult file_mode = velloric({"build", "P/input.vlr", "--sidecar", "P/SIDECAR/sidecar.yaml", "-o",
                                      "out/file.html", "--base-json", "out/base.json"},
                                     tmp.path());
  EXPECT_EQ(file_mode.status, 0) << file_mode.err;
  EXPECT_EQ(read_all(tmp / "out/file.html"), read_all(tmp / "page.html"));
  EXPECT_TRUE(fs::exists(tmp / "out/base.json"));

  // Without -o, file mode has nowhere to write and stops with status 1.
  ProcessResult no_output = velloric({"build", "P/input.vlr"}, tmp.path());
  EXPECT_EQ(no_output.status, 1);
  EXPECT_EQ(no_output.err, "Error: -o/--o is required in file mode\n");

  // Project mode refuses --sidecar because the project's own sidecar is used.
  ProcessResult sidecar_in_project = velloric({"build", "P", "--sidecar", "P/SIDECAR/sidecar.yaml"}, tmp.path());
  EXPECT_EQ(sidecar_in_project.status, 1);
  EXPECT_EQ(sidecar_in_project.err,
            "Error: --sidecar is not allowed in project mode; use the project's SIDECAR/sidecar.yaml instead.\n");
}

TEST(CliEndToEnd, ProfileTextDecidesThePrintPolish) {
  TempDir tmp;
  ASSERT_EQ(velloric({"init", "P"}, tmp.path()).status, 0);
  struct Case {
    const char* profile;
    bool print_page;
    bool polished;
  };
  // Profile names match without regard to case: "PRINT" and "pdf" give the print page with the
  // polish block, while "web" and "HTML" give the screen page.
  const Case cases[] = {
      {"PRINT", true, true}, {"pdf", true, true},    {" print", true, false},
      {"web", false, false}, {"HTML", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    ProcessResult r = velloric({"build", "P", "--profile", c.profile, "-o", "page.html"}, tmp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_all(tmp / "page.html");
    EXPECT_EQ(page.find("class=\"vlr-pdf-toc") != std::string::npos, c.print_page);
    EXPECT_EQ(page.find("vlr-build-pdf-polish") != std::string::npos, c.polished);
  }
  // The profile is checked before anything is read or written.
  fs::remove(tmp / "P/P.base_ast.json");
  ProcessResult unknown = velloric({"build", "P", "--profile", "paper"}, tmp.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: unknown render profile: paper (use screen/html or pdf/print)\n");
  // The base AST removed above is still absent, so nothing was parsed or written before the
  // profile was refused.
  EXPECT_FALSE(fs::exists(tmp / "P/P.base_ast.json"));
}

TEST(CliEndToEnd, StrictFailureLeavesOnlyTheBaseAstAndLenientWarns) {
  TempDir tmp;
  tmp.write("Book/input.vlr", kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", kMissingSectionSidecar);

  // The strict failure comes after the base AST is written, so that file is the only new one
  // beside the inputs.
  ProcessResult strict = velloric({"build", "Book"}, tmp.path());
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err,
            "Error: failed to apply injection #0 (admonition)\n\nCaused by:\n    target section not found: 9\n");
  EXPECT_EQ(files_in(tmp / "Book"), (std::vector<std::string>{"Book.base_ast.json", "SIDECAR", "input.vlr"}));

  // --no-strict turns the missing target into a WARN line on stderr and still writes the page.
  ProcessResult lenient = velloric({"build", "Book", "--no-strict"}, tmp.path());
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.out, "");
  EXPECT_EQ(lenient.err, "WARN: target section not found: 9\n");
  EXPECT_TRUE(fs::exists(tmp / "Book/Book.html"));
}

TEST(CliEndToEnd, InitOnMissingEmptyPopulatedAndFileTargets) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  tmp.write("file.txt", "x");

  // init creates missing parent folders as well as the whole project layout.
  EXPECT_EQ(velloric({"init", "deep/er/new"}, tmp.path()).status, 0);
  EXPECT_TRUE(fs::exists(tmp / "deep/er/new/SIDECAR/templates/base.html"));
  EXPECT_EQ(velloric({"init", "empty"}, tmp.path()).status, 0);
  EXPECT_TRUE(fs::exists(tmp / "empty/input.vlr"));

  // A folder that is no longer empty is refused unless --force is given.
  ProcessResult again = velloric({"init", "empty"}, tmp.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Error: target directory already exists and is not empty: empty (use --force to overwrite)\n");

  tmp.write("empty/input.vlr", "mine");
  tmp.write("empty/extra.txt", "mine");
  // --force rewrites the sample files but leaves other files in the folder untouched.
  ProcessResult forced = velloric({"init", "empty", "--force"}, tmp.path());
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out + forced.err, "");
  EXPECT_NE(read_all(tmp / "empty/input.vlr"), "mine");
  EXPECT_EQ(read_all(tmp / "empty/extra.txt"), "mine");

  // A plain file where the project folder should go is refused.
  ProcessResult on_file = velloric({"init", "file.txt"}, tmp.path());
  EXPECT_EQ(on_file.status, 1);
  EXPECT_EQ(on_file.err, "Error: target exists but is not a directory: file.txt\n");
}

}  // namespace
}  // namespace velloric::test
