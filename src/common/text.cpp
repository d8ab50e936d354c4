/*
 * UTF-8 checking, repair, decoding and encoding, plus Unicode white-space trimming, line splitting
 * and message quoting. valid_utf8_prefix is the strict validator that is_valid_utf8 and the repair
 * path build on. utf8_sequence_at measures one sequence at a time for lossy_utf8, escaped_utf8 and
 * debug_quoted, which replace or escape the bytes it reports as incomplete. decode_utf8 trusts its
 * input; the trim functions pair it with is_unicode_space and check where each sequence ends.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>

namespace velloric {

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

// Requires pos < text.size(). A byte below 0x80 returns the default: a complete one-byte sequence.
Utf8Sequence utf8_sequence_at(std::string_view text, std::size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {};
  // Continuation count and the allowed range of the first continuation byte.
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  // Only the first continuation byte gets a narrowed range: E0 needs A0..BF, ED needs 80..9F, F0
  // needs 90..BF and F4 needs 80..8F. So E0 80 stops at length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2, low = 0xA0;
  } else if (lead == 0xED) {
    need = 2, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    need = 2;
  } else if (lead == 0xF0) {
    need = 3, low = 0x90;
  } else if (lead == 0xF4) {
    need = 3, high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else {
    // C0, C1, F5..FF and stray continuation bytes are each a one-byte ill-formed subpart.
    return {1, false, false};
  }
  Utf8Sequence seq{1, false, false};
  for (std::size_t k = 0; k < need; ++k) {
    // The text ends inside the sequence. For example, a final E2 82 gives length 2, incomplete,
    // with cut_off set.
    if (pos + seq.length >= text.size()) {
      seq.cut_off = true;
      return seq;
    }
    auto c = static_cast<unsigned char>(text[pos + seq.length]);
    // A wrong byte ends the subpart without being counted, so it starts the next one. For example,
    // E2 41 gives length 1, and 'A' is read on its own.
    if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) return seq;
    ++seq.length;
  }
  seq.complete = true;
  return seq;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex_escapes(std::string& out, std::string_view bytes) {
  for (char byte : bytes) {
    auto c = static_cast<unsigned char>(byte);
    out += "\\x";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
}

// `bytes` with `replace` writing each maximal ill-formed subpart.
template <class Replace>
std::string repair_utf8(std::string_view bytes, Replace replace) {
  // Valid input is copied as it is, with no per-sequence scan.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    Utf8Sequence seq = utf8_sequence_at(bytes, i);
    if (seq.complete) {
      out.append(bytes.substr(i, seq.length));
    } else {
      // For E2 82 41, lossy_utf8 writes one U+FFFD and then 'A', while escaped_utf8 writes
      // "\xe2\x82" and then 'A'.
      replace(out, bytes.substr(i, seq.length));
    }
    i += seq.length;
  }
  return out;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  return repair_utf8(bytes, [](std::string& out, std::string_view) { out += "\xEF\xBF\xBD"; });
}

std::string escaped_utf8(std::string_view bytes) { return repair_utf8(bytes, append_hex_escapes); }

std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII: 32 bytes at a time, then 8.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 32 <= n) {
      std::uint64_t a, b, c, d;
      // The memcpy copies let the loop read eight bytes at any alignment.
      __builtin_memcpy(&a, s + i, 8);
      __builtin_memcpy(&b, s + i + 8, 8);
      __builtin_memcpy(&c, s + i + 16, 8);
      __builtin_memcpy(&d, s + i + 24, 8);
      // On a hit, the 8-byte loop and then the byte-by-byte code below find the exact non-ASCII
      // byte.
      if ((a | b | c | d) & kHigh) break;
      i += 32;
    }
    while (i + 8 <= n) {
      std::uint64_t chunk;
      __builtin_memcpy(&chunk, s + i, 8);
      if (chunk & kHigh) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is invalid, and its start is returned.
    if (i + len > n) return i;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong 3- and 4-byte forms, surrogates and values past U+10FFFF after decoding.
    // For example, E0 80 80 decodes to 0, which is below 0x800. Overlong 2-byte forms never get
    // here, because C0 and C1 are refused as leads.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return i;
    i += len;
  }
  return n;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not of the form 10xxxxxx.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_unicode_space(char32_t c) {
  // Tab, line feed, vertical tab, form feed, carriage return and space.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000..U+200A.
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // The length comes from the lead byte alone.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  // The loop stops at the end of the text, but pos still moves by the full length, so a cut-off
  // sequence leaves pos past text.size(). trim_start checks for this.
  for (std::size_t k = 1; k < len && pos + k < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      ++pos;
      continue;
    }
    std::size_t next = pos;
    // A sequence cut off by the end of the text is no space, whatever its
    // first bytes decode to.
    if (!is_unicode_space(decode_utf8(text, next)) || next > text.size()) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    // p != end means the sequence did not end exactly at end, as with stray continuation bytes, so
    // trimming stops there.
    if (!is_unicode_space(decode_utf8(text, p)) || p != end) break;
    end = start;
  }
  return text.substr(0, end);
}

// Trims the start first, then trims the end of the already shortened view.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// True for the empty text and for text made only of white space.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The number of line feeds plus one is exactly the number of lines pushed.
  std::size_t count = 1;
  for (char c : text) count += c == '\n';
  lines.reserve(count);
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty `from` returns the text unchanged, since find would otherwise hit at every position.
  if (from.empty()) return std::string(text);
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string debug_quoted(std::string_view text, std::size_t max_bytes) {
  std::size_t shown = std::min(text.size(), max_bytes);
  // Never cut a UTF-8 sequence in half.
  while (shown < text.size() && shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  const std::string_view head = text.substr(0, shown);
  std::string out = "\"";
  for (std::size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Bytes that are not UTF-8 are named, so the text stays UTF-8.
      Utf8Sequence seq = utf8_sequence_at(head, i);
      if (seq.complete) {
        out.append(head.substr(i, seq.length));
      } else {
        append_hex_escapes(out, head.substr(i, seq.length));
      }
      // One less, because the loop's own ++i adds the last byte.
      i += seq.length - 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 16) out += kHexDigits[c >> 4];
          out += kHexDigits[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // "..." is added only when bytes were cut.
  if (shown < text.size()) out += "...";
  out += '"';
  return out;
}

}  // namespace velloric
