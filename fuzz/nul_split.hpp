// Fuzz inputs that carry a source, a SIDECAR and maybe more files: split at
// NUL bytes (a source cannot hold one); a missing part is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

// The input cut at NUL bytes into at most `parts` parts: the last part keeps
// any NUL bytes after it.
inline std::vector<std::string_view> split_at_nuls(const std::uint8_t* data, std::size_t size, std::size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  out.push_back(rest);
  return out;
}
