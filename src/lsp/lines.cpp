/*
 * Splits text into lines without copying. text_lines and line_at share for_each_line, so they
 * number lines alike. Their views point into the caller's text and are valid only while it lives.
 * The position helpers build protocol ranges.
 */
#include "lsp/lines.hpp"

namespace velloric::lsp {
namespace {

// Calls `each(line)` for every line until it returns false.
template <class F>
void for_each_line(std::string_view text, F each) {
  std::size_t pos = 0;
  // The loop stops at the text's end, so a final line feed adds no empty line.
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, nl - pos);
      // "a\r\nb\n" gives "a" and "b"; a carriage return not followed by a line feed stays in the
      // line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = nl + 1;
    }
    if (!each(line)) return;
  }
}

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

std::optional<std::string_view> line_at(std::string_view text, std::uint64_t index) {
  std::optional<std::string_view> found;
  std::uint64_t i = 0;
  for_each_line(text, [&](std::string_view line) {
    // Stops the walk once the line is found; an index past the last line leaves the result empty.
    if (i++ != index) return true;
    found = line;
    return false;
  });
  return found;
}

std::uint64_t clamp_position(std::uint64_t value) {
  constexpr std::uint64_t max = 2147483647;  // the protocol's uinteger
  return value > max ? max : value;
}

nlohmann::json line_range(std::uint64_t line, std::uint64_t start, std::uint64_t end) {
  // The line is clamped once and used for both ends.
  line = clamp_position(line);
  return {{"start", {{"line", line}, {"character", clamp_position(start)}}},
          {"end", {{"line", line}, {"character", clamp_position(end)}}}};
}

}  // namespace velloric::lsp
