// Lines and single-line ranges as the server numbers them: 0-based lines,
// characters counted in bytes of UTF-8.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace velloric::lsp {

// The fixed end character of a range that covers a whole line.
constexpr std::uint64_t kWholeLineEnd = 10000;

// Splits at each line feed; a carriage return right before a line feed goes
// with it (one at the very end of the text stays). A final line feed starts
// no further line, and the empty text has no line.
std::vector<std::string_view> text_lines(std::string_view text);

// Line `index` of `text` as text_lines numbers them, or none past the end.
std::optional<std::string_view> line_at(std::string_view text, std::uint64_t index);

// A protocol position number: at most the protocol's largest unsigned integer.
std::uint64_t clamp_position(std::uint64_t value);

// {"start": {line, start}, "end": {line, end}}.
nlohmann::json line_range(std::uint64_t line, std::uint64_t start, std::uint64_t end);

}  // namespace velloric::lsp
