/*
 * Checks each source line against the formatting rules in order and returns the first failure,
 * with a 1-based line number prefixed by line_error.
 */
#include "parser/line_checks.hpp"

#include <cstring>
#include <string>

#include "common/text.hpp"

namespace velloric::parser {

Error line_error(std::size_t line, std::string_view text) {
  std::string message = "Line ";
  message += std::to_string(line);
  message += ": ";
  message += text;
  return make_error(std::move(message));
}

Result<void> check_lines(std::span<const std::string_view> lines, bool may_hold_tab_or_cr) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // An empty line passes every rule. Skipping it also keeps line.back() below from running on an
    // empty view.
    if (line.empty()) continue;
    if (may_hold_tab_or_cr) {
      if (std::memchr(line.data(), '\t', line.size()) != nullptr)
        return line_error(i + 1, "Tab character is forbidden (spaces only).");
      if (std::memchr(line.data(), '\r', line.size()) != nullptr)
        return line_error(i + 1, "Windows-style CR characters are forbidden.");
    }
    if (line.back() == ' ') return line_error(i + 1, "Trailing whitespace is forbidden.");
    // A line can hold no more code points than bytes: count only long ones.
    if (line.size() > kMaxLineChars && count_code_points(line) > kMaxLineChars)
      return line_error(i + 1, "Maximum line length is 10_000 characters.");
  }
  return {};
}

}  // namespace velloric::parser
