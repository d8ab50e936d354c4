// Diagnostics, SIDECAR line readers, projects, symbols, hover and definition.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "lsp/diagnostics.hpp"
#include "lsp/lines.hpp"
#include "lsp/navigation.hpp"
#include "lsp/project.hpp"
#include "lsp/sidecar_lines.hpp"
#include "lsp/symbols.hpp"
#include "lsp/uri.hpp"
#include "temp_project.hpp"

namespace velloric::lsp {

// Lets gtest print a failing Diagnostic as its zero-based line and its message. It sits in the
// Diagnostic's own namespace so that gtest's lookup finds it.
void PrintTo(const Diagnostic& d, std::ostream* os) { *os << "line " << d.line << ": " << d.message; }

namespace {

using nlohmann::json;
using testing::kGoodSource;
using testing::TempProject;

// Open documents by URI; anything else is read from the disk.
struct Texts {
  // Keys are URIs compared as exact strings, so an open entry shadows the disk only when the
  // lookup spells the URI the same way.
  std::map<std::string, std::string> open;
  // The returned function captures this, so the Texts object must outlive every use of it. Later
  // writes to open are seen by functions already handed out. Lookup goes to the open map first,
  // then to the file the URI maps to. It gives nullopt when the URI has no path or names no
  // regular file, such as a directory.
  TextFor fn() const {
    return [this](const std::string& uri) -> std::optional<std::string> {
      auto it = open.find(uri);
      if (it != open.end()) return it->second;
      auto path = uri_to_path(uri);
      if (!path || !std::filesystem::is_regular_file(*path)) return std::nullopt;
      // Binary mode keeps the stored bytes, so line endings reach the analysis untranslated.
      std::ifstream in(*path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
  }
};

// Builds the same JSON range the code under test emits, so expectations are compared as whole JSON
// values.
json range(std::uint64_t line, std::uint64_t start, std::uint64_t end) { return line_range(line, start, end); }

// Traced cases: the key must be followed at once by a colon and a non-empty value. Quotes are
// stripped and surrounding spaces trimmed. "- " list markers, even nested, are allowed, but a
// marker followed by two spaces is not. A longer key such as srcset does not match, and a comment
// line yields nothing. A trailing " # note" stays part of the value. An empty quoted value gives
// an empty string, not nullopt.
TEST(SidecarLines, YamlScalarForKey) {
  struct Case {
    const char* line;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"src: assets/a.png", "src", "assets/a.png"},
      {"    src:   'assets/a.png'   ", "src", "assets/a.png"},
      {"- src: \"a.png\"", "src", "a.png"},
      {"- - src: a.png", "src", "a.png"},
      {"  - id: intro-figure", "id", "intro-figure"},
      {"section: '2.1.'", "section", "2.1."},
      {"section: \"'x\"'\"", "section", "x"},
      {"id: ''", "id", ""},
      {"src: a.png # note", "src", "a.png # note"},
      {"src :a.png", "src", std::nullopt},
      {"srcset: a.png", "src", std::nullopt},
      {"src", "src", std::nullopt},
      {"src:", "src", std::nullopt},
      {"src:    ", "src", std::nullopt},
      {"-  src: a.png", "src", std::nullopt},
      {"# src: a.png", "src", std::nullopt},
  };
  // SCOPED_TRACE puts the input line into any failure message, so a failing row can be told apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(yaml_scalar_for_key(c.line, c.key), c.value);
  }
}

// Accepted: any text with a slash, URLs included, or one of the listed lower-case extensions.
// Rejected: upper-case extensions, other extensions, a bare number like 2.1, the empty string, and
// text with a newline even when it has a slash.
TEST(SidecarLines, LooksLikeAssetPath) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"assets/imgs/header.svg", true},
      {"https://example.com/a", true},
      {"a.html", true},
      {"a.css", true},
      {"a.svg", true},
      {"a.png", true},
      {"a.jpg", true},
      {"a.jpeg", true},
      {"a.csv", true},
      {"a.table", true},
      {"A.PNG", false},
      {"notes.txt", false},
      {"2.1", false},
      {"", false},
      {"a/\nb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_asset_path(c.text), c.expected);
  }
}

// Only the "with" folder gets a SIDECAR and an input on disk, so the cases show which parts of the
// answer depend on the filesystem.
TEST(Projects, FoundFromTheDocumentsPath) {
  TempProject p;
  p.write("with/SIDECAR/sidecar.yaml", "");
  p.write("with/input.vlr", "");
  struct Case {
    std::filesystem::path path;
    std::optional<std::filesystem::path> root, input, sidecar;
  };
  // Traced: a sidecar.yaml makes its grandparent the root and root/input.vlr the input, whatever
  // the middle folder is called and whether the files exist. So /a/sidecar.yaml gives root /,
  // while /sidecar.yaml, with no grandparent, gives nothing. A .vlr file is its own input, and the
  // sidecar is reported only if root/SIDECAR/sidecar.yaml exists. Names are case-sensitive, and
  // .vlr with an empty stem is not a source.
  const Case cases[] = {
      {p.path("with/SIDECAR/sidecar.yaml"), p.path("with"), p.path("with/input.vlr"),
       p.path("with/SIDECAR/sidecar.yaml")},
      {p.path("any/folder/sidecar.yaml"), p.path("any"), p.path("any/input.vlr"), p.path("any/folder/sidecar.yaml")},
      {p.path("with/other.vlr"), p.path("with"), p.path("with/other.vlr"), p.path("with/SIDECAR/sidecar.yaml")},
      {p.path("without/input.vlr"), p.path("without"), p.path("without/input.vlr"), std::nullopt},
      {"/a/sidecar.yaml", "/", "/input.vlr", "/a/sidecar.yaml"},
      {"/sidecar.yaml", std::nullopt, std::nullopt, std::nullopt},
      {p.path("with/INPUT.VLR"), std::nullopt, std::nullopt, std::nullopt},
      {p.path("with/SIDECAR/Sidecar.yaml"), std::nullopt, std::nullopt, std::nullopt},
      {p.path("with/.vlr"), std::nullopt, std::nullopt, std::nullopt},
      {p.path("with/notes.txt"), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = project_files(c.path);
    // ASSERT instead of EXPECT, so the dereferences of c.root and c.input below run only when a
    // project was expected and found.
    ASSERT_EQ(found.has_value(), c.root.has_value());
    if (!found) continue;
    EXPECT_EQ(found->root, *c.root);
    EXPECT_EQ(found->input, *c.input);
    EXPECT_EQ(found->sidecar, c.sidecar);
  }
}

TEST(VlrDiagnostics, LineOfTheError) {
  EXPECT_TRUE(vlr_diagnostics(kGoodSource).empty());
  std::string bad = kGoodSource;
  // Replaces the five characters of "Last.", putting the tab inside a word on a line whose number
  // the expected message fixes.
  bad.replace(bad.find("Last."), 5, "La\tst.");
  auto list = vlr_diagnostics(bad);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], diagnostic_at(17, "Line 18: Tab character is forbidden (spaces only)."));
  auto cover = vlr_diagnostics("Title\n\n Author: A\n\n1. One\n");
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0].line, 0u);
  EXPECT_EQ(cover[0].message.rfind("Cover validation error: ", 0), 0u) << cover[0].message;

  struct Case {
    const char* message;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"Line 12: bad", 11},
      {"see line 3 and Line 9", 2},
      {"Line 0: odd", 0},
      {"no number here", 0},
      {"Lines 4", 0},
      {"Line 99999999999999999999: huge", 0},
      {"Line \xd9\xa3: Arabic-Indic three", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(source_error_line(c.message), c.line);
  }
}

// The wire form spans the whole line, from character 0 to 10000, with severity 1 and source
// "velloric".
TEST(Diagnostics, WireForm) {
  EXPECT_EQ(to_json(diagnostic_at(11, "m")),
            json::parse(R"({"range":{"start":{"line":11,"character":0},"end":{"line":11,"character":10000}},
                            "severity":1,"source":"velloric","message":"m"})"));
}

// assets/there.png is a file and assets/folder a directory; the clean case shows that both count
// as existing references.
TEST(SidecarDiagnostics, Cases) {
  TempProject p;
  p.write("assets/there.png", "x");
  p.mkdir("assets/folder");
  // One paragraph injection whose target section is quoted. with_section swaps the {} placeholder
  // for the section text, so each case varies only that value.
  const std::string injection = "injections:\n  - type: paragraph\n    text: Hi\n    target:\n      section: '{}'\n";
  auto with_section = [&](const std::string& s) {
    std::string t = injection;
    return t.replace(t.find("{}"), 2, s);
  };
  // source is the input.vlr text handed to the validation, with nullopt for an input that cannot
  // be read. expected is compared as a whole list, so its order matters.
  struct Case {
    const char* name;
    std::string sidecar;
    std::optional<std::string> source;
    std::vector<Diagnostic> expected;
  };
  // The message every missing-section-9 case expects; the trailing-dot case appends the dot.
  const std::string missing_nine =
      "SIDECAR/project validation: failed to apply injection #0 (paragraph): target section not found: 9";
  const std::vector<Case> cases = {
      {"clean", with_section("1.1") + "render:\n  logo: assets/there.png\n  x: assets/folder\n", kGoodSource, {}},
      {"yaml error reported alone", "render:\n  logo: nowhere/a.png\n  a: 1\n  b: 2\n  - c\n", kGoodSource, {}},
      {"section not found, found by its line",
       "# header\n" + with_section("9"),
       kGoodSource,
       {diagnostic_at(5, missing_nine)}},
      {"section written with a trailing dot",
       "notes:\n  section: 9\n" + with_section("9."),
       kGoodSource,
       {diagnostic_at(1, missing_nine + ".")}},
      {"unreadable source",
       "src: nowhere/a.png\n",
       std::nullopt,
       {diagnostic_at(0, "project input.vlr cannot be read"),
        diagnostic_at(0, "referenced file does not exist: nowhere/a.png")}},
      {"source with an error: no validation", with_section("9"), "not a document\tat all\n", {}},
      {"missing file on the first line naming it",
       "# see imgs/missing.png\nfigures:\n  - src: imgs/missing.png\n  - src: 'https://example.com/a.png'\n"
       "  - src: A.PNG\n  - src: notes.txt\n  - src: ''\n  - src:\n",
       kGoodSource,
       {diagnostic_at(0, "referenced file does not exist: imgs/missing.png"),
        diagnostic_at(3, "referenced file does not exist: https://example.com/a.png")}},
      {"lists under a path key are walked, plain items are not",
       "header:\n  - logo: a/gone.svg\n  - b/gone.svg\nother: c/gone.svg\n",
       kGoodSource,
       {diagnostic_at(1, "referenced file does not exist: a/gone.svg")}},
      {"quoted number and non-string values are no paths",
       "src: 12\nlogo: true\nbase: '1/2'\n",
       kGoodSource,
       {diagnostic_at(2, "referenced file does not exist: 1/2")}},
      {"tagged collections are not entered, tagged keys and values count",
       "more: !bundle\n  logo: gone/x.svg\nlist: !!seq\n  - src: gone/y.svg\n!!str src: !path gone/z.svg\n",
       kGoodSource,
       {diagnostic_at(4, "referenced file does not exist: gone/z.svg")}},
      {"unterminated quote is a YAML error on its line",
       "render:\n  logo: \"nowhere/a.png\n  css: x\n",
       kGoodSource,
       {diagnostic_at(1,
                      "invalid SIDECAR YAML: error at line 2, column 9: found unexpected end of stream while "
                      "scanning a quoted scalar")}},
      {"absolute path stands for itself",
       "src: " + p.path("assets/there.png").string() + "\nlogo: /nonexistent/x\n",
       kGoodSource,
       {diagnostic_at(1, "referenced file does not exist: /nonexistent/x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = sidecar_diagnostics(c.sidecar, c.source, p.root());
    if (std::string(c.name) == "yaml error reported alone") {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].line, 4u);
      EXPECT_EQ(list[0].message.rfind("invalid SIDECAR YAML: ", 0), 0u) << list[0].message;
      continue;
    }
    EXPECT_EQ(list, c.expected);
  }
}

// Each call publishes the source's list before the SIDECAR's, under URIs built from the project
// paths, not the URI that triggered it.
TEST(ProjectDiagnostics, PublishesInputThenSidecarUnderUrisMadeFromPaths) {
  TempProject p;
  p.write("input.vlr", kGoodSource);
  p.write("SIDECAR/sidecar.yaml", "src: gone/x.png\n");
  Texts texts;
  std::vector<std::pair<std::string, std::vector<Diagnostic>>> published;
  auto publish = [&](const std::string& uri, const std::vector<Diagnostic>& list) {
    published.emplace_back(uri, list);
  };

  // Triggered by the SIDECAR under another spelling of its URI.
  std::string odd = "file://localhost" + p.path("SIDECAR/./sidecar.yaml").string();
  // The "localhost" host and the "./" segment still resolve to the project SIDECAR, so it is
  // recognised as the trigger.
  project_diagnostics(odd, texts.fn(), publish);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].first, p.uri("input.vlr"));
  EXPECT_TRUE(published[0].second.empty());
  EXPECT_EQ(published[1].first, p.uri("SIDECAR/sidecar.yaml"));
  EXPECT_EQ(published[1].second,
            std::vector<Diagnostic>{diagnostic_at(0, "referenced file does not exist: gone/x.png")});

  // Another source beside the SIDECAR: its own list, and the SIDECAR checked against it.
  published.clear();
  // draft.vlr exists only in the open map. Its invalid text gives one source diagnostic. The
  // SIDECAR keeps just its missing-file entry, since a source that does not parse disables
  // validation.
  texts.open[p.uri("draft.vlr")] = "broken";
  project_diagnostics(p.uri("draft.vlr"), texts.fn(), publish);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].first, p.uri("draft.vlr"));
  EXPECT_EQ(published[0].second.size(), 1u);
  EXPECT_EQ(published[1].second.size(), 1u) << "no validation against a source that does not parse";

  // No input on disk: both lists say so; no SIDECAR text: no SIDECAR list.
  published.clear();
  // With input.vlr gone, the disk read gives nullopt, so the source list and the head of the
  // SIDECAR list both carry the unreadable-input diagnostic.
  p.remove("input.vlr");
  project_diagnostics(p.uri("input.vlr"), texts.fn(), publish);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].second, std::vector<Diagnostic>{diagnostic_at(0, "project input.vlr cannot be read")});
  EXPECT_EQ(published[1].second.front(), diagnostic_at(0, "project input.vlr cannot be read"));

  published.clear();
  // With no SIDECAR text, only the input list is published, even though the SIDECAR URI triggered
  // the call.
  p.remove("SIDECAR/sidecar.yaml");
  project_diagnostics(p.uri("SIDECAR/sidecar.yaml"), texts.fn(), publish);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].first, p.uri("input.vlr"));

  published.clear();
  // An untitled URI, a non-.vlr name, an upper-case extension and an https URI are not project
  // files, so nothing is published.
  for (const char* uri : {"untitled:1", "file:///tmp/notes.txt", "file:///tmp/X.VLR", "https://a/input.vlr"})
    project_diagnostics(uri, texts.fn(), publish);
  EXPECT_TRUE(published.empty());
}

// Sections from the parsed source come out as siblings in document order, even the level-2 one.
// Each has kind 3, detail "Section level N", whole-line ranges from 0 to 10000 and an empty
// children array.
TEST(Symbols, FromTheParsedSource) {
  TempProject p;
  Texts texts;
  texts.open[p.uri("input.vlr")] = kGoodSource;
  auto symbols = document_symbols(p.uri("input.vlr"), texts.fn());
  json expected = json::array();
  struct S {
    const char* name;
    int level;
    int line;
  };
  // 7, 11 and 15 are the zero-based heading lines of kGoodSource.
  for (const S& s : {S{"1 One", 1, 7}, S{"1.1 Sub", 2, 11}, S{"2 Two", 1, 15}})
    expected.push_back({{"name", s.name},
                        {"detail", "Section level " + std::to_string(s.level)},
                        {"kind", 3},
                        {"range", range(s.line, 0, 10000)},
                        {"selectionRange", range(s.line, 0, 10000)},
                        {"children", json::array()}});
  EXPECT_EQ(symbols, expected);
}

TEST(Symbols, NestedSectionsAndSourcelessOnes) {
  SectionNode inner;
  inner.number = "1.1";
  inner.title = "In";
  inner.level = 2;
  SectionNode outer;
  outer.number = "1.";
  outer.title = "Out";
  outer.level = 1;
  outer.source = SourceRef{0};
  AdmonitionNode note;
  note.children.push_back(inner);  // not entered
  outer.children.push_back(inner);
  outer.children.push_back(note);
  // Only the outer section is at the top, with only its direct section child nested under it.
  auto symbols = sections_to_symbols({Node(outer), Node(ParagraphNode{})});
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "1 Out");
  EXPECT_EQ(symbols[0].line, 0u);
  ASSERT_TRUE(symbols[0].children);
  ASSERT_EQ(symbols[0].children->size(), 1u);
  EXPECT_EQ((*symbols[0].children)[0].name, "1.1 In");
  EXPECT_EQ((*symbols[0].children)[0].line, 0u);
}

// When the source does not parse, symbols come from a line scan with the heading pattern. They are
// flat, with detail "Section" and no children key.
TEST(Symbols, FallbackWhileTheSourceHasAnError) {
  TempProject p;
  Texts texts;
  std::string bad = kGoodSource;
  // Swapping the version value for "1" makes the source fail to parse; 21 is the length of the
  // replaced text.
  bad.replace(bad.find(" Version: v2026.01.02"), 21, " Version: 1");
  // A sentence starting with a number passes the heading pattern, so the fallback lists it as a
  // fourth symbol.
  bad += "\n2015 was a good year.\n";
  texts.open[p.uri("input.vlr")] = bad;
  auto symbols = document_symbols(p.uri("input.vlr"), texts.fn());
  ASSERT_EQ(symbols.size(), 4u);
  std::vector<std::string> names;
  for (const auto& s : symbols) {
    names.push_back(s["name"]);
    EXPECT_EQ(s["detail"], "Section");
    EXPECT_EQ(s["kind"], 3);
    EXPECT_FALSE(s.contains("children"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"1 One", "1.1 Sub", "2 Two", "2015 was a good year."}));
  EXPECT_EQ(symbols[1]["range"], range(11, 0, 10000));
}

// A heading needs a number at the very start, made of dot-separated parts, with at most one
// trailing dot, which is dropped. Then come a space or tab and a non-empty title, whose trailing
// spaces are trimmed. A number alone, an indent, a double dot or a letter fail.
TEST(Symbols, HeadingPattern) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> heading;
  };
  const Case cases[] = {
      {"2.1 Title", std::make_pair("2.1", "Title")},
      {"3. Notes  ", std::make_pair("3", "Notes")},
      {"3.. Dots", std::nullopt},
      {"10.2.3\tDeep title", std::make_pair("10.2.3", "Deep title")},
      {"\xd9\xa1. Arabic", std::make_pair("\xd9\xa1", "Arabic")},
      {"2.1", std::nullopt},
      {" 2.1 Indented", std::nullopt},
      {"A. Letter", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto h = parse_section_heading(c.line);
    ASSERT_EQ(h.has_value(), c.heading.has_value());
    if (!h) continue;
    EXPECT_EQ(h->number, c.heading->first);
    EXPECT_EQ(h->title, c.heading->second);
  }
}

// SIDECAR symbols come from id lines at any list depth, each spanning its whole line. That is 20
// characters for "  - id: intro-figure", 12 for "  - - id: ''" and 4 for "id:x", which counts even
// with no space after the colon. An empty quoted id gives an empty name. Items have kind 19 and no
// children key.
TEST(Symbols, SidecarItems) {
  TempProject p;
  Texts texts;
  texts.open[p.uri("SIDECAR/sidecar.yaml")] =
      "injections:\n  - id: intro-figure\n    type: figure\n  - - id: ''\nid:x\n";
  auto symbols = document_symbols(p.uri("SIDECAR/sidecar.yaml"), texts.fn());
  json expected = json::array();
  expected.push_back({{"name", "intro-figure"},
                      {"detail", "SIDECAR item"},
                      {"kind", 19},
                      {"range", range(1, 0, 20)},
                      {"selectionRange", range(1, 0, 20)}});
  expected.push_back({{"name", ""},
                      {"detail", "SIDECAR item"},
                      {"kind", 19},
                      {"range", range(3, 0, 12)},
                      {"selectionRange", range(3, 0, 12)}});
  expected.push_back({{"name", "x"},
                      {"detail", "SIDECAR item"},
                      {"kind", 19},
                      {"range", range(4, 0, 4)},
                      {"selectionRange", range(4, 0, 4)}});
  EXPECT_EQ(symbols, expected);

  // An empty SIDECAR gives an empty array. A non-project file, an absent file and a non-file URI
  // give null.
  texts.open[p.uri("SIDECAR/empty/sidecar.yaml")] = "";
  EXPECT_EQ(document_symbols(p.uri("SIDECAR/empty/sidecar.yaml"), texts.fn()), json::array());
  texts.open[p.uri("notes.txt")] = "1. Heading\n";
  EXPECT_TRUE(document_symbols(p.uri("notes.txt"), texts.fn()).is_null());
  EXPECT_TRUE(document_symbols(p.uri("absent.vlr"), texts.fn()).is_null());
  EXPECT_TRUE(document_symbols("untitled:input.vlr", texts.fn()).is_null());
}

// A heading hover shows the number in bold and the raw title, markup included. The range end, 16,
// is the byte length of the line, since its two-byte character counts twice.
TEST(Hover, SourceHeadingsAndSidecarValues) {
  TempProject p;
  Texts texts;
  const std::string source = "x\n\n2.1 Caf\xc3\xa9 *bold*\n";
  texts.open[p.uri("input.vlr")] = source;
  texts.open[p.uri("SIDECAR/sidecar.yaml")] =
      "    section: '2.1.'\n  - src: assets/imgs/header.svg\n  - src: plain\nlogo: x.png\n";
  auto on = [&](const char* rel, std::uint64_t line) { return hover(p.uri(rel), line, texts.fn()); };

  EXPECT_EQ(on("input.vlr", 2),
            json({{"contents", {{"kind", "markdown"}, {"value", "**Velloric section 2.1**\n\nCaf\xc3\xa9 *bold*"}}},
                  {"range", range(2, 0, 16)}}));
  EXPECT_TRUE(on("input.vlr", 0).is_null());
  EXPECT_TRUE(on("input.vlr", 3).is_null());
  // An indented section line still hovers, and the quoted value keeps its trailing dot.
  EXPECT_EQ(on("SIDECAR/sidecar.yaml", 0),
            json({{"contents",
                   {{"kind", "markdown"},
                    {"value", "Targets Velloric section **2.1.**.\n\nUse *Go to Definition* to open the section."}}}}));
  // A path hover is a plain string without a range. "plain" fails the asset-path test and gets
  // null, as does a line past the end.
  EXPECT_EQ(on("SIDECAR/sidecar.yaml", 1), json({{"contents", "Velloric project reference: assets/imgs/header.svg"}}));
  EXPECT_TRUE(on("SIDECAR/sidecar.yaml", 2).is_null());
  EXPECT_EQ(on("SIDECAR/sidecar.yaml", 3), json({{"contents", "Velloric project reference: x.png"}}));
  EXPECT_TRUE(on("SIDECAR/sidecar.yaml", 9).is_null());
  // The same section line in a file that is not a project SIDECAR gets no hover.
  texts.open[p.uri("other.yaml")] = "section: '1'\n";
  EXPECT_TRUE(on("other.yaml", 0).is_null());
}

// A section value jumps to the first heading whose number matches with the trailing dot ignored,
// ranging over the three characters of "2.1". An existing path, file or directory, jumps to its
// start.
TEST(Definition, SectionsAndFiles) {
  TempProject p;
  p.write("input.vlr", "1. A\n\n2.1 Old\n");
  p.write("assets/imgs/header.svg", "<svg/>");
  Texts texts;
  texts.open[p.uri("SIDECAR/sidecar.yaml")] =
      "section: '2.1.'\nsection: 7\nsrc: assets/imgs/header.svg\nsrc: assets/imgs/gone.svg\nsrc: plain\n"
      "base: assets/imgs\n";
  auto at = [&](std::uint64_t line) { return definition(p.uri("SIDECAR/sidecar.yaml"), line, texts.fn()); };

  EXPECT_EQ(at(0), json({{"uri", p.uri("input.vlr")}, {"range", range(2, 0, 3)}}));
  // The open copy of the input wins over the saved file.
  texts.open[p.uri("input.vlr")] = "x\n2.1. New\n\n2.1 Later\n";
  EXPECT_EQ(at(0), json({{"uri", p.uri("input.vlr")}, {"range", range(1, 0, 3)}}));
  EXPECT_TRUE(at(1).is_null());
  EXPECT_EQ(at(2), json({{"uri", p.uri("assets/imgs/header.svg")}, {"range", range(0, 0, 0)}}));
  EXPECT_TRUE(at(3).is_null());
  EXPECT_TRUE(at(4).is_null());
  EXPECT_EQ(at(5), json({{"uri", p.uri("assets/imgs")}, {"range", range(0, 0, 0)}}));
  EXPECT_TRUE(at(50).is_null());
  // Definitions are looked up only from the SIDECAR; the same call on a source gives null.
  EXPECT_TRUE(definition(p.uri("input.vlr"), 1, texts.fn()).is_null()) << "a source has no definitions";
}

}  // namespace
}  // namespace velloric::lsp
