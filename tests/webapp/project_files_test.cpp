/*
 * Tests the project file helpers: path normalisation, blank trimming on broken UTF-8, overlaying
 * the editor texts, text reads from text files or UTF-8 binary files, folder detection, the
 * resolver's results and messages, data URL building, and rewriting figure sources in nested
 * nodes. Projects are built in memory with the support.hpp builders. binary_file stores base64 of
 * real bytes, while raw_base64_file stores its text unchanged, which lets tests feed undecodable
 * data.
 */
#include "webapp/core/project_files.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace velloric::webapp {
namespace {

using testing::binary_file;
using testing::raw_base64_file;
using testing::text_file;

TEST(WebProjectPaths, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Stripping goes: outer blanks, then all leading and trailing double quotes, then single quotes,
  // then blanks, then one "./". For example "\"' a '\"" loses the double quotes, then the single
  // quotes, then the blanks, giving "a". In "' \"a\" '" the double quotes are inner once the
  // single ones go, so they stay.
  const Case cases[] = {
      {"SIDECAR/css/a.css", "SIDECAR/css/a.css"},
      {"  \"./SIDECAR/a.svg\"  ", "SIDECAR/a.svg"},
      {"'x.png'", "x.png"},
      {"\"' a '\"", "a"},        // double, then single quotes, then blanks
      {"' \"a\" '", "\"a\""},    // double quotes go before single ones
      {"\"\"a\"\"", "a"},        // every leading and trailing double quote
      {"././z", "./z"},          // only one "./"
      {"\u00a0./n\u3000", "n"},  // Unicode blanks
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_project_path(c.in), c.out);
  }
}

TEST(WebProjectPaths, TrimToleratesBrokenUtf8) {
  // A lone UTF-8 lead byte is kept as it is, not dropped, while the ASCII blanks around it are
  // trimmed.
  EXPECT_EQ(trim_blanks(" \xE2 "), "\xE2");
  EXPECT_EQ(normalize_project_path(" \"a\xF0\" "), "a\xF0");
}

TEST(WebProjectFilesLive, EditorTextsReplaceOrAdd) {
  ProjectFiles files{{"input.vlr", text_file("old", "text/x")}, {"SIDECAR/css/a.css", text_file("css")}};
  // The two arguments replace the text of input.vlr and of SIDECAR/sidecar.yaml, adding either
  // file if absent. Here the sidecar is added, so the size grows from 2 to 3.
  ProjectFiles live = with_live_editor_files(files, "source", "sidecar");
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live["input.vlr"].text, "source");
  // The old mime "text/x" is replaced, not kept, when the editor text overrides the file.
  EXPECT_EQ(live["input.vlr"].mime, "text/plain");
  EXPECT_EQ(live["SIDECAR/sidecar.yaml"].kind, ProjectFile::Kind::Text);
  EXPECT_EQ(live["SIDECAR/sidecar.yaml"].text, "sidecar");
  EXPECT_EQ(live["SIDECAR/sidecar.yaml"].mime, "text/yaml");
  EXPECT_EQ(files.at("input.vlr").text, "old");  // the project itself is untouched
}

TEST(WebProjectFilesText, TextOrUtf8Binary) {
  // b.bin holds "café" as valid UTF-8 bytes, c.bin holds bytes that are not UTF-8, and d.bin
  // cannot be base64-decoded.
  ProjectFiles files{{"a.txt", text_file("plain")},
                     {"b.bin", binary_file("caf\xC3\xA9")},
                     {"c.bin", binary_file("\xFF\xFE")},
                     {"d.bin", raw_base64_file("not base64!")}};
  // The path is normalised before lookup, so blanks, quotes and "./" still reach "a.txt".
  EXPECT_EQ(get_text_file(files, " './a.txt' "), "plain");
  EXPECT_EQ(get_text_file(files, "b.bin"), "caf\xC3\xA9");
  EXPECT_EQ(get_text_file(files, "c.bin"), std::nullopt);
  EXPECT_EQ(get_text_file(files, "d.bin"), std::nullopt);
  EXPECT_EQ(get_text_file(files, "missing"), std::nullopt);
}

TEST(WebProjectFilesFolders, ContainsAnyUnder) {
  // A file whose own path equals "SIDECAR/assets" does not make that a folder. Only keys that
  // continue past the folder name with "/" count.
  ProjectFiles files{{"SIDECAR/css/a.css", text_file("")}, {"SIDECAR/assets", text_file("a file, not a folder")}};
  EXPECT_TRUE(contains_any_under(files, "SIDECAR/css"));
  // Trailing slashes on the folder argument are ignored.
  EXPECT_TRUE(contains_any_under(files, "SIDECAR/css//"));
  EXPECT_TRUE(contains_any_under(files, "SIDECAR"));
  // "SIDECAR/cs" is a string prefix of "SIDECAR/css/a.css" but not a whole path segment, so it is
  // not a match.
  EXPECT_FALSE(contains_any_under(files, "SIDECAR/cs"));
  EXPECT_FALSE(contains_any_under(files, "SIDECAR/assets"));
  EXPECT_FALSE(contains_any_under(files, "SIDECAR/templates"));
}

TEST(WebProjectResolver, ReadsAndMessages) {
  // The explicit length 6 keeps the embedded NUL byte, which the C-string constructor would cut
  // off.
  ProjectFiles files{{"t.css", text_file("body{}")},
                     {"img.png", binary_file(std::string("\x89PNG\0\xFF", 6))},
                     {"u.bin", binary_file("ok")},
                     {"bad.bin", raw_base64_file("@@@@")}};
  WebProjectResolver resolver(files);
  struct Case {
    const char* name;
    bool text;
    const char* path;
    std::string value;  // empty when an error is expected
    std::string error;
  };
  // The error messages quote the normalised path ('nope.css' for "./nope.css"). A base64 failure
  // gives the same message from both reads. For img.png, the first byte 0x89 is not a valid UTF-8
  // start, so the offset given is byte 0.
  const Case cases[] = {
      {"text as bytes", false, "./t.css", "body{}", ""},
      {"text as text", true, "\"t.css\"", "body{}", ""},
      {"binary as bytes", false, "img.png", std::string("\x89PNG\0\xFF", 6), ""},
      {"utf-8 binary as text", true, "u.bin", "ok", ""},
      {"missing", false, "./nope.css", "", "path 'nope.css' not found"},
      {"missing text", true, "nope.css", "", "path 'nope.css' not found"},
      {"bad base64", false, "bad.bin", "", "failed to decode base64 for 'bad.bin': invalid standard Base64 text"},
      {"bad base64 as text", true, "bad.bin", "",
       "failed to decode base64 for 'bad.bin': invalid standard Base64 text"},
      {"not utf-8", true, "img.png", "", "path 'img.png' is binary, not UTF-8 text: invalid UTF-8 sequence at byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readers must return the same result type for this conditional to compile. The loop then
    // checks ok() and either the value or the message.
    auto result = c.text ? resolver.read_text(c.path) : resolver.read_bytes(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

TEST(WebProjectDataUrl, TextSvgAndBinaryTypes) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  // The header image is a text file with an explicit mime, while plain.svg is a text file with
  // none.
  ProjectFiles files{{"SIDECAR/assets/imgs/header.svg", text_file(svg, "image/svg+xml")},
                     {"plain.svg", text_file("<svg/>")},
                     {"typed.svg", text_file("<svg/>", "text/xml")},
                     {"style.css", text_file("a{}")},
                     {"a.PNG", binary_file("png")},
                     {"b.png", binary_file("png")},
                     {"c.jpeg", binary_file("jpg")},
                     {"d.jpg", binary_file("jpg")},
                     {"e.webp", binary_file("w")},
                     {"f.gif", binary_file("g")},
                     {"g.svg", binary_file("<svg/>")},
                     {"h.bin", binary_file("x", "image/avif")},
                     {"raw.dat", raw_base64_file("kept as stored")}};
  struct Case {
    const char* path;
    std::optional<std::string> url;
  };
  // A file's own mime wins: typed.svg gives text/xml and h.bin gives image/avif. Without one, the
  // type comes from a lowercase extension, so "a.PNG" falls back to application/octet-stream. A
  // text file yields a URL here only for .svg. raw.dat's stored text is copied into the URL
  // without being decoded. A missing file gives nullopt.
  const Case cases[] = {
      {"./SIDECAR/assets/imgs/header.svg", "data:image/svg+xml;base64," + base64_encode(svg)},
      {"plain.svg", "data:image/svg+xml;base64," + base64_encode("<svg/>")},
      {"typed.svg", "data:text/xml;base64," + base64_encode("<svg/>")},
      {"style.css", std::nullopt},
      {"a.PNG", "data:application/octet-stream;base64," + base64_encode("png")},
      {"b.png", "data:image/png;base64," + base64_encode("png")},
      {"c.jpeg", "data:image/jpeg;base64," + base64_encode("jpg")},
      {"d.jpg", "data:image/jpeg;base64," + base64_encode("jpg")},
      {"e.webp", "data:image/webp;base64," + base64_encode("w")},
      {"f.gif", "data:image/gif;base64," + base64_encode("g")},
      {"g.svg", "data:image/svg+xml;base64," + base64_encode("<svg/>")},
      {"h.bin", "data:image/avif;base64," + base64_encode("x")},
      {"raw.dat", "data:application/octet-stream;base64,kept as stored"},
      {"missing.png", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(project_binary_to_data_url(files, c.path), c.url);
  }
}

TEST(WebProjectDataUrl, RewritesFiguresAtAnyDepth) {
  ProjectFiles files{{"a.png", binary_file("A")}};
  // Wraps a figure with the given src as a Node, so the tree below can be written briefly.
  auto figure = [](std::string src) {
    FigureNode f;
    f.src = std::move(src);
    return Node(f);
  };
  AdmonitionNode note;
  // This figure sits two levels down, inside an admonition inside a section. Its "./" prefix must
  // still resolve to a.png.
  note.children.push_back(figure("./a.png"));
  SectionNode section;
  section.children.push_back(figure("a.png"));
  section.children.push_back(Node(note));
  section.children.push_back(figure("missing.png"));
  std::vector<Node> nodes{figure("a.png"), Node(section)};

  // The nodes are rewritten in place. Each resolvable figure source becomes a PNG data URL, and
  // unresolvable sources are left as they were.
  rewrite_figure_sources_in_nodes(nodes, files);
  const std::string url = "data:image/png;base64," + base64_encode("A");
  EXPECT_EQ(nodes[0].as<FigureNode>()->src, url);
  const auto& s = *nodes[1].as<SectionNode>();
  EXPECT_EQ(s.children[0].as<FigureNode>()->src, url);
  EXPECT_EQ(s.children[1].as<AdmonitionNode>()->children[0].as<FigureNode>()->src, url);
  EXPECT_EQ(s.children[2].as<FigureNode>()->src, "missing.png");
}

}  // namespace
}  // namespace velloric::webapp
