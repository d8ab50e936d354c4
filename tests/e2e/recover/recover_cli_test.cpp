// "velloric recover markdown" end to end: the real program in a scratch folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/recover_images.hpp"
#include "cli/recover_sidecar.hpp"
#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "run_process.hpp"
#include "temp_dir.hpp"
#include "yaml/tree.hpp"
#include "yaml_values.hpp"

namespace {

namespace fs = std::filesystem;
using velloric::yaml::keys_of;
using velloric::yaml::Value;

using Outcome = velloric::test::ProcessResult;
using velloric::test::read_all;
using velloric::test::write_all;

// Image bytes: the PNG signature and a marker, so that copies can be told apart.
std::string png(std::string_view marker) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(marker); }

// Every entry below `root` (links not followed) with its bytes or kind.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are paths relative to root, so snapshots of the same folder compare equal. is_symlink is
  // checked first because is_directory follows links. The iterator does not descend into linked
  // folders, so nothing outside root is read through a link.
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      entries[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      entries[rel] = "dir";
    else
      entries[rel] = read_all(it->path());
  }
  return entries;
}

// Fails for each regular file below root whose whole content equals bytes. A file that holds bytes
// inside other data passes.
void expect_no_file_holding(const fs::path& root, const std::string& bytes) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      EXPECT_NE(read_all(entry.path()), bytes) << entry.path();
    }
  }
}

Value read_yaml(const fs::path& path) {
  auto v = velloric::yaml::parse(read_all(path));
  EXPECT_TRUE(v.ok()) << path;
  // After a parse failure is recorded, the caller gets an empty Value.
  return v.ok() ? v.value() : Value{};
}

// Every test works in work_, a folder inside the fresh temporary base_, so base_ can hold files
// outside the Markdown's folder that recovery must not reach.
class RecoverCli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(work_); }

  // Runs the program with `args` in `cwd` (default: the work folder).
  Outcome run(const std::vector<std::string>& args, const fs::path& cwd = {}) const {
    return velloric::test::run_process(VELLORIC_BIN, args, {.cwd = cwd.empty() ? work_ : cwd});
  }

  Outcome recover(const std::vector<std::string>& extra) const {
    std::vector<std::string> args{"recover", "markdown"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  // The exact standard output of a successful recovery. For summary("doc-recovered", 1, 0), the
  // last lines are "  sections: 1" and "  notices:  0", the second padded so the numbers line up.
  static std::string summary(const std::string& dir, std::size_t sections, std::size_t notices) {
    return "Recovered Markdown -> " + dir +
           "\n  input.vlr\n  recovery.json\n"
           "  SIDECAR/sidecar.yaml (initialized + merged)\n  sections: " +
           std::to_string(sections) + "\n  notices:  " + std::to_string(notices) + "\n";
  }

  // Recovers `markdown` as a fresh "doc.md" with the given counts in the
  // summary and builds the project strictly; returns the page.
  std::string recover_and_build(const std::string& markdown, std::size_t sections, std::size_t notices) {
    // The work folder is emptied first, so images or projects from an earlier call cannot leak in.
    // A failed build returns an empty page, so searches for pieces fail instead of reading a
    // missing file.
    fs::remove_all(work_);
    write_all(work_ / "doc.md", markdown);
    Outcome r = recover({"doc.md"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary("doc-recovered", sections, notices));
    Outcome built = run({"build", "doc-recovered"});
    EXPECT_EQ(built.status, 0) << built.err;
    return built.status == 0 ? read_all(work_ / "doc-recovered" / "doc-recovered.html") : std::string();
  }

  velloric::test::TempDir tmp_;
  // base_ and work_ are initialized from tmp_, so tmp_ must stay declared first.
  const fs::path base_ = tmp_.path();
  const fs::path work_ = base_ / "work";
};

TEST_F(RecoverCli, CorpusRecoversAndBuildsStrictly) {
  struct Case {
    const char* stem;
    std::size_t sections;
    std::size_t notices;
    std::vector<std::string> copied;  // images expected in the project
  };
  const Case cases[] = {
      {"headings", 9, 1, {}},
      {"tables", 5, 3, {}},
      {"fences", 2, 2, {}},
      {"lists", 5, 5, {}},
      {"quotes_images", 2, 5, {"img/pic.png", "assets/deep/chart.svg"}},
      {"plain", 1, 0, {}},
  };
  // These are the images the quotes_images corpus file copies. outside.png sits beside the work
  // folder, holds SECRET, and is checked for after the loop.
  write_all(work_ / "img" / "pic.png", png("PIC"));
  write_all(work_ / "assets" / "deep" / "chart.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  write_all(base_ / "outside.png", "SECRET");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string name = std::string(c.stem) + ".md";
    const std::string markdown = read_all(fs::path(VELLORIC_TEST_DATA) / "corpus" / name);
    write_all(work_ / name, markdown);
    // Each case writes its own project under out/, so all six projects coexist for the final
    // check.
    const std::string out = std::string("out/") + c.stem;

    Outcome r = recover({name, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary(out, c.sections, c.notices));
    EXPECT_EQ(r.err, "");

    Outcome built = run({"build", out});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(fs::exists(work_ / out / (std::string(c.stem) + ".html")));

    // The report, and the in-process recovery it describes.
    auto expected = velloric::recover_markdown(markdown, c.stem, [this](std::string_view source) {
      auto found = velloric::cli::find_image_file(fs::canonical(work_), source);
      return velloric::LocalImage{found.status, found.src};
    });
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(read_all(work_ / out / "recovery.json"), velloric::recovery_json_text(expected.value()));
    EXPECT_EQ(read_all(work_ / out / "input.vlr"), expected->recovered_text);

    Value sidecar = read_yaml(work_ / out / "SIDECAR" / "sidecar.yaml");
    // Recovered injections add a third top-level key after metadata and render. Only that key is
    // compared, since the other two come from initialization.
    if (expected->recovered_sidecar) {
      EXPECT_EQ(keys_of(sidecar), (std::vector<std::string>{"metadata", "render", "injections"}));
      auto recovered = velloric::yaml::parse(*expected->recovered_sidecar);
      ASSERT_TRUE(recovered.ok());
      EXPECT_EQ(*sidecar.find("injections"), *recovered->find("injections"));
    } else {
      EXPECT_EQ(keys_of(sidecar), (std::vector<std::string>{"metadata", "render"}));
    }
    // Copied images keep their relative paths and their bytes.
    for (const auto& image : c.copied) EXPECT_EQ(read_all(work_ / out / image), read_all(work_ / image)) << image;
  }
  // Refused sources ("..", absolute, "./") were never looked up or copied.
  expect_no_file_holding(work_ / "out", "SECRET");
}

TEST_F(RecoverCli, MergedSidecarKeepsOrderAndKinds) {
  // This Markdown yields no injections, so the merged SIDECAR must have only metadata and render.
  write_all(work_ / "doc.md", "# Doc\n\n## Part\n\nText.\n");
  ASSERT_EQ(recover({"doc.md"}).status, 0);
  // init sample writes the reference SIDECAR whose render section the merge must carry over.
  ASSERT_EQ(run({"init", "sample"}).status, 0);
  Value merged = read_yaml(work_ / "doc-recovered" / "SIDECAR" / "sidecar.yaml");
  Value sample = read_yaml(work_ / "sample" / "SIDECAR" / "sidecar.yaml");

  EXPECT_EQ(keys_of(merged), (std::vector<std::string>{"metadata", "render"}));
  const Value& meta = *merged.find("metadata");
  EXPECT_EQ(keys_of(meta),
            (std::vector<std::string>{"project", "sample_type", "source_format", "status", "version", "language"}));
  const std::pair<const char*, const char*> values[] = {
      {"project", "doc"},      {"sample_type", "markdown-recovery"}, {"source_format", "Markdown"},
      {"status", "recovered"}, {"version", "v2026.10.10-820"},       {"language", "en"}};
  // Each metadata value, version included, must be a YAML string and not another scalar kind.
  for (const auto& [key, text] : values) {
    EXPECT_EQ(meta.find(key)->kind, Value::Kind::String) << key;
    EXPECT_EQ(meta.find(key)->text, text) << key;
  }
  // "render" is carried over unchanged, kinds included.
  EXPECT_EQ(*merged.find("render"), *sample.find("render"));
  // Int and Bool survive the merge, so values are not turned into text on the way.
  EXPECT_EQ(merged.find("render")->find("outline")->find("max_depth")->kind, Value::Kind::Int);
  EXPECT_EQ(merged.find("render")->find("cover")->find("enabled")->kind, Value::Kind::Bool);
  EXPECT_EQ(run({"build", "doc-recovered"}).status, 0);
}

TEST_F(RecoverCli, DefaultOutputBesideTheMarkdown) {
  // By default the output is the Markdown's stem plus -recovered, placed beside the Markdown, and
  // images resolve from the Markdown's own folder.
  write_all(work_ / "notes.md", "# Notes\n\n![Pic](img/p.png)\n");
  write_all(work_ / "img" / "p.png", png("P1"));
  Outcome r = recover({"notes.md"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary("notes-recovered", 1, 0));
  EXPECT_EQ(read_all(work_ / "notes-recovered" / "img" / "p.png"), png("P1"));

  // Only the last extension is dropped, so guide.v2.md becomes project guide.v2. This copy reads
  // sub/img/p.png holding P2, not the P1 file in the work folder.
  write_all(work_ / "sub" / "guide.v2.md", "# G\n\n![Pic](img/p.png)\n");
  write_all(work_ / "sub" / "img" / "p.png", png("P2"));
  r = recover({"sub/guide.v2.md"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary("sub/guide.v2-recovered", 1, 0));
  EXPECT_EQ(read_all(work_ / "sub" / "guide.v2-recovered" / "img" / "p.png"), png("P2"));
  Value meta = *read_yaml(work_ / "sub" / "guide.v2-recovered" / "SIDECAR" / "sidecar.yaml").find("metadata");
  EXPECT_EQ(meta.find("project")->text, "guide.v2");
}

TEST_F(RecoverCli, UnusableStemGivesDefaultTitle) {
  // The command line refuses arguments that are not UTF-8, so such a name
  // only reaches the handler from inside the program.
  const char* names[] = {"   .md", "\xff\xfe.md"};
  // Neither stem gives a usable title, so both runs must fall back to the same project name. The
  // folder is cleared between runs.
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(work_);
    write_all(work_ / name, "Some text.\n");
    if (std::string_view(name) == "   .md") {
      Outcome r = recover({name});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, summary("Recovered document-recovered", 1, 0));
    } else {
      auto handled = velloric::cli::handle_recover_markdown((work_ / name).string(), std::nullopt, false);
      ASSERT_TRUE(handled.ok()) << handled.error().message;
    }
    const fs::path project = work_ / "Recovered document-recovered";
    // The title line, then a blank line: 18 characters plus two newlines make the 20 compared.
    EXPECT_EQ(read_all(project / "input.vlr").substr(0, 20), "Recovered document\n\n");
    EXPECT_EQ(read_yaml(project / "SIDECAR" / "sidecar.yaml").find("metadata")->find("project")->text,
              "Recovered document");
  }
}

TEST_F(RecoverCli, ExistingOutputNeedsForceAndForceReplacesOnlyDirectories) {
  write_all(work_ / "a.md", "# A\n\nText.\n");
  ASSERT_EQ(recover({"a.md"}).status, 0);
  write_all(work_ / "a-recovered" / "mine.txt", "hand-made");
  // The snapshot includes mine.txt, so the refused run must leave the hand-made file and
  // everything else untouched.
  const auto before = snapshot(work_);

  Outcome again = recover({"a.md"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Error: recovery output already exists: a-recovered (use --force to replace it)\n");
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(snapshot(work_), before);

  // With --force, the earlier output is replaced, mine.txt included.
  Outcome forced = recover({"a.md", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_FALSE(fs::exists(work_ / "a-recovered" / "mine.txt"));
  EXPECT_TRUE(fs::exists(work_ / "a-recovered" / "recovery.json"));

  // A file, or a link to a folder, is never removed.
  write_all(work_ / "file-out", "keep me");
  fs::create_directories(base_ / "elsewhere");
  write_all(base_ / "elsewhere" / "keep.txt", "keep");
  fs::create_directory_symlink(base_ / "elsewhere", work_ / "link-out");
  const auto kept = snapshot(work_);
  // Even with --force, a file or a link to a folder at the output path is refused. The link is not
  // followed, so keep.txt in the linked folder survives.
  for (const char* out : {"file-out", "link-out"}) {
    SCOPED_TRACE(out);
    Outcome r = recover({"a.md", "-o", out, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: recovery output path is not a directory: ") + out + "\n");
  }
  EXPECT_EQ(snapshot(work_), kept);
  EXPECT_EQ(read_all(base_ / "elsewhere" / "keep.txt"), "keep");

  // Nor the folder that holds the Markdown file, however it is named.
  for (const char* out : {".", "..", "../work/"}) {
    SCOPED_TRACE(out);
    Outcome r = recover({"a.md", "-o", out, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("Error: recovery output directory holds the Markdown input: ") + out + "\n");
    EXPECT_EQ(snapshot(work_), kept);
  }
}

TEST_F(RecoverCli, FailuresBeforeWritingLeaveNoTrace) {
  struct Case {
    const char* name;
    std::optional<std::string> markdown;  // nullopt: no file at all
    std::string error;                    // standard error
  };
  // Offsets count bytes from the start of the file. 0xFF follows "# T" and a newline at 4, and
  // 0xE9 follows "# Caf" at 5. The UTF-16 mark fails at 0 and is given its length of 8 so its zero
  // bytes are kept. The three-byte mark plus "# T " puts the cut-off sequence at 7.
  const Case cases[] = {
      {"missing input", std::nullopt,
       "Error: failed to read Markdown input: in.md\n\nCaused by:\n    No such file or directory\n"},
      {"not UTF-8", std::string("# T\n\xff\n"), "Error: Markdown input is not valid UTF-8 at byte offset 4: in.md\n"},
      {"Latin-1", std::string("# Caf\xe9\n"), "Error: Markdown input is not valid UTF-8 at byte offset 5: in.md\n"},
      {"UTF-16", std::string("\xff\xfe#\0 \0T\0", 8),
       "Error: Markdown input is not valid UTF-8 at byte offset 0: in.md\n"},
      {"cut off after a byte order mark", std::string("\xef\xbb\xbf# T \xe2\x82"),
       "Error: Markdown input is not valid UTF-8 at byte offset 7: in.md\n"},
      {"CRLF", std::string("# T\r\n\r\ntext\r\n"),
       "Error: Markdown recovery expects LF input; normalize CRLF before recovery.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    // A case without markdown writes no file, which gives the missing-input error.
    if (c.markdown) write_all(work_ / "in.md", *c.markdown);
    const auto before = snapshot(work_);
    // The nested output out/deep, together with the unchanged snapshot, shows that no folder is
    // created before the input is accepted.
    Outcome r = recover({"in.md", "-o", "out/deep"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(work_), before);
  }
}

// While it lives, no file this process or its children write grows past
// `bytes`: the write that would fails (the signal that would end the
// writer is ignored, and children keep ignoring it).
class FileSizeLimit {
 public:
  // Only the soft limit changes. Ignoring SIGXFSZ makes an oversized write fail with an error
  // instead of killing the writer. Both the limit and the ignored disposition pass to children
  // across fork and exec, and the limit also binds this test process while it lives.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // Copying is deleted so that the saved limit is restored only once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

// The project is built beside its place and moved there only when complete,
// so a failure while writing it leaves the old output as it was.
TEST_F(RecoverCli, ForceReplacesOnlyWithACompleteProject) {
  write_all(work_ / "doc.md", "# Doc\n\nText.\n");
  ASSERT_EQ(recover({"doc.md"}).status, 0);
  write_all(work_ / "doc-recovered" / "mine.txt", "hand-made");
  write_all(work_ / "doc.md", "# Doc\n\n![Big](img/big.png)\n");
  // The second doc.md references an image of 256 KiB plus the 8-byte signature, more than the 128
  // KiB limit below.
  write_all(work_ / "img" / "big.png", png(std::string(256 * 1024, 'B')));
  const auto before = snapshot(work_);
  {
    // The image cannot be copied whole.
    FileSizeLimit limit(128 * 1024);
    Outcome r = recover({"doc.md", "--force"});
    EXPECT_EQ(r.status, 1);
    const std::string error =
        "Error: failed to copy recovered image: " + (fs::canonical(work_) / "img" / "big.png").string() + "\n";
    // Only the start is compared, because what follows may carry the system's error text.
    EXPECT_EQ(r.err.substr(0, error.size()), error);
  }
  // Equal snapshots show that the old output survived with mine.txt and that no partial project
  // was left.
  EXPECT_EQ(snapshot(work_), before);

  Outcome again = recover({"doc.md", "--force"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(fs::exists(work_ / "doc-recovered" / "mine.txt"));
  EXPECT_EQ(read_all(work_ / "doc-recovered" / "img" / "big.png"), read_all(work_ / "img" / "big.png"));
  // Nothing is left beside the project.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_)) ++entries;
  EXPECT_EQ(entries, 3u);  // doc.md, img, doc-recovered
}

// --force never removes a folder that holds what the Markdown references.
TEST_F(RecoverCli, ForceNeverRemovesReferencedImages) {
  // Only the local image counts, since the web image names no file. The cause line gives the
  // referenced file by its path from the work folder.
  write_all(work_ / "doc.md", "# Doc\n\n![Photo](imgs/photo.png)\n\n![Web](https://example.org/a.png)\n");
  write_all(work_ / "imgs" / "photo.png", png("ONLY-COPY"));
  fs::create_directories(work_ / "real");
  write_all(work_ / "real" / "p.png", png("LINKED"));
  fs::create_directory_symlink(work_ / "real", work_ / "alias");
  const auto before = snapshot(work_);
  Outcome r = recover({"doc.md", "--force", "-o", "imgs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: recovery output directory holds an image the Markdown references: imgs\n\nCaused by:\n    "
            "imgs/photo.png\n");
  EXPECT_EQ(snapshot(work_), before);

  // The image reached through a link inside the folder counts where it really is.
  write_all(work_ / "doc.md", "# Doc\n\n![P](alias/p.png)\n");
  const auto linked = snapshot(work_);
  r = recover({"doc.md", "--force", "-o", "real"});
  EXPECT_EQ(r.status, 1);
  // Only the message prefix is compared, since the rest names the folder and the cause.
  EXPECT_EQ(r.err.substr(0, 73), "Error: recovery output directory holds an image the Markdown references: ");
  EXPECT_EQ(snapshot(work_), linked);
}

// Ordinary Markdown that TEXTv1.2 cannot hold as written recovers, says so
// in its notices, and the project builds strictly.
TEST_F(RecoverCli, OrdinaryMarkdownBuildsStrictly) {
  struct Case {
    const char* name;
    std::string markdown;
    std::size_t notices;
  };
  // Each sentence is 21 characters, so 572 repetitions give 12,012, the first length of at least
  // 12,000.
  std::string long_paragraph;
  while (long_paragraph.size() < 12'000) long_paragraph += "A sentence of words. ";
  const Case cases[] = {
      {"numbers as paragraphs", "# T\n\n2024 was a good year.\n\n3 items remain.\n\n```\nx\n```\n", 2},
      {"numbered title", "# 1 Introduction\n\ntext\n\n## 1.1 Scope\n\nmore\n", 1},
      {"four-space nesting", "# T\n\n- a\n    - b\n        - c\n\n  - d\n  - e\n", 2},
      {"blank code span paragraph", "# T\n\n` `\n\n```\nx\n```\n", 1},
      {"long paragraph", "# T\n\n" + long_paragraph + "\n", 1},
      {"spaced title, digits, ordered", "# `  T `\n\n123456789012345678901 x\n\n**0)** y\n", 3},
      {"tab", "# T\n\na\tb\n", 1},
      {"subsection first, empty heading", "### X\n\n## \n\ntext\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The section count comes from the in-process recovery. Only the notice counts are fixed by
    // hand.
    recover_and_build(c.markdown, velloric::recover_markdown(c.markdown, "doc")->sections, c.notices);
  }
}

// An image is copied only when it is a regular image file inside the
// Markdown's folder; any other stays in the text as written, with a notice,
// and the recovery goes on.
TEST_F(RecoverCli, ImagesMustBeRegularFilesInsideTheMarkdownFolder) {
  // The file that must never be copied lives outside the work folder.
  write_all(base_ / "secret" / "s.png", png("SECRET"));
  struct Case {
    const char* name;
    const char* source;
    // The captureless lambdas below convert to this function pointer. Each one prepares the fresh
    // work folder before doc.md is written.
    void (*arrange)(const fs::path& folder, const fs::path& base);
    const char* notice;
  };
  using namespace velloric::recovery_text;
  const Case cases[] = {
      {"link to a file outside", "img/link.png",
       [](const fs::path& w, const fs::path& b) {
         fs::create_directories(w / "img");
         fs::create_symlink(b / "secret" / "s.png", w / "img" / "link.png");
       },
       kRefusedImage},
      {"folder linked outside", "shared/s.png",
       [](const fs::path& w, const fs::path& b) { fs::create_directory_symlink(b / "secret", w / "shared"); },
       kRefusedImage},
      {"a folder", "img", [](const fs::path& w, const fs::path&) { fs::create_directories(w / "img"); }, kRefusedImage},
      {"a fifo", "pipe.png",
       [](const fs::path& w, const fs::path&) { ASSERT_EQ(mkfifo((w / "pipe.png").c_str(), 0644), 0); }, kRefusedImage},
      {"not an image", "notes.png",
       [](const fs::path& w, const fs::path&) { write_all(w / "notes.png", "plain text"); }, kRefusedImage},
      {"missing", "img/gone.png", [](const fs::path&, const fs::path&) {}, kMissingImage},
      {"missing folder", "media/logo.png", [](const fs::path&, const fs::path&) {}, kMissingImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    c.arrange(work_, base_);
    const std::string image = std::string("![x](") + c.source + ")";
    write_all(work_ / "doc.md", "# Doc\n\n" + image + "\n");
    Outcome r = recover({"doc.md"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary("doc-recovered", 1, 1));
    const auto report = nlohmann::json::parse(read_all(work_ / "doc-recovered" / "recovery.json"));
    EXPECT_EQ(report["notices"],
              nlohmann::json::parse(std::string(R"([{"line": 3, "message": ")") + c.notice + "\"}]"));
    // The reference stays in the text verbatim on its own line.
    EXPECT_NE(read_all(work_ / "doc-recovered" / "input.vlr").find("\n" + image + "\n"), std::string::npos);
    EXPECT_EQ(run({"build", "doc-recovered"}).status, 0);
    expect_no_file_holding(work_ / "doc-recovered", png("SECRET"));
    // No file appears at the referenced path inside the project.
    EXPECT_FALSE(fs::exists(work_ / "doc-recovered" / c.source));
  }

  // A link that stays inside the folder is followed; the file lands where it really is.
  fs::remove_all(work_);
  write_all(work_ / "real" / "r.png", png("REAL"));
  fs::create_directories(work_ / "img");
  fs::create_symlink(work_ / "real" / "r.png", work_ / "img" / "alias.png");
  write_all(work_ / "doc.md", "# Doc\n\n![x](img/alias.png)\n");
  Outcome ok = recover({"doc.md"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // The copy lands at real/r.png, the link target's own path.
  EXPECT_EQ(read_all(work_ / "doc-recovered" / "real" / "r.png"), png("REAL"));
}

// One rule for every local image: with or without "./", percent-decoded.
TEST_F(RecoverCli, LocalImagesWithDotOrEscapesAreCopied) {
  write_all(work_ / "media" / "logo.png", png("LOGO"));
  write_all(work_ / "my logo.png", png("SPACED"));
  write_all(work_ / "logo.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // Two references share one file, one of them through ./. my%20logo.png decodes to the file named
  // with a space.
  write_all(work_ / "doc.md",
            "# Doc\n\n![a](media/logo.png)\n\n![b](./media/logo.png)\n\n![c](my%20logo.png)\n\n![d](./logo.svg)\n");
  Outcome r = recover({"doc.md"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary("doc-recovered", 1, 0));
  EXPECT_EQ(read_all(work_ / "doc-recovered" / "media" / "logo.png"), png("LOGO"));
  EXPECT_EQ(read_all(work_ / "doc-recovered" / "my logo.png"), png("SPACED"));
  EXPECT_TRUE(fs::exists(work_ / "doc-recovered" / "logo.svg"));
  Value injections = *read_yaml(work_ / "doc-recovered" / "SIDECAR" / "sidecar.yaml").find("injections");
  std::vector<std::string> sources;
  for (const auto& entry : injections.items) sources.push_back(entry.find("src")->text);
  // The SIDECAR keeps ./ as written but holds the decoded name.
  EXPECT_EQ(sources, (std::vector<std::string>{"media/logo.png", "./media/logo.png", "my logo.png", "./logo.svg"}));
  ASSERT_EQ(run({"build", "doc-recovered"}).status, 0);
  // Every figure shows its image, embedded in the page.
  const std::string page = read_all(work_ / "doc-recovered" / "doc-recovered.html");
  std::size_t embedded = 0;
  // Searching on from at + 1 counts each embedded figure once. All four must embed, including the
  // two that share a file.
  for (std::size_t at = page.find("vlr-figure-img\" src=\"data:image/"); at != std::string::npos;
       at = page.find("vlr-figure-img\" src=\"data:image/", at + 1))
    ++embedded;
  EXPECT_EQ(embedded, 4u);
}

TEST_F(RecoverCli, WebImagesAreNeverLookedUp) {
  // Web images add no notice and leave the build working.
  write_all(work_ / "doc.md", "# Doc\n\n![a](https://example.org/a.png)\n\n![b](http://example.org/b.png)\n");
  Outcome r = recover({"doc.md"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary("doc-recovered", 1, 0));
  EXPECT_EQ(run({"build", "doc-recovered"}).status, 0);
}

// Each kind of Markdown that recovery used to change or lose, in its
// smallest form: the built page shows what the author wrote.
TEST_F(RecoverCli, WhatTheAuthorWroteReachesThePage) {
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<std::string> shown;  // pieces of the page
    std::size_t notices;
  };
  // In the ragged table, the row with three cells keeps its extra cell as "3 | 4", the short row
  // gets an empty cell, and the double space collapses. An empty inner cell keeps the whole table
  // as plain code.
  const Case cases[] = {
      {"code spans",
       "Run `__init__.py` with `2**31 - 1`, not snake__case.\n",
       {"<p class=\"vlr-paragraph\">Run __init__.py with 2**31 - 1, not snake__case.</p>"},
       0},
      {"table with spaces and ragged rows",
       "| a | b |\n|---|---|\n| 1  2 | 3 | 4 |\n| 5 |\n",
       {"<tr><td>1 2</td><td>3 | 4</td></tr><tr><td>5</td><td></td></tr>"},
       3},
      {"table with an empty inner cell",
       "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |\n",
       {"<code class=\"vlr-code language-plain\">| a | b | c |\n|---|---|---|\n| 1 |  | 3 |</code>"},
       1},
      {"fence in a list item",
       "1. Install:\n   ```sh\n   brew update\n   ```\n2. Run.\n",
       {"<li>Install:</li>\n<li>Run.</li>", "<code class=\"vlr-code language-sh\">brew update</code>"},
       1},
      {"indented code",
       "Versions:\n\n    * 2.7.6\n    # latest\n",
       {"<code class=\"vlr-code language-plain\">* 2.7.6\n# latest</code>"},
       1},
      {"continued and loose list",
       "1. First,\n   continued.\n\n2. Second.\n",
       {"<li>First, continued.</li>\n<li>Second.</li>"},
       0},
      {"front matter",
       "---\ntitle: Front Title\n---\n\nText.\n",
       {"<title>Front Title", "<code class=\"vlr-code language-yaml\">title: Front Title</code>"},
       1},
      {"missing image", "![Logo](media/logo.png)\n", {"<p class=\"vlr-paragraph\">![Logo](media/"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // recover_and_build expects one section and the case's notice count. Each shown piece must
    // occur verbatim in the page.
    const std::string page = recover_and_build(c.markdown, 1, c.notices);
    for (const auto& piece : c.shown) EXPECT_NE(page.find(piece), std::string::npos) << piece;
  }
}

// --force replaces only an empty folder or one an earlier recovery made;
// anything else is refused before anything changes.
TEST_F(RecoverCli, ForceNeverRemovesWhatRecoveryDidNotMake) {
  // cwd is where the program runs, below work_, and the Markdown and output paths are relative to
  // it.
  struct Case {
    const char* name;
    std::string cwd;  // below the work folder
    std::string markdown;
    std::string output;
    void (*arrange)(const fs::path& work);
    std::string error;  // empty: the run succeeds
  };
  // A recovery.json with other content is not enough to count as a recovery output. An empty
  // folder is the one case that is replaced.
  const Case cases[] = {
      {"an unrelated folder", "", "notes.md", "other",
       [](const fs::path& w) {
         write_all(w / "other" / "keep.txt", "keep");
         write_all(w / "other" / "deep" / "x.bin", "bin");
       },
       "Error: refusing to replace a folder that is not a recovery output: other\n"},
      {"the current folder", "dir", "../notes.md", ".",
       [](const fs::path& w) { write_all(w / "dir" / "keep.txt", "keep"); },
       "Error: recovery output directory holds the current folder: .\n"},
      {"a folder holding the current folder", "a/b", "../../notes.md", "..",
       [](const fs::path& w) { write_all(w / "a" / "b" / "keep.txt", "keep"); },
       "Error: recovery output directory holds the current folder: ..\n"},
      {"the folder holding the Markdown", "", "sub/notes.md", "sub",
       [](const fs::path& w) { write_all(w / "sub" / "notes.md", "# Notes\n"); },
       "Error: recovery output directory holds the Markdown input: sub\n"},
      {"a project that init made", "", "notes.md", "project",
       [](const fs::path& w) {
         write_all(w / "project" / "input.vlr", "Doc\n");
         write_all(w / "project" / "recovery.json", "{\"report\": \"of something else\"}");
       },
       "Error: refusing to replace a folder that is not a recovery output: project\n"},
      {"an empty folder", "", "notes.md", "empty", [](const fs::path& w) { fs::create_directories(w / "empty"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    write_all(work_ / "notes.md", "# Notes\n\nText.\n");
    c.arrange(work_);
    const auto before = snapshot(work_);
    // The snapshot was taken before this run, so any change made by a refused case shows below.
    Outcome r = run({"recover", "markdown", c.markdown, "-o", c.output, "--force"}, work_ / c.cwd);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::exists(work_ / c.cwd / c.output / "recovery.json"));
      // A successful case skips the refusal checks.
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(work_), before);
  }

  // An earlier recovery is replaced whole, a file added to it included;
  // nothing beside it changes.
  fs::remove_all(work_);
  write_all(work_ / "notes.md", "# Notes\n\nText.\n");
  ASSERT_EQ(recover({"notes.md", "-o", "out"}).status, 0);
  write_all(work_ / "out" / "mine.txt", "added by hand");
  write_all(work_ / "beside.txt", "beside");
  // The output was made by recovery, so --force replaces it whole. The three entries counted below
  // show that no staging folder was left.
  Outcome r = recover({"notes.md", "-o", "out", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "out" / "mine.txt"));
  EXPECT_EQ(read_all(work_ / "beside.txt"), "beside");
  EXPECT_EQ(read_all(work_ / "notes.md"), "# Notes\n\nText.\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(work_)) ++entries;
  EXPECT_EQ(entries, 3u);  // notes.md, beside.txt, out
}

namespace merge_cases {

using velloric::MarkdownRecovery;

class MergeRecoveredSidecar : public RecoverCli {};

TEST_F(MergeRecoveredSidecar, ContentErrors) {
  struct Case {
    const char* name;
    std::optional<std::string> initialized;  // nullopt: no file
    std::optional<std::string> recovered;
    std::string message;
    std::size_t causes;
  };
  // The recovered text is nullopt until the initialized file is a map with a metadata map, so each
  // case fails on one thing. causes counts the entries attached under the message.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, "No such file or directory", 0},
      {"broken YAML", std::string("a: [1\n"), std::nullopt, "invalid initialized SIDECAR", 1},
      {"repeated key", std::string("a: 1\na: 2\n"), std::nullopt, "invalid initialized SIDECAR", 1},
      {"root is a list", std::string("- a\n"), std::nullopt, "SIDECAR root is not a map", 0},
      {"empty file", std::string(""), std::nullopt, "SIDECAR root is not a map", 0},
      {"metadata is a list", std::string("metadata: [a]\n"), std::nullopt, "SIDECAR metadata is not a map", 0},
      {"recovered is broken", std::string("metadata: {}\n"), std::string("injections: [\n"),
       "invalid recovered SIDECAR", 1},
      {"recovered lacks list", std::string("metadata: {}\n"), std::string("injections: {}\n"),
       "recovered SIDECAR lacks injections sequence", 0},
      {"recovered is a list", std::string("metadata: {}\n"), std::string("- a\n"),
       "recovered SIDECAR lacks injections sequence", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    if (c.initialized) write_all(work_ / "SIDECAR" / "sidecar.yaml", *c.initialized);
    MarkdownRecovery recovery;
    recovery.recovered_sidecar = c.recovered;
    auto merged = velloric::cli::merge_recovered_sidecar(work_, recovery, "T");
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().message, c.message);
    EXPECT_EQ(merged.error().causes.size(), c.causes);
  }
}

TEST_F(MergeRecoveredSidecar, SwapRemovalOrderAndTags) {
  write_all(work_ / "SIDECAR" / "sidecar.yaml",
            "injections: []\n"
            "first: 1\n"
            "reclassify: []\n"
            "metadata: !meta\n  author: x\n  a: 1\n  status: old\n  b: yes\n"
            "last: {k: '2.1'}\n");
  MarkdownRecovery recovery;
  recovery.recovered_sidecar = "injections:\n  - type: figure\n";
  // 2.5 is passed as the project name and must come back as a string, not a number.
  ASSERT_TRUE(velloric::cli::merge_recovered_sidecar(work_, recovery, "2.5").ok());
  Value root = read_yaml(work_ / "SIDECAR" / "sidecar.yaml");
  // reclassify (index 2) takes "last"; injections (index 0) takes "metadata".
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"metadata", "first", "last", "injections"}));
  const Value& meta = *root.find("metadata");
  EXPECT_EQ(meta.tag, "!meta");
  // "author" (index 0) takes the last key, which "version" had become.
  EXPECT_EQ(keys_of(meta),
            (std::vector<std::string>{"version", "a", "status", "b", "project", "sample_type", "source_format"}));
  EXPECT_EQ(meta.find("project")->kind, Value::Kind::String);
  EXPECT_EQ(meta.find("project")->text, "2.5");
  EXPECT_EQ(meta.find("b")->kind, Value::Kind::String);  // "yes" is text in YAML 1.2 and stays text
  EXPECT_EQ(root.find("last")->find("k")->kind, Value::Kind::String);
  EXPECT_EQ(root.find("injections")->items.size(), 1u);

  // Without metadata the mapping is added at the end.
  write_all(work_ / "SIDECAR" / "sidecar.yaml", "render: {}\n");
  // A default MarkdownRecovery has no recovered SIDECAR, so no injections key is added.
  ASSERT_TRUE(velloric::cli::merge_recovered_sidecar(work_, MarkdownRecovery{}, "T").ok());
  root = read_yaml(work_ / "SIDECAR" / "sidecar.yaml");
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"render", "metadata"}));
  EXPECT_EQ(keys_of(*root.find("metadata")),
            (std::vector<std::string>{"project", "sample_type", "source_format", "version", "status"}));
}

}  // namespace merge_cases

}  // namespace
