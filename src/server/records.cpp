/*
 * Decodes the JSON bodies of the server's requests into their request structs with a small
 * hand-written reader driven by a table of fields per record. Each decode_* function holds a
 * static RecordSpec and passes it to decode, which runs a fresh Reader over the body and returns
 * one FieldValue per field, in spec order. A record may be an object with named members, where
 * unknown members are read and dropped, or an array with members by position. Absent optional
 * fields fall back through text_or and flag_or. Every failure is an Error whose text names the
 * problem and its line and column.
 */
#include "server/records.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/text.hpp"

namespace velloric::server {
namespace {

// Text accepts only a JSON string and Flag only true or false; any other value is read to name it
// in an "invalid type" error.
enum class FieldType { Text, Flag };

// `name` is compared byte for byte with an object's keys; a required field that is absent fails as
// "missing field" in an object or "invalid length" in an array.
struct FieldSpec {
  const char* name;
  FieldType type;
  bool required;
};

// The order of `fields` is both the position of a member in the array form and the index into the
// decoded values.
struct RecordSpec {
  const char* name;
  std::vector<FieldSpec> fields;
};

// `present` is set only after the value was read, which is how text_or and flag_or tell an absent
// optional field.
struct FieldValue {
  bool present = false;
  std::string text;
  bool flag = false;
};

// Nesting allowed before the reader gives up, the record itself included.
constexpr int kDepthLimit = 128;

// A float written in plain decimal notation, shortest digits that read
// back, with ".0" when it would look like an integer.
std::string float_text(double value) {
  // Shortest scientific form first, then the point is moved: 1234.5 gives "1.2345e+03", digits
  // "12345", point 4, "1234.5"; 100 gives "1e+02", point 3, "100.0"; 0.00123 gives "1.23e-03",
  // point -2, "0.00123".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // A failed conversion is shown as "0.0" rather than failing the message it goes into.
  if (ec != std::errc()) return "0.0";
  std::string sci(buffer, end);
  // The sign is taken off so `digits` holds digits only, and it is put back on the result.
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  if (auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
  // digits d0 d1 ... with the point after d0, shifted by `exponent`.
  int point = 1 + exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

// The end of the run of string bytes from `from` that need no decoding:
// no quote, no backslash, no control character. A file's whole text is
// often one such run, so it is scanned eight bytes at a time.
std::size_t plain_run_end(std::string_view s, std::size_t from) {
  // has_zero(v) is nonzero exactly when some byte of v is zero; the three tests below use it to
  // find a stop byte anywhere in a word.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = from;
  // memcpy reads a word at any alignment; the loop stops at the first word that holds a stop byte,
  // not at the byte itself.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A byte below 0x20 has none of the bits 0xE0 set; quote and backslash
    // turn into zero bytes under their xor.
    std::uint64_t control = has_zero(word & (0xE0 * kOnes));
    // A break only hands over to the byte loop below, which finds the exact stop byte and also
    // handles the last fewer than eight bytes. Bytes of 0x80 and above pass, so multi-byte UTF-8
    // stays in the run.
    if (control | has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes))) break;
  }
  while (i < s.size() && s[i] != '"' && s[i] != '\\' && static_cast<unsigned char>(s[i]) >= 0x20) ++i;
  return i;
}

// Walks the text once with the cursor i_, which never passes the end; each method consumes what it
// read, so on failure i_ is where the message points. depth_left_ is lowered for each array or
// object opened.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<std::vector<FieldValue>> record(const RecordSpec& spec);

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kDepthLimit;

  // A message with the position of byte `index` (line of the byte before
  // it, column = bytes since that line's start).
  Error at(std::string message, std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < index && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return make_error(message + " at line " + std::to_string(line) + " column " + std::to_string(index - line_start));
  }
  Error error(std::string message) const { return at(std::move(message), i_); }
  Error peek_error(std::string message) const { return at(std::move(message), std::min(i_ + 1, s_.size())); }

  // Returns the next byte without consuming it, or nullopt at the end; only the four JSON space
  // characters are skipped.
  std::optional<char> skip_space() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++i_;
    }
    return std::nullopt;
  }

  // The caller has consumed the first letter of a literal; a wrong byte is consumed too, so the
  // error's column lands on it.
  Result<void> ident(std::string_view rest) {
    for (char want : rest) {
      if (i_ >= s_.size()) return error("EOF while parsing a value");
      char c = s_[i_++];
      if (c != want) return error("expected ident");
    }
    return {};
  }

  Result<std::uint32_t> hex4() {
    // i_ never exceeds the size, so the subtraction cannot wrap; on a short escape the cursor
    // jumps to the end so the error points there.
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return error("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return error("invalid escape");
      value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
  }

  // At the opening quote.
  Result<std::string> string() {
    // Each pass copies one plain run, then meets the closing quote, a raw control character or a
    // backslash escape.
    ++i_;
    std::string out;
    while (true) {
      std::size_t run = i_;
      i_ = plain_run_end(s_, i_);
      out.append(s_.substr(run, i_ - run));
      if (i_ >= s_.size()) return error("EOF while parsing a string");
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        // Raw bytes of 0x80 and above pass unchecked in the runs, so the whole result is checked
        // once at the closing quote.
        if (!is_valid_utf8(out)) return error("invalid unicode code point");
        return out;
      }
      if (c != '\\') {
        ++i_;
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      ++i_;
      if (i_ >= s_.size()) return error("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto first = hex4();
          if (!first.ok()) return std::move(first).error();
          std::uint32_t code = first.value();
          if (code >= 0xDC00 && code <= 0xDFFF) return error("lone leading surrogate in hex escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (s_.size() - i_ < 2) {
              i_ = s_.size();
              return error("unexpected end of hex escape");
            }
            if (s_[i_] != '\\' || s_[i_ + 1] != 'u') return error("unexpected end of hex escape");
            i_ += 2;
            auto second = hex4();
            if (!second.ok()) return std::move(second).error();
            if (second.value() < 0xDC00 || second.value() > 0xDFFF)
              return error("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (second.value() - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(code));
          break;
        }
        default:
          return error("invalid escape");
      }
    }
  }

  // A number's kind and text for the type messages.
  Result<std::string> number() {
    std::size_t start = i_;
    bool negative = false;
    // The caller has seen a minus sign or a digit here, so i_ is inside the text.
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    auto digit = [&](std::size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
    if (!digit(i_)) {
      if (i_ < s_.size()) ++i_;
      return error("invalid number");
    }
    if (s_[i_] == '0') {
      ++i_;
      // "01" fails here, with the column of the second digit.
      if (digit(i_)) return peek_error("invalid number");
    } else {
      while (digit(i_)) ++i_;
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (!digit(i_)) {
        if (i_ < s_.size()) ++i_;
        return error("invalid number");
      }
      while (digit(i_)) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit(i_)) {
        if (i_ < s_.size()) ++i_;
        return error("invalid number");
      }
      while (digit(i_)) ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    // A whole number is shown as an integer when it fits int64 (negative) or uint64 (otherwise);
    // one that overflows is shown as a float, so 18446744073709551616 becomes "floating point
    // `18446744073709552000.0`".
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) return "integer `" + std::to_string(v) + "`";
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) return "integer `" + std::to_string(v) + "`";
      }
    }
    // strtod needs a NUL-terminated copy, as the view is not one.
    double v = std::strtod(std::string(text).c_str(), nullptr);
    // 1e400 becomes infinity and fails here; a value too small for a double becomes zero and is
    // still shown.
    if (!std::isfinite(v)) return error("number out of range");
    return "floating point `" + float_text(v) + "`";
  }

  // The "invalid type" message for the value at the current position; the
  // value is consumed, except an array or object.
  Error invalid_type(std::string_view expected) {
    // The caller has found a byte here through skip_space. A malformed literal, string or number
    // reports its own error instead of the type error.
    char c = s_[i_];
    std::string found;
    switch (c) {
      case 'n':
        ++i_;
        if (auto r = ident("ull"); !r.ok()) return std::move(r).error();
        found = "null";
        break;
      case 't':
        ++i_;
        if (auto r = ident("rue"); !r.ok()) return std::move(r).error();
        found = "boolean `true`";
        break;
      case 'f':
        ++i_;
        if (auto r = ident("alse"); !r.ok()) return std::move(r).error();
        found = "boolean `false`";
        break;
      case '"': {
        auto text = string();
        if (!text.ok()) return std::move(text).error();
        found = "string " + debug_quoted(text.value());
        break;
      }
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          auto n = number();
          if (!n.ok()) return std::move(n).error();
          found = n.value();
          break;
        }
        return peek_error("expected value");
    }
    return error("invalid type: " + found + ", expected " + std::string(expected));
  }

  // On success the cursor is past the value and `out.present` is set; on failure the whole record
  // fails.
  Result<void> field(const FieldSpec& spec, FieldValue& out) {
    auto c = skip_space();
    if (!c) return peek_error("EOF while parsing a value");
    if (spec.type == FieldType::Text) {
      if (*c != '"') return invalid_type("a string");
      auto text = string();
      if (!text.ok()) return std::move(text).error();
      out.text = std::move(text).value();
    } else {
      if (*c == 't') {
        ++i_;
        if (auto r = ident("rue"); !r.ok()) return r;
        out.flag = true;
      } else if (*c == 'f') {
        ++i_;
        if (auto r = ident("alse"); !r.ok()) return r;
        out.flag = false;
      } else {
        return invalid_type("a boolean");
      }
    }
    out.present = true;
    return {};
  }

  // Reads and drops any value (an unknown member).
  Result<void> skip_value() {
    auto c = skip_space();
    if (!c) return peek_error("EOF while parsing a value");
    switch (*c) {
      case 'n':
        ++i_;
        return ident("ull");
      case 't':
        ++i_;
        return ident("rue");
      case 'f':
        ++i_;
        return ident("alse");
      case '"': {
        auto text = string();
        if (!text.ok()) return std::move(text).error();
        return {};
      }
      case '[':
      case '{': {
        bool object = *c == '{';
        // The record itself takes one level of the 128, so the 127th array or object nested inside
        // it fails; this also bounds the recursion of skip_value.
        if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
        ++i_;
        bool first = true;
        while (true) {
          auto more = object ? next_key(first) : next_element(first);
          if (!more.ok()) return std::move(more).error();
          if (!more.value()) break;
          first = false;
          if (object) {
            auto key = string();
            if (!key.ok()) return std::move(key).error();
            if (auto colon = expect_colon(); !colon.ok()) return colon;
          }
          if (auto v = skip_value(); !v.ok()) return v;
        }
        // The level is given back on leaving, so sibling containers do not add up.
        ++depth_left_;
        // next_key and next_element return false while still at the closing bracket.
        ++i_;  // the closing bracket
        return {};
      }
      default:
        if (*c == '-' || (*c >= '0' && *c <= '9')) {
          auto n = number();
          if (!n.ok()) return std::move(n).error();
          return {};
        }
        return peek_error("expected value");
    }
  }

  // Before a member of an object: true at a key's quote, false at "}".
  Result<bool> next_key(bool first) {
    auto c = skip_space();
    if (!c) return peek_error("EOF while parsing an object");
    if (*c == '}') return false;
    if (!first) {
      if (*c != ',') return peek_error("expected `,` or `}`");
      ++i_;
      c = skip_space();
    }
    if (!c) return peek_error("EOF while parsing a value");
    if (*c == '}') return peek_error("trailing comma");
    if (*c != '"') return peek_error("key must be a string");
    return true;
  }

  // Like next_key but for arrays: the cursor stays on the element's first byte.
  Result<bool> next_element(bool first) {
    auto c = skip_space();
    if (!c) return peek_error("EOF while parsing a list");
    if (*c == ']') return false;
    if (!first) {
      if (*c != ',') return peek_error("expected `,` or `]`");
      ++i_;
      c = skip_space();
    }
    if (!c) return peek_error("EOF while parsing a value");
    if (*c == ']') return peek_error("trailing comma");
    return true;
  }

  Result<void> expect_colon() {
    auto c = skip_space();
    if (!c) return peek_error("EOF while parsing an object");
    if (*c != ':') return peek_error("expected `:`");
    ++i_;
    return {};
  }

  // The opening brace is already consumed; next_key's false leaves the closing brace, consumed
  // below.
  Result<void> from_object(const RecordSpec& spec, std::vector<FieldValue>& values) {
    bool first = true;
    while (true) {
      auto more = next_key(first);
      if (!more.ok()) return std::move(more).error();
      if (!more.value()) break;
      first = false;
      auto key = string();
      if (!key.ok()) return std::move(key).error();
      std::size_t index = spec.fields.size();
      for (std::size_t k = 0; k < spec.fields.size(); ++k) {
        if (key.value() == spec.fields[k].name) index = k;
      }
      // Only known fields are checked for duplicates; an unknown key may repeat, and each of its
      // values is skipped.
      if (index < spec.fields.size() && values[index].present) {
        return error("duplicate field `" + key.value() + "`");
      }
      if (auto colon = expect_colon(); !colon.ok()) return colon;
      // A known key reads its typed value into its slot; any other key's value is skipped.
      auto read = index < spec.fields.size() ? field(spec.fields[index], values[index]) : skip_value();
      if (!read.ok()) return read;
    }
    ++i_;  // "}"
    // Required fields are checked only once the object has closed, in spec order, so the first
    // missing one in the spec is reported.
    for (std::size_t k = 0; k < spec.fields.size(); ++k) {
      if (spec.fields[k].required && !values[k].present) {
        return error(std::string("missing field `") + spec.fields[k].name + "`");
      }
    }
    return {};
  }

  // Example: for BuildRequest, ["p"] reads one member and leaves profile and strict absent, which
  // is allowed; for ExportHtmlRequest it fails with "invalid length 1, expected struct
  // ExportHtmlRequest with 4 elements".
  Result<void> from_array(const RecordSpec& spec, std::vector<FieldValue>& values) {
    std::size_t count = 0;
    for (; count < spec.fields.size(); ++count) {
      auto more = next_element(count == 0);
      if (!more.ok()) return std::move(more).error();
      if (!more.value()) break;
      if (auto read = field(spec.fields[count], values[count]); !read.ok()) return read;
    }
    // Fewer members than fields is an error only when a missing one is required.
    std::optional<Error> short_by;
    if (count < spec.fields.size()) {
      for (std::size_t k = count; k < spec.fields.size(); ++k) {
        if (spec.fields[k].required) {
          std::size_t n = spec.fields.size();
          short_by = make_error("invalid length " + std::to_string(count) + ", expected struct " + spec.name +
                                " with " + std::to_string(n) + (n == 1 ? " element" : " elements"));
          break;
        }
      }
    }
    // The array must end here; its own fault wins only when the members
    // themselves were fine.
    auto c = skip_space();
    if (short_by) {
      // The closing bracket is consumed so the length error points past it.
      if (c == ']') ++i_;
      return error(short_by->message);
    }
    if (!c) return peek_error("EOF while parsing a list");
    if (*c == ']') {
      ++i_;
      return {};
    }
    // More members than fields end up here: "[a, b]" for a one-field record fails as trailing
    // characters.
    if (*c == ',') {
      ++i_;
      auto after = skip_space();
      if (after == ']') return peek_error("trailing comma");
    }
    return peek_error("trailing characters");
  }
};

// The top level must be an object or an array; any other value fails as an invalid type naming
// "struct" and the spec's name.
Result<std::vector<FieldValue>> Reader::record(const RecordSpec& spec) {
  std::vector<FieldValue> values(spec.fields.size());
  auto c = skip_space();
  if (!c) return peek_error("EOF while parsing a value");
  const std::string expected = std::string("struct ") + spec.name;
  if (*c == '{' || *c == '[') {
    if (--depth_left_ == 0) return peek_error("recursion limit exceeded");
    ++i_;
    auto read = *c == '{' ? from_object(spec, values) : from_array(spec, values);
    if (!read.ok()) return std::move(read).error();
  } else {
    return invalid_type(expected);
  }
  // Anything but white space after the record fails.
  if (skip_space()) return peek_error("trailing characters");
  return values;
}

constexpr FieldType kText = FieldType::Text;
constexpr FieldType kFlag = FieldType::Flag;

// A fresh Reader per body, so no state is shared between requests.
Result<std::vector<FieldValue>> decode(std::string_view body, const RecordSpec& spec) {
  return Reader(body).record(spec);
}

// The text is moved out of the decoded value; the fallback is used only for an absent field.
std::string text_or(FieldValue&& value, std::string fallback) {
  return value.present ? std::move(value.text) : std::move(fallback);
}
bool flag_or(const FieldValue& value, bool fallback) { return value.present ? value.flag : fallback; }

}  // namespace

// The profile used by builds and HTML exports when the request names none.
std::string default_profile() { return "screen"; }

Result<TextRequest> decode_text_request(std::string_view body) {
  // The spec is built once; value()[0] always exists because the decoded vector has one entry per
  // field.
  static const RecordSpec spec{"TextRequest", {{"text", kText, true}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  return TextRequest{std::move(v.value()[0].text)};
}

Result<ProjectRequest> decode_project_request(std::string_view body) {
  static const RecordSpec spec{"ProjectRequest", {{"project_path", kText, true}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  return ProjectRequest{std::move(v.value()[0].text)};
}

Result<ProjectFileRequest> decode_project_file_request(std::string_view body) {
  static const RecordSpec spec{"ProjectFileRequest", {{"project_path", kText, true}, {"path", kText, true}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  return ProjectFileRequest{std::move(v.value()[0].text), std::move(v.value()[1].text)};
}

Result<ProjectFileWriteRequest> decode_project_file_write_request(std::string_view body) {
  static const RecordSpec spec{"ProjectFileWriteRequest",
                               {{"project_path", kText, true}, {"path", kText, true}, {"text", kText, true}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  return ProjectFileWriteRequest{std::move(v.value()[0].text), std::move(v.value()[1].text),
                                 std::move(v.value()[2].text)};
}

Result<DirectoryListRequest> decode_directory_list_request(std::string_view body) {
  static const RecordSpec spec{"DirectoryListRequest", {{"path", kText, false}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  // An absent path becomes the empty string.
  return DirectoryListRequest{text_or(std::move(v.value()[0]), "")};
}

Result<BuildRequest> decode_build_request(std::string_view body) {
  static const RecordSpec spec{"BuildRequest",
                               {{"project_path", kText, true}, {"profile", kText, false}, {"strict", kFlag, false}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  auto& f = v.value();
  // strict is true unless the request sets it.
  return BuildRequest{std::move(f[0].text), text_or(std::move(f[1]), default_profile()), flag_or(f[2], true)};
}

Result<ExportHtmlRequest> decode_export_html_request(std::string_view body) {
  static const RecordSpec spec{
      "ExportHtmlRequest",
      {{"project_path", kText, true}, {"filename", kText, true}, {"profile", kText, false}, {"strict", kFlag, false}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  auto& f = v.value();
  // Like BuildRequest: an absent profile gives default_profile() and an absent strict gives true.
  return ExportHtmlRequest{std::move(f[0].text), std::move(f[1].text), text_or(std::move(f[2]), default_profile()),
                           flag_or(f[3], true)};
}

Result<ExportProjectRequest> decode_export_project_request(std::string_view body) {
  static const RecordSpec spec{"ExportProjectRequest", {{"project_path", kText, true}, {"filename", kText, true}}};
  auto v = decode(body, spec);
  if (!v.ok()) return std::move(v).error();
  return ExportProjectRequest{std::move(v.value()[0].text), std::move(v.value()[1].text)};
}

}  // namespace velloric::server
