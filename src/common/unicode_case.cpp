/*
 * Lower-cases UTF-8 text using the range tables declared in unicode_case_tables.hpp.
 * to_lower_unicode first decodes the text into units that keep their byte spans, with kInvalid for
 * bytes that start no well-formed sequence. It then writes each unit: invalid bytes copied as they
 * are, U+0130 as 'i' plus U+0307, capital sigma chosen by its neighbours, and everything else
 * through simple_lower's runs. Decoding everything first is what lets sigma look both ways past
 * case-ignorable code points.
 */
#include "common/unicode_case.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "common/unicode_case_tables.hpp"

namespace velloric {
namespace {

using unicode_case_detail::CodeRange;

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kCapitalSigma = 0x3A3;

bool in_ranges(const CodeRange* ranges, std::size_t count, char32_t c) {
  const CodeRange* end = ranges + count;
  // Finds the last range whose first is at most c, which needs the ranges sorted by first. c is
  // inside it only if c <= last.
  const CodeRange* it = std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

bool is_cased(char32_t c) {
  return in_ranges(unicode_case_detail::kCasedRanges, unicode_case_detail::kCasedRangeCount, c);
}

bool is_case_ignorable(char32_t c) {
  return in_ranges(unicode_case_detail::kCaseIgnorableRanges, unicode_case_detail::kCaseIgnorableRangeCount, c);
}

char32_t simple_lower(char32_t c) {
  using unicode_case_detail::kLowerRunCount;
  using unicode_case_detail::kLowerRuns;
  const auto* end = kLowerRuns + kLowerRunCount;
  const auto* it = std::upper_bound(kLowerRuns, end, c, [](char32_t v, const auto& r) { return v < r.first; });
  if (it == kLowerRuns) return c;
  const auto& run = *(it - 1);
  // Outside the run, or off its stride, the code point is unchanged. With a run first=0x100,
  // stride=2, delta=+1, 0x102 maps to 0x103 but 0x101 stays.
  if (c > run.last || (c - run.first) % static_cast<char32_t>(run.stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

// Decodes one well-formed sequence at `pos`; kInvalid (one byte consumed) otherwise.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  std::size_t start = pos;
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
  // The strict validator rejects overlongs, surrogates and cut-off sequences. Only one byte is
  // consumed, so the bytes after it are read again as new units.
  if (len == 0 || start + len > text.size() || !is_valid_utf8(text.substr(start, len))) {
    ++pos;
    return kInvalid;
  }
  return decode_utf8(text, pos);
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  struct Unit {
    char32_t c;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Unit> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    char32_t c = next_code_point(text, pos);
    units.push_back({c, begin, pos});
  }

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i].c;
    if (c == kInvalid) {
      out.append(text.substr(units[i].begin, units[i].end - units[i].begin));
    } else if (c == 0x130) {
      append_utf8(out, U'i');
      append_utf8(out, 0x307);
    } else if (c == kCapitalSigma) {
      // Final sigma: a cased letter before (past case-ignorables) and none after.
      bool before = false;
      // Scans backwards. An invalid unit ends the scan and counts as not cased.
      for (std::size_t k = i; k-- > 0;) {
        if (units[k].c != kInvalid && is_case_ignorable(units[k].c)) continue;
        before = units[k].c != kInvalid && is_cased(units[k].c);
        break;
      }
      bool after = false;
      for (std::size_t k = i + 1; k < units.size(); ++k) {
        if (units[k].c != kInvalid && is_case_ignorable(units[k].c)) continue;
        after = units[k].c != kInvalid && is_cased(units[k].c);
        break;
      }
      // In "ΟΔΟΣ" the last Σ has a cased letter before it and none after, so it becomes ς. A lone
      // "Σ" has nothing cased before it, so it becomes σ.
      append_utf8(out, before && !after ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace velloric
