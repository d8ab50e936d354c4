// Inputs a hostile or careless user may hand the commands: outputs naming
// an input, devices and FIFOs where files are expected, byte order marks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/commands.hpp"
#include "temp_dir.hpp"

namespace velloric::cli {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// A SIDECAR with one paragraph injection at the end of section "1"; its text "Injected." is what
// the byte order mark test searches for to show that the SIDECAR was read.
constexpr std::string_view kSidecar =
    "injections:\n  - type: \"paragraph\"\n    text: \"Injected.\"\n    target:\n      section: \"1\"\n"
    "      position: \"end\"\n";

// Returns the sorted file names of the direct entries of `dir`, without recursing; sorting makes
// the result independent of directory iteration order, so two snapshots compare equal exactly when
// the same names are present.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each case names an existing input as an output: by the same text, through a symbolic link,
// through `..` segments, or through a hard link, in both file mode and project mode. The build
// messages name the input by its absolute path, while `run_parse` names it as it was given.
TEST(HostileInput, OutputsNamingAnInputAreRefusedBeforeAnythingIsWritten) {
  TempDir tmp;
  tmp.write("doc.vlr", test::kSource);
  tmp.write("SIDECAR/sidecar.yaml", kSidecar);
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("Book/SIDECAR/sidecar.yaml", kSidecar);
  // The hard link shares the SIDECAR's file but not its path, so refusing it takes more than
  // comparing path strings.
  fs::create_symlink(tmp / "doc.vlr", tmp / "link.vlr");
  fs::create_hard_link(tmp / "SIDECAR/sidecar.yaml", tmp / "hard.yaml");
  // The relative names in the arguments below resolve against this directory.
  fs::current_path(tmp.path());
  const fs::path doc = tmp / "doc.vlr";
  const fs::path sidecar = tmp / "SIDECAR/sidecar.yaml";

  // File-mode arguments in which only the HTML output varies. The BASE AST goes to a new name, so
  // if any case wrote it, the snapshot check at the end of the loop would see an extra entry.
  auto file_mode = [](std::optional<std::string> output) {
    BuildArgs args;
    args.input = "doc.vlr";
    args.sidecar = "SIDECAR/sidecar.yaml";
    args.output = std::move(output);
    args.base_json = "out.base.json";
    return args;
  };
  struct Case {
    const char* name;
    std::function<Result<void>()> run;
    std::string message;
  };
  BuildArgs html_over_source = file_mode("doc.vlr");
  BuildArgs html_through_link = file_mode("link.vlr");
  BuildArgs final_over_sidecar = file_mode("page.html");
  // This text resolves to the SIDECAR itself; the expected message repeats the text as given.
  final_over_sidecar.final_json = "SIDECAR/../SIDECAR/sidecar.yaml";
  BuildArgs base_over_hard_link = file_mode("page.html");
  base_over_hard_link.base_json = "hard.yaml";
  // Project mode: the input is the folder, and the page is aimed at that folder's input.vlr.
  BuildArgs project_output = {};
  project_output.input = "Book";
  project_output.output = "Book/input.vlr";
  BuildArgs project_final = {};
  project_final.input = "Book";
  project_final.final_json = "Book/SIDECAR/sidecar.yaml";
  const Case cases[] = {
      {"html over the source", [&] { return run_build(html_over_source); },
       "refusing to overwrite an input: output HTML file doc.vlr is the input file " + doc.string()},
      {"html through a link to the source", [&] { return run_build(html_through_link); },
       "refusing to overwrite an input: output HTML file link.vlr is the input file " + doc.string()},
      {"FINAL AST over the SIDECAR", [&] { return run_build_pdf(final_over_sidecar); },
       "refusing to overwrite an input: FINAL AST JSON file SIDECAR/../SIDECAR/sidecar.yaml is the SIDECAR file " +
           sidecar.string()},
      {"BASE AST over a hard link of the SIDECAR", [&] { return run_build(base_over_hard_link); },
       "refusing to overwrite an input: BASE AST JSON file hard.yaml is the SIDECAR file " + sidecar.string()},
      {"project page over input.vlr", [&] { return run_build(project_output); },
       "refusing to overwrite an input: output HTML file Book/input.vlr is the input file " +
           (tmp / "Book/input.vlr").string()},
      {"project FINAL AST over the SIDECAR", [&] { return run_build_pdf(project_final); },
       "refusing to overwrite an input: FINAL AST JSON file Book/SIDECAR/sidecar.yaml is the SIDECAR file " +
           (tmp / "Book/SIDECAR/sidecar.yaml").string()},
      {"parse over its source", [] { return run_parse("doc.vlr", "./doc.vlr"); },
       "refusing to overwrite an input: output file ./doc.vlr is the input file doc.vlr"},
      {"parse through a link", [] { return run_parse("link.vlr", "doc.vlr"); },
       "refusing to overwrite an input: output file doc.vlr is the input file link.vlr"},
  };
  // Taken once before every case, so a BASE AST or a temporary file left by any case changes the
  // listing and fails that case.
  const auto before = names_in(tmp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.run();
    // An unexpected success ends the whole test here, so the remaining cases do not run.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
    // Every input must keep its bytes after every case, not only the input that the case targets.
    EXPECT_EQ(test::read_all(doc), test::kSource);
    EXPECT_EQ(test::read_all(sidecar), kSidecar);
    EXPECT_EQ(test::read_all(tmp / "Book/input.vlr"), test::kSource);
    EXPECT_EQ(test::read_all(tmp / "Book/SIDECAR/sidecar.yaml"), kSidecar);
    EXPECT_EQ(names_in(tmp.path()), before);  // not even the BASE AST was written
    // The project folder must still hold only its two input entries.
    EXPECT_EQ(names_in(tmp / "Book"), (std::vector<std::string>{"SIDECAR", "input.vlr"}));
  }
  // A distinct output beside the inputs is fine.
  ASSERT_TRUE(run_build(file_mode("page.html")).ok());
  // The same arguments with a distinct output succeed, so the refusals above come from the name
  // clashes alone.
  EXPECT_TRUE(fs::exists(tmp / "page.html"));
}

// Reading `/dev/zero` never reaches end of file, and opening a FIFO for reading blocks until a
// writer opens it. Both commands must refuse such inputs as "not a regular file" and create no
// output.
TEST(HostileInput, DevicesAndFifosAreNotReadAsInputs) {
  TempDir tmp;
  // `mkfifo` returns 0 on success; the FIFO gets mode 0600 and never has a writer in this test.
  ASSERT_EQ(::mkfifo((tmp / "fifo.vlr").c_str(), 0600), 0);
  tmp.write("doc.vlr", test::kSource);
  fs::current_path(tmp.path());
  for (const char* input : {"/dev/zero", "fifo.vlr"}) {
    SCOPED_TRACE(input);
    auto parsed = run_parse(input, "out.json");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, std::string("failed to read input file: ") + input);
    // The joined chain is the message, then ": ", then the cause.
    EXPECT_EQ(join_chain(parsed.error()), std::string("failed to read input file: ") + input + ": not a regular file");
    BuildArgs sidecar_device;
    sidecar_device.input = "doc.vlr";
    sidecar_device.sidecar = input;
    sidecar_device.output = "out.html";
    auto built = run_build(sidecar_device);
    ASSERT_FALSE(built.ok());
    // For the SIDECAR only substrings of the chain are checked, not its exact text.
    EXPECT_NE(join_chain(built.error()).find("failed to read SIDECAR file: "), std::string::npos);
    EXPECT_NE(join_chain(built.error()).find("not a regular file"), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "out.json"));
    EXPECT_FALSE(fs::exists(tmp / "out.html"));
  }
}

// `page` with every `asset` text replaced by "ASSET".
std::string with_asset_named(std::string page, const std::string& asset) {
  // After each replacement the search resumes at the start of "ASSET". For example, "x/dev/zero y
  // /dev/zero" with asset "/dev/zero" becomes "xASSET y ASSET".
  for (std::size_t at = page.find(asset); at != std::string::npos; at = page.find(asset, at)) {
    page.replace(at, asset.size(), "ASSET");
  }
  return page;
}

// The baseline is a build whose assets all name a path that does not exist; every device or FIFO
// build must give the same page once the asset text is masked.
TEST(HostileInput, AssetsThatAreDevicesOrFifosFallBackLikeMissingOnes) {
  // Templates, style sheets and figures naming a device or a FIFO: the
  // build neither hangs nor runs out of memory; the page is the one a
  // missing asset gives.
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  // YAML that points two templates, two style sheets and one figure injection at the same `asset`
  // path.
  auto sidecar_naming = [](const std::string& asset) {
    return "render:\n  templates:\n    base: \"" + asset + "\"\n    paragraph: \"" + asset +
           "\"\n  css:\n    reset: \"" + asset + "\"\n    print: \"" + asset +
           "\"\ninjections:\n  - type: \"figure\"\n    src: \"" + asset +
           "\"\n    alt: \"a\"\n    target:\n      section: \"1\"\n      position: \"end\"\n";
  };
  tmp.write("Missing/input.vlr", test::kSource);
  tmp.write("Missing/SIDECAR/sidecar.yaml", sidecar_naming((tmp / "absent").string()));
  // This builds the baseline with the absent path; in project mode the page is named after the
  // folder, here Missing/Missing.html.
  ASSERT_TRUE(run_build(BuildArgs{(tmp / "Missing").string(), {}, {}, "html", {}, {}, true}).ok());
  const std::string fallback = test::read_all(tmp / "Missing/Missing.html");
  for (const std::string& asset : std::vector<std::string>{"/dev/zero", "/dev/urandom", (tmp / "fifo").string()}) {
    SCOPED_TRACE(asset);
    // The same SIDECAR file is rewritten in place, so each build writes the page that is compared
    // with the baseline.
    tmp.write("Missing/SIDECAR/sidecar.yaml", sidecar_naming(asset));
    ASSERT_TRUE(run_build(BuildArgs{(tmp / "Missing").string(), {}, {}, "html", {}, {}, true}).ok());
    // The figure's src is shown as written, so only that text differs.
    EXPECT_EQ(with_asset_named(test::read_all(tmp / "Missing/Missing.html"), asset),
              with_asset_named(fallback, (tmp / "absent").string()));
  }
}

// Two projects differ only by a UTF-8 byte order mark in front of the source and the SIDECAR; the
// marked project must produce no mark in its outputs and the same parse result and BASE AST as the
// plain one.
TEST(HostileInput, ByteOrderMarkIsDroppedFromSourceAndSidecar) {
  TempDir tmp;
  // These are the three bytes of a UTF-8 byte order mark.
  const std::string bom = "\xEF\xBB\xBF";
  tmp.write("Plain/input.vlr", test::kSource);
  tmp.write("Plain/SIDECAR/sidecar.yaml", kSidecar);
  tmp.write("Marked/input.vlr", bom + std::string(test::kSource));
  tmp.write("Marked/SIDECAR/sidecar.yaml", bom + std::string(kSidecar));
  for (const char* name : {"Plain", "Marked"}) {
    ASSERT_TRUE(run_build(BuildArgs{(tmp / name).string(), {}, {}, "html", {}, {}, true}).ok()) << name;
    ASSERT_TRUE(run_parse((tmp / name / "input.vlr").string(), (tmp / name / "parsed.json").string()).ok());
  }
  // Only the Marked outputs are searched for the mark, since the Plain outputs are compared with
  // them below.
  for (const char* file : {".html", ".base_ast.json", ".final_ast.json"}) {
    SCOPED_TRACE(file);
    std::string marked = test::read_all(tmp / ("Marked/Marked" + std::string(file)));
    EXPECT_EQ(marked.find(bom), std::string::npos);
    // The BASE AST is skipped because it is checked without the injection, while the FINAL AST and
    // the page must carry the injected text.
    if (std::string(file) != ".base_ast.json") {
      EXPECT_NE(marked.find("Injected."), std::string::npos);  // the SIDECAR was read
    }
  }
  // Byte-for-byte equality shows that the mark was dropped, not kept as leading text.
  EXPECT_EQ(test::read_all(tmp / "Marked/parsed.json"), test::read_all(tmp / "Plain/parsed.json"));
  EXPECT_EQ(test::read_all(tmp / "Marked/Marked.base_ast.json"), test::read_all(tmp / "Plain/Plain.base_ast.json"));
}

// Outputs are replaced whole. The old page's mode 0640 must survive, and the symbolic link at the
// FINAL AST path must be replaced rather than followed.
TEST(HostileInput, EveryOutputIsRenamedIntoPlace) {
  // A read-only output keeps its bits and is replaced whole; nothing
  // temporary stays behind; a link at an output is replaced, not followed.
  TempDir tmp;
  tmp.write("Book/input.vlr", test::kSource);
  tmp.write("elsewhere.html", "keep");
  tmp.write("Book/Book.html", "old");
  fs::permissions(tmp / "Book/Book.html", fs::perms(0640));
  // Writing through this link would overwrite elsewhere.html, which must keep "keep".
  fs::create_symlink(tmp / "elsewhere.html", tmp / "Book/Book.final_ast.json");
  ASSERT_TRUE(run_build(BuildArgs{(tmp / "Book").string(), {}, {}, "html", {}, {}, true}).ok());
  EXPECT_EQ(fs::status(tmp / "Book/Book.html").permissions(), fs::perms(0640));
  EXPECT_NE(test::read_all(tmp / "Book/Book.html"), "old");
  EXPECT_FALSE(fs::is_symlink(tmp / "Book/Book.final_ast.json"));
  EXPECT_EQ(test::read_all(tmp / "elsewhere.html"), "keep");
  // Exactly the three outputs and the source remain, so no temporary file stayed behind.
  EXPECT_EQ(names_in(tmp / "Book"),
            (std::vector<std::string>{"Book.base_ast.json", "Book.final_ast.json", "Book.html", "input.vlr"}));
}

}  // namespace
}  // namespace velloric::cli
