// Server builds and the HTML export on real project folders: the order of
// checks, strict and lenient merges, profiles, paths taken from the project
// root and the written page.
#include "server/project_build.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "ast/ast_json.hpp"
#include "parser/parser.hpp"
#include "render/render.hpp"
#include "server/handlers.hpp"
#include "temp_dir.hpp"

namespace velloric::server {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

// YAML sidecar with one paragraph injection aimed at section "9", which test::kSource does not
// have. A strict build therefore fails with kMissingSection, while a lenient one only warns.
constexpr const char* kBadSidecar =
    "injections:\n  - type: \"paragraph\"\n    text: \"x\"\n    target:\n      section: \"9\"\n      position: "
    "\"end\"\n";
// The full joined error chain for kBadSidecar, from the outer merge step down to the failed
// section lookup. "#0" is the index of the only injection in the list.
constexpr const char* kMissingSection =
    "failed to merge SIDECAR: failed to apply injection #0 (paragraph): target section not found: 9";
// Its style sheet path is relative to the project root.
constexpr const char* kStyledSidecar =
    "render:\n  css:\n    reset: \"SIDECAR/css/mine.css\"\n"
    "injections:\n  - type: \"paragraph\"\n    text: \"Added text\"\n    target:\n      section: \"2\"\n"
    "      position: \"end\"\n";

// Turns any Result into one comparable string: "<ok>" on success, otherwise the whole error chain
// joined. A single EXPECT_EQ can then check success and failure alike.
template <class T>
std::string chain(const Result<T>& result) {
  return result.ok() ? std::string("<ok>") : join_chain(result.error());
}

// Relative roots are resolved from the current directory. The defaults match what the decoder
// fills in for a bare project path: screen profile, strict merge.
BuildRequest build(const fs::path& root, std::string profile = "screen", bool strict = true) {
  return BuildRequest{root.string(), std::move(profile), strict};
}

// The last field is the strict flag, always left on here, so every export in these tests uses a
// strict merge.
ExportHtmlRequest export_html(const fs::path& root, std::string filename, std::string profile = "screen") {
  return ExportHtmlRequest{root.string(), std::move(filename), std::move(profile), true};
}

// Reference page built without any project handling: parse the text and render it straight away.
// value() assumes the source parses, which holds for test::kSource.
std::string page_of(std::string_view source, RenderProfile profile) {
  auto document = parse_text(source);
  return render_html_profile(document.value(), profile);
}

// Each case pairs a raw name and required extension with either "<ok>" plus the cleaned name or
// the exact error. The cases show the trimming of surrounding blanks and that ".HTML"/".ZIP" match
// case-insensitively. They also show ".html" alone passing, while ".htm", any slash or backslash,
// "." and ".." fail. A name that trims to empty is echoed as empty.
TEST(ProjectBuild, ExportFileNames) {
  struct Case {
    std::string name;
    const char* extension;
    std::string result;
  };
  const Case cases[] = {
      {" Report.HTML\t", ".html", "<ok>Report.HTML"},
      {"a.html", ".html", "<ok>a.html"},
      {".html", ".html", "<ok>.html"},
      {"Project.ZIP", ".zip", "<ok>Project.ZIP"},
      {"x.htm", ".html", "invalid export file name: x.htm"},
      {"../x.html", ".html", "invalid export file name: ../x.html"},
      {"sub/x.html", ".html", "invalid export file name: sub/x.html"},
      {"sub\\x.html", ".html", "invalid export file name: sub\\x.html"},
      {"  ", ".html", "invalid export file name: "},
      {".", ".html", "invalid export file name: ."},
      {"..", ".html", "invalid export file name: .."},
      {std::string("a\0.html", 7), ".html", "invalid export file name: control character U+0000 is not allowed"},
      {"a\x1b.html", ".html", "invalid export file name: control character U+001B is not allowed"},
      {"x\xE2\x80\xAE.zip", ".zip", "invalid export file name: bidirectional control U+202E is not allowed"},
      {"project.tar", ".zip", "invalid export file name: project.tar"},
      {"a/b.zip", ".zip", "invalid export file name: a/b.zip"},
      {"page.html", ".zip", "invalid export file name: page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = validate_export_filename(c.name, c.extension);
    // On success the cleaned name is appended to "<ok>", so " Report.HTML\t" must come back
    // exactly as "<ok>Report.HTML".
    EXPECT_EQ(name.ok() ? "<ok>" + name.value() : chain(name), c.result);
  }
}

TEST(ProjectBuild, BuildWithoutSidecarRepliesBothTreesAndThePage) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  // The request below names "Book" relatively, so it is found through this current directory.
  fs::current_path(tmp.path());
  auto reply = build_project(build("Book"));
  ASSERT_TRUE(reply.ok()) << chain(reply);
  const json base = to_value(parse_text(test::kSource).value());
  // Without a sidecar the merge changes nothing, so base and final trees are the same JSON.
  // project_path is reported as the absolute folder even though the request was relative.
  EXPECT_EQ(reply.value(), (json{{"base_document", base},
                                 {"final_document", base},
                                 {"html", page_of(test::kSource, RenderProfile::Screen)},
                                 {"ok", true},
                                 {"profile", "screen"},
                                 {"project_path", (tmp / "Book").string()}}));
  // The build must leave the process's current directory where it was.
  EXPECT_EQ(fs::current_path(), tmp.path());
  // Nothing is written: the project holds its source only.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "Book"), fs::directory_iterator()), 1);
}

TEST(ProjectBuild, SidecarMergesAndRendersRelativeToTheProjectRoot) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  // kStyledSidecar names its style sheet as "SIDECAR/css/mine.css", which must be resolved from
  // the project root.
  tmp.write("Book/SIDECAR/sidecar.yaml", kStyledSidecar);
  tmp.write("Book/SIDECAR/css/mine.css", ".marker-from-project-css{}");
  // The same names below the server's current directory are not read.
  tmp.write("elsewhere/SIDECAR/sidecar.yaml", kStyledSidecar);
  tmp.write("elsewhere/SIDECAR/css/mine.css", ".marker-from-current-directory{}");
  // If the build resolved sidecar or style sheet paths from the current directory, it would pick
  // up the "elsewhere" marker instead of the project's.
  fs::current_path(tmp / "elsewhere");
  auto reply = build_project(build(tmp / "Book"));
  ASSERT_TRUE(reply.ok()) << chain(reply);
  // The injection changed the tree, so final_document differs from base_document and carries the
  // added paragraph text.
  EXPECT_NE(reply.value()["base_document"], reply.value()["final_document"]);
  EXPECT_NE(reply.value()["final_document"].dump().find("Added text"), std::string::npos);
  const std::string page = reply.value()["html"].get<std::string>();
  // The project's style sheet is embedded in the page, and the one under the current directory is
  // not.
  EXPECT_NE(page.find(".marker-from-project-css{}"), std::string::npos);
  EXPECT_EQ(page.find(".marker-from-current-directory{}"), std::string::npos);
  EXPECT_EQ(fs::current_path(), tmp / "elsewhere");
}

TEST(ProjectBuild, BuildsNeitherNeedNorMoveTheCurrentDirectory) {
  // The server's current directory is gone: a build that moved away from it
  // could not come back, and one that needed it could not start.
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", kStyledSidecar);
  tmp.write("Book/SIDECAR/css/mine.css", ".marker-from-project-css{}");
  fs::create_directories(tmp / "gone");
  fs::current_path(tmp / "gone");
  // The process keeps the removed directory as its current directory, so any later attempt to read
  // the current directory fails.
  fs::remove(tmp / "gone");
  auto reply = build_project(build(tmp / "Book"));
  ASSERT_TRUE(reply.ok()) << chain(reply);
  EXPECT_NE(reply.value()["html"].get<std::string>().find(".marker-from-project-css{}"), std::string::npos);
  // The export must succeed under the same conditions and write byte for byte the page the build
  // returned.
  auto exported = export_project_html(export_html(tmp / "Book", "out.html"));
  ASSERT_TRUE(exported.ok()) << chain(exported);
  EXPECT_EQ(test::read_all(tmp / "Book/out.html"), reply.value()["html"].get<std::string>());
  std::error_code ec;
  // current_path still fails with no_such_file_or_directory, which shows neither call moved the
  // process to another directory.
  EXPECT_EQ(fs::current_path(ec), fs::path());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// Two projects that differ only in a leading byte order mark on the source and the sidecar.
TEST(ProjectBuild, ByteOrderMarksOfSourceAndSidecarAreDropped) {
  TempDir tmp;
  const std::string bom = "\xEF\xBB\xBF";
  tmp.write("Plain/input.vlr", test::kSource);
  tmp.write("Plain/SIDECAR/sidecar.yaml", kStyledSidecar);
  tmp.write("Plain/SIDECAR/css/mine.css", "x{}");
  tmp.write("Marked/input.vlr", bom + std::string(test::kSource));
  tmp.write("Marked/SIDECAR/sidecar.yaml", bom + std::string(kStyledSidecar));
  tmp.write("Marked/SIDECAR/css/mine.css", "x{}");
  auto plain = build_project(build(tmp / "Plain"));
  auto marked = build_project(build(tmp / "Marked"));
  ASSERT_TRUE(plain.ok()) << chain(plain);
  ASSERT_TRUE(marked.ok()) << chain(marked);
  // All three outputs must match, so the mark is dropped before both the source parse and the YAML
  // merge.
  EXPECT_EQ(marked.value()["base_document"], plain.value()["base_document"]);
  EXPECT_EQ(marked.value()["final_document"], plain.value()["final_document"]);
  EXPECT_EQ(marked.value()["html"], plain.value()["html"]);
}

TEST(ProjectBuild, StrictAndLenientMerge) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", kBadSidecar);
  fs::current_path(tmp.path());

  // A strict failure is reported only through the Result; nothing is written to stderr.
  testing::internal::CaptureStderr();
  auto strict = build_project(build("Book"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(chain(strict), kMissingSection);
  EXPECT_EQ(fs::current_path(), tmp.path());

  testing::internal::CaptureStderr();
  // The third argument false asks for a lenient merge: the failed injection is skipped and the
  // build succeeds.
  auto lenient = build_project(build("Book", "screen", false));
  std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lenient.ok()) << chain(lenient);
  // rfind with start position 0 is a starts-with test: the first warning line must open with
  // "WARN: ".
  EXPECT_EQ(warnings.rfind("WARN: ", 0), 0u) << warnings;
  EXPECT_NE(warnings.find("target section not found: 9"), std::string::npos);
  // Warnings go to stderr only and never into the rendered page.
  EXPECT_EQ(lenient.value()["html"].get<std::string>().find("WARN"), std::string::npos);
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(ProjectBuild, ProfilesAreEchoedAsSentAndCheckedAfterTheMerge) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Bad/input.vlr", test::kSource);
  tmp.write("Bad/SIDECAR/sidecar.yaml", kBadSidecar);
  fs::current_path(tmp.path());

  // " PDF ", with blanks and upper case, still selects the Pdf profile. The reply echoes it
  // exactly as sent.
  auto print = build_project(build("Book", " PDF "));
  ASSERT_TRUE(print.ok()) << chain(print);
  EXPECT_EQ(print.value()["profile"], " PDF ");
  EXPECT_EQ(print.value()["html"], page_of(test::kSource, RenderProfile::Pdf));
  EXPECT_NE(print.value()["html"], page_of(test::kSource, RenderProfile::Screen));

  // The error lists the accepted spellings, screen/html and pdf/print.
  EXPECT_EQ(chain(build_project(build("Book", "a4"))), "unknown render profile: a4 (use screen/html or pdf/print)");
  // The project with a bad sidecar reports the merge failure, not the unknown profile. The profile
  // is checked only after the merge succeeds.
  EXPECT_EQ(chain(build_project(build("Bad", "a4"))), kMissingSection);
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(ProjectBuild, FailuresOfEachStep) {
  TempDir tmp;
  // input.vlr here is a directory, and it is reported the same way as a missing file.
  fs::create_directories(tmp / "Folder/input.vlr");
  // A source that is not valid UTF-8 fails at reading, before parsing.
  tmp.write("Blob/input.vlr", "T\xff\n");
  tmp.write("Tab/input.vlr", "\tTitle\n");
  tmp.write("Yaml/input.vlr", test::kSource);
  // A sidecar that is not valid UTF-8 also fails at reading, before any YAML parsing.
  tmp.write("Yaml/SIDECAR/sidecar.yaml", "a: \xff\n");
  fs::create_directories(tmp / "Empty");
  fs::current_path(tmp.path());
  // Each project fails at a different step: folder lookup (with the OS message), input presence,
  // source read, parse, and sidecar read. File paths in the messages are absolute, while the
  // missing folder is echoed as given.
  const std::pair<const char*, std::string> cases[] = {
      {"None", "project directory not found: None: No such file or directory"},
      {"Folder", "project is missing input.vlr: " + (tmp / "Folder/input.vlr").string()},
      {"Empty", "project is missing input.vlr: " + (tmp / "Empty/input.vlr").string()},
      {"Blob", "failed to read " + (tmp / "Blob/input.vlr").string() + ": stream did not contain valid UTF-8"},
      {"Tab", "failed to parse input.vlr: Line 1: Tab character is forbidden (spaces only)."},
      {"Yaml",
       "failed to read " + (tmp / "Yaml/SIDECAR/sidecar.yaml").string() + ": stream did not contain valid UTF-8"},
  };
  for (const auto& [project, error] : cases) {
    SCOPED_TRACE(project);
    EXPECT_EQ(chain(build_project(build(project))), error);
    // The export runs the same checks in the same order and yields the same errors.
    EXPECT_EQ(chain(export_project_html(export_html(project, "out.html"))), error);
    EXPECT_EQ(fs::current_path(), tmp.path());
  }
  // The export name is checked before the source is looked at.
  EXPECT_EQ(chain(export_project_html(export_html("Folder", "out.htm"))), "invalid export file name: out.htm");
}

TEST(ProjectBuild, ExportWritesThePageUnderTheTrimmedName) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  // An older export at the same name is overwritten.
  tmp.write("Book/Report.HTML", "an older export");
  tmp.write("victim.html", "outside");
  // Book/linked.html is a symbolic link to a file outside the project.
  fs::create_symlink(tmp / "victim.html", tmp / "Book/linked.html");
  fs::current_path(tmp.path());

  const std::string page = page_of(test::kSource, RenderProfile::Screen);
  // The padded name is trimmed. Both the reply's filename and output_path use the trimmed name.
  auto reply = export_project_html(export_html("Book", " Report.HTML "));
  ASSERT_TRUE(reply.ok()) << chain(reply);
  // "bytes" is the size of the written page, equal to the rendered screen page.
  EXPECT_EQ(reply.value(), (json{{"bytes", page.size()},
                                 {"filename", "Report.HTML"},
                                 {"ok", true},
                                 {"output_path", (tmp / "Book/Report.HTML").string()},
                                 {"profile", "screen"},
                                 {"project_path", (tmp / "Book").string()}}));
  EXPECT_EQ(test::read_all(tmp / "Book/Report.HTML"), page);

  // A link at the output name is replaced by the page, not written through.
  ASSERT_TRUE(export_project_html(export_html("Book", "linked.html")).ok());
  EXPECT_FALSE(fs::is_symlink(tmp / "Book/linked.html"));
  EXPECT_EQ(test::read_all(tmp / "Book/linked.html"), page);
  EXPECT_EQ(test::read_all(tmp / "victim.html"), "outside");
}

TEST(ProjectBuild, FailedExportLeavesNoPartialFile) {
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  // taken.html is an existing directory with a file inside, so the page cannot be written at that
  // name.
  tmp.write("Book/taken.html/keep.txt", "kept");
  fs::current_path(tmp.path());
  // The error names the full output path and carries the OS reason.
  EXPECT_EQ(chain(export_project_html(export_html("Book", "taken.html"))),
            "failed to write HTML export: " + (tmp / "Book/taken.html").string() + ": Is a directory");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp / "Book")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Only the original two entries remain, so no temporary or partial file was left beside the
  // target.
  EXPECT_EQ(names, (std::vector<std::string>{"input.vlr", "taken.html"}));
  // The directory in the way is left untouched.
  EXPECT_EQ(test::read_all(tmp / "Book/taken.html/keep.txt"), "kept");
}

TEST(ProjectBuild, RootThatIsNotUtf8FailsBeforeAnythingIsWritten) {
  TempDir tmp;
  tmp.write("B\xff/input.vlr", test::kSource);
  // The message shows the path with the invalid byte replaced by the three bytes appended here,
  // rather than the raw byte.
  const std::string shown = (tmp / "B").string() + "\xEF\xBF\xBD";
  EXPECT_EQ(chain(build_project(build(tmp / "B\xff"))), "project path is not valid UTF-8: " + shown);
  EXPECT_EQ(chain(export_project_html(export_html(tmp / "B\xff", "x.html"))),
            "project path is not valid UTF-8: " + shown);
  // The export failed before writing anything into the folder.
  EXPECT_FALSE(fs::exists(tmp / "B\xff/x.html"));
}

}  // namespace
}  // namespace velloric::server
