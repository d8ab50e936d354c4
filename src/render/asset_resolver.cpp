/*
 * Implements the two file-reading resolvers and a helper that turns a local image path into an
 * inline data: URI. Both resolvers reject an empty path before touching the file system. Otherwise
 * they pass the path to read_file_bytes or read_file_text, and the rooted resolver first joins it
 * onto its root. maybe_embed_src reads through any resolver and gives back the source text
 * unchanged when the read fails.
 */
#include "render/asset_resolver.hpp"

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace velloric {
namespace {

// An empty path names no file (opening "" or a bare root must not succeed).
Error empty_path_error() { return make_error("empty path"); }

std::filesystem::path under_root(const std::filesystem::path& root, std::string_view path) {
  // operator/ keeps an absolute right-hand side as it is.
  return root / std::filesystem::path(std::string(path));
}

}  // namespace

Result<std::string> FsAssetResolver::read_bytes(std::string_view path) const {
  if (path.empty()) return empty_path_error();
  return read_file_bytes(std::filesystem::path(std::string(path)));
}

Result<std::string> FsAssetResolver::read_text(std::string_view path) const {
  if (path.empty()) return empty_path_error();
  return read_file_text(std::filesystem::path(std::string(path)));
}

Result<std::string> RootedAssetResolver::read_bytes(std::string_view path) const {
  if (path.empty()) return empty_path_error();
  return read_file_bytes(under_root(root_, path));
}

Result<std::string> RootedAssetResolver::read_text(std::string_view path) const {
  if (path.empty()) return empty_path_error();
  return read_file_text(under_root(root_, path));
}

const char* mime_from_path(std::string_view path) {
  // The match is on the lowercased ending, so "PHOTO.JPG" gives image/jpeg; an unknown ending
  // gives application/octet-stream.
  std::string lower = to_lower_ascii(path);
  static constexpr struct {
    const char* ending;
    const char* mime;
  } kTypes[] = {{".png", "image/png"}, {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
                {".gif", "image/gif"}, {".webp", "image/webp"}, {".svg", "image/svg+xml"}};
  for (const auto& type : kTypes)
    if (ends_with(lower, type.ending)) return type.mime;
  return "application/octet-stream";
}

std::string maybe_embed_src(const AssetResolver& resolver, std::string_view src) {
  if (src.empty()) return {};
  // Data URIs and web addresses are left as they are, with no read attempted.
  if (starts_with(src, "data:") || starts_with(src, "http://") || starts_with(src, "https://")) return std::string(src);
  auto bytes = resolver.read_bytes(src);
  // An unreadable file does not fail the render: the image keeps its original src.
  if (!bytes.ok()) return std::string(src);
  std::string out = "data:";
  out += mime_from_path(src);
  out += ";base64,";
  out += base64_encode(bytes.value());
  return out;
}

}  // namespace velloric
