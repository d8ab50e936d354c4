/*
 * Tests the cover stage of the parser: finding the body's first heading line, and reading the
 * cover block of title, subtitle, description and indented metadata or comment lines. Each input
 * is split with split_lines first, and both the finder and read_cover take those lines together
 * with the shared test patterns. Failures are checked as a table through expect_errors, and two
 * successful covers check the fields read_cover fills.
 */
#include "parser/cover.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "support.hpp"

namespace velloric::parser {
namespace {

// Every test here reads with the one pattern set from test_patterns, the same set the other parser
// tests use.
const Patterns& patterns() { return test_patterns(); }

// read_cover works on a line list, not on raw text, so the helper splits first; line numbers in
// messages are one-based positions in that list.
Result<CoverBlock> read(const std::string& text) {
  const auto lines = split_lines(text);
  return read_cover(lines, patterns());
}

// A heading needs a blank line after it. In the "without a blank line after" case the lines are T,
// blank, "1. S", "x", so the candidate at 2 is rejected and the first heading is "2. S" at 5. A
// final line feed leaves an empty last line that serves as that blank, which is why "T\n\n1. S\n"
// gives 2 while "T\n\n1. S" gives none.
TEST(FindFirstHeadingLineTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    // Zero-based index into the split lines, or no value when no line qualifies.
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"cover then heading", "T\n\n A: b\n\n1. S\n\nx", 4},
      {"no heading line", "T\n\n A: b\n", std::nullopt},
      {"heading on the first line", "1. S\n\nx", 0},
      {"heading without a blank line after", "T\n\n1. S\nx\n\n2. S\n\ny", 5},
      {"heading without a blank line before", "T\n1. S\n\n2. S\n\n", 3},
      {"heading as the very last line", "T\n\n1. S", std::nullopt},
      {"heading with a final line feed", "T\n\n1. S\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = split_lines(c.text);
    EXPECT_EQ(find_first_heading_line(lines, patterns().heading), c.index);
  }
}

TEST(ReadCoverTest, Errors) {
  // A valid Version line, appended where the case's fault lies elsewhere.
  const std::string v = " Version: v2026.09.12\n";
  const ErrorCase cases[] = {
      {"empty region", "", "Line 1: Missing Title Paragraph (line 1 must be Title)."},
      {"blank region", "\n \n\xE3\x80\x80", "Line 1: Missing Title Paragraph (line 1 must be Title)."},
      {"indented title", " Title", "Line 1: Title Paragraph lines must not start with whitespace."},
      {"indented title after blank lines", "\n\n Title",
       "Line 1: Title Paragraph lines must not start with whitespace."},
      {"title followed directly by metadata", "Title\n Author: Ada",
       "Line 1: Title Paragraph lines must not start with whitespace."},
      {"three title lines", "\nA\nB\nC\n\n Author: x",
       "Line 1: Title Paragraph may contain maximum 2 lines (title + optional subtitle)."},
      {"three lines, the third indented", "A\nB\n C", "Line 1: Title Paragraph lines must not start with whitespace."},
      {"unindented metadata", "T\n\nDescription\n\nAuthor: Ada",
       "Line 5: Cover Meta / Comment lines must start with at least one leading space."},
      {"unindented line after metadata", "T\n\n Author: Ada\n\nmore",
       "Line 5: Cover Meta / Comment lines must start with at least one leading space."},
      {"line starting with another white space", "T\n\n Author: Ada\n\xE3\x80\x80x",
       "Line 4: Cover Meta / Comment lines must start with at least one leading space."},
      {"empty value", "T\n\n Author:", "Line 3: Metadata 'Author' must have a non-empty value."},
      {"white-space value", "T\n\n  Author :\xE3\x80\x80", "Line 3: Metadata 'Author' must have a non-empty value."},
      {"empty value before unknown key", "T\n\n Note:", "Line 3: Metadata 'Note' must have a non-empty value."},
      {"unknown key", "T\n\n Author: A\n Note: x", "Line 4: Unknown metadata key 'Note' is forbidden in v1."},
      {"unknown key keeps its inner spaces", "T\n\n My Key : x",
       "Line 3: Unknown metadata key 'My Key' is forbidden in v1."},
      {"duplicate in another case", "T\n\n author: a\n\n AUTHOR: b",
       "Line 5: Duplicate metadata key 'Author' is forbidden."},
      {"missing author", "T\n\n" + v, "Cover validation error: missing mandatory metadata field 'Author'."},
      {"description swallows metadata", "T\n\nDescription\n Author: Ada\n" + v,
       "Cover validation error: missing mandatory metadata field 'Author'."},
      {"missing version", "T\n\n Author: Ada", "Cover validation error: missing mandatory metadata field 'Version'."},
      {"version without v", "T\n\n Author: Ada\n Version: 2026.09.12",
       "Cover validation error: 'Version' must match vYYYY.MM.DD or vYYYY.MM.DD-XXX."},
      {"version with a short month", "T\n\n Author: Ada\n Version: v2026.9.12",
       "Cover validation error: 'Version' must match vYYYY.MM.DD or vYYYY.MM.DD-XXX."},
      {"version with a letter suffix", "T\n\n Author: Ada\n Version: v2026.09.12-rc",
       "Cover validation error: 'Version' must match vYYYY.MM.DD or vYYYY.MM.DD-XXX."},
      {"upper-case language", "T\n\n Author: Ada\n" + v + " Language: EN",
       "Cover validation error: 'Language' should be a short lowercase code like 'en' or 'hu'."},
      {"language too long", "T\n\n Author: Ada\n" + v + " Language: abcdefghi",
       "Cover validation error: 'Language' should be a short lowercase code like 'en' or 'hu'."},
      {"author checked before version", "T\n\n Version: nonsense",
       "Cover validation error: missing mandatory metadata field 'Author'."},
  };
  expect_errors(cases, read);
}

// Leading blank lines are skipped. A key is matched without case and trimmed around the colon,
// with inner spaces kept. An indented line without a key's shape, including one whose key starts
// with a digit, joins the "_comments" entry without its leading space.
TEST(ReadCoverTest, TitleSubtitleDescriptionMetadataAndComments) {
  auto cover = read(
      "\n\nThe Title\nThe Subtitle\n\nFirst description line\n  second, indented\n\n"
      "  author : Ada Lovelace\n\n a free comment\n   1abc: digits first make a comment\n"
      " VERSION:v2026.10.10-820\n LANGUAGE: hu\n Status: draft\n Comments: none\n"
      " no colon here\n");
  ASSERT_TRUE(cover.ok()) << cover.error().message;
  EXPECT_EQ(cover->title, "The Title");
  EXPECT_EQ(cover->subtitle, "The Subtitle");
  // The description keeps the indentation of its second line.
  EXPECT_EQ(cover->description, "First description line\n  second, indented");
  const TextMap expected = {
      {"Author", "Ada Lovelace"}, {"Version", "v2026.10.10-820"},
      {"Language", "hu"},         {"Status", "draft"},
      {"Comments", "none"},       {"_comments", "a free comment\n1abc: digits first make a comment\nno colon here"},
  };
  EXPECT_EQ(cover->metadata, expected);
}

TEST(ReadCoverTest, MinimalCoverHasNoSubtitleNoDescriptionNoComments) {
  // A trailing no-break space survives in the title, and the Version passes with non-ASCII digits
  // in its year.
  auto cover = read("Title\xC2\xA0\n\n Author: A\n Version: v\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA6.01.01\n");
  ASSERT_TRUE(cover.ok()) << cover.error().message;
  EXPECT_EQ(cover->title, "Title\xC2\xA0");  // as written
  EXPECT_FALSE(cover->subtitle.has_value());
  EXPECT_FALSE(cover->description.has_value());
  // Only Author and Version: with no comment lines, no "_comments" entry is made.
  EXPECT_EQ(cover->metadata.size(), 2u);
}

}  // namespace
}  // namespace velloric::parser
