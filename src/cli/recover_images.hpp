// Finds and copies the local images of a recovery into the recovered project.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/error.hpp"
#include "recovery/recovery.hpp"

namespace velloric::cli {

// Whole-component prefix test: true when `path` is `folder` or lies below it.
// Both paths must be canonical.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folder that image paths are resolved against: the canonical parent of
// the Markdown path, or of "." for a bare file name.
Result<std::filesystem::path> markdown_folder(const std::filesystem::path& markdown_path);

// `source` with every "%" followed by two hex digits replaced by that byte;
// other "%" stay.
std::string percent_decoded(std::string_view source);

// True when the first bytes of a file are those of an image format a browser
// shows (PNG, JPEG, GIF, WebP, BMP, ICO, TIFF, AVIF/HEIF) or an SVG document.
bool looks_like_image(std::string_view head);

// A local image source looked up in the Markdown folder: percent-decoded and
// joined to the folder, it must name (after links) a regular file inside the
// folder whose content is an image. `src` is the source as written, or the
// decoded one when decoding changed it.
struct ImageFile {
  LocalImage::Status status = LocalImage::Status::Missing;
  std::filesystem::path joined;  // the folder joined with the decoded source
  std::filesystem::path file;    // Found: the file's canonical path
  std::string src;
  std::error_code error;  // Missing: why the file could not be found
};
ImageFile find_image_file(const std::filesystem::path& folder, std::string_view source);

// Copies every non-web image from `folder` to the place below `output_dir`
// where it lies below `folder` (after resolving links and ".."). The images
// were found by find_image_file; one that has gone since is an error.
Result<void> copy_recovered_images(const std::filesystem::path& folder, const std::filesystem::path& output_dir,
                                   const std::vector<RecoveredImage>& images);

}  // namespace velloric::cli
