#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ast/ast_json.hpp"
#include "parser/parser.hpp"
#include "support.hpp"

namespace velloric {
namespace {

// A valid cover of five lines; the body starts on line 6.
const std::string kCover = "Title\n\n Author: Ada\n Version: v2026.09.12\n\n";

std::string read_data(const std::string& name) {
  std::ifstream in(std::string(VELLORIC_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  parser::expect_errors(cases, parse_text);
}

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
  EXPECT_EQ(document->cover->description, "");
  EXPECT_EQ(document->cover->metadata, document->metadata);
  ASSERT_EQ(document->children.size(), 1u);
  const auto& section = *document->children[0].as<SectionNode>();
  ASSERT_EQ(section.children.size(), 1u);
  EXPECT_EQ(section.children[0].as<ParagraphNode>()->text, "One line of text.");
  EXPECT_EQ(document->node_id, "doc");
  EXPECT_EQ(document->type, "document");
}

TEST(ParseTextTest, LeadingBlankLinesAndUnicodeSpaces) {
  auto document = parse_text(
      "\n\nTitle\xC2\xA0\n\n Author: Ada\n Version: v2026.10.10-820\n\n"
      "1.\xE3\x80\x80Wide\n\xE3\x80\x80\n\xE3\x80\x80"
      "Text\n");
  ASSERT_TRUE(document.ok()) << document.error().message;
  EXPECT_EQ(document->title, "Title\xC2\xA0");
  const auto& section = *document->children[0].as<SectionNode>();
  EXPECT_EQ(section.title, "Wide");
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

TEST(ParseTextTest, RepresentativeDocumentGoldens) {
  auto document = parse_text(read_data("representative.vlr"));
  ASSERT_TRUE(document.ok()) << document.error().message;
  const std::string pretty = to_pretty_json(*document);
  EXPECT_EQ(pretty, golden("representative.base_ast.json", pretty));
  const std::string value = to_value_json(*document);
  EXPECT_EQ(value, golden("representative.value.json", value));
}

TEST(ParseTextTest, SafeOnManyThreads) {
  const std::string text = read_data("representative.vlr");
  const std::string expected = to_pretty_json(*parse_text(text));
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (std::size_t t = 0; t < same.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) same[t] += to_pretty_json(*parse_text(text)) == expected;
    });
  for (auto& thread : threads) thread.join();
  for (int n : same) EXPECT_EQ(n, 50);
}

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

}  // namespace
}  // namespace velloric
