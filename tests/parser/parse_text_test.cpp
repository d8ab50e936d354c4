/*
 * Tests parse_text end to end. Line rules, cover reading and section checks run in that order, and
 * the message table mixes faults to show which one is reported first. Successful parses check the
 * document fields, the cover node and the section nodes, and two JSON renderings of a stored
 * sample are compared with goldens. Further tests cover many threads, a bad UTF-8 sequence at
 * every offset, section numbering and its depth limit, very long lines, and a release callback
 * after which the consumed source is wiped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ast/ast_json.hpp"
#include "parser/parser.hpp"
#include "support.hpp"
#include "temp_dir.hpp"

namespace velloric {
namespace {

// A valid cover of five lines; the body starts on line 6.
const std::string kCover = "Title\n\n Author: Ada\n Version: v2026.09.12\n\n";

// Reads a file from the test data folder whose path the build supplies as VELLORIC_TEST_DATA.
std::string read_data(const std::string& name) {
  return test::read_all(std::filesystem::path(VELLORIC_TEST_DATA) / name);
}

// When VELLORIC_UPDATE_GOLDEN is exactly "1", the actual text first overwrites the stored file, so
// the comparison passes and that text becomes the new golden; otherwise the stored file is read as
// is.
std::string golden(const std::string& name, const std::string& actual) {
  if (const char* update = std::getenv("VELLORIC_UPDATE_GOLDEN"); update && std::string(update) == "1")
    std::ofstream(std::string(VELLORIC_TEST_DATA) + "/" + name, std::ios::binary) << actual;
  return read_data(name);
}

TEST(ParseTextTest, Messages) {
  const parser::ErrorCase cases[] = {
      // Line rules run over every line before anything else is read.
      {"tab in the last line beats a cover fault", " bad\n\nx\n\ty",
       "Line 4: Tab character is forbidden (spaces only)."},
      {"carriage return", kCover + "1. A\r\n\nx\n", "Line 6: Windows-style CR characters are forbidden."},
      {"trailing space", kCover + "1. A\n\nx \n", "Line 8: Trailing whitespace is forbidden."},
      {"line too long", kCover + "1. A\n\n" + std::string(10001, 'x'),
       "Line 8: Maximum line length is 10_000 characters."},
      {"invalid UTF-8", "Title\n\n Author: A\xFF\n", "Line 3: Text is not valid UTF-8."},
      {"truncated UTF-8 at the end", "Title\xE6\xBC", "Line 1: Text is not valid UTF-8."},
      // Cover.
      {"empty text", "", "Line 1: Missing Title Paragraph (line 1 must be Title)."},
      {"heading on the first line", "1. A\n\nx\n", "Line 1: Missing Title Paragraph (line 1 must be Title)."},
      {"title then indented metadata", "Title\n Author: Ada\n Version: v2026.09.12\n\n1. A\n\nx\n",
       "Line 1: Title Paragraph lines must not start with whitespace."},
      {"heading pattern inside the cover", "Title\n\n Author: Ada\n Version: v2026.09.12\n\n1. Intro\nText\n",
       "Line 6: Cover Meta / Comment lines must start with at least one leading space."},
      {"unknown key", "Title\n\n Note: x\n\n1. A\n\n", "Line 3: Unknown metadata key 'Note' is forbidden in v1."},
      {"validation", "Title\n\n Author: Ada\n Version: v2026.09.12\n Language: EN\n\n1. A\n\n",
       "Cover validation error: 'Language' should be a short lowercase code like 'en' or 'hu'."},
      {"cover faults come before body faults", "Title\n\n Author: Ada\n\n3. A\n\n",
       "Cover validation error: missing mandatory metadata field 'Version'."},
      // Sections.
      {"no heading line at all", kCover, "Line 1: Content outside sections is not allowed."},
      {"text after a valid cover without a heading", kCover + "Text only\n",
       "Line 6: Cover Meta / Comment lines must start with at least one leading space."},
      {"no heading line, title after blank lines", "\n\n" + kCover, "Line 3: Content outside sections is not allowed."},
      {"heading as the very last line stays in the cover", kCover + "1. A",
       "Line 6: Cover Meta / Comment lines must start with at least one leading space."},
      {"first section 2", kCover + "2. A\n\n", "Line 6: First section under ROOT must start with 0 or 1."},
      {"section jump", kCover + "1. A\n\n3. B\n\n", "Line 8: Section numbering jump: expected 2, got 3."},
      {"first subsection", kCover + "1. A\n\n1.2 B\n\n", "Line 8: First subsection must start with 1."},
      {"missing parent", kCover + "1.1 A\n\n", "Line 6: Invalid hierarchy: parent section '1' is missing."},
      {"duplicate of 01.", kCover + "01. A\n\n1. B\n\n", "Line 8: Duplicate section number '1' is forbidden."},
      {"huge section number", kCover + "1. A\n\n1.18446744073709551616 B\n\n",
       "number too large to fit in target type"},
      {"Arabic-Indic section number", kCover + "\xD9\xA1. A\n\n", "invalid digit found in string"},
      {"indented paragraph", kCover + "1. A\n\n x\n", "Line 8: Paragraphs must not start with whitespace."},
      {"ordered list", kCover + "1. A\n\n1) a\n3) b\n", "Line 9: Numbered list must be sequential: expected 2, got 3."},
      {"bullets", kCover + "1. A\n\n- a\n    - b\n", "Line 9: Nested bullet list level jump is not allowed."},
  };
  // A lambda is needed because parse_text is called here with one argument and further down with a
  // release callback, so its name alone is no single-argument callable.
  parser::expect_errors(cases, [](std::string_view text) { return parse_text(text); });
}

// A subtitle line sits directly under the title, with no description paragraph before the
// metadata.
TEST(ParseTextTest, CoverWithSubtitleAndNoDescription) {
  auto document =
      parse_text("Title\nSubtitle\n\n Author: Ada\n Version: v2026.09.12\n\n1. Heading\n\nOne line of text.");
  ASSERT_TRUE(document.ok()) << document.error().message;
  EXPECT_EQ(document->title, "Title");
  EXPECT_EQ(document->subtitle, "Subtitle");
  EXPECT_FALSE(document->description.has_value());
  EXPECT_EQ(document->metadata, (TextMap{{"Author", "Ada"}, {"Version", "v2026.09.12"}}));
  ASSERT_TRUE(document->cover.has_value());
  EXPECT_EQ(document->cover->type, "cover");
  EXPECT_EQ(document->cover->title, "Title");
  EXPECT_EQ(document->cover->subtitle, "Subtitle");
  // The cover node holds an empty description where the document holds none.
  EXPECT_EQ(document->cover->description, "");
  EXPECT_EQ(document->cover->metadata, document->metadata);
  ASSERT_EQ(document->children.size(), 1u);
  const auto& section = *document->children[0].as<SectionNode>();
  ASSERT_EQ(section.children.size(), 1u);
  EXPECT_EQ(section.children[0].as<ParagraphNode>()->text, "One line of text.");
  EXPECT_EQ(document->node_id, "doc");
  EXPECT_EQ(document->type, "document");
}

// The title has two blank lines above it and a no-break space after it, and an ideographic space
// separates the heading number from its title.
TEST(ParseTextTest, LeadingBlankLinesAndUnicodeSpaces) {
  auto document = parse_text(
      "\n\nTitle\xC2\xA0\n\n Author: Ada\n Version: v2026.10.10-820\n\n"
      "1.\xE3\x80\x80Wide\n\xE3\x80\x80\n\xE3\x80\x80"
      "Text\n");
  ASSERT_TRUE(document.ok()) << document.error().message;
  EXPECT_EQ(document->title, "Title\xC2\xA0");
  const auto& section = *document->children[0].as<SectionNode>();
  EXPECT_EQ(section.title, "Wide");
  // Source lines count from the start of the text, the two leading blank lines included.
  EXPECT_EQ(section.source->line, 8u);
  // A line starting with U+3000 is no "space" for the paragraph rule, and is trimmed.
  EXPECT_EQ(section.children[0].as<ParagraphNode>()->text, "Text");
}

TEST(ParseTextTest, BodyStartsAtTheFirstHeadingLineEvenWithoutABlankBefore) {
  // The heading line rule for the cover needs a blank line before; the body's
  // first heading is that same line.
  auto document = parse_text(kCover + "\n\n1. A\n\n- x\n");
  ASSERT_TRUE(document.ok()) << document.error().message;
  EXPECT_EQ(document->children[0].as<SectionNode>()->source->line, 8u);
}

// Each rendering is compared with its stored golden, which golden can rewrite on demand.
TEST(ParseTextTest, RepresentativeDocumentGoldens) {
  auto document = parse_text(read_data("representative.vlr"));
  ASSERT_TRUE(document.ok()) << document.error().message;
  const std::string pretty = to_pretty_json(*document);
  EXPECT_EQ(pretty, golden("representative.base_ast.json", pretty));
  const std::string value = to_value_json(*document);
  EXPECT_EQ(value, golden("representative.value.json", value));
}

// Four threads each parse the same text fifty times and compare with one result parsed beforehand.
// Each thread writes only its own counter, so the counts need no lock.
TEST(ParseTextTest, SafeOnManyThreads) {
  const std::string text = read_data("representative.vlr");
  const std::string expected = to_pretty_json(*parse_text(text));
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (std::size_t t = 0; t < same.size(); ++t)
    threads.emplace_back([&, t] {
      // The bool from the comparison adds 1 on each match.
      for (int i = 0; i < 50; ++i) same[t] += to_pretty_json(*parse_text(text)) == expected;
    });
  for (auto& thread : threads) thread.join();
  for (int n : same) EXPECT_EQ(n, 50);
}

// Bad UTF-8 at every offset of a few long ASCII lines: the ASCII fast path
// must neither skip over it nor count lines wrongly; good sequences anywhere
// still parse.
TEST(ParseTextTest, Utf8FaultAtEveryOffset) {
  const std::string head = kCover + "1. A\n\n";  // the body text starts on line 8
  // Three body lines of 70, 45 and 40 characters.
  const std::string body = std::string(70, 'x') + "\n" + std::string(45, 'y') + "\n" + std::string(40, 'z');
  struct Sequence {
    const char* bytes;
    bool valid;
  };
  // The first six entries must be rejected; the last three are well-formed sequences of two, three
  // and four bytes.
  const Sequence sequences[] = {
      {"\xFF", false}, {"\xC0\x80", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE6\xBC", false},
      {"\x80", false}, {"\xC3\xA9", true},  {"\xE6\xBC\xA2", true},  {"\xF0\x9F\x98\x80", true}};
  for (const auto& sequence : sequences) {
    for (std::size_t offset = 0; offset < body.size(); ++offset) {
      // Inserting at a line feed's offset would put the bytes at the end of the line before, so
      // these offsets are skipped.
      if (body[offset] == '\n') continue;
      std::string text = head + body;
      text.insert(head.size() + offset, sequence.bytes);
      SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(sequence.bytes)) << " at " << offset);
      auto document = parse_text(text);
      if (sequence.valid) {
        EXPECT_TRUE(document.ok()) << document.error().message;
        continue;
      }
      ASSERT_FALSE(document.ok());
      const std::size_t line = 8 + std::count(body.begin(), body.begin() + offset, '\n');
      EXPECT_EQ(document.error().message, "Line " + std::to_string(line) + ": Text is not valid UTF-8.");
    }
  }
}

// Section numbering over orders a stack walk would get wrong: returning to
// an older parent, numbers written with leading zeros, the deepest nesting.
TEST(ParseTextTest, SectionNumberingAcrossTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::string error;  // empty: parses
  };
  // deepest holds 255 numbers, "1", "1.1", "1.1.1" and so on, each one level below the last.
  std::vector<std::string> deepest = {"1"};
  while (deepest.size() < 255) deepest.push_back(deepest.back() + ".1");
  const Case cases[] = {
      {"back to older parents", {"1", "1.1", "2", "1.2", "1.2.1", "2.1", "1.3", "2.1.1"}, ""},
      {"zero first", {"0", "1", "0.1", "1.1"}, ""},
      {"leading zeros name the same sections", {"01.", "1.1", "001.2.", "2", "02.1"}, ""},
      {"duplicate after returning", {"1", "1.1", "2", "1.1"}, "Line 18: Duplicate section number '1.1' is forbidden."},
      {"duplicate written differently",
       {"1", "1.1", "001.01."},
       "Line 14: Duplicate section number '001.01' is forbidden."},
      {"jump under an older parent", {"1", "1.1", "2", "1.3"}, "Line 18: Section numbering jump: expected 2, got 3."},
      {"missing grandparent", {"1", "1.1", "3.1.1"}, "Line 14: Invalid hierarchy: parent section '3.1' is missing."},
      {"missing parent written with zeros",
       {"1", "02.1"},
       "Line 10: Invalid hierarchy: parent section '2' is missing."},
      {"first child not 1", {"1", "2", "2.0"}, "Line 14: First subsection must start with 1."},
      {"deepest nesting", deepest, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kCover;
    for (const auto& n : c.numbers) text += n + " T\n\nx\n\n";
    auto document = parse_text(text);
    if (!c.error.empty()) {
      ASSERT_FALSE(document.ok());
      EXPECT_EQ(document.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(document.ok()) << document.error().message;
    ASSERT_EQ(document->children.size(), c.numbers.size());
    for (std::size_t k = 0; k < c.numbers.size(); ++k) {
      const auto& section = *document->children[k].as<SectionNode>();
      std::string bare = c.numbers[k];
      if (bare.back() == '.') bare.pop_back();
      // Section ids drop only a trailing dot, so "01." gives "sec-01".
      EXPECT_EQ(section.node_id, "sec-" + bare);
      EXPECT_EQ(section.level, std::count(bare.begin(), bare.end(), '.') + 1);
      EXPECT_EQ(section.source->line, 6 + 4 * k);
      ASSERT_EQ(section.children.size(), 1u);
      // Paragraph ids take the number exactly as written, trailing dot included.
      EXPECT_EQ(node_id_of(section.children[0]), "p-" + c.numbers[k] + "-0");
    }
  }
  std::string text = kCover;
  for (const auto& n : deepest) text += n + " T\n\n";
  text += deepest.back() + ".1 T\n\n";
  auto document = parse_text(text);
  ASSERT_FALSE(document.ok());
  EXPECT_EQ(document.error().message, "Line " + std::to_string(6 + 2 * deepest.size()) + ": Section nesting too deep.");
}

// The digit and dash runs sit just under the 10000-character line limit. The parse must still
// succeed and give three children, with the bullet list second.
TEST(ParseTextTest, PathologicalShapesStayLinear) {
  // Long runs that a backtracking pattern could choke on.
  std::string text = kCover + "1. A\n\n";
  text += std::string(9990, '1') + ")x\n";           // ordered-pattern look-alike
  text += "- " + std::string(9990, '-') + "\n";      // bullet of dashes
  text += "x\n" + std::string(4999, '1') + ". x\n";  // paragraph line: digits then ". x"
  auto document = parse_text(text);
  ASSERT_TRUE(document.ok()) << document.error().message;
  const auto& children = document->children[0].as<SectionNode>()->children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(node_type_name(children[1]), std::string("bullet_list"));
}

TEST(ParseTextTest, ReleasedSourceIsNeverReadAgain) {
  // Sections with paragraphs, lists and nested subsections, several MB in all.
  std::string text = kCover;
  // 3000 sections, each with a paragraph of over 600 characters, a nested bullet list, and a
  // subsection holding an ordered list.
  for (int s = 1; s <= 3000; ++s) {
    const std::string n = std::to_string(s);
    text += n + ". Section " + n + "\n\n";
    text += std::string(600, 'p') + " paragraph of section " + n + "\nsecond line\n\n";
    text += "- item one\n  - nested item\n- item two\n\n";
    text += n + ".1 Sub " + n + "\n\n1) first\n2) second\n\n";
  }
  auto expected = parse_text(text);
  ASSERT_TRUE(expected.ok()) << expected.error().message;

  // What the parser says it is done with is wiped at once, as when its pages
  // are given back to the system; the tree must come out the same.
  std::string wiped = text;
  std::size_t last = 0;
  std::size_t calls = 0;
  // The offsets must never go back or pass the end. Each call zeroes the bytes from the previous
  // offset up to the new one.
  auto document = parse_text(wiped, [&](std::size_t offset) {
    // A failing ASSERT here returns only from the callback, but gtest still records the failure.
    ASSERT_GE(offset, last);
    ASSERT_LE(offset, wiped.size());
    std::fill(wiped.begin() + static_cast<std::ptrdiff_t>(last), wiped.begin() + static_cast<std::ptrdiff_t>(offset),
              '\0');
    last = offset;
    ++calls;
  });
  ASSERT_TRUE(document.ok()) << document.error().message;
  // More than one call shows the source is released in steps, not once at the end.
  EXPECT_GT(calls, 1u);
  EXPECT_EQ(to_pretty_json(document.value()), to_pretty_json(expected.value()));
}

}  // namespace
}  // namespace velloric
