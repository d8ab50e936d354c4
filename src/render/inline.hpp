// Paragraph and list-item text to HTML: escaping, line breaks, and links for
// web addresses, "mailto:" addresses and bare domain names.
#pragma once

#include <string>
#include <string_view>

namespace velloric {

std::string render_inline_text(std::string_view text);
// The same, appended to `out`.
void append_inline_text(std::string& out, std::string_view text);

struct UrlPunctuationSplit {
  std::string_view core;
  std::string_view trailing;
};
// Moves trailing sentence punctuation, and closers without an opener before
// them, from the end of `token` into the trailing part.
UrlPunctuationSplit trim_trailing_url_punctuation(std::string_view token);

bool looks_like_bare_domain(std::string_view core);

}  // namespace velloric
