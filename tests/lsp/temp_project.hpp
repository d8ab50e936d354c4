// A scratch folder for project files, removed at the end of the test.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "lsp/uri.hpp"

namespace velloric::lsp::testing {

// A source that parses: headings 1., 1.1 and 2. on lines 8, 12 and 16.
inline const std::string kGoodSource =
    "Title\nSubtitle\n\n Author: A\n Version: v2026.01.02\n\n\n1. One\n\nText.\n\n1.1 Sub\n\nMore.\n\n"
    "2. Two\n\nLast.\n";

class TempProject {
 public:
  TempProject() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("velloric-lsp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~TempProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempProject(const TempProject&) = delete;
  TempProject& operator=(const TempProject&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& rel) const { return root_ / rel; }
  std::string uri(const std::string& rel) const { return *path_to_uri(path(rel)); }

  void write(const std::string& rel, const std::string& text) const {
    auto p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void remove(const std::string& rel) const { std::filesystem::remove(path(rel)); }

 private:
  std::filesystem::path root_;
};

}  // namespace velloric::lsp::testing
