/*
 * Tests render_inline_text, which escapes text, turns newlines into line breaks and links URLs and
 * bare domains. Expected strings are checked against both the renderer and reference_inline, which
 * spells out the same rules by rescanning the rest of the text at every code point. A random test
 * then requires the two to agree on thousands of strings built from linking-prone fragments. link
 * builds the anchor markup both are expected to emit, from an href and text that are already
 * escaped.
 */
#include "render/inline.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/text.hpp"
#include "render/escape.hpp"

namespace velloric {
namespace {

std::string link(const std::string& href, const std::string& text) {
  return "<a href=\"" + href + "\" target=\"_blank\" rel=\"noopener noreferrer\">" + text + "</a>";
}

// The rules written out directly over code points, rescanning at every
// position; the renderer must give the same output without the rescans.
std::string reference_inline(std::string_view text) {
  // chars keeps each code point's original bytes, so output copies the input as written, malformed
  // bytes included, while cps drives the rules.
  std::vector<std::string> chars;
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    cps.push_back(decode_utf8(text, pos));
    chars.emplace_back(text.substr(start, pos - start));
  }
  // A link token ends only at Unicode space, either quote or an angle bracket. Other punctuation
  // stays in the token until trim_trailing_url_punctuation cuts it off.
  auto terminator = [&](std::size_t k) {
    char32_t c = cps[k];
    return is_unicode_space(c) || c == '"' || c == '\'' || c == '<' || c == '>';
  };
  auto token_at = [&](std::size_t i) {
    std::size_t end = i;
    while (end < cps.size() && !terminator(end)) ++end;
    return end;
  };
  auto join = [&](std::size_t a, std::size_t b) {
    std::string s;
    for (std::size_t k = a; k < b; ++k) s += chars[k];
    return s;
  };
  std::string out;
  std::size_t i = 0;
  while (i < cps.size()) {
    std::string rest = join(i, cps.size());
    if (rest.rfind("https://", 0) == 0 || rest.rfind("http://", 0) == 0 || rest.rfind("mailto:", 0) == 0) {
      std::size_t end = token_at(i);
      std::string token = join(i, end);
      auto split = trim_trailing_url_punctuation(token);
      if (!split.core.empty()) {
        out += link(escape_html(split.core), escape_html(split.core)) + escape_html(split.trailing);
        i = end;
        continue;
      }
    } else if (cps[i] < 0x80 && std::isalnum(static_cast<int>(cps[i]))) {
      std::size_t end = token_at(i);
      std::string token = join(i, end);
      auto split = trim_trailing_url_punctuation(token);
      if (looks_like_bare_domain(split.core)) {
        out += link(escape_html("https://" + std::string(split.core)), escape_html(split.core)) +
               escape_html(split.trailing);
        i = end;
        continue;
      }
    }
    // Everything not linked is emitted one code point at a time, with newlines becoming "<br/>\n".
    out += cps[i] == '\n' ? std::string("<br/>\n") : escape_html(chars[i]);
    ++i;
  }
  return out;
}

TEST(InlineTest, LinksAndText) {
  // These cases cover trailing dots trimmed while balanced parentheses stay, and rejected bare
  // domains: capitalised or one-letter endings, version numbers, all-digit or non-ASCII labels,
  // and doubled or hyphen-ended labels. An escaped "&" appears inside the href.
  const std::pair<const char*, std::string> cases[] = {
      {"See https://docs.example.org/a.",
       "See " + link("https://docs.example.org/a", "https://docs.example.org/a") + "."},
      {"(https://x.org/p)", std::string("(") + link("https://x.org/p", "https://x.org/p") + ")"},
      {"https://x.org/f(1)", link("https://x.org/f(1)", "https://x.org/f(1)")},
      {"mailto:me@x.org", link("mailto:me@x.org", "mailto:me@x.org")},
      {"docs.org", link("https://docs.org", "docs.org")},
      {"docs.org/path/x?.", link("https://docs.org/path/x", "docs.org/path/x") + "?."},
      {"Docs.Org", "Docs.Org"},
      {"docs.o", "docs.o"},
      {"notes.txt", link("https://notes.txt", "notes.txt")},
      {"v1.2.3 1.2 V2.0 10.0.0.1", "v1.2.3 1.2 V2.0 10.0.0.1"},
      {"e.g. this", "e.g. this"},
      {"me@mail.org", "me@" + link("https://mail.org", "mail.org")},
      {"HTTP://docs.org", "HTTP://" + link("https://docs.org", "docs.org")},
      {"a_b.org", "a_" + link("https://b.org", "b.org")},
      {"1 < 2 & 3", "1 &lt; 2 &amp; 3"},
      {"line\nnext", "line<br/>\nnext"},
      {"\"https://x.org\"", "&quot;" + link("https://x.org", "https://x.org") + "&quot;"},
      {"'docs.org'", "&#39;" + link("https://docs.org", "docs.org") + "&#39;"},
      {"https://", link("https://", "https://")},
      {"-a.org", std::string("-") + link("https://a.org", "a.org")},
      {"a-.org", "a-.org"},
      {"a..org", "a..org"},
      {"x.org/a&b", link("https://x.org/a&amp;b", "x.org/a&amp;b")},
      {"123.org", "123.org"},
      {"\xC3\xA9t\xC3\xA9.org", "\xC3\xA9t\xC3\xA9.org"},
      {"caf\xC3\xA9.org", "caf\xC3\xA9.org"},
  };
  // Each case is checked against both, so the reference is pinned to the same expected outputs as
  // the renderer.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(render_inline_text(in), out) << in;
    EXPECT_EQ(reference_inline(in), out) << "reference: " << in;
  }
}

TEST(InlineTest, TrimTrailingPunctuation) {
  struct Case {
    const char* token;
    const char* core;
    const char* trailing;
  };
  // A closing bracket is trimmed when the token holds no opener of its kind ("a]", "a.org)."). It
  // is kept when one appears anywhere, even unpaired: "x(y)z)" stays whole. Text of only dots
  // leaves an empty core.
  const Case cases[] = {
      {"a.org).", "a.org", ")."}, {"f(x)", "f(x)", ""}, {"a]", "a", "]"},   {"[a]", "[a]", ""},
      {"a}?!", "a", "}?!"},       {"...", "", "..."},   {"a)(", "a)(", ""}, {"x(y)z)", "x(y)z)", ""},
  };
  for (const Case& c : cases) {
    auto split = trim_trailing_url_punctuation(c.token);
    EXPECT_EQ(split.core, c.core) << c.token;
    EXPECT_EQ(split.trailing, c.trailing) << c.token;
  }
}

// The fragments favour schemes, dots, brackets, quotes and multi-byte characters. The fixed seed
// makes any failure reproducible, and ASSERT stops at the first mismatch with its input.
TEST(InlineTest, MatchesTheDirectRulesOnRandomText) {
  const char* pieces[] = {"a",        "b",
                          "Z",        "v",
                          "V",        "1",
                          "0",        ".",
                          ".",        "/",
                          "-",        "_",
                          "@",        ":",
                          "(",        ")",
                          "[",        "]",
                          "{",        "}",
                          "!",        "?",
                          ",",        " ",
                          "\n",       "\"",
                          "'",        "<",
                          "&",        "org",
                          "io",       "x.org",
                          "https://", "http://",
                          "mailto:",  "://",
                          "\xC3\xA9", "\xE3\x80\x80",
                          "..",       "1.2"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    ASSERT_EQ(render_inline_text(text), reference_inline(text)) << "input: " << text;
  }
}

TEST(InlineTest, EveryCharacterReachesTheOutput) {
  // A tab and a multi-byte character inside the text must both reach the output byte for byte and
  // not be dropped.
  std::string text = "tab\there\xE2\x80\xA8sep (a.org) mailto:x@y.org, https://q.org/(x)]";
  std::string html = render_inline_text(text);
  EXPECT_EQ(html, reference_inline(text));
  EXPECT_NE(html.find("\t"), std::string::npos);
  EXPECT_NE(html.find("\xE2\x80\xA8"), std::string::npos);
}

}  // namespace
}  // namespace velloric
