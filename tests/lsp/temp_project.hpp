// A scratch folder for project files, removed at the end of the test.
#pragma once

#include <filesystem>
#include <string>

#include "lsp/uri.hpp"
#include "temp_dir.hpp"

namespace velloric::lsp::testing {

// A source that parses: headings 1., 1.1 and 2. on lines 8, 12 and 16.
inline const std::string kGoodSource =
    "Title\nSubtitle\n\n Author: A\n Version: v2026.01.02\n\n\n1. One\n\nText.\n\n1.1 Sub\n\nMore.\n\n"
    "2. Two\n\nLast.\n";

// The shared scratch folder, with the paths and URIs the language server uses.
class TempProject {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path path(const std::string& rel) const { return dir_ / rel; }
  std::string uri(const std::string& rel) const { return *path_to_uri(path(rel)); }

  void write(const std::string& rel, const std::string& text) const { dir_.write(rel, text); }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void remove(const std::string& rel) const { std::filesystem::remove(path(rel)); }

 private:
  velloric::test::TempDir dir_;
};

}  // namespace velloric::lsp::testing
