// Project directory access on real temporary folders: containment, the
// open scan, listing, reading and writing one file.
#include "server/project_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "server/handlers.hpp"
#include "temp_dir.hpp"

namespace velloric::server {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

// U+FFFD, the replacement character, as its UTF-8 bytes; repaired names and text show it where
// bytes were ill-formed.
constexpr const char* kFffd = "\xEF\xBF\xBD";

template <class T>
std::string chain(const Result<T>& result) {
  // Returns "<ok>" on success, so a call that should have failed still gives a readable mismatch
  // against its error string.
  return result.ok() ? std::string("<ok>") : join_chain(result.error());
}

TEST(ProjectAccess, TextFilesAndContentTypesByExtension) {
  struct Case {
    const char* name;
    bool text;
    const char* type;
  };
  // Extensions match without regard to case, and only the last one counts, so a.tar.md is
  // Markdown. README, .vlr, a trailing dot or slash, and an extension that is not UTF-8 all count
  // as binary with application/octet-stream. SVG is text, but its type has no charset.
  const Case cases[] = {
      {"notes.TXT", true, "text/plain; charset=utf-8"},
      {"input.vlr", true, "text/plain; charset=utf-8"},
      {"a.md", true, "text/plain; charset=utf-8"},
      {"app.js", true, "text/javascript; charset=utf-8"},
      {"d.json", true, "application/json; charset=utf-8"},
      {"s.yml", true, "application/yaml; charset=utf-8"},
      {"SIDECAR/sidecar.YAML", true, "application/yaml; charset=utf-8"},
      {"p.htm", true, "text/html; charset=utf-8"},
      {"p.Html", true, "text/html; charset=utf-8"},
      {"c.css", true, "text/css; charset=utf-8"},
      {"x.xml", true, "application/xml; charset=utf-8"},
      {"t.csv", true, "text/csv; charset=utf-8"},
      {"logo.svg", true, "image/svg+xml"},
      {"a.tar.md", true, "text/plain; charset=utf-8"},
      {"logo.png", false, "image/png"},
      {"p.JPG", false, "image/jpeg"},
      {"p.jpeg", false, "image/jpeg"},
      {"g.gif", false, "image/gif"},
      {"w.webp", false, "image/webp"},
      {"d.pdf", false, "application/pdf"},
      {"README", false, "application/octet-stream"},
      {".vlr", false, "application/octet-stream"},
      {"dir.md/", false, "application/octet-stream"},
      {"trailing.", false, "application/octet-stream"},
      {"x.markdown", false, "application/octet-stream"},
      {"bad.t\xffxt", false, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_text_project_file(c.name), c.text);
    EXPECT_EQ(project_content_type(c.name), c.type);
  }
}

TEST(ProjectAccess, RelativePaths) {
  // Accepted paths come back byte for byte with ./ kept, and .. inside a longer component is an
  // ordinary name.
  for (const char* good : {"input.vlr", "./input.vlr", "SIDECAR/css/a.css", "a/./b", "a..b", "..x"}) {
    SCOPED_TRACE(good);
    auto path = validate_relative_project_path(good);
    ASSERT_TRUE(path.ok()) << chain(path);
    EXPECT_EQ(path->native(), good);
  }
  // The function refuses empty and absolute paths, embedded NUL, and any path whose .. reaches or
  // leaves the root. The four-argument string keeps the NUL, where a literal would stop.
  const std::string bad[] = {"", "..", "../x", "a/../..", "a/..", "/etc/passwd", "//x", std::string("..\0x", 4)};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(chain(validate_relative_project_path(text)), "invalid project-relative path: " + text);
  }
}

TEST(ProjectAccess, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(is_inside("/proj", "/proj"));
  EXPECT_TRUE(is_inside("/proj", "/proj/a/b"));
  EXPECT_TRUE(is_inside("/", "/etc"));
  // Containment is judged by whole components: /proj-evil shares the text prefix of /proj but is
  // not inside it.
  EXPECT_FALSE(is_inside("/proj", "/proj-evil/x"));
  EXPECT_FALSE(is_inside("/proj", "/pro"));
  EXPECT_FALSE(is_inside("/proj/a", "/proj"));
  EXPECT_EQ(relative_inside("/proj", "/proj/a/b")->native(), "a/b");
}

TEST(ProjectAccess, LossyUtf8ReplacesEachIllFormedPart) {
  // A sequence cut short counts as one ill-formed part, both mid-string and at the end. The
  // overlong, surrogate and last four-byte inputs get one replacement per byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a\xff"
       "b",
       std::string("a") + kFffd + "b"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xe2\x82"
       "x",
       std::string(kFffd) + "x"},                            // truncated sequence: one replacement
      {"\xc0\xaf", std::string(kFffd) + kFffd},              // overlong
      {"\xed\xa0\x80", std::string(kFffd) + kFffd + kFffd},  // surrogate
      {"\xf4\x90\x80\x80", std::string(kFffd) + kFffd + kFffd + kFffd},
      {"end\xf0\x9f", std::string("end") + kFffd},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out);
  // A backslash is part of a name, never a separator.
  EXPECT_EQ(reply_path("a\\b/c"), "a\\b/c");
}

TEST(ProjectAccess, CanonicalProjectRoot) {
  TempDir tmp;
  tmp.write("Book/input.vlr", "x");
  fs::create_directory_symlink(tmp / "Book", tmp / "link");
  // This changes the process working directory, so the relative name Book resolves inside the
  // temporary folder.
  fs::current_path(tmp.path());
  EXPECT_EQ(canonical_project_root("Book").value(), tmp / "Book");
  // A symlink to the folder resolves to the real path of Book.
  EXPECT_EQ(canonical_project_root((tmp / "link").string()).value(), tmp / "Book");
  // The trailing space is kept, not trimmed, and the message shows it along with the system text.
  EXPECT_EQ(chain(canonical_project_root("missing ")),
            "project directory not found: missing : No such file or directory");
  EXPECT_EQ(chain(canonical_project_root("Book/input.vlr")),
            "project path is not a directory: " + (tmp / "Book/input.vlr").string());
  // The embedded NUL gives Invalid argument rather than No such file or directory.
  EXPECT_EQ(chain(canonical_project_root(std::string("Book\0/x", 7))),
            "project directory not found: " + std::string("Book\0/x", 7) + ": Invalid argument");
}

// A project named Book holding every kind of entry the scan meets.
struct BookProject {
  TempDir tmp;
  fs::path root = tmp / "Book";
  // The four files named after the project are build outputs; Book.print.html, the lowercase
  // book.html and sub/Book.html only look like them. The three links, the FIFO and the file
  // outside are entries the scan should not list.
  BookProject() {
    tmp.write("Book/input.vlr", "Title\n");
    tmp.write("Book/Zeta.txt", "z");
    tmp.write("Book/SIDECAR/css/a.css", "p{}");
    tmp.write("Book/logo.png", std::string("\x89PNG\0", 5));
    for (const char* hidden : {"Book.html", "Book.base_ast.json", "Book.final_ast.json", "Book.final_ast.html"}) {
      tmp.write(std::string("Book/") + hidden, "out");
    }
    tmp.write("Book/Book.print.html", "print");
    tmp.write("Book/book.html", "lower");
    tmp.write("Book/sub/Book.html", "deep");
    fs::create_directories(root / "empty");
    tmp.write("outside/secret.txt", "secret");
    fs::create_directory_symlink(tmp / "outside", root / "link-out");
    fs::create_directory_symlink(root / "SIDECAR", root / "link-in");
    fs::create_symlink(root / "Zeta.txt", root / "link-file.txt");
    mkfifo((root / "pipe.txt").c_str(), 0644);
  }
};

TEST(ProjectAccess, OpenProjectListsFilesInByteOrderAndHidesBuildOutputs) {
  BookProject p;
  auto reply = open_project(p.root.string());
  ASSERT_TRUE(reply.ok()) << chain(reply);
  const json expected_names = {"Book.print.html", "SIDECAR",   "SIDECAR/css",  "SIDECAR/css/a.css",
                               "Zeta.txt",        "book.html", "empty",        "input.vlr",
                               "logo.png",        "sub",       "sub/Book.html"};
  // Names sort by byte value, so uppercase comes before lowercase and each directory before its
  // contents. Directories, the empty one included, appear here but not in files, and no link, FIFO
  // or build output appears.
  EXPECT_EQ(reply.value()["file_names"], expected_names);
  const std::string text_type = "text/plain; charset=utf-8";
  const std::string html_type = "text/html; charset=utf-8";
  const json expected_files = {
      {"Book.print.html", {{"kind", "text"}, {"mime", html_type}, {"text", "print"}}},
      {"SIDECAR/css/a.css", {{"kind", "text"}, {"mime", "text/css; charset=utf-8"}, {"text", "p{}"}}},
      {"Zeta.txt", {{"kind", "text"}, {"mime", text_type}, {"text", "z"}}},
      {"book.html", {{"kind", "text"}, {"mime", html_type}, {"text", "lower"}}},
      {"input.vlr", {{"kind", "text"}, {"mime", text_type}, {"text", "Title\n"}}},
      {"logo.png", {{"base64", "iVBORwA="}, {"kind", "binary"}, {"mime", "image/png"}}},
      {"sub/Book.html", {{"kind", "text"}, {"mime", html_type}, {"text", "deep"}}},
  };
  // Text files carry their content as text and binary files as base64, each with its type from the
  // extension.
  EXPECT_EQ(reply.value()["files"], expected_files);
  EXPECT_EQ(reply.value()["project_name"], "Book");
  EXPECT_EQ(reply.value()["project_path"], p.root.string());
  EXPECT_EQ(reply.value()["ok"], true);
  // The reply has exactly these five keys.
  EXPECT_EQ(reply.value().size(), 5u);
}

TEST(ProjectAccess, OpenEmptyProjectAndFailures) {
  TempDir tmp;
  fs::create_directories(tmp / "Empty");
  auto empty = open_project((tmp / "Empty").string());
  ASSERT_TRUE(empty.ok()) << chain(empty);
  // An empty project gives an empty object and an empty array, not null.
  EXPECT_EQ(empty.value()["files"], json::object());
  EXPECT_EQ(empty.value()["file_names"], json::array());

  tmp.write("Bad/input.vlr", "ok\n");
  tmp.write("Bad/sub/z.md", "T\xff");
  // One bad text file fails the whole open. The message gives the file's path relative to the root
  // and the index of the bad byte, 1, just after the T.
  EXPECT_EQ(chain(open_project((tmp / "Bad").string())),
            "project text file is not UTF-8: sub/z.md: invalid UTF-8 sequence at byte 1");
  // The filesystem root is refused with this message.
  EXPECT_EQ(chain(open_project("/")), "invalid project directory name");
}

TEST(ProjectAccess, ContentLimitIsCountedFromSizesBeforeReading) {
  TempDir tmp;
  tmp.write("P/a.bin", std::string(1000, 'a'));
  // Not UTF-8: reading it would fail differently, so the limit must come first.
  tmp.write("P/b.txt", std::string(24, '\xff'));
  const fs::path root = tmp / "P";
  struct Case {
    std::uint64_t start;
    std::uint64_t limit;
    std::string error;
  };
  // The two files hold 1000 + 24 = 1024 bytes. Starting at 0 ends exactly at the 1024 limit, which
  // passes, so the UTF-8 error shows; starting at 1 reaches 1025. The limit is printed in whole
  // MiB rounded down, so 1024 bytes shows as 0. The last case would wrap past the 64-bit maximum,
  // and the message shows (2^64 - 2) / 2^20 rounded down.
  const Case cases[] = {
      {0, 1024, "project text file is not UTF-8: b.txt: invalid UTF-8 sequence at byte 0"},  // exactly at the limit
      {1, 1024, "project content exceeds 0 MiB limit"},
      {kProjectContentLimit - 1024, kProjectContentLimit,
       "project text file is not UTF-8: b.txt: invalid UTF-8 sequence at byte 0"},
      {kProjectContentLimit - 1023, kProjectContentLimit, "project content exceeds 1024 MiB limit"},
      {std::numeric_limits<std::uint64_t>::max() - 10, std::numeric_limits<std::uint64_t>::max() - 1,
       "project content exceeds 17592186044415 MiB limit"},  // saturates instead of wrapping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    json files = json::object();
    std::vector<std::string> names;
    std::uint64_t total = c.start;
    EXPECT_EQ(chain(collect_project_entries(root, root, files, names, total, c.limit)), c.error);
  }
  fs::remove(root / "b.txt");
  json files = json::object();
  std::vector<std::string> names;
  std::uint64_t total = kProjectContentLimit - 1000;
  // Without b.txt, the 1000 bytes of a.bin bring the total, updated through the reference, exactly
  // to the default limit, which passes.
  ASSERT_TRUE(collect_project_entries(root, root, files, names, total).ok());
  EXPECT_EQ(total, kProjectContentLimit);
  EXPECT_EQ(files["a.bin"]["base64"], base64_encode(std::string(1000, 'a')));
}

TEST(ProjectAccess, ListDirectories) {
  TempDir tmp;
  // NotProj holds input.vlr as a directory, and link points at Beta, to check which entries count.
  for (const char* dir : {"Beta", "alpha", "Gamma", ".hidden", "Proj", "NotProj/input.vlr"}) {
    fs::create_directories(tmp / "root" / dir);
  }
  tmp.write("root/file.txt", "x");
  tmp.write("root/Proj/input.vlr", "x");
  fs::create_directory_symlink(tmp / "root/Beta", tmp / "root/link");

  auto listed = list_directories((tmp / "root").string());
  ASSERT_TRUE(listed.ok()) << chain(listed);
  // Only real directories are listed, hidden ones included, but not the link or the file. They are
  // sorted without regard to case, so alpha comes before Beta.
  EXPECT_EQ(listed.value(), (json{{"directories", {".hidden", "alpha", "Beta", "Gamma", "NotProj", "Proj"}},
                                  {"is_project", false},
                                  {"ok", true},
                                  {"parent", tmp.path().string()},
                                  {"path", (tmp / "root").string()}}));
  // is_project is true here, where input.vlr is a regular file, and false for NotProj below.
  EXPECT_EQ(list_directories((tmp / "root/Proj").string()).value()["is_project"], true);
  EXPECT_EQ(list_directories((tmp / "root/NotProj").string()).value()["is_project"], false);

  fs::current_path(tmp / "root/Gamma");
  // Blank or whitespace-only input means the working directory, and .. resolves to the real parent
  // path.
  EXPECT_EQ(list_directories("  ").value()["path"], (tmp / "root/Gamma").string());
  EXPECT_EQ(list_directories("").value()["path"], (tmp / "root/Gamma").string());
  EXPECT_EQ(list_directories("..").value()["path"], (tmp / "root").string());
  // At the filesystem root there is no parent, so parent is null.
  EXPECT_TRUE(list_directories("/").value()["parent"].is_null());

  // A name that is not blank keeps its leading space, so it is not found.
  EXPECT_EQ(chain(list_directories(" nope")), "directory not found:  nope: No such file or directory");
  EXPECT_EQ(chain(list_directories((tmp / "root/file.txt").string())),
            "path is not a directory: " + (tmp / "root/file.txt").string());
}

TEST(ProjectAccess, NamesThatAreNotUtf8NeverReachJsonRaw) {
  TempDir tmp;
  const std::string bad = "B\xff";
  fs::create_directories(tmp / "root" / bad / "proj");
  tmp.write("root/Good/x\xfe.txt", "plain");
  tmp.write("root/Good/y\xfe.bin", "bin");

  auto listed = list_directories((tmp / "root").string());
  ASSERT_TRUE(listed.ok()) << chain(listed);
  // The directory whose name has a byte that is not UTF-8 is listed with that byte replaced.
  EXPECT_EQ(listed.value()["directories"], (json{std::string("B") + kFffd, "Good"}));

  auto opened = open_project((tmp / "root/Good").string());
  ASSERT_TRUE(opened.ok()) << chain(opened);
  // By default nlohmann::json throws from dump on invalid UTF-8, so this checks that no raw name
  // reached the reply.
  EXPECT_NO_THROW(opened.value().dump());
  // "x?.txt" has a text extension, "y?.bin" is binary; both names are repaired.
  EXPECT_EQ(opened.value()["file_names"], (json{std::string("x") + kFffd + ".txt", std::string("y") + kFffd + ".bin"}));

  const std::string shown_root = (tmp / "root").string() + "/B" + kFffd;
  // A project directory whose own name is not UTF-8 is refused outright; deeper paths through it
  // fail, and the message shows the path repaired.
  EXPECT_EQ(chain(open_project((tmp / "root" / bad).string())), "invalid project directory name");
  EXPECT_EQ(chain(open_project((tmp / "root" / bad / "proj").string())),
            "project path is not valid UTF-8: " + shown_root + "/proj");
  EXPECT_EQ(chain(list_directories((tmp / "root" / bad).string())), "project path is not valid UTF-8: " + shown_root);
  EXPECT_EQ(chain(read_project_file((tmp / "root" / bad / "proj").string(), "x.txt")),
            "project path is not valid UTF-8: " + shown_root + "/proj");
  EXPECT_EQ(chain(canonical_project_root((tmp / "root" / bad / "proj/none").string())),
            "project directory not found: " + shown_root + "/proj/none: No such file or directory");
}

// Files whose names differ only in bytes that are not UTF-8 would be listed
// under one name: none of them is, while a name that is UTF-8 keeps its own
// and a lone one is still listed with U+FFFD.
TEST(ProjectAccess, NamesThatReadAlikeAreNeverListedAsOne) {
  TempDir tmp;
  const std::string shown_r = std::string("r") + kFffd + ".md";
  const std::string shown_solo = std::string("solo") + kFffd + ".md";
  // nu\xff.md and nu\xfe.md repair to the same name, as do the directories d\xff and d\xfe, so
  // none of them and nothing inside them is listed.
  tmp.write("P/nu\xff.md", "ff");
  tmp.write("P/nu\xfe.md", "fe");
  // r\xff.md repairs to a name already held by a real UTF-8 file; the real one keeps the name and
  // its own content.
  tmp.write("P/r\xff.md", "replaced");
  tmp.write("P/" + shown_r, "real");
  tmp.write("P/d\xff/a.md", "in ff");
  tmp.write("P/d\xfe/a.md", "in fe");
  tmp.write("P/solo\xff.md", "solo");
  fs::create_symlink(tmp / "P/solo\xff.md", tmp / "P/solo\xfe.md");  // never listed, so it takes no name

  auto opened = open_project((tmp / "P").string());
  ASSERT_TRUE(opened.ok()) << chain(opened);
  // Only the real r file and the lone solo file remain.
  EXPECT_EQ(opened.value()["file_names"], (json{shown_r, shown_solo}));
  EXPECT_EQ(opened.value()["files"].size(), 2u);
  EXPECT_EQ(opened.value()["files"][shown_r]["text"], "real");
  EXPECT_EQ(opened.value()["files"][shown_solo]["text"], "solo");
  // Reading by the shown name reaches the file that truly has that name.
  auto read = read_project_file((tmp / "P").string(), shown_r);
  ASSERT_TRUE(read.ok()) << chain(read);
  EXPECT_EQ(read.value()["file"]["text"], "real");
}

// A project beside a sibling whose name begins with the project's name.
struct Sandbox {
  TempDir tmp;
  fs::path root = tmp / "proj";
  // proj-evil sits beside proj with the same text prefix. The links point at a file outside by
  // absolute and by relative path, at a directory outside, at a target inside, and at a missing
  // target outside. latin.txt ends in a byte that is not UTF-8.
  Sandbox() {
    tmp.write("proj/input.vlr", "Title\n");
    tmp.write("proj/SIDECAR/css/a.css", "p{}");
    tmp.write("proj/bin.png", "PNG");
    tmp.write("proj/latin.txt", "caf\xe9");
    tmp.write("proj-evil/secret.txt", "secret");
    fs::create_symlink(tmp / "proj-evil/secret.txt", root / "evil.txt");
    fs::create_symlink("../proj-evil/secret.txt", root / "evil-rel.txt");
    fs::create_directory_symlink(tmp / "proj-evil", root / "evil-dir");
    fs::create_symlink(root / "input.vlr", root / "alias.vlr");
    fs::create_symlink(tmp / "proj-evil/new.txt", root / "dangling.txt");
    mkfifo((root / "pipe.txt").c_str(), 0644);
  }
};

TEST(ProjectAccess, ReadProjectFile) {
  Sandbox s;
  const std::string root = s.root.string();
  auto text = read_project_file(root, "./input.vlr");
  ASSERT_TRUE(text.ok()) << chain(text);
  // The path is echoed as given, ./ included, beside the project root and the file entry.
  EXPECT_EQ(text.value(),
            (json{{"file", {{"kind", "text"}, {"mime", "text/plain; charset=utf-8"}, {"text", "Title\n"}}},
                  {"ok", true},
                  {"path", "./input.vlr"},
                  {"project_path", root}}));
  EXPECT_EQ(read_project_file(root, "bin.png").value()["file"],
            (json{{"base64", "UE5H"}, {"kind", "binary"}, {"mime", "image/png"}}));
  // A link whose target stays inside the project is followed.
  EXPECT_EQ(read_project_file(root, "alias.vlr").value()["file"]["text"], "Title\n");

  // A directory and a FIFO get the same outside-root message as links that leave the project. Path
  // validation refuses .. even after a real directory name, and a dangling link is reported as not
  // found.
  const std::pair<const char*, std::string> failures[] = {
      {"SIDECAR", "project file is outside project root: SIDECAR"},
      {"../x", "invalid project-relative path: ../x"},
      {"SIDECAR/../../proj-evil/secret.txt", "invalid project-relative path: SIDECAR/../../proj-evil/secret.txt"},
      {"/etc/passwd", "invalid project-relative path: /etc/passwd"},
      {"evil.txt", "project file is outside project root: evil.txt"},
      {"evil-rel.txt", "project file is outside project root: evil-rel.txt"},
      {"evil-dir/secret.txt", "project file is outside project root: evil-dir/secret.txt"},
      {"pipe.txt", "project file is outside project root: pipe.txt"},
      {"SIDECAR/x.css", "project file not found: SIDECAR/x.css: No such file or directory"},
      {"dangling.txt", "project file not found: dangling.txt: No such file or directory"},
      {"latin.txt", "project text file is not UTF-8: latin.txt: invalid UTF-8 sequence at byte 3"},
  };
  for (const auto& [path, error] : failures) {
    SCOPED_TRACE(path);
    EXPECT_EQ(chain(read_project_file(root, path)), error);
  }
}

TEST(ProjectAccess, WriteProjectTextFile) {
  Sandbox s;
  const std::string root = s.root.string();
  auto written = write_project_text_file(root, "./input.vlr", "caf\xc3\xa9 \xe2\x82\xac!");
  ASSERT_TRUE(written.ok()) << chain(written);
  // bytes counts UTF-8 bytes, not characters: 3 + 2 + 1 + 3 + 1 = 10.
  EXPECT_EQ(written.value(), (json{{"bytes", 10}, {"ok", true}, {"path", "./input.vlr"}, {"project_path", root}}));
  EXPECT_EQ(test::read_all(s.root / "input.vlr"), "caf\xc3\xa9 \xe2\x82\xac!");

  // Empty content is allowed and creates a regular file.
  ASSERT_TRUE(write_project_text_file(root, "SIDECAR/new.md", "").ok());
  EXPECT_TRUE(fs::is_regular_file(s.root / "SIDECAR/new.md"));

  // Through a link inside the project: the file it names changes, the link stays.
  ASSERT_TRUE(write_project_text_file(root, "alias.vlr", "via link\r\n").ok());
  EXPECT_TRUE(fs::is_symlink(s.root / "alias.vlr"));
  EXPECT_EQ(test::read_all(s.root / "input.vlr"), "via link\r\n");

  // README has no extension and SIDECAR/css is a directory, yet both get the binary message, so
  // the extension rule is applied first. A missing parent is not created, and a new file through a
  // link to a directory outside is refused.
  const std::pair<const char*, std::string> failures[] = {
      {"image.png", "server text write is not allowed for binary file: image.png"},
      {"README", "server text write is not allowed for binary file: README"},
      {"../x.md", "invalid project-relative path: ../x.md"},
      {"new/x.md", "project file parent directory not found: " + root + "/new: No such file or directory"},
      {"evil.txt", "project file is outside project root: evil.txt"},
      {"evil-dir/secret.txt", "project file is outside project root: evil-dir/secret.txt"},
      {"evil-dir/fresh.txt", "project file is outside project root: evil-dir/fresh.txt"},
      {"SIDECAR/css", "server text write is not allowed for binary file: SIDECAR/css"},
      {"pipe.txt", "project file is outside project root: pipe.txt"},
  };
  for (const auto& [path, error] : failures) {
    SCOPED_TRACE(path);
    EXPECT_EQ(chain(write_project_text_file(root, path, "pwned")), error);
  }
  // None of the refused writes created anything or changed the file outside.
  EXPECT_FALSE(fs::exists(s.root / "new"));
  EXPECT_FALSE(fs::exists(s.tmp / "proj-evil/fresh.txt"));
  EXPECT_EQ(test::read_all(s.tmp / "proj-evil/secret.txt"), "secret");

  // A dangling link is replaced by the new file, never followed out of the project.
  ASSERT_TRUE(write_project_text_file(root, "dangling.txt", "here").ok());
  EXPECT_FALSE(fs::exists(s.tmp / "proj-evil/new.txt"));
  EXPECT_FALSE(fs::is_symlink(s.root / "dangling.txt"));
  EXPECT_EQ(test::read_all(s.root / "dangling.txt"), "here");
}

TEST(ProjectAccess, WriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  Sandbox s;
  ::chmod((s.root / "latin.txt").c_str(), 0640);
  ASSERT_TRUE(write_project_text_file(s.root.string(), "latin.txt", "new").ok());
  // The replaced file keeps its mode bits, 0640 here.
  EXPECT_EQ(fs::status(s.root / "latin.txt").permissions(), fs::perms(0640));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(s.root)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Exactly the fixture's entries remain, so no temporary file is left next to the written one.
  EXPECT_EQ(names, (std::vector<std::string>{"SIDECAR", "alias.vlr", "bin.png", "dangling.txt", "evil-dir",
                                             "evil-rel.txt", "evil.txt", "input.vlr", "latin.txt", "pipe.txt"}));
}

TEST(ProjectAccess, FailedReplaceKeepsTheOldContentAndRemovesTheTemporaryFile) {
  TempDir tmp;
  tmp.write("dir/keep/inner.txt", "old");
  // Replacing a directory fails with the bare system text. The directory and its file stay as they
  // were, and dir still holds only keep, so the temporary file was removed.
  auto replaced = replace_file(tmp / "dir/keep", "new");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().message, "Is a directory");
  EXPECT_EQ(test::read_all(tmp / "dir/keep/inner.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "dir"), fs::directory_iterator()), 1);
  // A missing parent directory also fails with only the system text.
  EXPECT_EQ(chain(replace_file(tmp / "missing/x.txt", "new")), "No such file or directory");
}

}  // namespace
}  // namespace velloric::server
