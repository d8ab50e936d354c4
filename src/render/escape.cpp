#include "render/escape.hpp"

#include <cstdint>

#include "common/text.hpp"

namespace velloric {

namespace {

// The entity of each special byte; null for the bytes that pass unchanged.
struct EntityTable {
  const char* entity[256] = {};
  std::uint8_t size[256] = {};
  constexpr EntityTable() {
    set('&', "&amp;", 5);
    set('<', "&lt;", 4);
    set('>', "&gt;", 4);
    set('"', "&quot;", 6);
    set('\'', "&#39;", 5);
  }
  constexpr void set(char c, const char* text, std::uint8_t n) {
    entity[static_cast<unsigned char>(c)] = text;
    size[static_cast<unsigned char>(c)] = n;
  }
};
constexpr EntityTable kEntities;

}  // namespace

void append_escaped_html(std::string& out, std::string_view text) {
  // Plain runs are copied at once; only the five special bytes stop the scan.
  const char* p = text.data();
  const char* end = p + text.size();
  const char* plain = p;
  for (; p < end; ++p) {
    auto b = static_cast<unsigned char>(*p);
    if (kEntities.entity[b] == nullptr) continue;
    out.append(plain, static_cast<std::size_t>(p - plain));
    out.append(kEntities.entity[b], kEntities.size[b]);
    plain = p + 1;
  }
  out.append(plain, static_cast<std::size_t>(end - plain));
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped_html(out, text);
  return out;
}

void append_sanitized_id(std::string& out, std::string_view text) {
  // The id is built in place: `start` is where it begins in `out`.
  const std::size_t start = out.size();
  auto dash = [&] {
    if (out.size() > start && out.back() != '-') out += '-';  // collapses runs, none at the start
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
  if (out.size() > start && out.back() == '-') out.pop_back();
}

std::string sanitize_id(std::string_view text) {
  std::string out;
  append_sanitized_id(out, text);
  return out;
}

}  // namespace velloric
