// The build pipelines in-process, where the current directory and the
// files written can be checked after each failure.
#include <gtest/gtest.h>

#include "cli/commands.hpp"
#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kBadSidecar =
    "injections:\n  - type: \"paragraph\"\n    text: \"x\"\n    target:\n      section: \"9\"\n      position: "
    "\"end\"\n";

BuildArgs project(const fs::path& dir) {
  BuildArgs args;
  args.input = dir.string();
  return args;
}

TEST(Pipeline, StrictMergeFailureLeavesOnlyTheBaseAstAndRestoresTheDirectory) {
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
    EXPECT_EQ(result.error().causes, c.causes);
    EXPECT_EQ(fs::current_path(), tmp.path());
  }
}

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

}  // namespace
}  // namespace velloric::cli
