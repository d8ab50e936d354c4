/*
 * Checks the UTF-8 and text helpers: validation that reports the longest valid prefix, decoding
 * and encoding of code points, the Unicode white-space set that trim and is_blank rely on,
 * splitting on line feeds only, ASCII-only lowercasing, and two ways of escaping text for display.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

TEST(TextTest, Utf8Validation) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t valid_prefix;
  };
  // valid_prefix is the byte count before the first bad sequence; the whole bad sequence is
  // excluded, so "a" followed by an overlong form gives 1.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii, longer than one 8-byte step", "abcdefghijklmnopq", 17},
      {"two, three and four bytes", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", 9},
      {"lone continuation byte", "ab\x80", 2},
      {"overlong two-byte form", "a\xC0\xAF", 1},
      {"overlong three-byte form", "\xE0\x80\xAF", 0},
      {"surrogate", "abc\xED\xA0\x80", 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"truncated at the end", "abcdefghij\xE6\xBC", 10},
      {"bad continuation", "\xE6x\xA2", 0},
      {"0xFF", "\xFF", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8_prefix(c.text), c.valid_prefix);
    // The text is valid only when its valid prefix is all of it.
    EXPECT_EQ(is_valid_utf8(c.text), c.valid_prefix == c.text.size());
  }
}

TEST(TextTest, CodePointsAndDecoding) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"), 4u);
  std::string_view text = "\xC3\xA9z\xF0\x9F\x98\x80";
  // decode_utf8 advances pos past each character it reads, by one to four bytes.
  std::size_t pos = 0;
  EXPECT_EQ(decode_utf8(text, pos), U'\u00E9');
  EXPECT_EQ(decode_utf8(text, pos), U'z');
  EXPECT_EQ(decode_utf8(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u6F22', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80");
}

TEST(TextTest, UnicodeWhiteSpace) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_unicode_space(c)) << static_cast<unsigned>(c);
  // U+200B, U+180E and U+FEFF are not white space here, and neither is U+0660.
  for (char32_t c : {U'a', U'\0', U'\u200B', U'\u180E', U'\uFEFF', U'\u0660'})
    EXPECT_FALSE(is_unicode_space(c)) << static_cast<unsigned>(c);
}

TEST(TextTest, Trim) {
  struct Case {
    std::string text, both, start, end;
  };
  // trim_start and trim_end each remove one side only; trimming steps over whole code points, so
  // multi-byte spaces are removed too.
  const Case cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x", "x\xC2\xA0", "\xE3\x80\x80x"},          // U+3000, U+00A0
      {"\xC2\x85y\xE2\x80\xA8", "y", "y\xE2\x80\xA8", "\xC2\x85y"},          // U+0085, U+2028
      {"\xE2\x80\x8Bz", "\xE2\x80\x8Bz", "\xE2\x80\x8Bz", "\xE2\x80\x8Bz"},  // U+200B is no space
      {" \t\xE3\x80\x80 ", "", "", ""},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.both);
    EXPECT_EQ(trim_start(c.text), c.start);
    EXPECT_EQ(trim_end(c.text), c.end);
    EXPECT_EQ(is_blank(c.text), c.both.empty());
  }
}

TEST(TextTest, SplitLinesKeepsEverythingButLineFeeds) {
  using V = std::vector<std::string_view>;
  // Empty text is one empty line, a final line feed adds an empty last line, and a carriage return
  // stays inside its line.
  EXPECT_EQ(split_lines(""), V{""});
  EXPECT_EQ(split_lines("a"), V{"a"});
  EXPECT_EQ(split_lines("a\n"), (V{"a", ""}));
  EXPECT_EQ(split_lines("\n\n"), (V{"", "", ""}));
  EXPECT_EQ(split_lines("a\r\nb"), (V{"a\r", "b"}));
}

TEST(TextTest, SmallHelpers) {
  // Only ASCII letters change case; other bytes pass through as they are.
  EXPECT_EQ(to_lower_ascii("AuThOr \xC3\x89"), "author \xC3\x89");
  EXPECT_TRUE(starts_with("velloric", "vel"));
  EXPECT_FALSE(starts_with("ve", "vel"));
  EXPECT_TRUE(ends_with("input.vlr", ".vlr"));
  EXPECT_EQ(replace_all("a-b-c", "-", "+-"), "a+-b+-c");
  // An empty search string leaves the text unchanged instead of matching at every position.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

TEST(TextTest, TrimStopsAtACutOffSequence) {
  // "\xF0\xA0" would decode to U+0020 if its missing bytes were ignored.
  EXPECT_EQ(trim(" a\xF0\xA0"), "a\xF0\xA0");
  EXPECT_EQ(trim("\xF0\xA0"), "\xF0\xA0");
  // A complete multi-byte space counts as blank, but a cut-off one does not.
  EXPECT_TRUE(is_blank(" \xE2\x80\xA8 "));
  EXPECT_FALSE(is_blank(" \xE2\x80"));
}

TEST(TextTest, DebugQuoted) {
  EXPECT_EQ(debug_quoted("a\"b\\\n\r\t"), "\"a\\\"b\\\\\\n\\r\\t\"");
  EXPECT_EQ(debug_quoted(std::string("\0\x1b\x7f\xC3\xA9", 5)), "\"\\0\\u{1b}\\u{7f}\xC3\xA9\"");
  // With a cap of 3, "ab" fits but the next two-byte character would reach 4, so the text is cut
  // before it and "..." is added.
  EXPECT_EQ(debug_quoted("ab\xC3\xA9", 3), "\"ab...\"");  // never half a character
  // Bytes that are not UTF-8 are named; a backslash before "x" stays apart.
  EXPECT_EQ(debug_quoted("n\xff\\xff\xe2\x82"), "\"n\\xff\\\\xff\\xe2\\x82\"");
}

TEST(TextTest, EscapedUtf8NamesEachByteThatIsNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9\\", "plain \xC3\xA9\\"},
      {"nu\xff.md", "nu\\xff.md"},
      {"\xe2\x82x", "\\xe2\\x82x"},  // one truncated sequence, each byte named
      {"\xc0\xaf", "\\xc0\\xaf"},    // overlong
      {"end\xf0\x9f", "end\\xf0\\x9f"},
  };
  // Valid UTF-8 and backslashes pass unchanged, unlike in debug_quoted; each byte of an invalid or
  // truncated sequence becomes \x and two lowercase hex digits.
  for (const auto& [in, out] : cases) EXPECT_EQ(escaped_utf8(in), out) << out;
}

}  // namespace
}  // namespace velloric
