// The per-line rules every source line must pass before anything is read.
#pragma once

#include <span>
#include <string_view>

#include "common/error.hpp"

namespace velloric::parser {

inline constexpr std::size_t kMaxLineChars = 10000;

// Tests the lines in order (tab, carriage return, trailing space, length in
// code points); the first fault is the result. Lines must be valid UTF-8.
Result<void> check_lines(std::span<const std::string_view> lines);

// "Line {line}: {text}", the form of every message about one source line.
Error line_error(std::size_t line, std::string_view text);

}  // namespace velloric::parser
