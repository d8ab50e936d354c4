#include "cli/recover_images.hpp"

#include <system_error>

#include "common/text.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

Result<void> copy_one(const fs::path& folder, const fs::path& output_dir, const RecoveredImage& image) {
  const fs::path joined = folder / image.source_path;
  std::error_code ec;
  const fs::path canonical = fs::canonical(joined, ec);
  if (ec) {
    return make_error(
        "image asset missing (Markdown line " + std::to_string(image.markdown_line) + "): " + joined.string(),
        ec.message());
  }
  if (!path_within(canonical, folder) || !fs::is_regular_file(canonical, ec)) {
    return make_error("image asset is not a regular file within Markdown source directory: " + joined.string());
  }
  const fs::path destination = output_dir / canonical.lexically_relative(folder);
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return make_error(ec.message());
  fs::copy_file(canonical, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return make_error("failed to copy recovered image: " + joined.string(), ec.message());
  return {};
}

}  // namespace

bool path_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing empty element of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

Result<fs::path> markdown_folder(const fs::path& markdown_path) {
  fs::path parent = markdown_path.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::path folder = fs::canonical(parent, ec);
  if (ec) return make_error(ec.message());
  return folder;
}

Result<void> copy_recovered_images(const fs::path& folder, const fs::path& output_dir,
                                   const std::vector<RecoveredImage>& images) {
  for (const auto& image : images) {
    if (starts_with(image.source_path, "https://") || starts_with(image.source_path, "http://")) continue;
    auto copied = copy_one(folder, output_dir, image);
    if (!copied.ok()) return copied;
  }
  return {};
}

}  // namespace velloric::cli
