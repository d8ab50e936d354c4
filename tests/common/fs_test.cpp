#include "common/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace velloric {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velloric-fs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FsTest, WritesAndReadsBack) {
  const std::string bytes = std::string(200000, 'a') + "\xC3\xA9\n";
  ASSERT_TRUE(write_file(dir_ / "f.txt", bytes).ok());
  EXPECT_EQ(read_file_bytes(dir_ / "f.txt").value(), bytes);
  EXPECT_EQ(read_file_text(dir_ / "f.txt").value(), bytes);
  ASSERT_TRUE(write_file(dir_ / "f.txt", "short").ok());  // truncates
  EXPECT_EQ(read_file_bytes(dir_ / "f.txt").value(), "short");
  ASSERT_TRUE(write_file(dir_ / "empty", "").ok());
  EXPECT_EQ(read_file_bytes(dir_ / "empty").value(), "");
}

TEST_F(FsTest, PiecesAreWrittenInOrder) {
  ASSERT_TRUE(write_file_pieces(dir_ / "p", [](const PieceSink& sink) {
                sink("one ");
                sink("");
                sink("two");
              }).ok());
  EXPECT_EQ(read_file_bytes(dir_ / "p").value(), "one two");
}

TEST_F(FsTest, FailuresCarryTheOsText) {
  auto missing = read_file_bytes(dir_ / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(read_file_bytes(dir_).ok());  // a folder is not a file

  auto no_folder = write_file(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().message, "No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));  // no folder is created

  ASSERT_TRUE(write_file(dir_ / "bad", "a\xFF").ok());
  auto text = read_file_text(dir_ / "bad");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
}

TEST_F(FsTest, ReadsFilesWhoseSizeIsNotKnownAhead) {
  // /proc files report size 0; they must still be read whole.
  auto status = read_file_bytes("/proc/self/status");
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status.value().find("Name:"), std::string::npos);
}

#ifdef __linux__
TEST_F(FsTest, AFullDeviceIsAFailureNotASuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto written = write_file_pieces("/dev/full", [](const PieceSink& sink) { sink(std::string(1 << 20, 'x')); });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "No space left on device");
}
#endif

}  // namespace
}  // namespace velloric
