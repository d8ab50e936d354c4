/*
 * Parses unsigned decimals, refusing overflow, and trims trailing dots from section numbers.
 */
#include "lsp/numbers.hpp"

#include <limits>

namespace velloric::lsp {

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // value * 10 + d fits exactly when value <= (max - d) / 10, so 18446744073709551615 parses and
    // 18446744073709551616 fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string_view without_trailing_dots(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace velloric::lsp
