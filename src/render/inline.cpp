#include "render/inline.hpp"

#include <cstdint>
#include <vector>

#include "common/text.hpp"
#include "render/escape.hpp"
#include "render/inline_scan.hpp"

namespace velloric {
namespace {

using inline_scan::append_link;
using inline_scan::char_length;
using inline_scan::is_ascii_alnum;
using inline_scan::is_ascii_digit;
using inline_scan::is_ascii_letter;
using inline_scan::is_lower_letter;
using inline_scan::is_sentence_punctuation;
using inline_scan::opener_of;
using inline_scan::RunIndex;
using inline_scan::starts_with_scheme;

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
