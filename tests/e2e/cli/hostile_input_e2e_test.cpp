// The program facing hostile input: statuses and messages instead of
// aborts, hangs or overwritten inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "run_process.hpp"
#include "temp_dir.hpp"

namespace velloric::test {
namespace {
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an AddressSanitizer build with __SANITIZE_ADDRESS__. Compilers that offer
// __has_feature report it through address_sanitizer instead. Any other build counts as
// unsanitized.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(HostileInputEndToEnd, DevicesAndSelfOverwritesGetAnErrorLine) {
  TempDir tmp;
  tmp.write("a.vlr", kSource);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Reading /dev/zero never ends, so both commands must reject it by its file type before reading.
  // The last two cases name a.vlr as both input and output, and the build message gives the input
  // by its full path under the temporary folder.
  const Case cases[] = {
      {{"parse", "/dev/zero", "-o", "out.json"},
       "Error: failed to read input file: /dev/zero\n\nCaused by:\n    not a regular file\n"},
      {{"build", "/dev/zero", "-o", "out.html"},
       "Error: failed to read input file: /dev/zero\n\nCaused by:\n    not a regular file\n"},
      {{"parse", "a.vlr", "-o", "a.vlr"},
       "Error: refusing to overwrite an input: output file a.vlr is the input file a.vlr\n"},
      {{"build", "a.vlr", "-o", "a.vlr"},
       "Error: refusing to overwrite an input: output HTML file a.vlr is the input file " + (tmp / "a.vlr").string() +
           "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    // Every case runs in the same folder, so the checks below also catch output or damage left
    // behind by an earlier case.
    ProcessResult r = run_process(VELLORIC_BIN, c.args, {.cwd = tmp.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_all(tmp / "a.vlr"), kSource);
    EXPECT_FALSE(fs::exists(tmp / "out.json"));
    EXPECT_FALSE(fs::exists(tmp / "out.html"));
  }
}

TEST(HostileInputEndToEnd, RunningOutOfMemoryIsAnErrorNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer needs more address space than the cap leaves";
  TempDir tmp;
  {
    // Sparse: takes no disk space, yet reading it needs 900 MiB.
    std::FILE* big = std::fopen((tmp / "big.vlr").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    // 900 << 20 is 943,718,400 bytes. ftruncate grows the empty file to that size without writing
    // any data.
    ASSERT_EQ(::ftruncate(fileno(big), 900ll << 20), 0);
    std::fclose(big);
  }
  ProcessResult r = run_process(VELLORIC_BIN, {"parse", "big.vlr", "-o", "out.json"},
                                {.cwd = tmp.path(), .address_space = std::size_t{512} << 20});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: out of memory\n");
  EXPECT_FALSE(fs::exists(tmp / "out.json"));
}

}  // namespace
}  // namespace velloric::test
