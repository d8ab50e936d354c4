/*
 * Tests for the sample project that init writes, which is held as an embedded tree. They check the
 * order of the tree that `init_sample` returns, the per-folder byte sort done by
 * `build_embedded_tree`, and how `handle_init` and `write_dir_recursive` create, refuse,
 * force-rewrite and fail. Written files are compared byte for byte with the sample files under
 * VELLORIC_SAMPLE_DIR. `collect` walks a tree in the same order as the writes, so `kSampleFiles`
 * also records the writing order, which the partial-failure tests rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/commands.hpp"
#include "cli/embedded_tree.hpp"
#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Listed in byte order within each folder, files and folders mixed: "SIDECAR" comes before
// "input.vlr" because 'S' sorts below 'i', so input.vlr is the last file written.
const std::vector<std::string> kSampleFiles = {
    "SIDECAR/assets/example-table.csv",
    "SIDECAR/assets/example-table.table",
    "SIDECAR/assets/imgs/header.svg",
    "SIDECAR/assets/imgs/sidecar-demo.svg",
    "SIDECAR/css/blocks.css",
    "SIDECAR/css/header.css",
    "SIDECAR/css/layout.css",
    "SIDECAR/css/print.css",
    "SIDECAR/css/reset.css",
    "SIDECAR/css/variables.css",
    "SIDECAR/sidecar.yaml",
    "SIDECAR/templates/admonition.html",
    "SIDECAR/templates/base.html",
    "SIDECAR/templates/code_block.html",
    "SIDECAR/templates/cover.html",
    "SIDECAR/templates/figure.html",
    "SIDECAR/templates/header.html",
    "SIDECAR/templates/layout.html",
    "SIDECAR/templates/list.html",
    "SIDECAR/templates/paragraph.html",
    "SIDECAR/templates/section.html",
    "SIDECAR/templates/table.html",
    "input.vlr",
};

// A depth-first pre-order walk: each folder is recorded before its contents, and every entry
// carries its full relative path, such as "SIDECAR/assets".
void collect(const EmbeddedDir& dir, std::vector<std::string>& files, std::vector<std::string>& dirs) {
  for (const auto& e : dir.entries) {
    if (e.kind == EmbeddedEntry::Kind::Dir) {
      dirs.push_back(e.path);
      collect(e.dir, files, dirs);
    } else {
      files.push_back(e.path);
    }
  }
}

// Every sample file on disk below `dir`, compared with the asset it came from.
void expect_sample_written(const fs::path& dir) {
  // Each sample file on disk must match the repository file with the same relative path.
  for (const auto& rel : kSampleFiles) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(test::read_all(dir / rel), test::read_all(fs::path(VELLORIC_SAMPLE_DIR) / rel));
  }
}

TEST(InitSample, HoldsTheTwentyThreeFilesInWritingOrder) {
  const EmbeddedDir& root = init_sample();
  // The root must hold exactly two entries: the SIDECAR folder and then input.vlr.
  ASSERT_EQ(root.entries.size(), 2u);
  EXPECT_EQ(root.entries[0].path, "SIDECAR");
  EXPECT_EQ(root.entries[0].kind, EmbeddedEntry::Kind::Dir);
  EXPECT_EQ(root.entries[1].path, "input.vlr");
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  collect(root, files, dirs);
  EXPECT_EQ(files, kSampleFiles);
  EXPECT_EQ(dirs, (std::vector<std::string>{"SIDECAR", "SIDECAR/assets", "SIDECAR/assets/imgs", "SIDECAR/css",
                                            "SIDECAR/templates"}));
}

// These fixed sizes and newline counts pin the sample text, so any edit to input.vlr or
// sidecar.yaml has to update them.
TEST(InitSample, SourceAndSidecarHaveTheirStatedShape) {
  const std::string source = test::read_all(fs::path(VELLORIC_SAMPLE_DIR) / "input.vlr");
  EXPECT_EQ(source.size(), 2109u);
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 60);
  const std::string sidecar = test::read_all(fs::path(VELLORIC_SAMPLE_DIR) / "SIDECAR/sidecar.yaml");
  EXPECT_EQ(sidecar.size(), 3607u);
  EXPECT_EQ(std::count(sidecar.begin(), sidecar.end(), '\n'), 141);
}

// The rows arrive unsorted. Folders "b" and "b/a" are made from path prefixes, and "B" sorts
// before "b" because upper-case bytes are lower, which gives B, b/a/y, b/x, z.txt.
TEST(BuildEmbeddedTree, SortsEachFolderByNameBytes) {
  static const unsigned char a[] = {'a'};
  const EmbeddedFileData rows[] = {{"z.txt", a, 1}, {"b/x", a, 1}, {"B", a, 1}, {"b/a/y", a, 0}};
  EmbeddedDir root = build_embedded_tree(rows);
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  collect(root, files, dirs);
  EXPECT_EQ(files, (std::vector<std::string>{"B", "b/a/y", "b/x", "z.txt"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"b", "b/a"}));
}

TEST(HandleInit, CreatesAMissingTargetWithItsParents) {
  TempDir tmp;
  const fs::path target = tmp / "a/b/Project";
  ASSERT_TRUE(handle_init(target.string(), false).ok());
  expect_sample_written(target);
  std::size_t count = 0;
  // Counts regular files at any depth; 23 is the size of `kSampleFiles`.
  for (const auto& e : fs::recursive_directory_iterator(target)) count += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, 23u);
}

// An empty existing folder is accepted. After files exist, a run without force is refused, and the
// file edited in between keeps its content.
TEST(HandleInit, AcceptsAnEmptyDirectoryAndRefusesAPopulatedOne) {
  TempDir tmp;
  fs::create_directories(tmp / "P");
  ASSERT_TRUE(handle_init((tmp / "P").string(), false).ok());
  tmp.write("P/input.vlr", "edited");
  auto again = handle_init((tmp / "P").string(), false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "target directory already exists and is not empty: " + (tmp / "P").string() +
                                       " (use --force to overwrite)");
  EXPECT_EQ(test::read_all(tmp / "P/input.vlr"), "edited");
}

// With force, the edited print.css is restored from the sample, while the files the sample does
// not contain are left as they were.
TEST(HandleInit, ForceRewritesSampleFilesAndKeepsEverythingElse) {
  TempDir tmp;
  const fs::path p = tmp / "P";
  ASSERT_TRUE(handle_init(p.string(), false).ok());
  tmp.write("P/SIDECAR/css/print.css", "edited");
  tmp.write("P/SIDECAR/extra.yaml", "mine");
  tmp.write("P/notes.txt", "mine");
  ASSERT_TRUE(handle_init(p.string(), true).ok());
  expect_sample_written(p);
  EXPECT_EQ(test::read_all(p / "SIDECAR/extra.yaml"), "mine");
  EXPECT_EQ(test::read_all(p / "notes.txt"), "mine");
}

// Each case runs in a fresh TempDir. Force mode must refuse a link at a sample path before it
// writes anything, whether the link points to a file, points to a folder, or dangles.
TEST(HandleInit, ForceNeverWritesThroughALinkInsideTheTarget) {
  // A link where a sample file or folder goes would send the write outside
  // the target: refused by name, before anything is written.
  struct Case {
    const char* name;
    const char* link;     // below the target
    bool link_to_folder;  // else to a file
  };
  const Case cases[] = {
      {"file link", "input.vlr", false},
      {"nested file link", "SIDECAR/css/print.css", false},
      {"folder link", "SIDECAR", true},
      {"dangling link", "SIDECAR/sidecar.yaml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // In the file cases the link points at a file outside P that holds "precious"; in the folder
    // case it points at the outside folder itself.
    const fs::path outside = c.link_to_folder ? tmp / "outside" : tmp.write("outside/victim.txt", "precious");
    fs::create_directories(tmp / "outside");
    // This creates the folders that hold the link, for example P/SIDECAR/css in the nested case.
    fs::create_directories((tmp / "P" / c.link).parent_path());
    tmp.write("P/notes.txt", "mine");
    // The dangling link points at a file that does not exist; following it would create
    // outside/new.txt, which the listing check below would catch.
    const fs::path pointee = std::string(c.name) == "dangling link" ? tmp / "outside/new.txt" : outside;
    if (c.link_to_folder) {
      fs::create_directory_symlink(pointee, tmp / "P" / c.link);
    } else {
      fs::create_symlink(pointee, tmp / "P" / c.link);
    }
    auto result = handle_init((tmp / "P").string(), true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "refusing to write through a symbolic link: " + (tmp / "P" / c.link).string());
    // input.vlr may exist only as the link itself in the "file link" case; a regular file there
    // would mean that writing had started.
    EXPECT_FALSE(fs::exists(tmp / "P/input.vlr") && !fs::is_symlink(tmp / "P/input.vlr"));  // nothing written
    std::vector<std::string> outside_names;
    for (const auto& e : fs::directory_iterator(tmp / "outside")) outside_names.push_back(e.path().filename());
    // The outside folder must keep exactly its earlier entries: none in the folder case, only
    // victim.txt otherwise.
    EXPECT_EQ(outside_names, c.link_to_folder ? std::vector<std::string>{} : std::vector<std::string>{"victim.txt"});
    if (!c.link_to_folder) {
      EXPECT_EQ(test::read_all(tmp / "outside/victim.txt"), "precious");
    }
  }
}

TEST(HandleInit, WritesLeaveNoTemporaryFilesAndKeepPermissions) {
  TempDir tmp;
  const fs::path p = tmp / "P";
  ASSERT_TRUE(handle_init(p.string(), false).ok());
  fs::permissions(p / "input.vlr", fs::perms(0600));
  // The forced rewrite must keep the 0600 mode set on the existing file and leave no entry whose
  // name starts with ".velloric-".
  ASSERT_TRUE(handle_init(p.string(), true).ok());
  EXPECT_EQ(fs::status(p / "input.vlr").permissions(), fs::perms(0600));
  for (const auto& e : fs::recursive_directory_iterator(p)) {
    EXPECT_EQ(e.path().filename().string().rfind(".velloric-", 0), std::string::npos) << e.path();
  }
}

TEST(HandleInit, Failures) {
  TempDir tmp;
  const fs::path file = tmp.write("file.txt", "x");
  auto on_file = handle_init(file.string(), false);
  ASSERT_FALSE(on_file.ok());
  EXPECT_EQ(on_file.error().message, "target exists but is not a directory: " + file.string());

  // Creating a folder below a regular file fails, and the system error is kept as one cause.
  auto below_file = handle_init((file / "sub").string(), false);
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().message, "failed to create directory: " + (file / "sub").string());
  EXPECT_EQ(below_file.error().causes.size(), 1u);
}

// Three separate targets: an existing file without force, a file where a folder belongs, and a
// folder where a file belongs.
TEST(WriteDirRecursive, ReportsTheFirstFailureAndKeepsWhatWasWritten) {
  TempDir tmp;
  // Without force an existing file stops the write.
  tmp.write("A/SIDECAR/assets/example-table.csv", "old");
  // Without force, the existing example-table.csv, the first file in writing order, stops the
  // write and keeps its content.
  auto exists = write_dir_recursive(init_sample(), tmp / "A", false);
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(exists.error().message, "file already exists: " + (tmp / "A/SIDECAR/assets/example-table.csv").string());
  EXPECT_EQ(test::read_all(tmp / "A/SIDECAR/assets/example-table.csv"), "old");

  // A file where a folder belongs.
  tmp.write("B/SIDECAR", "not a folder");
  auto folder = write_dir_recursive(init_sample(), tmp / "B", true);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "failed to create directory: " + (tmp / "B/SIDECAR").string());

  // A folder where a file belongs: earlier files stay written.
  fs::create_directories(tmp / "C/input.vlr");
  // input.vlr is written last, so every SIDECAR file is already on disk when writing it fails, and
  // those files stay.
  auto file = write_dir_recursive(init_sample(), tmp / "C", true);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message, "failed to write file: " + (tmp / "C/input.vlr").string());
  EXPECT_EQ(file.error().causes, std::vector<std::string>{"Is a directory"});
  EXPECT_TRUE(fs::exists(tmp / "C/SIDECAR/sidecar.yaml"));
}

// A file entry whose path ends in "/" has an empty file name, and so does a folder entry with an
// empty path; each error message ends with the path as stored.
TEST(WriteDirRecursive, EntriesWithoutANameAreRefused) {
  TempDir tmp;
  EmbeddedDir file_without_name{"", {EmbeddedEntry{EmbeddedEntry::Kind::File, "dir/", "x", {}}}};
  auto f = write_dir_recursive(file_without_name, tmp / "X", false);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message, "embedded file entry has no file name: dir/");
  EmbeddedDir dir_without_name{"", {EmbeddedEntry{EmbeddedEntry::Kind::Dir, "", {}, {}}}};
  auto d = write_dir_recursive(dir_without_name, tmp / "Y", false);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "embedded directory entry has no file name: ");
}

}  // namespace
}  // namespace velloric::cli
