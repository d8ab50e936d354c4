#include "render/escape.hpp"

#include "common/text.hpp"

namespace velloric {

void append_escaped_html(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped_html(out, text);
  return out;
}

std::string sanitize_id(std::string_view text) {
  std::string out;
  auto dash = [&] {
    if (!out.empty() && out.back() != '-') out += '-';  // collapses runs, none at the start
  };
  for (std::size_t pos = 0; pos < text.size();) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      char c = static_cast<char>(byte);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
        out += c;
      else if (c >= 'A' && c <= 'Z')
        out += static_cast<char>(c - 'A' + 'a');
      else if (c == '-' || c == '.' || is_unicode_space(byte))
        dash();
      continue;
    }
    std::size_t len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (pos + len > text.size() || len == 1) {  // stray byte: dropped like any other character
      ++pos;
      continue;
    }
    std::size_t next = pos;
    if (is_unicode_space(decode_utf8(text, next))) dash();
    pos += len;
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace velloric
