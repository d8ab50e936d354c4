/*
 * Checks the file helpers: whole and piecewise writes, reads that accept only regular files up to
 * a size cap, UTF-8 checking that drops one leading byte order mark, replacement by a temporary
 * file and a rename, and removal of temporary files left by processes that are gone. Every test
 * works in a fresh TempDir. Most failures are checked by their exact OS message text.
 */
#include "common/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "run_process.hpp"
#include "temp_dir.hpp"

namespace velloric {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order, so tmp_ exists before dir_ copies its path.
class FsTest : public ::testing::Test {
 protected:
  test::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
};

TEST_F(FsTest, WritesAndReadsBack) {
  // 200000 bytes are far more than one small buffer holds, and the non-ASCII tail must pass
  // read_file_text unchanged.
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
  // An empty piece is allowed and adds nothing.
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
  // A folder fails the same read.
  EXPECT_FALSE(read_file_bytes(dir_).ok());  // a folder is not a file

  auto no_folder = write_file(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().message, "No such file or directory");
  // write_file does not create missing parent folders.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));  // no folder is created

  // Bytes that are not UTF-8 write and read back as raw bytes; only read_file_text refuses them.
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

TEST_F(FsTest, OnlyRegularFilesAreRead) {
  // A device or FIFO would block or never end; they are refused at once.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(write_file(dir_ / "f", "x").ok());
  fs::create_symlink(dir_ / "f", dir_ / "link");
  fs::create_symlink(dir_ / "fifo", dir_ / "fifo-link");
  // Links are followed: a link to a regular file reads its target, and a link to a FIFO is refused
  // like the FIFO itself. A folder fails with the OS text instead.
  const struct {
    fs::path path;
    std::string error;  // empty: read
  } cases[] = {
      {dir_ / "f", ""},
      {dir_ / "link", ""},
      {dir_ / "fifo", "not a regular file"},
      {dir_ / "fifo-link", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir_, "Is a directory"},
      {dir_ / "missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both readers get the same explicit limit, so they must give the same answer for every path.
    for (auto read : {&read_file_bytes, &read_file_text}) {
      auto bytes = read(c.path, kReadFileLimit);
      EXPECT_EQ(bytes.ok() ? "" : bytes.error().message, c.error);
      if (bytes.ok()) {
        EXPECT_EQ(bytes.value(), "x");
      }
    }
  }
}

TEST_F(FsTest, ReadsStopAtTheLimit) {
  // The default cap is 1 GiB.
  EXPECT_EQ(kReadFileLimit, 1024ull * 1024 * 1024);
  ASSERT_TRUE(write_file(dir_ / "ten", "0123456789").ok());
  // The limit is inclusive: a 10-byte file passes a limit of 10 and fails a limit of 9.
  EXPECT_EQ(read_file_bytes(dir_ / "ten", 10).value(), "0123456789");
  auto over = read_file_bytes(dir_ / "ten", 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "file is larger than 9 bytes");
  EXPECT_EQ(read_file_text(dir_ / "ten", 9).error().message, "file is larger than 9 bytes");
  // A file that reports no size is cut off while it is read.
  auto proc = read_file_bytes("/proc/self/status", 16);
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().message, "file is larger than 16 bytes");
}

TEST_F(FsTest, TextDropsOneLeadingByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {bom + "Title\n", "Title\n"}, {bom, ""}, {bom + bom + "x", bom + "x"}, {"x" + bom, "x" + bom}, {"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(dir_ / "t", c.bytes).ok());
    EXPECT_EQ(read_file_text(dir_ / "t").value(), c.text);
    EXPECT_EQ(read_file_bytes(dir_ / "t").value(), c.bytes);  // bytes stay as they are
  }
  ASSERT_TRUE(write_file(dir_ / "t", "\xEF\xBBx").ok());  // a cut-off mark is no mark
  EXPECT_EQ(read_file_text(dir_ / "t").error().message, "stream did not contain valid UTF-8");
  std::string text = bom + "a";
  // drop_utf8_bom edits the string in place.
  drop_utf8_bom(text);
  EXPECT_EQ(text, "a");
}

TEST_F(FsTest, ReplaceWritesWholeFilesByRename) {
  ASSERT_TRUE(write_file(dir_ / "target", "elsewhere").ok());
  fs::create_symlink(dir_ / "target", dir_ / "link");
  ASSERT_TRUE(write_file(dir_ / "kept", "old").ok());
  // Mode 0600 is checked after the replace, so the new file must take over the old file's
  // permissions.
  fs::permissions(dir_ / "kept", fs::perms(0600));
  const std::string big(300000, 'b');
  ASSERT_TRUE(replace_file_pieces(dir_ / "kept", [&](const PieceSink& sink) {
                sink("a");
                sink(big);
                sink("");
                sink("c");
              }).ok());
  EXPECT_EQ(read_file_bytes(dir_ / "kept").value(), "a" + big + "c");
  EXPECT_EQ(fs::status(dir_ / "kept").permissions(), fs::perms(0600));
  ASSERT_TRUE(replace_file(dir_ / "link", "new").ok());  // the link is replaced, not followed
  EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(read_file_bytes(dir_ / "link").value(), "new");
  EXPECT_EQ(read_file_bytes(dir_ / "target").value(), "elsewhere");
  auto no_folder = replace_file(dir_ / "missing" / "f", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().message, "No such file or directory");
  // Only these three names remain, so neither the replace nor the failed replace leaves a
  // temporary file behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "link", "target"}));
}

TEST_F(FsTest, WriteAtOverwritesEarlierBytesBeforeTheCommit) {
  auto file = PendingFile::create(dir_ / "f");
  ASSERT_TRUE(file.ok());
  file->write("header:????;");
  file->write(std::string(100000, 'd'));
  file->write_at(7, "1234");
  file->write("end");
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_file_bytes(dir_ / "f").value(), "header:1234;" + std::string(100000, 'd') + "end");
}

TEST_F(FsTest, TemporaryFilesOfProcessesThatAreGoneAreRemovedBeforeAReplacement) {
  // Accepted names are exactly ".velloric-<pid>-<n>.tmp" with decimal digits; refused are an empty
  // or non-digit field, a zero pid, an 11-digit pid, an extra dash, a longer suffix, and any
  // prefix.
  const std::pair<std::string, bool> names[] = {
      {".velloric-123-4.tmp", true},   {".velloric-1-1.tmp", true},  {".velloric-123-4.tmpx", false},
      {"x.velloric-123-4.tmp", false}, {".velloric--4.tmp", false},  {".velloric-12a-4.tmp", false},
      {".velloric-1-.tmp", false},     {".velloric-0-1.tmp", false}, {".velloric-99999999999-1.tmp", false},
      {".velloric-1-2-3.tmp", false},
  };
  for (const auto& [name, temporary] : names) EXPECT_EQ(is_temporary_file_name(name), temporary) << name;

  // A name whose process id no longer exists counts as stale; this process's own id does not, and
  // names of another form never do.
  const std::string dead = ".velloric-" + std::to_string(test::gone_process_id()) + "-3.tmp";
  const std::string live = ".velloric-" + std::to_string(::getpid()) + "-900.tmp";
  EXPECT_TRUE(is_stale_temporary_file_name(dead));
  EXPECT_FALSE(is_stale_temporary_file_name(live));
  EXPECT_FALSE(is_stale_temporary_file_name("notes.tmp"));

  ASSERT_TRUE(write_file(dir_ / dead, "left by a kill").ok());
  ASSERT_TRUE(write_file(dir_ / live, "being written").ok());
  // A folder or a link of such a name is no temporary file.
  const std::string dead_folder = ".velloric-" + std::to_string(test::gone_process_id()) + "-5.tmp";
  fs::create_directories(dir_ / dead_folder);
  const std::string dead_link = ".velloric-" + std::to_string(test::gone_process_id()) + "-4.tmp";
  fs::create_symlink(dir_ / live, dir_ / dead_link);
  // The replace sweeps the folder: only the stale regular file is removed, and the live file plus
  // the folder and link with stale names stay.
  ASSERT_TRUE(replace_file(dir_ / "out.html", "page").ok());
  std::vector<std::string> names_left;
  for (const auto& e : fs::directory_iterator(dir_)) names_left.push_back(e.path().filename());
  std::sort(names_left.begin(), names_left.end());
  std::vector<std::string> expected{dead_folder, dead_link, live, "out.html"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_left, expected);
}

#ifdef __linux__
// /dev/full takes the open but fails writes with "no space", and that failure must come back as an
// error, not as success.
TEST_F(FsTest, AFullDeviceIsAFailureNotASuccess) {
  // Hosts without the device skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto written = write_file_pieces("/dev/full", [](const PieceSink& sink) { sink(std::string(1 << 20, 'x')); });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "No space left on device");
}
#endif

}  // namespace
}  // namespace velloric
