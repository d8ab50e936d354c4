// Project files served from memory, for rendering without a disk.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/asset_resolver.hpp"

namespace velloric::test {

// Files by path (none: every file is missing); `read_text` also refuses
// bytes that are not UTF-8, as the real resolvers do.
class MemoryResolver final : public AssetResolver {
 public:
  std::map<std::string, std::string, std::less<>> files;
  // Every path asked for, in order: a test resolver for one thread only.
  mutable std::vector<std::string> reads;

  Result<std::string> read_bytes(std::string_view path) const override;
  Result<std::string> read_text(std::string_view path) const override;
};

}  // namespace velloric::test
