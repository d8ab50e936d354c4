// The project ZIP archive: exact bytes of the stored layout, which files go
// in and in what order, the format's limits and the written file.
#include "server/zip_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <nlohmann/json.hpp>

#include "run_process.hpp"
#include "server/auth.hpp"
#include "server/handlers.hpp"
#include "temp_dir.hpp"

namespace velloric::server {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

// The text a test compares: "<ok>" on success, otherwise the error's message and causes as
// join_chain links them, so one string checks both the failure and its cause.
template <class T>
std::string chain(const Result<T>& result) {
  return result.ok() ? std::string("<ok>") : join_chain(result.error());
}

// Each int is truncated to a char, so values such as 0xC2 fit even where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The archive of no entries, 22 bytes in all; archive_of({}) must yield it, and so must the export
// of an empty folder.
const std::string kEmptyArchive = bytes({0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// One entry a.txt holding "abc" (CRC-32 0x352441C2).
const std::string kAbcArchive =
    // local header: signature, version 20, flags 0x0800, stored, time, date
    bytes({0x50, 0x4B, 0x03, 0x04, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0}) +
    // CRC, sizes 3 and 3, name length 5, no extra field
    bytes({0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0}) + "a.txtabc" +
    // central header: signature, made by 20, needs 20, flags, stored, time, date
    bytes({0x50, 0x4B, 0x01, 0x02, 20, 0, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0}) +
    // CRC, sizes, name length 5
    bytes({0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0, 3, 0, 0, 0, 5, 0}) +
    // extra, comment, disk, internal attributes, external attributes, offset 0
    bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "a.txt" +
    // end record: one entry, directory of 51 bytes at offset 38
    bytes({0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 51, 0, 0, 0, 38, 0, 0, 0, 0, 0});

// Reads four bytes at `at` as a little-endian value. The loop starts from s[at + 3] and shifts
// each lower byte in, so the bytes C2 41 24 35 give 0x352441C2.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Keeps the output in memory. append grows the string, and overwrite replaces bytes already
// written in place, which lets the writer complete a header after its data has been copied.
class StringOutput : public ZipOutput {
 public:
  void append(std::string_view more) override { bytes += more; }
  void overwrite(std::uint64_t offset, std::string_view part) override { bytes.replace(offset, part.size(), part); }
  std::string bytes;
};

struct File {
  std::string name;
  std::string data;
};

// The archive of `files`, each read from a file of its own (one file per
// distinct content).
Result<std::string> archive_of(const std::vector<File>& files, const ZipLimits& limits = {}) {
  // The files live in a folder that is removed when archive_of returns, so write_zip_archive must
  // have read them all by then.
  TempDir tmp;
  std::map<std::string, fs::path> stored;
  std::vector<ZipEntry> entries;
  for (const File& file : files) {
    // Entries with equal content share one file, because try_emplace adds a path only for new
    // content. The file name takes the map size, so the 65536 empty entries in FormatLimits write
    // the single file data1.
    auto [it, added] = stored.try_emplace(file.data);
    if (added) it->second = tmp.write("data" + std::to_string(stored.size()), file.data);
    // The listed size is the content's length, so these entries always match their files.
    entries.push_back(ZipEntry{file.name, it->second, file.data.size()});
  }
  StringOutput out;
  auto size = write_zip_archive(entries, out, limits);
  if (!size.ok()) return std::move(size).error();
  // The size write_zip_archive reports must equal the bytes it sent to the output.
  EXPECT_EQ(size.value(), out.bytes.size());
  return out.bytes;
}

std::vector<std::string> names_of(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(ZipArchive, GoldenBytesOfTheTwoSmallArchives) {
  EXPECT_EQ(archive_of({}).value(), kEmptyArchive);
  auto abc = archive_of({{"a.txt", "abc"}});
  ASSERT_TRUE(abc.ok());
  // 111 bytes for a.txt: the 30-byte local header, the 5-byte name and 3 data bytes make 38; the
  // 46-byte central header plus the name makes 51; and the end record adds 22.
  EXPECT_EQ(abc->size(), 111u);
  EXPECT_EQ(abc.value(), kAbcArchive);
}

TEST(ZipArchive, LaterEntriesPointAtTheirLocalHeaders) {
  auto archive = archive_of({{"e", ""}, {"dir/hello.txt", "hello"}}).value();
  // The first entry "e" takes 30 header bytes, a 1-byte name and no data, so the second local
  // header starts at 31. The directory follows at 31 + 30 + 13 (dir/hello.txt) + 5 (hello) = 79.
  const std::size_t second_local = 30 + 1;
  const std::size_t directory = second_local + 30 + 13 + 5;
  // Then come two central headers of 46 bytes plus their names, and the 22-byte end record: 79 +
  // 47 + 59 + 22 = 207.
  ASSERT_EQ(archive.size(), directory + 46 + 1 + 46 + 13 + 22);
  // Offset 14 of a local header holds the CRC; as kAbcArchive shows, the signature, version,
  // flags, method, time and date fill the first 14 bytes.
  EXPECT_EQ(u32(archive, 14), 0u);                          // CRC of empty data
  EXPECT_EQ(u32(archive, second_local), 0x04034B50u);       // second local header
  EXPECT_EQ(u32(archive, second_local + 14), 0x3610A686u);  // CRC-32 of "hello"
  // Offset 42 of a central header holds its local header's offset, and the first entry's offset is
  // 0.
  EXPECT_EQ(u32(archive, directory + 42), 0u);
  const std::size_t second_central = directory + 46 + 1;
  EXPECT_EQ(u32(archive, second_central), 0x02014B50u);
  EXPECT_EQ(u32(archive, second_central + 42), second_local);
  const std::size_t end = archive.size() - 22;
  // The end record holds the two 16-bit entry counts at +8 and +10, the directory's size at +12
  // and the directory's offset at +16.
  EXPECT_EQ(archive.substr(end + 8, 4), bytes({2, 0, 2, 0}));
  EXPECT_EQ(u32(archive, end + 12), 46u + 1 + 46 + 13);
  EXPECT_EQ(u32(archive, end + 16), directory);
}

TEST(ZipArchive, FormatLimits) {
  const std::string cause = ": number too large to fit in target type";
  // 65536 entries is one more than the end record's 16-bit counts can hold.
  std::vector<File> many(65536, File{"f", ""});
  EXPECT_EQ(chain(archive_of(many)), "too many ZIP entries" + cause);
  many.pop_back();
  auto most = archive_of(many);
  ASSERT_TRUE(most.ok());
  // With 65535 entries both counts, 14 and 12 bytes from the end, are 0xFFFF.
  EXPECT_EQ(most->substr(most->size() - 14, 4), bytes({0xFF, 0xFF, 0xFF, 0xFF}));

  // The name length field is 16 bits too, so 65535 bytes is the longest name accepted.
  EXPECT_EQ(chain(archive_of({{std::string(65536, 'n'), ""}})), "ZIP path is too long" + cause);
  EXPECT_TRUE(archive_of({{std::string(65535, 'n'), ""}}).ok());

  // The 4 GiB bounds, lowered so the same checks can be reached.
  struct Case {
    ZipLimits limits;
    std::string error;
  };
  // Each bound holds at equality: max_file 3 admits the 3-byte files and 2 refuses them. The
  // archive bound counts only the local entries: 76 bytes (2 × (30 + 5 + 3)) pass even though the
  // finished archive is 200 bytes, and 75 fail. The directory of the two entries is 2 × (46 + 5) =
  // 102 bytes, so 101 fails.
  const Case cases[] = {
      {{.max_file = 2}, "ZIP file is too large" + cause},
      {{.max_file = 3}, "<ok>"},
      {{.max_archive = 30 + 5 + 3 + 30 + 5 + 2}, "ZIP archive is too large" + cause},  // after the second entry
      {{.max_archive = 30 + 5 + 3 + 30 + 5 + 3}, "<ok>"},
      {{.max_directory = 2 * (46 + 5) - 1}, "ZIP directory is too large" + cause},
      {{.max_directory = 2 * (46 + 5)}, "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(chain(archive_of({{"a.txt", "abc"}, {"b.txt", "def"}}, c.limits)), c.error);
  }
}

TEST(ZipArchive, UnsafeAndRepeatedNamesAreLeftOutWithAWarning) {
  struct Case {
    const char* name;
    const char* problem;  // empty: safe
  };
  // A backslash counts as a separator and a drive letter as absolute, yet a backslash inside a
  // relative name such as "a\\b.md" is accepted. Only a whole ".." component is refused, not ".."
  // within a name such as "a..b" or "...". An empty problem means the name is accepted.
  const Case cases[] = {
      {"a.txt", ""},
      {"a\\b.md", ""},
      {"a..b/c..", ""},
      {".../x", ""},
      {"/etc/passwd", "absolute path"},
      {"\\tmp\\x.md", "absolute path"},
      {"C:x.md", "absolute path"},
      {"c:\\x.md", "absolute path"},
      {"..", "\"..\" component"},
      {"a/../b", "\"..\" component"},
      {"..\\..\\x.md", "\"..\" component"},
      {"dir\\..", "\"..\" component"},
  };
  for (const Case& c : cases) EXPECT_EQ(unsafe_zip_name(c.name), c.problem) << c.name;

  std::vector<std::string> warnings;
  // The backslash form of SIDECAR/sidecar.yaml comes first, yet it is the one left out, and
  // kept[0] is /p/real. Of two identical names only one is kept, and for the n entries it is the
  // first (/p/n1). The last entry carries its raw name from disk and the scan's mark, so it is
  // left out and shown with its raw byte.
  auto selection =
      safe_zip_entries({{"SIDECAR\\sidecar.yaml", "/p/planted", 1},
                        {"SIDECAR/sidecar.yaml", "/p/real", 2},
                        {"..\\..\\x.md", "/p/up", 3},
                        {"a\\b.md", "/p/ab", 4},
                        {"n\xEF\xBF\xBD.txt", "/p/n1", 5},
                        {"n\xEF\xBF\xBD.txt", "/p/n2", 6},  // two names that differ only in bytes that are not UTF-8
                        {"x\\y", "/p/xy1", 7},
                        {"x\\y", "/p/xy2", 8},
                        // marked by the scan: its name reads like a sibling's
                        {"u\xEF\xBF\xBD\\v.md", "/p/u", 9, "u\xfe\\v.md", true}},
                       [&](std::string_view line) { warnings.emplace_back(line); });
  const std::vector<ZipEntry>& kept = selection.kept;
  EXPECT_EQ(names_of(kept), (std::vector<std::string>{"SIDECAR/sidecar.yaml", "a\\b.md", "n\xEF\xBF\xBD.txt", "x\\y"}));
  EXPECT_EQ(kept[0].file, "/p/real");
  EXPECT_EQ(kept[2].file, "/p/n1");
  // Warnings follow the input order. Each quotes the name with backslashes doubled and the raw
  // byte 0xFE written as the text \xfe, and each ends with a newline.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "WARN: ZIP entry left out (repeats another entry): \"SIDECAR\\\\sidecar.yaml\"\n",
                          "WARN: ZIP entry left out (\"..\" component): \"..\\\\..\\\\x.md\"\n",
                          "WARN: ZIP entry left out (repeats another entry): \"n\xEF\xBF\xBD.txt\"\n",
                          "WARN: ZIP entry left out (repeats another entry): \"x\\\\y\"\n",
                          "WARN: ZIP entry left out (not valid UTF-8, reads like another path): \"u\\xfe\\\\v.md\"\n",
                      }));
  // The reply's list: the same entries, their paths readable as they are.
  EXPECT_EQ(selection.skipped, (std::vector<SkippedFile>{
                                   {"SIDECAR\\sidecar.yaml", "repeats another entry"},
                                   {"..\\..\\x.md", "\"..\" component"},
                                   {"n\xEF\xBF\xBD.txt", "repeats another entry"},
                                   {"x\\y", "repeats another entry"},
                                   {"u\\xfe\\v.md", "not valid UTF-8, reads like another path"},
                               }));
}

TEST(ZipArchive, LargeFilesStreamAndTheirHeadersAreCompletedAfterwards) {
  TempDir tmp;
  std::string large;
  // 3 MiB plus 5 bytes of a repeating pattern, listed below as only 10 bytes.
  for (std::size_t i = 0; i < (3u << 20) + 5; ++i) large += static_cast<char>((i * 13 + 1) & 0xFF);
  // Listed smaller than it is, as when a file grows between the scan and
  // the copy: the archive holds what was read, and says so.
  const fs::path file = tmp.write("big.bin", large);
  StringOutput out;
  // The entry is listed as 10 bytes, so the CRC and sizes in the local header can only be right if
  // they are filled in after the data is copied.
  auto size = write_zip_archive({ZipEntry{"big.bin", file, 10}}, out);
  ASSERT_TRUE(size.ok()) << chain(size);
  const std::string& archive = out.bytes;
  EXPECT_EQ(size.value(), archive.size());
  // zlib gives the CRC of the whole content, which must appear in both the local header (offset
  // 14) and the central header (offset 16).
  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(large.data()), static_cast<uInt>(large.size())));
  EXPECT_EQ(u32(archive, 14), crc);
  EXPECT_EQ(u32(archive, 18), large.size());
  EXPECT_EQ(u32(archive, 22), large.size());
  // The data starts after the 30-byte header and the 7-byte name big.bin.
  EXPECT_EQ(archive.substr(30 + 7, large.size()), large);
  const std::size_t central = 30 + 7 + large.size();
  EXPECT_EQ(u32(archive, central + 16), crc);
  EXPECT_EQ(u32(archive, central + 24), large.size());

  // A file that grew past the bound while it was copied fails the archive.
  StringOutput too_much;
  // A 2 MiB bound accepts the 10-byte listing but not the 3 MiB actually copied, so the failure
  // comes during the copy.
  EXPECT_EQ(chain(write_zip_archive({ZipEntry{"big.bin", file, 10}}, too_much, {.max_file = 2u << 20})),
            "ZIP file is too large: number too large to fit in target type");
  // One that is no longer there fails with the system's text alone.
  StringOutput gone;
  EXPECT_EQ(chain(write_zip_archive({ZipEntry{"x", tmp / "missing", 1}}, gone)), "No such file or directory");
}

TEST(ZipArchive, TemporaryFilesAreNeverArchivedAndStaleOnesAreRemoved) {
  TempDir tmp;
  const fs::path root = tmp / "P";
  // A temporary name carries a process id. One whose process has ended counts as stale and is
  // deleted, while one with this process's own id stays. Neither is archived, whether in the root
  // or in a subfolder.
  const std::string dead = ".velloric-" + std::to_string(test::gone_process_id()) + "-1.tmp";
  const std::string live = ".velloric-" + std::to_string(::getpid()) + "-1.tmp";
  for (const std::string& name : {std::string("a.txt"), "sub/" + dead, "sub/" + live, dead, live}) {
    tmp.write("P/" + name, "x");
  }
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(collect_zip_files(root, root, entries).ok());
  EXPECT_EQ(names_of(entries), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(fs::exists(root / dead));
  EXPECT_FALSE(fs::exists(root / "sub" / dead));
  EXPECT_TRUE(fs::exists(root / live));
  EXPECT_TRUE(fs::exists(root / "sub" / live));
}

TEST(ZipArchive, CollectsFilesByteSortedWithoutAstOutputsLinksOrFolders) {
  TempDir tmp;
  const fs::path root = tmp / "Book";
  for (const char* name :
       {"Book.html", "Book.print.html", "input.vlr", "SIDECAR/css/a.css", "sub/y.txt", "Book.base_ast.json",
        "Book.final_ast.json", "Book.final_ast.html", "sub/x.final_ast.json", "x.FINAL_AST.JSON"}) {
    tmp.write(std::string("Book/") + name, name);
  }
  // The 0xFF name byte is not UTF-8 and becomes the three bytes EF BF BD in the entry name.
  tmp.write("Book/n\xff.txt", "bad name");
  fs::create_directories(root / "empty/deeper");
  tmp.write("outside/secret.txt", "secret");
  // Links to folders outside and inside the project, a link to a file, a named pipe and empty
  // folders are all left out.
  fs::create_directory_symlink(tmp / "outside", root / "link-dir");
  fs::create_directory_symlink(root / "sub", root / "link-in");
  fs::create_symlink(root / "input.vlr", root / "link.vlr");
  mkfifo((root / "pipe.txt").c_str(), 0644);

  std::vector<ZipEntry> entries;
  ASSERT_TRUE(collect_zip_files(root, root, entries).ok());
  // Byte order puts capitals first, so SIDECAR/ sorts before input.vlr. AST outputs are matched
  // case-sensitively, so Book.final_ast.html and sub/x.final_ast.json are left out but
  // x.FINAL_AST.JSON is kept.
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"Book.html", "Book.print.html", "SIDECAR/css/a.css", "input.vlr",
                                      "n\xEF\xBF\xBD.txt", "sub/y.txt", "x.FINAL_AST.JSON"}));
  EXPECT_EQ(entries[2].file, root / "SIDECAR/css/a.css");
  // Each file holds its own name, so the listed size of SIDECAR/css/a.css is its 17-character
  // name.
  EXPECT_EQ(entries[2].listed_size, 17u);
}

// An ordinary project (nested folders, an empty file, binary bytes, a
// non-ASCII name, a build page kept and AST outputs left out, and a file
// larger than any copy buffer) archives to exactly the bytes the in-memory
// writer produced; the digest was taken from that writer's output.
TEST(ZipArchive, OrdinaryProjectArchiveKeepsItsBytes) {
  TempDir tmp;
  std::string large;
  for (std::size_t i = 0; i < 3'000'017; ++i) large += static_cast<char>((i * 7 + 3) & 0xFF);
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::pair<const char*, std::string> files[] = {
      {"Book/input.vlr", std::string(test::kSource)},
      {"Book/SIDECAR/sidecar.yaml", "injections: []\n"},
      {"Book/SIDECAR/css/site.css", "body { margin: 0; }\n"},
      {"Book/SIDECAR/img/logo.png", binary},
      {"Book/SIDECAR/img/empty.txt", ""},
      {"Book/data/large.bin", large},
      {"Book/\xC3\xBC"
       "ber/Na\xC3\xAF"
       "ve \xE2\x9C\x93.md",
       "\xC3\xA9t\xC3\xA9\n"},
      {"Book/Book.html", "<p>page</p>"},
      {"Book/Book.final_ast.json", "{}"},
      {"Book/Zeta.txt", "z"},
  };
  for (const auto& [name, content] : files) tmp.write(name, content);
  fs::create_directories(tmp / "Book/empty");

  // The request names the project folder and the archive's file name, and the archive is written
  // beside the folder as tmp/Book.zip.
  auto reply = export_project_archive({(tmp / "Book").string(), "Book.zip"});
  ASSERT_TRUE(reply.ok()) << chain(reply);
  const std::string archive = test::read_all(tmp / "Book.zip");
  EXPECT_EQ(reply.value()["bytes"], archive.size());
  EXPECT_EQ(archive.size(), 3'001'385u);
  EXPECT_EQ(sha256_hex(archive), "35015dba2e0e9524a279e59aae7135fae169dd4856095a2d282dfaa9e37a4020");
}

TEST(ZipArchive, ExportWritesTheArchiveBesideTheProject) {
  TempDir tmp;
  fs::create_directories(tmp / "Empty");
  tmp.write("Abc/a.txt", "abc");
  tmp.write("Abc.zip", "an older archive");

  // The file name is trimmed of spaces and its extension is accepted in capitals. An empty project
  // gives the 22-byte empty archive and an empty skipped list.
  auto empty = export_project_archive({(tmp / "Empty").string(), " Project.ZIP "});
  ASSERT_TRUE(empty.ok()) << chain(empty);
  EXPECT_EQ(empty.value(), (json{{"bytes", 22},
                                 {"filename", "Project.ZIP"},
                                 {"ok", true},
                                 {"output_path", (tmp / "Project.ZIP").string()},
                                 {"project_path", (tmp / "Empty").string()},
                                 {"skipped", json::array()}}));
  EXPECT_EQ(test::read_all(tmp / "Project.ZIP"), kEmptyArchive);

  // The existing Abc.zip is replaced by the new 111-byte archive.
  auto abc = export_project_archive({(tmp / "Abc").string(), "Abc.zip"});
  ASSERT_TRUE(abc.ok()) << chain(abc);
  EXPECT_EQ(abc.value()["bytes"], 111);
  EXPECT_EQ(test::read_all(tmp / "Abc.zip"), kAbcArchive);

  // A link at the output name is replaced, not written through.
  tmp.write("victim.zip", "untouched");
  fs::create_symlink(tmp / "victim.zip", tmp / "linked.zip");
  ASSERT_TRUE(export_project_archive({(tmp / "Abc").string(), "linked.zip"}).ok());
  EXPECT_FALSE(fs::is_symlink(tmp / "linked.zip"));
  EXPECT_EQ(test::read_all(tmp / "victim.zip"), "untouched");
}

TEST(ZipArchive, ExportFailures) {
  TempDir tmp;
  tmp.write("Abc/a.txt", "abc");
  tmp.write("taken.zip/keep", "kept");
  tmp.write("B\xff/Abc/a.txt", "abc");
  const std::string abc = (tmp / "Abc").string();
  // Only a .zip name without a folder part is accepted. Root has no parent, a missing folder gives
  // the system's text, and a directory at the output name fails the write. A path with a 0xFF byte
  // is refused, and its message shows that byte replaced.
  const std::pair<ExportProjectRequest, std::string> cases[] = {
      {{abc, "project.tar"}, "invalid export file name: project.tar"},
      {{abc, "a/b.zip"}, "invalid export file name: a/b.zip"},
      {{"/", "x.zip"}, "project directory has no parent"},
      {{(tmp / "none").string(), "x.zip"},
       "project directory not found: " + (tmp / "none").string() + ": No such file or directory"},
      {{abc, "taken.zip"}, "failed to write project archive: " + (tmp / "taken.zip").string() + ": Is a directory"},
      {{(tmp / "B\xff/Abc").string(), "x.zip"},
       "project path is not valid UTF-8: " + tmp.path().string() + "/B\xEF\xBF\xBD/Abc"},
  };
  for (const auto& [request, error] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(chain(export_project_archive(request)), error);
  }
  // After every failure the folder holds only what the test made: no archive and no leftover file
  // from the failed writes.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Abc", "B\xff", "taken.zip"}));
  EXPECT_FALSE(fs::exists(tmp / "B\xff/x.zip"));
}

}  // namespace
}  // namespace velloric::server
