#include "render/inline.hpp"

#include <cstdint>
#include <vector>

#include "common/text.hpp"
#include "render/escape.hpp"

namespace velloric {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_host_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }
bool is_sentence_punctuation(char c) { return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?'; }
char opener_of(char c) { return c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : '\0'; }

// Bytes of the character at `pos`; a stray byte counts as one character.
std::size_t char_length(std::string_view text, std::size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (pos + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 1;
  return len;
}

bool starts_with_scheme(std::string_view rest) {
  return rest.starts_with("https://") || rest.starts_with("http://") || rest.starts_with("mailto:");
}

void append_link(std::string& out, std::string_view href_prefix, std::string_view core) {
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

// True when no token inside `run` can become a link: a scheme needs a ':',
// and a bare domain needs a '.' that survives the trimming of trailing
// punctuation, followed by two lower-case letters. Most words of prose are
// like this and are copied at once.
bool cannot_link(std::string_view run) {
  if (run.find(':') != std::string_view::npos) return false;
  std::size_t end = run.size();
  while (end > 0 && is_sentence_punctuation(run[end - 1])) --end;
  // A bare domain ends in a label of two or more lower-case letters after
  // a dot: version numbers, addresses and abbreviations have none.
  for (std::size_t dot = run.find('.'); dot != std::string_view::npos && dot < end; dot = run.find('.', dot + 1))
    if (dot + 2 < run.size() && is_lower_letter(run[dot + 1]) && is_lower_letter(run[dot + 2])) return false;
  return true;
}

// A run that may hold a link: each start is tried in turn, and a link takes
// the rest of the run. Text before the link is copied in one piece.
void render_linkable_run(std::string& out, std::string_view run, RunIndex& index) {
  bool indexed = false;
  bool may_hold_domain = run.find('.') != std::string_view::npos;
  std::size_t copied = 0;
  // Bytes other than ASCII and lead bytes never start a scheme or a domain,
  // so every byte can be tried as a start.
  for (std::size_t i = 0; i < run.size(); ++i) {
    char c = run[i];
    bool scheme = (c == 'h' || c == 'm') && starts_with_scheme(run.substr(i));
    if (!scheme && !(may_hold_domain && is_ascii_alnum(c))) continue;
    if (!indexed) index.build(run);
    indexed = true;
    auto a = static_cast<std::uint32_t>(i);
    std::uint32_t t = index.core_end(a);
    bool link = scheme ? t > a : index.is_bare_domain(a, t);
    if (link) {
      append_escaped_html(out, run.substr(copied, a - copied));
      append_link(out, scheme ? "" : "https://", run.substr(a, t - a));
      append_escaped_html(out, run.substr(t));
      return;
    }
  }
  append_escaped_html(out, run.substr(copied));
}

// Byte classes of the inline scan: most bytes are plain; ':' and '.' mark a
// run that may hold a link; ASCII terminators end a run; a lead byte may
// start a multi-byte space (or an over-long form of an ASCII one).
// Byte classes of the inline scan: most bytes are plain; ':' and '.' mark a
// run that may hold a link; ASCII white space ends a run; '"', '\'', '<' and
// '>' end a run and need escaping, '&' needs escaping only; a lead byte may
// start a multi-byte space (or an over-long form of an ASCII one).
enum : std::uint8_t { kPlain, kLinkMark, kTerminator, kLead, kEscaped, kEscapedTerminator };
struct ByteClasses {
  std::uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int b = 0x09; b <= 0x0D; ++b) of[b] = kTerminator;
    of[static_cast<unsigned char>(' ')] = kTerminator;
    for (char c : {'"', '\'', '<', '>'}) of[static_cast<unsigned char>(c)] = kEscapedTerminator;
    of[static_cast<unsigned char>('&')] = kEscaped;
    of[static_cast<unsigned char>(':')] = kLinkMark;
    of[static_cast<unsigned char>('.')] = kLinkMark;
    for (int b = 0xC0; b <= 0xFF; ++b) of[b] = kLead;
  }
};
constexpr ByteClasses kClasses;

}  // namespace

void append_inline_text(std::string& out, std::string_view text) {
  // Everything in [pending, run_start) still has to be written; runs that
  // cannot link and most terminators join it, so prose is copied in long
  // stretches, and escaped only when a byte in it needs that.
  // One index per thread, reused from call to call; a very long run's
  // tables are not kept.
  thread_local RunIndex index;
  struct Shrink {
    ~Shrink() { index.release_if_large(); }
  } shrink;
  const std::size_t n = text.size();
  std::size_t pending = 0;
  bool pending_escapes = false;
  std::size_t run_start = 0;
  bool run_marked = false;
  auto flush = [&](std::size_t end) {
    if (pending_escapes)
      append_escaped_html(out, text.substr(pending, end - pending));
    else
      out.append(text, pending, end - pending);
    pending = end;
    pending_escapes = false;
  };
  auto finish_run = [&](std::size_t end) {
    if (!run_marked || run_start >= end) return;
    std::string_view run = text.substr(run_start, end - run_start);
    if (cannot_link(run)) return;
    flush(run_start);
    render_linkable_run(out, run, index);
    pending = end;
  };
  for (std::size_t pos = 0; pos < n;) {
    auto b = static_cast<unsigned char>(text[pos]);
    std::uint8_t cls = kClasses.of[b];
    if (cls == kPlain) {
      ++pos;
      continue;
    }
    if (cls == kLinkMark) {
      run_marked = true;
      ++pos;
      continue;
    }
    if (cls == kEscaped) {
      pending_escapes = true;
      ++pos;
      continue;
    }
    std::size_t len = 1;
    if (cls == kLead) {
      len = char_length(text, pos);
      std::size_t p = pos;
      if (len == 1 || !is_unicode_space(decode_utf8(text, p))) {
        pos += len;
        continue;
      }
    }
    finish_run(pos);
    if (cls == kEscapedTerminator) pending_escapes = true;
    if (b == '\n') {
      flush(pos);
      out += "<br/>\n";
      pending = pos + 1;
    }
    pos += len;
    run_start = pos;
    run_marked = false;
  }
  finish_run(n);
  flush(n);
}

std::string render_inline_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  append_inline_text(out, text);
  return out;
}

UrlPunctuationSplit trim_trailing_url_punctuation(std::string_view token) {
  std::size_t end = token.size();
  while (end > 0) {
    char c = token[end - 1];
    if (is_sentence_punctuation(c)) {
      --end;
      continue;
    }
    char opener = opener_of(c);
    if (opener == '\0' || token.substr(0, end - 1).find(opener) != std::string_view::npos) break;
    --end;
  }
  return {token.substr(0, end), token.substr(end)};
}

bool looks_like_bare_domain(std::string_view core) {
  if (core.empty()) return false;
  if (core.find('@') != std::string_view::npos || core.find("://") != std::string_view::npos) return false;
  std::string_view trimmed = core;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);

  std::string_view version = trimmed;
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
  bool only_version_chars = true;
  for (char c : version) only_version_chars = only_version_chars && (is_ascii_digit(c) || c == '.');
  if (only_version_chars && version.find('.') != std::string_view::npos) return false;

  if (trimmed.find('.') == std::string_view::npos) return false;
  std::string_view host = trimmed.substr(0, trimmed.find('/'));
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return false;
  std::string_view last = labels.back();
  if (last.size() < 2) return false;
  for (char c : last)
    if (!is_lower_letter(c)) return false;
  bool letter = false;
  for (char c : labels.front()) letter = letter || is_ascii_letter(c);
  if (!letter) return false;
  for (std::string_view label : labels) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace velloric
