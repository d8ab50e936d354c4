// UTF-8 and line helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velloric {

bool is_valid_utf8(std::string_view text);
// Length of the longest valid UTF-8 prefix: text.size() when all of it is valid,
// else the offset of the first byte that starts no valid sequence.
std::size_t valid_utf8_prefix(std::string_view text);
// The UTF-8 sequence that starts at `pos`: how many bytes of it are well
// formed (at least 1: the lead byte), whether they make a whole character,
// and whether the text ended before the sequence could. Overlong forms,
// surrogates and values above U+10FFFF are ill formed at their second byte.
struct Utf8Sequence {
  std::size_t length = 1;
  bool complete = true;
  bool cut_off = false;
};
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t pos);
// `bytes` with every maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// `bytes` with each byte of every maximal ill-formed subpart written "\xNN"
// (lower-case hex): text that still tells those bytes apart, for messages
// that must let a reader find a file by its name.
std::string escaped_utf8(std::string_view bytes);

// Number of code points; `text` must be valid UTF-8.
std::size_t count_code_points(std::string_view text);
// Unicode White_Space property.
bool is_unicode_space(char32_t c);
// Decodes one code point at `pos` (valid UTF-8), advancing `pos`.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Trims Unicode white space from both ends (or one end).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);

// Splits at every line feed and removes nothing else: "a\n" gives {"a", ""},
// and the empty text gives one empty line.
std::vector<std::string_view> split_lines(std::string_view text);

std::string to_lower_ascii(std::string_view text);
// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// `text` in double quotes with quote, backslash and control characters
// escaped as readers' type messages show a found string ("a\nb", "\u{1b}"),
// and bytes that are not UTF-8 as "\xNN".
// Past `max_bytes` (never inside a UTF-8 sequence) it is cut and "..." added.
std::string debug_quoted(std::string_view text, std::size_t max_bytes = std::string_view::npos);

}  // namespace velloric
