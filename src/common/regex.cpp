// Compiles and runs PCRE2 patterns on 8-bit UTF-8 text. compile stores the pattern in a shared
// Code holder whose destructor frees it, so copies of a Regex share one compiled pattern. Every
// match borrows a thread-local match-data block sized from the pattern's capture count, and
// captures copies the results out before the next match on that thread reuses the block.
// captures_all calls captures again and again, moving the start offset past each match.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.hpp"

#include <pcre2.h>

namespace velloric {

struct Regex::Code {
  pcre2_code* code = nullptr;
  std::uint32_t capture_count = 0;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// One match-data block per thread, grown when a pattern needs more groups.
struct MatchData {
  pcre2_match_data* data = nullptr;
  std::uint32_t pairs = 0;
  ~MatchData() { pcre2_match_data_free(data); }
  // Recreates the block only when a pattern needs more pairs than it holds, with at least 16. For
  // example, a 20-group pattern makes it 21 pairs, and a later 3-group pattern reuses that block
  // unchanged.
  pcre2_match_data* get(std::uint32_t need) {
    if (need > pairs) {
      pcre2_match_data_free(data);
      pairs = need < 16 ? 16 : need;
      data = pcre2_match_data_create(pairs, nullptr);
    }
    return data;
  }
};

pcre2_match_data* match_data_for(std::uint32_t capture_count) {
  thread_local MatchData md;
  // One pair more than the groups, because pair 0 holds the whole match.
  return md.get(capture_count + 1);
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    // The error carries both the pattern and PCRE2's own message text.
    return make_error("invalid regular expression: " + std::string(pattern), reinterpret_cast<const char*>(buffer));
  }
#ifndef __EMSCRIPTEN__
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
#endif
  auto holder = std::make_shared<Code>();
  holder->code = code;
  // Sizes both the thread's match data and every Captures::groups vector.
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &holder->capture_count);
  return Regex(std::move(holder));
}

bool Regex::is_match(std::string_view subject) const {
  pcre2_match_data* md = match_data_for(code_->capture_count);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
  // Any negative code, whether no match or a match error, counts as no match.
  return rc >= 0;
}

std::optional<Regex::Captures> Regex::captures(std::string_view subject, std::size_t start_offset) const {
  pcre2_match_data* md = match_data_for(code_->capture_count);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start_offset, 0, md,
                       nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  Captures caps;
  caps.groups.resize(code_->capture_count + 1);
  for (std::uint32_t i = 0; i <= code_->capture_count; ++i) {
    // rc is one more than the highest group that took part, so later groups and unset groups stay
    // std::nullopt.
    if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET)
      caps.groups[i] = subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
  }
  // The offset is counted from the start of the subject, not from start_offset.
  caps.start = ov[0];
  return caps;
}

std::vector<Regex::Captures> Regex::captures_all(std::string_view subject) const {
  std::vector<Captures> all;
  std::size_t offset = 0;
  while (offset <= subject.size()) {
    auto caps = captures(subject, offset);
    if (!caps) break;
    // The byte just past the match, used as the next search start.
    std::size_t end = caps->start + caps->group(0).size();
    all.push_back(std::move(*caps));
    // For "x*" on "ab" this steps from 0 to 1 to 2, gives three empty matches, and stops at the
    // end.
    if (end == all.back().start) {
      // Empty match: step over one whole character.
      if (end >= subject.size()) break;
      ++end;
      while (end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) ++end;
    }
    offset = end;
  }
  return all;
}

}  // namespace velloric
