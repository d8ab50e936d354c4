/*
 * Tests with_current_dir, which changes into a directory, runs a step returning a Result, then
 * changes back. The step's value or error must pass through, a missing directory must fail before
 * the step runs, and a failure to change back must replace whatever the step produced.
 */
#include "cli/current_dir.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(WithCurrentDir, RunsInsideTheDirectoryAndRestoresAfterSuccessOrFailure) {
  TempDir tmp;
  fs::create_directories(tmp / "work");
  fs::current_path(tmp.path());

  // Inside the step the current path is the work directory; after it returns, the start directory
  // is current again.
  auto inside = with_current_dir(tmp / "work", []() -> Result<fs::path> { return fs::current_path(); });
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(inside.value(), tmp / "work");
  EXPECT_EQ(fs::current_path(), tmp.path());

  auto failed = with_current_dir(tmp / "work", []() -> Result<void> { return make_error("step failed"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "step failed");
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(WithCurrentDir, MissingDirectoryFailsBeforeTheStep) {
  TempDir tmp;
  fs::current_path(tmp.path());
  bool ran = false;
  // ran stays false, showing the step never started.
  auto result = with_current_dir(tmp / "missing", [&]() -> Result<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.error().message, "failed to change working directory to: " + (tmp / "missing").string());
  EXPECT_EQ(result.error().causes, std::vector<std::string>{"No such file or directory"});
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(WithCurrentDir, FailureToRestoreReplacesTheStepsResult) {
  TempDir tmp;
  fs::create_directories(tmp / "start");
  fs::create_directories(tmp / "work");
  fs::current_path(tmp / "start");
  for (bool step_succeeds : {true, false}) {
    SCOPED_TRACE(step_succeeds);
    // Each pass recreates start, since the step of the pass before removed it.
    fs::create_directories(tmp / "start");
    fs::current_path(tmp / "start");
    auto result = with_current_dir(tmp / "work", [&]() -> Result<int> {
      fs::remove(tmp / "start");  // the directory to go back to disappears
      if (step_succeeds) return 7;
      return make_error("merge failed");
    });
    ASSERT_FALSE(result.ok());
    // Both the value 7 and the merge error are replaced by the restore error, with the OS error as
    // its cause.
    EXPECT_EQ(result.error().message, "failed to restore previous working directory: " + (tmp / "start").string());
    EXPECT_EQ(result.error().causes, std::vector<std::string>{"No such file or directory"});
  }
}

}  // namespace
}  // namespace velloric::cli
