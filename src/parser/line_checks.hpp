// The per-line rules every source line must pass before anything is read.
#pragma once

#include <span>
#include <string_view>

#include "common/error.hpp"

namespace velloric::parser {

inline constexpr std::size_t kMaxLineChars = 10000;

// Tests the lines in order (tab, carriage return, trailing space, length in
// code points); the first fault is the result. Lines must be valid UTF-8.
// A caller that has seen no tab and no carriage return anywhere in the text
// may pass false to skip looking for them line by line.
Result<void> check_lines(std::span<const std::string_view> lines, bool may_hold_tab_or_cr = true);

// "Line {line}: {text}", the form of every message about one source line.
Error line_error(std::size_t line, std::string_view text);

}  // namespace velloric::parser
