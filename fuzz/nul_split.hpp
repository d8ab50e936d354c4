// Fuzz inputs that carry a source and a SIDECAR: split at the first NUL
// byte (a source cannot hold one); without a NUL the SIDECAR is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct SourceAndSidecar {
  std::string_view source;
  std::string_view yaml;
};

inline SourceAndSidecar split_at_first_nul(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}
