// The project ZIP archive: the entry scan and the in-memory writer of the
// stored (uncompressed) ZIP layout, exposed for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace velloric::server {

struct ZipEntry {
  std::string name;  // relative path, "/" separators, UTF-8
  std::string data;
};

// The bounds of the format; tests lower them to reach the size errors.
struct ZipLimits {
  std::uint64_t max_entries = 0xFFFF;
  std::uint64_t max_name = 0xFFFF;
  std::uint64_t max_file = 0xFFFFFFFF;
  std::uint64_t max_archive = 0xFFFFFFFF;
  std::uint64_t max_directory = 0xFFFFFFFF;
};

// Appends the files of `folder` (depth first, names in byte order) to
// `entries`; links, special files and AST outputs are left out.
Result<void> collect_zip_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                               std::vector<ZipEntry>& entries);

// The whole archive: local headers with data, central directory, end
// record. Each entry's data is released once it is copied.
Result<std::string> build_zip_archive(std::vector<ZipEntry> entries, const ZipLimits& limits = {});

}  // namespace velloric::server
