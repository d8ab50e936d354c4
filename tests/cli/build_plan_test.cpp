/*
 * Tests make_build_plan, which turns the build command's arguments into resolved paths, in its two
 * modes. A directory argument takes project mode, where the input, an optional
 * SIDECAR/sidecar.yaml and the default outputs are all named after the directory. A file argument
 * takes file mode, where -o is required and the working directory is the parent of the sidecar's
 * folder. Each test writes a small tree into a TempDir and compares the plan's paths, or its error
 * message and causes.
 */
#include "cli/build_plan.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Only the input is set; the four middle fields stay empty and strict stays true, so each test
// sets just what it varies.
BuildPlanArgs args_for(const fs::path& input) { return BuildPlanArgs{input.string(), {}, {}, {}, {}, true}; }

// Book/../Book must be canonicalized to tmp/Book, and every default output takes the directory's
// last name, giving Book.html, Book.base_ast.json and Book.final_ast.json.
TEST(BuildPlan, ProjectModeFillsCanonicalInputsAndDefaultOutputs) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", "injections: []\n");
  BuildPlanArgs args = args_for(tmp.path() / "Book/../Book");
  args.strict = false;
  auto plan = make_build_plan(args);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  const fs::path dir = tmp / "Book";
  EXPECT_EQ(plan->input, dir / "input.vlr");
  EXPECT_EQ(plan->sidecar, dir / "SIDECAR" / "sidecar.yaml");
  EXPECT_EQ(plan->output, dir / "Book.html");
  EXPECT_EQ(plan->base_json, dir / "Book.base_ast.json");
  EXPECT_EQ(plan->final_json, dir / "Book.final_ast.json");
  EXPECT_EQ(plan->work_dir, dir);
  EXPECT_FALSE(plan->strict);
}

// Outputs given by the caller stay exactly as written, even relative ones, while the unset base
// JSON still gets its default.
TEST(BuildPlan, ProjectModeKeepsNamedOutputsUnchangedAndMayLackASidecar) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  BuildPlanArgs args = args_for(tmp / "Book");
  args.output = "out/page.html";
  args.final_json = "final.json";
  auto plan = make_build_plan(args);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_FALSE(plan->sidecar.has_value());
  EXPECT_EQ(plan->output, fs::path("out/page.html"));
  EXPECT_EQ(plan->base_json, tmp / "Book" / "Book.base_ast.json");
  EXPECT_EQ(plan->final_json, fs::path("final.json"));
}

// The name comes from the resolved current directory, so . yields Here.html rather than an empty
// name.
TEST(BuildPlan, DotNamesTheProjectAfterTheCurrentDirectory) {
  TempDir tmp;
  tmp.write("Here/input.vlr", test::kSource);
  fs::current_path(tmp / "Here");  // put back by TempDir
  auto plan = make_build_plan(args_for("."));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->output, tmp / "Here" / "Here.html");
  EXPECT_EQ(plan->work_dir, tmp / "Here");
}

TEST(BuildPlan, ProjectModeFailures) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  fs::create_directories(tmp / "Empty");

  // In project mode the sidecar's place is fixed, so an explicit --sidecar is refused outright,
  // with no causes attached.
  BuildPlanArgs with_sidecar = args_for(tmp / "Book");
  with_sidecar.sidecar = "SIDECAR/sidecar.yaml";
  auto refused = make_build_plan(with_sidecar);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "--sidecar is not allowed in project mode; use the project's SIDECAR/sidecar.yaml instead.");
  EXPECT_TRUE(refused.error().causes.empty());

  auto no_source = make_build_plan(args_for(tmp / "Empty"));
  ASSERT_FALSE(no_source.ok());
  EXPECT_EQ(no_source.error().message, "project mode expects input.vlr in directory: " + (tmp / "Empty").string());

  // The root directory has no last component to name outputs after, as LastComponent also shows.
  auto root = make_project_build_plan(args_for("/"));
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().message, "invalid project directory name");
}

// Checks run in order: a missing input is reported even though -o is also missing, then -o, then a
// sidecar that cannot be canonicalized, which carries the OS error as its cause.
TEST(BuildPlan, FileModeChecksInputBeforeOutput) {
  TempDir tmp;
  const fs::path input = tmp.write("doc.vlr", test::kSource);

  auto missing = make_build_plan(args_for(tmp / "missing.vlr"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "input file does not exist: " + (tmp / "missing.vlr").string());

  auto no_output = make_build_plan(args_for(input));
  ASSERT_FALSE(no_output.ok());
  EXPECT_EQ(no_output.error().message, "-o/--o is required in file mode");

  BuildPlanArgs bad_sidecar = args_for(input);
  bad_sidecar.output = "o.html";
  bad_sidecar.sidecar = (tmp / "nope.yaml").string();
  auto sidecar = make_build_plan(bad_sidecar);
  ASSERT_FALSE(sidecar.ok());
  EXPECT_EQ(sidecar.error().message, "failed to canonicalize SIDECAR file: " + (tmp / "nope.yaml").string());
  EXPECT_EQ(sidecar.error().causes, std::vector<std::string>{"No such file or directory"});
}

// The input is reached through a symlink in tmp, so the plan must resolve it to src/doc.vlr; with
// no sidecar the working directory is the resolved file's folder, not the link's.
TEST(BuildPlan, FileModeWorkingDirectoryIsAboveTheSidecarFolder) {
  TempDir tmp;
  const fs::path input = tmp.write("src/doc.vlr", test::kSource);
  tmp.write("proj/SIDECAR/sidecar.yaml", "");
  tmp.write("proj/conf/look.yaml", "");
  fs::create_symlink(input, tmp / "link.vlr");

  struct Case {
    const char* name;
    std::optional<std::string> sidecar;
    fs::path work_dir;
  };
  // With a sidecar, the working directory is the parent of the folder holding it, whatever that
  // folder is called.
  const Case cases[] = {
      {"SIDECAR folder", (tmp / "proj/SIDECAR/sidecar.yaml").string(), tmp / "proj"},
      {"any folder", (tmp / "proj/conf/look.yaml").string(), tmp / "proj"},
      {"no sidecar", std::nullopt, tmp / "src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildPlanArgs args = args_for(tmp / "link.vlr");
    args.output = "rel/out.html";
    args.sidecar = c.sidecar;
    args.base_json = "b.json";
    auto plan = make_build_plan(args);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->input, input);  // links resolved
    EXPECT_EQ(plan->output, fs::path("rel/out.html"));
    EXPECT_EQ(plan->work_dir, c.work_dir);
    EXPECT_EQ(plan->base_json, fs::path("b.json"));
    // File mode fills in no default final JSON path.
    EXPECT_FALSE(plan->final_json.has_value());
  }
}

// The argument is a file, so file mode applies even though its name and neighbouring sidecar look
// like a project layout.
TEST(BuildPlan, AnOrdinaryFileAlwaysTakesFileMode) {
  TempDir tmp;
  const fs::path input = tmp.write("input.vlr", test::kSource);
  BuildPlanArgs args = args_for(input);
  args.sidecar = tmp.write("sidecar.yaml", "").string();
  args.output = "x.html";
  auto plan = make_build_plan(args);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  EXPECT_EQ(plan->sidecar, tmp / "sidecar.yaml");
  // The SIDECAR's folder is the temp dir; its parent holds the project.
  EXPECT_EQ(plan->work_dir, tmp.path().parent_path());
}

// last_component gives no name for the root, for . or .., or for a final name that is not valid
// UTF-8.
TEST(BuildPlan, LastComponent) {
  EXPECT_EQ(last_component("/a/Book"), "Book");
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_EQ(last_component("."), std::nullopt);
  EXPECT_EQ(last_component("/a/.."), std::nullopt);
  EXPECT_EQ(last_component("/a/\xff"), std::nullopt);
}

}  // namespace
}  // namespace velloric::cli
