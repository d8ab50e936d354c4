/*
 * Decodes JSON request bodies into request records. A body may be an object with named fields or
 * an array giving the fields in order, and optional fields fall back to defaults when left out.
 * Unknown object keys are ignored, while a known key given twice is an error. Every failure
 * message ends with "at line L column C", where L and C point at the byte being read when the
 * decoder stopped.
 */
#include "server/records.hpp"

#include <gtest/gtest.h>

namespace velloric::server {
namespace {

// "ok" on success, otherwise only the top error message, which is what the cases compare.
template <class T>
std::string fault(const Result<T>& r) {
  return r.ok() ? "ok" : r.error().message;
}

TEST(Records, ObjectAndArrayForms) {
  auto text = decode_text_request(" {\"other\": [1, {\"x\": null}], \"text\": \"a\\u00e9\\ud83d\\ude00\\n\"} ");
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text->text, "aé😀\n");

  // Only project_path is required; profile defaults to "screen" and strict to true.
  auto build = decode_build_request("{\"project_path\":\"/p\"}");
  ASSERT_TRUE(build.ok());
  EXPECT_EQ(build->profile, "screen");
  EXPECT_TRUE(build->strict);

  // The array form is positional: project path, file name, profile, strict.
  auto lenient = decode_export_html_request("[\"/p\", \"x.html\", \"pdf\", false]");
  ASSERT_TRUE(lenient.ok()) << lenient.error().message;
  EXPECT_EQ(lenient->filename, "x.html");
  EXPECT_EQ(lenient->profile, "pdf");
  EXPECT_FALSE(lenient->strict);

  // A shorter array leaves the trailing optional fields at their defaults.
  auto defaults = decode_build_request("[\"/p\"]");
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->profile, "screen");

  // Every field of the directory list request is optional: an empty object or empty array gives an
  // empty path.
  auto list = decode_directory_list_request("{}");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->path, "");
  EXPECT_TRUE(decode_directory_list_request("[]").ok());
}

TEST(Records, ReaderMessages) {
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // Columns are 1-based and count bytes. In "{\"text\": 5}", the brace is column 1, the quoted key
  // columns 2 to 7, the colon 8, the blank 9, and the 5 column 10. A known field repeated is
  // refused, but an unknown key may repeat. A required field missing from an array form is
  // "invalid length", while an extra element is "trailing characters".
  const Case cases[] = {
      {"empty body", fault(decode_text_request("")), "EOF while parsing a value at line 1 column 0"},
      {"empty object", fault(decode_text_request("{}")), "missing field `text` at line 1 column 2"},
      {"number for text", fault(decode_text_request("{\"text\": 5}")),
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {"null", fault(decode_text_request("{\"text\":null}")),
       "invalid type: null, expected a string at line 1 column 12"},
      {"float", fault(decode_text_request("{\"text\":-1.5e1}")),
       "invalid type: floating point `-15.0`, expected a string at line 1 column 14"},
      {"sequence", fault(decode_text_request("{\"text\":[1]}")),
       "invalid type: sequence, expected a string at line 1 column 8"},
      {"string for bool", fault(decode_build_request("{\"project_path\":\"p\",\"strict\":\"yes\"}")),
       "invalid type: string \"yes\", expected a boolean at line 1 column 34"},
      {"not a record", fault(decode_text_request("true")),
       "invalid type: boolean `true`, expected struct TextRequest at line 1 column 4"},
      {"string record", fault(decode_text_request("\"a\\nb\"")),
       "invalid type: string \"a\\nb\", expected struct TextRequest at line 1 column 6"},
      {"duplicate", fault(decode_text_request("{\"text\":\"a\",\"text\":\"b\"}")),
       "duplicate field `text` at line 1 column 18"},
      {"unknown twice is fine", fault(decode_text_request("{\"x\":1,\"x\":2,\"text\":\"t\"}")), "ok"},
      {"short array", fault(decode_project_file_request("[\"p\"]")),
       "invalid length 1, expected struct ProjectFileRequest with 2 elements at line 1 column 5"},
      {"empty array", fault(decode_text_request("[]")),
       "invalid length 0, expected struct TextRequest with 1 element at line 1 column 2"},
      {"long array", fault(decode_text_request("[\"a\",\"b\"]")), "trailing characters at line 1 column 6"},
      {"stray character", fault(decode_text_request("{\"text\":\"a\"}x")), "trailing characters at line 1 column 13"},
      {"second line", fault(decode_text_request("{\n  \"text\": 7\n}")),
       "invalid type: integer `7`, expected a string at line 2 column 11"},
      {"trailing comma", fault(decode_text_request("{\"text\":\"a\",}")), "trailing comma at line 1 column 13"},
      {"missing colon", fault(decode_text_request("{\"text\" \"a\"}")), "expected `:` at line 1 column 9"},
      {"bare word", fault(decode_text_request("nope")), "expected ident at line 1 column 2"},
      {"garbage", fault(decode_text_request("@")), "expected value at line 1 column 1"},
      {"open object", fault(decode_text_request("{\"text\":\"a\"")), "EOF while parsing an object at line 1 column 11"},
      {"open string", fault(decode_text_request("{\"text\":\"a")), "EOF while parsing a string at line 1 column 10"},
      {"bad escape", fault(decode_text_request("{\"text\":\"\\q\"}")), "invalid escape at line 1 column 11"},
      {"control char", fault(decode_text_request("{\"text\":\"a\x01\"}")),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"leading zero", fault(decode_text_request("{\"x\":01,\"text\":\"a\"}")), "invalid number at line 1 column 7"},
      {"key not string", fault(decode_text_request("{1:2}")), "key must be a string at line 1 column 2"},
      {"bad utf-8", fault(decode_text_request("{\"text\":\"\xff\"}")),
       "invalid unicode code point at line 1 column 11"},
      {"deep nesting", fault(decode_text_request("{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}")),
       "recursion limit exceeded at line 1 column 132"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, c.expected);
  }
}

// Long strings are scanned several bytes at a time: a quote, an escape or a
// control character is found at every position of a block, and bytes at and
// above 0x80 (UTF-8) or equal to 0x20 never stop the scan.
TEST(Records, StringStopsAtEveryPositionOfALongRun) {
  // Letters, blanks, a two-byte UTF-8 character, 0x7f and a tilde: none of these may end the
  // string.
  const std::string plain = "abcdefghij klmnopqrstuvwxyz 0123456789 \xc3\xa9\x7f~";
  // The position runs up to and including the length, so an insertion at the very end is covered
  // too.
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    SCOPED_TRACE(at);
    std::string head = plain.substr(0, at), tail = plain.substr(at);
    auto whole = decode_text_request("{\"text\":\"" + plain + "\"}");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->text, plain);
    // A byte of the form 10xxxxxx continues a multi-byte character; inserting there would break
    // the UTF-8, so that position is skipped.
    if (!tail.empty() && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;  // inside a character
    auto escaped = decode_text_request("{\"text\":\"" + head + "\\\"" + tail + "\"}");
    ASSERT_TRUE(escaped.ok());
    EXPECT_EQ(escaped->text, head + "\"" + tail);
    auto control = decode_text_request("{\"text\":\"" + head + "\x1f" + tail + "\"}");
    // The prefix {"text":" takes 9 bytes, so head ends at column 9+at and the control byte sits at
    // column 10+at.
    EXPECT_EQ(fault(control), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                  std::to_string(10 + at));
    auto cut = decode_text_request("{\"text\":\"" + head);
    // With the input cut after head, the last byte read is at column 9+at. For at=0 that is the
    // opening quote.
    EXPECT_EQ(fault(cut), "EOF while parsing a string at line 1 column " + std::to_string(9 + at));
  }
}

}  // namespace
}  // namespace velloric::server
