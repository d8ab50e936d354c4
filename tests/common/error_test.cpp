/*
 * Checks the error chain: context() wraps an Error under a new message and moves the old one to
 * the front of causes, join_chain joins everything with ": ", and format_report builds the
 * multi-line report. Result holds either a value or an Error, and a default-built Result<void>
 * counts as success.
 */
#include "common/error.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

TEST(ErrorTest, ContextPushesTheOldMessageToTheFrontOfTheCauses) {
  // The inner call runs first, so the outermost message is the newest and the OS text ends up
  // last.
  Error e =
      context(context(make_error("No such file or directory"), "failed to read input file: a.vlr"), "build failed");
  EXPECT_EQ(e.message, "build failed");
  ASSERT_EQ(e.causes.size(), 2u);
  EXPECT_EQ(e.causes[0], "failed to read input file: a.vlr");
  EXPECT_EQ(e.causes[1], "No such file or directory");
  EXPECT_EQ(join_chain(e), "build failed: failed to read input file: a.vlr: No such file or directory");
}

TEST(ErrorTest, FormatReport) {
  struct Case {
    const char* name;
    Error error;
    std::string report;
  };
  // Causes are indented four spaces; one cause has no number, several get indices right-aligned to
  // the widest index, and a cause's later lines line up under its text, so "10:" leaves three
  // spaces where "9:" leaves four.
  const Case cases[] = {
      {"no cause", make_error("Line 3: Tab character is forbidden (spaces only)."),
       "Error: Line 3: Tab character is forbidden (spaces only).\n"},
      {"one cause indented by four",
       make_error("failed to read input file: x.vlr", "No such file or directory (os error 2)"),
       "Error: failed to read input file: x.vlr\n\nCaused by:\n    No such file or directory (os error 2)\n"},
      {"one cause over two lines", make_error("outer", "first\nsecond"),
       "Error: outer\n\nCaused by:\n    first\n    second\n"},
      {"numbered causes", Error{"outer", {"middle", "inner"}},
       "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n"},
      {"numbered cause over two lines", Error{"outer", {"a\nb", "c"}},
       "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
      {"two-digit numbers stay right-aligned", Error{"m", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
       "Error: m\n\nCaused by:\n    0: 0\n    1: 1\n    2: 2\n    3: 3\n    4: 4\n    5: 5\n    6: 6\n"
       "    7: 7\n    8: 8\n    9: 9\n   10: 10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_report(c.error), c.report);
  }
}

TEST(ErrorTest, ResultHoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = make_error("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "nope");
  // Built with no argument, Result<void> is ok.
  Result<void> done;
  Result<void> failed = make_error("x");
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(failed.ok());
}

}  // namespace
}  // namespace velloric
