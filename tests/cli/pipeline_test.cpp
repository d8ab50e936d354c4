// The build pipelines in-process, where the current directory and the
// files written can be checked after each failure.
#include <gtest/gtest.h>

#include <system_error>

#include "cli/commands.hpp"
#include "common/base64.hpp"
#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// The injection targets section "9", which the strict merge cannot find, as the first test
// expects.
constexpr const char* kBadSidecar =
    "injections:\n  - type: \"paragraph\"\n    text: \"x\"\n    target:\n      section: \"9\"\n      position: "
    "\"end\"\n";

// Project-mode arguments with only the folder set, so every output takes its default name inside
// the folder.
BuildArgs project(const fs::path& dir) {
  BuildArgs args;
  args.input = dir.string();
  return args;
}

// The BASE AST is written before the merge fails; the FINAL AST, the page and the print page must
// not appear, and the current directory must stay the same. Both commands are checked.
TEST(Pipeline, StrictMergeFailureLeavesOnlyTheBaseAstAndTheDirectoryAsItWas) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", kBadSidecar);
  fs::current_path(tmp.path());
  for (auto run : {run_build, run_build_pdf}) {
    auto result = run(project("Book"));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(join_chain(result.error()).find("target section not found: 9"), std::string::npos)
        << join_chain(result.error());
    EXPECT_EQ(fs::current_path(), tmp.path());
    EXPECT_TRUE(fs::exists(tmp / "Book/Book.base_ast.json"));
    EXPECT_FALSE(fs::exists(tmp / "Book/Book.final_ast.json"));
    EXPECT_FALSE(fs::exists(tmp / "Book/Book.html"));
    EXPECT_FALSE(fs::exists(tmp / "Book/Book.print.html"));
  }
}

TEST(Pipeline, ErrorsOfEachStep) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Bad/input.vlr", "\tTitle\n");
  // 0xFF can never appear in valid UTF-8, so reading this file fails.
  tmp.write("Blob/input.vlr", std::string("T\xff\n"));
  fs::current_path(tmp.path());

  struct Case {
    const char* name;
    BuildArgs args;
    std::string message;
    std::vector<std::string> causes;
  };
  BuildArgs bad_profile = project("Book");
  bad_profile.profile = "paper";
  BuildArgs missing_folder = project("Book");
  missing_folder.output = "no/such/dir/page.html";
  BuildArgs base_into_folder = project("Book");
  base_into_folder.base_json = "no/such/dir/base.json";
  BuildArgs final_into_folder = project("Book");
  final_into_folder.final_json = "no/such/dir/final.json";
  BuildArgs bad_sidecar;
  bad_sidecar.input = "Book/input.vlr";
  // The SIDECAR is named through "..", but the expected message gives its canonical absolute path.
  bad_sidecar.sidecar = "Book/../Blob/input.vlr";
  bad_sidecar.output = "page.html";
  // The Empty folder lacks input.vlr and the profile is also bad; the expected message is the
  // missing input, so the project layout is checked before the profile.
  BuildArgs plan_first = project("Empty");
  plan_first.profile = "paper";
  fs::create_directories(tmp / "Empty");
  const Case cases[] = {
      {"profile", bad_profile, "unknown render profile: paper (use screen/html or pdf/print)", {}},
      {"plan before profile",
       plan_first,
       "project mode expects input.vlr in directory: " + (tmp / "Empty").string(),
       {}},
      {"source error", project("Bad"), "Line 1: Tab character is forbidden (spaces only).", {}},
      {"not UTF-8",
       project("Blob"),
       "failed to read input file: " + (tmp / "Blob/input.vlr").string(),
       {"stream did not contain valid UTF-8"}},
      {"SIDECAR, named by its canonical path",
       bad_sidecar,
       "failed to read SIDECAR file: " + (tmp / "Blob/input.vlr").string(),
       {"stream did not contain valid UTF-8"}},
      {"page",
       missing_folder,
       "failed to write output HTML file: no/such/dir/page.html",
       {"No such file or directory"}},
      {"base", base_into_folder, "failed to write BASE AST JSON: no/such/dir/base.json", {"No such file or directory"}},
      {"final",
       final_into_folder,
       "failed to write FINAL AST JSON: no/such/dir/final.json",
       {"No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_build(c.args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
    // Causes are compared exactly; the profile error and the source error carry none.
    EXPECT_EQ(result.error().causes, c.causes);
    EXPECT_EQ(fs::current_path(), tmp.path());
  }
}

// The FINAL AST goes into a folder that does not exist, so both commands fail while "old page"
// stays the page's content and no ".velloric-" file remains.
TEST(Pipeline, AFailedFinalAstLeavesTheOldPageAndNoTemporaryFile) {
  // The page is made while the FINAL AST is written; it must still only
  // appear when the FINAL AST could be written.
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/Book.html", "old page");
  fs::current_path(tmp.path());
  for (auto run : {run_build, run_build_pdf}) {
    BuildArgs args = project("Book");
    args.output = "Book/Book.html";
    args.final_json = "no/such/dir/final.json";
    auto result = run(args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "failed to write FINAL AST JSON: no/such/dir/final.json");
    EXPECT_EQ(test::read_all(tmp / "Book/Book.html"), "old page");
    for (const auto& entry : fs::directory_iterator(tmp / "Book"))
      EXPECT_EQ(entry.path().filename().string().find(".velloric-"), std::string::npos) << entry.path();
  }
}

// Relative outputs resolve against the current directory, not the project folder. The FINAL AST
// keeps its default place in Book, and no print page or Book/out appears.
TEST(Pipeline, RelativeOutputsAreWrittenFromTheStartDirectory) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  fs::create_directories(tmp / "out");
  fs::current_path(tmp.path());
  BuildArgs args = project("Book");
  args.output = "out/page.html";
  args.base_json = "out/base.json";
  ASSERT_TRUE(run_build_pdf(args).ok());
  EXPECT_TRUE(fs::exists(tmp / "out/page.html"));
  EXPECT_TRUE(fs::exists(tmp / "out/base.json"));
  EXPECT_TRUE(fs::exists(tmp / "Book/Book.final_ast.json"));
  EXPECT_FALSE(fs::exists(tmp / "Book/Book.print.html"));
  EXPECT_FALSE(fs::exists(tmp / "Book/out"));
  // Without a SIDECAR the FINAL AST is the BASE AST.
  EXPECT_EQ(test::read_all(tmp / "out/base.json"), test::read_all(tmp / "Book/Book.final_ast.json"));
}

// Every kind of file a render reads, named by project-relative paths: the
// render settings, a template, style sheets, the header logo, the cover
// image and an injected figure. `mark` is written into each, so that a
// page shows which folder's files it was made from.
void write_asset_project(const TempDir& tmp, const std::string& dir, const std::string& mark) {
  tmp.write(dir + "/input.vlr", test::kSource);
  tmp.write(dir + "/SIDECAR/sidecar.yaml",
            "render:\n  templates:\n    paragraph: \"SIDECAR/t/p.html\"\n"
            "  css:\n    reset: \"SIDECAR/c/reset.css\"\n    print: \"SIDECAR/c/print.css\"\n"
            "  header:\n    logo: \"SIDECAR/i/logo.svg\"\n  cover:\n    product_image: \"SIDECAR/i/cover.svg\"\n"
            "  pdf:\n    options:\n      sticky_header: true\n"
            "injections:\n  - type: \"figure\"\n    src: \"SIDECAR/i/figure.svg\"\n    target:\n"
            "      section: \"2\"\n      position: \"end\"\n");
  // The paragraph template wraps the `{TEXT}` placeholder in a class that carries the mark.
  tmp.write(dir + "/SIDECAR/t/p.html", "<p class=\"" + mark + "-paragraph\">{TEXT}</p>");
  tmp.write(dir + "/SIDECAR/c/reset.css", "." + mark + "-reset{}");
  tmp.write(dir + "/SIDECAR/c/print.css", "." + mark + "-print{}");
  for (const char* image : {"logo", "cover", "figure"}) {
    tmp.write(dir + "/SIDECAR/i/" + image + ".svg", "<svg id=\"" + mark + "-" + image + "\"/>");
  }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Images reach the page as base64 data URIs, so the SVG marks are searched for in encoded form.
std::string svg_uri(const std::string& svg) { return "data:image/svg+xml;base64," + base64_encode(svg); }

// Book and Start hold the same asset names with different marks. Every build runs from Start and
// must show only "project" marks, so assets are resolved below the project, never against the
// current directory.
TEST(Pipeline, AssetsAreReadBelowTheProjectWhereverTheBuildStarts) {
  TempDir tmp;
  write_asset_project(tmp, "Book", "project");
  // The same names below the start directory, which a build must not read.
  write_asset_project(tmp, "Start", "decoy");
  fs::current_path(tmp / "Start");

  BuildArgs file_mode;
  file_mode.input = "../Book/input.vlr";
  file_mode.sidecar = "../Book/SIDECAR/sidecar.yaml";
  file_mode.output = "file.html";
  BuildArgs project_print = project(tmp / "Book");
  project_print.profile = "print";
  struct Case {
    const char* name;
    Result<void> (*run)(const BuildArgs&);
    BuildArgs args;
    fs::path page;
    std::vector<std::string> marks;
  };
  // The screen page carries the paragraph template, the reset sheet, the logo and the figure; the
  // print page adds the print sheet and the cover image.
  const std::vector<std::string> screen_marks = {"project-paragraph", ".project-reset{}",
                                                 svg_uri("<svg id=\"project-logo\"/>"),
                                                 svg_uri("<svg id=\"project-figure\"/>")};
  std::vector<std::string> print_marks = screen_marks;
  print_marks.push_back(".project-print{}");
  print_marks.push_back(svg_uri("<svg id=\"project-cover\"/>"));
  const Case cases[] = {
      {"build", run_build, project(tmp / "Book"), tmp / "Book/Book.html", screen_marks},
      {"build --profile print", run_build, project_print, tmp / "Book/Book.html", print_marks},
      {"build-pdf", run_build_pdf, project(tmp / "Book"), tmp / "Book/Book.print.html", print_marks},
      {"file mode", run_build, file_mode, tmp / "Start/file.html", screen_marks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.run(c.args);
    ASSERT_TRUE(result.ok()) << join_chain(result.error());
    const std::string page = test::read_all(c.page);
    for (const std::string& mark : c.marks) EXPECT_TRUE(contains(page, mark)) << mark;
    EXPECT_FALSE(contains(page, "decoy"));
    EXPECT_EQ(fs::current_path(), tmp / "Start");
  }
}

// The current directory is deleted, so every build must work from absolute project paths and leave
// the directory as it was.
TEST(Pipeline, BuildsNeitherNeedNorMoveTheCurrentDirectory) {
  // The start directory is gone: it can be neither read nor returned to,
  // so a build that moved away from it would fail or stay moved.
  TempDir tmp;
  write_asset_project(tmp, "Book", "project");
  fs::create_directories(tmp / "gone");
  fs::current_path(tmp / "gone");
  // Removal succeeds because the folder is empty, and the process stays inside the deleted
  // directory.
  fs::remove(tmp / "gone");
  for (auto run : {run_build, run_build_pdf}) {
    auto result = run(project(tmp / "Book"));
    ASSERT_TRUE(result.ok()) << join_chain(result.error());
    std::error_code ec;
    // A failing `current_path` returns an empty path, and the error code must still report the
    // deleted directory after each build.
    EXPECT_EQ(fs::current_path(ec), fs::path());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  }
  // Each page is checked for the project's style sheet, so the builds read the assets, not only
  // wrote output.
  EXPECT_TRUE(contains(test::read_all(tmp / "Book/Book.html"), ".project-reset{}"));
  EXPECT_TRUE(contains(test::read_all(tmp / "Book/Book.print.html"), ".project-print{}"));
}

}  // namespace
}  // namespace velloric::cli
