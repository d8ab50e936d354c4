// Base64: the standard alphabet with "=" fill, and the URL-safe alphabet without.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloric {

std::string base64_encode(std::string_view bytes);
std::string base64url_encode_nopad(std::string_view bytes);
// Decodes the standard alphabet (fill required); std::nullopt on any fault.
std::optional<std::string> base64_decode(std::string_view text);
// Decodes the URL-safe alphabet without fill.
std::optional<std::string> base64url_decode_nopad(std::string_view text);

}  // namespace velloric
