// Reading of section and list numbers as unsigned 64-bit integers, with the
// messages users see when a number cannot be read.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.hpp"

namespace velloric::parser {

inline constexpr const char* kNumberTooLarge = "number too large to fit in target type";
inline constexpr const char* kInvalidDigit = "invalid digit found in string";
inline constexpr const char* kEmptyNumber = "cannot parse integer from empty string";

// Decimal digits 0-9 only, an optional leading "+"; anything else (a
// non-ASCII digit included) is an invalid digit. Bytes are read left to right
// and the first fault wins.
Result<std::uint64_t> parse_u64(std::string_view text);

}  // namespace velloric::parser
