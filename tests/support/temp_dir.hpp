// A fresh directory per test, removed afterwards; the current directory is
// put back too, since several tests move it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velloric::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Canonical, so it compares equal to paths the code canonicalises.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }
  // Writes a file below the directory, creating its folders.
  std::filesystem::path write(std::string_view rel, std::string_view content) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path start_dir_;
};

// Writes `content` to `path`, creating its folders.
void write_all(const std::filesystem::path& path, std::string_view content);
std::string read_all(const std::filesystem::path& path);

// A small valid project: cover, sections 1 and 2, one paragraph each.
inline constexpr std::string_view kSource =
    "Title\n\n Author: A\n Version: v2026.01.01\n\n1. One\n\nFirst.\n\n2. Two\n\nSecond.\n";

}  // namespace velloric::test
