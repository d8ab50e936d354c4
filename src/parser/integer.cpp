/*
 * Parses an optionally plus-signed decimal string into a uint64_t, rejecting empty input, a lone
 * sign, non-digits and overflow.
 */
#include "parser/integer.hpp"

#include <limits>

namespace velloric::parser {

Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return make_error(kEmptyNumber);
  if (text == "+" || text == "-") return make_error(kInvalidDigit);
  if (text.front() == '+') text.remove_prefix(1);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return make_error(kInvalidDigit);
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is tested before multiplying. At value 1844674407370955161 (kMax / 10) only digits
    // up to 5 pass, because kMax is 18446744073709551615.
    if (value > kMax / 10 || value * 10 > kMax - digit) return make_error(kNumberTooLarge);
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace velloric::parser
