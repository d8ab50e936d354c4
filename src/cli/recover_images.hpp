// Copies the local images of a recovery into the recovered project.
#pragma once

#include <filesystem>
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

// Copies every non-web image from `folder` to the same place below
// `output_dir`. Only regular files inside `folder` (after resolving links
// and "..") are copied.
Result<void> copy_recovered_images(const std::filesystem::path& folder, const std::filesystem::path& output_dir,
                                   const std::vector<RecoveredImage>& images);

}  // namespace velloric::cli
