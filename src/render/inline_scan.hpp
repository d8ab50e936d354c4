// The pieces of the inline link scan that every scan over a text shares:
// byte and character tests, the link markup, and the per-run index that
// answers where a token's core ends and whether it is a bare domain.
// Internal to the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "render/escape.hpp"

namespace velloric::inline_scan {

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
inline bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_host_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }
inline bool is_sentence_punctuation(char c) {
  return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}
inline char opener_of(char c) { return c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : '\0'; }

// Bytes of the character at `pos`; a stray byte counts as one character.
inline std::size_t char_length(std::string_view text, std::size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (pos + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 1;
  return len;
}

inline bool starts_with_scheme(std::string_view rest) {
  return rest.starts_with("https://") || rest.starts_with("http://") || rest.starts_with("mailto:");
}

inline void append_link(std::string& out, std::string_view href_prefix, std::string_view core) {
  out += "<a href=\"";
  out += href_prefix;
  append_escaped_html(out, core);
  out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
  append_escaped_html(out, core);
  out += "</a>";
}

// Answers "where does the trimmed token end" and "is the core a bare domain"
// for any start inside one run of non-terminators in O(1), from tables built
// once per run. Offsets are relative to the run's start; a token started at
// offset a is always the run's rest [a, L).
class RunIndex {
 public:
  void build(std::string_view run) {
    run_ = run;
    const auto n = static_cast<std::uint32_t>(run.size());
    // One buffer for all sixteen tables, reused from run to run.
    storage_.assign(static_cast<std::size_t>(kTables) * (n + 1), 0);
    std::uint32_t* base = storage_.data();
    for (std::uint32_t** table :
         {&prev_paren_, &prev_bracket_, &prev_brace_, &slash_run_start_, &lower_run_start_, &prev_dot_, &next_at_,
          &next_sep_, &next_slash_, &next_dot_, &next_bad_host_, &next_dot_dot_, &next_dot_dash_, &next_dash_dot_,
          &next_letter_, &next_non_version_}) {
      *table = base;
      base += n + 1;
    }

    // Forward: facts about [0, k). prev_* hold position + 1, 0 for none.
    for (std::uint32_t k = 0; k < n; ++k) {
      char c = run[k];
      prev_paren_[k + 1] = c == '(' ? k + 1 : prev_paren_[k];
      prev_bracket_[k + 1] = c == '[' ? k + 1 : prev_bracket_[k];
      prev_brace_[k + 1] = c == '{' ? k + 1 : prev_brace_[k];
      prev_dot_[k + 1] = c == '.' ? k + 1 : prev_dot_[k];
      slash_run_start_[k + 1] = c == '/' ? slash_run_start_[k] : k + 1;
      lower_run_start_[k + 1] = is_lower_letter(c) ? lower_run_start_[k] : k + 1;
    }
    // Backward: first position >= k with a property, n for none.
    for (std::uint32_t* table : {next_at_, next_sep_, next_slash_, next_dot_, next_bad_host_, next_dot_dot_,
                                 next_dot_dash_, next_dash_dot_, next_letter_, next_non_version_})
      table[n] = n;
    for (std::uint32_t k = n; k-- > 0;) {
      char c = run[k];
      char d = k + 1 < n ? run[k + 1] : '\0';
      auto pick = [&](std::uint32_t* table, bool here) { table[k] = here ? k : table[k + 1]; };
      pick(next_at_, c == '@');
      pick(next_sep_, c == ':' && run.substr(k, 3) == "://");
      pick(next_slash_, c == '/');
      pick(next_dot_, c == '.');
      pick(next_bad_host_, !is_host_char(c));
      pick(next_dot_dot_, c == '.' && d == '.');
      pick(next_dot_dash_, c == '.' && d == '-');
      pick(next_dash_dot_, c == '-' && d == '.');
      pick(next_letter_, is_ascii_letter(c));
      pick(next_non_version_, !is_ascii_digit(c) && c != '.');
    }
    trim_end_ = n;
  }

  void release_if_large() {
    if (storage_.capacity() > (std::size_t{1} << 16)) std::vector<std::uint32_t>().swap(storage_);
  }

  // End of the core of the token that starts at `a`. Starts must be asked in
  // increasing order within a run: a later start trims at least as far.
  std::uint32_t core_end(std::uint32_t a) {
    std::uint32_t pos = trim_end_ > a ? trim_end_ : a;
    while (pos > a) {
      char c = run_[pos - 1];
      if (is_sentence_punctuation(c)) {
        --pos;
        continue;
      }
      char opener = opener_of(c);
      if (opener == '\0') break;
      const std::uint32_t* prev = opener == '(' ? prev_paren_ : opener == '[' ? prev_bracket_ : prev_brace_;
      if (prev[pos - 1] > a) break;  // an opener inside [a, pos - 1) keeps the closer
      --pos;
    }
    trim_end_ = pos;
    return pos;
  }

  bool is_bare_domain(std::uint32_t a, std::uint32_t t) const {
    if (t <= a) return false;
    if (next_at_[a] < t || next_sep_[a] + 3 <= t) return false;
    // The core is trimmed of "/" at both ends; it starts with a letter or digit.
    std::uint32_t end = slash_run_start_[t] > a ? slash_run_start_[t] : a;
    if (end == a) return false;
    std::uint32_t version = (run_[a] == 'v' || run_[a] == 'V') ? a + 1 : a;
    if (next_dot_[version] < end && next_non_version_[version] >= end) return false;
    std::uint32_t host_end = next_slash_[a] < end ? next_slash_[a] : end;
    std::uint32_t first_dot = next_dot_[a];
    if (first_dot >= host_end) return false;            // fewer than two labels
    if (next_bad_host_[a] < host_end) return false;     // only letters, digits, "-" and "."
    if (next_dot_dot_[a] + 1 < host_end) return false;  // an empty label
    if (next_dot_dash_[a] + 1 < host_end || next_dash_dot_[a] + 1 < host_end) return false;
    if (next_letter_[a] >= first_dot) return false;  // first label needs a letter
    std::uint32_t last_label = prev_dot_[host_end];  // position after the last dot
    if (host_end - last_label < 2 || lower_run_start_[host_end] > last_label) return false;
    return true;
  }

 private:
  static constexpr int kTables = 16;
  std::string_view run_;
  std::uint32_t trim_end_ = 0;
  std::vector<std::uint32_t> storage_;
  // Forward tables: facts about [0, k).
  std::uint32_t *prev_paren_ = nullptr, *prev_bracket_ = nullptr, *prev_brace_ = nullptr, *slash_run_start_ = nullptr,
                *lower_run_start_ = nullptr, *prev_dot_ = nullptr;
  // Backward tables: the first position >= k with a property.
  std::uint32_t *next_at_ = nullptr, *next_sep_ = nullptr, *next_slash_ = nullptr, *next_dot_ = nullptr,
                *next_bad_host_ = nullptr, *next_dot_dot_ = nullptr, *next_dot_dash_ = nullptr,
                *next_dash_dot_ = nullptr, *next_letter_ = nullptr, *next_non_version_ = nullptr;
};

}  // namespace velloric::inline_scan
