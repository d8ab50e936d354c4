// Decimal numbers as the server reads them from headers and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velloric::lsp {

// ASCII digits only, at least one, fitting 64 bits; none otherwise.
std::optional<std::uint64_t> parse_decimal(std::string_view digits);

// The text without its trailing dots ("2.1." -> "2.1").
std::string_view without_trailing_dots(std::string_view text);

}  // namespace velloric::lsp
