// The renderer's only way to files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace velloric {

// Implementations are called through const references, possibly from
// several threads at once (a page rendered in pieces reads figures while
// other pieces render): a const call must not touch shared mutable state.
class AssetResolver {
 public:
  virtual ~AssetResolver() = default;
  // Whole file as bytes; the error carries only a message.
  virtual Result<std::string> read_bytes(std::string_view path) const = 0;
  // Whole file as UTF-8 text; fails also when the bytes are not UTF-8.
  virtual Result<std::string> read_text(std::string_view path) const = 0;
};

// Paths go to the OS unchanged (relative to the current directory). No
// state: every read opens its own file, so any number of threads may share one.
class FsAssetResolver final : public AssetResolver {
 public:
  Result<std::string> read_bytes(std::string_view path) const override;
  Result<std::string> read_text(std::string_view path) const override;
};

// Relative paths are joined onto `root`; absolute paths are used as given.
// The root is fixed at construction: reads may run on several threads at once.
class RootedAssetResolver final : public AssetResolver {
 public:
  explicit RootedAssetResolver(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::string> read_bytes(std::string_view path) const override;
  Result<std::string> read_text(std::string_view path) const override;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

const char* mime_from_path(std::string_view path);
// The "src" for an image: data: URI of the file, or the text unchanged.
std::string maybe_embed_src(const AssetResolver& resolver, std::string_view src);

}  // namespace velloric
