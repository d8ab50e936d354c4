// Small builders for in-memory projects.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp::testing {

// The text goes in the second field and the base64 field stays empty. An empty mime leaves the
// type to the code under test.
inline ProjectFile text_file(std::string text, std::string mime = "") {
  return ProjectFile{ProjectFile::Kind::Text, std::move(text), "", std::move(mime)};
}

// Stores base64 of the bytes. A sized string_view keeps embedded NULs, as the PNG test bytes need.
inline ProjectFile binary_file(std::string_view bytes, std::string mime = "") {
  return ProjectFile{ProjectFile::Kind::Binary, "", base64_encode(bytes), std::move(mime)};
}

// The text is stored as the base64 field without encoding or checking, so tests can pass invalid
// base64.
inline ProjectFile raw_base64_file(std::string base64, std::string mime = "") {
  return ProjectFile{ProjectFile::Kind::Binary, "", std::move(base64), std::move(mime)};
}

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Every file of the sample project as a text file, as the server hands text files over.
inline ProjectFiles load_sample_project() {
  ProjectFiles files;
  const std::filesystem::path root = VELLORIC_SAMPLE_DIR;
  // The whole sample tree is walked. Directories and files that cannot be read as text are
  // skipped.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto text = read_file_text(entry.path());
    if (!text.ok()) continue;
    // Keys are relative to the sample root and use "/" separators on every platform, matching
    // paths such as "SIDECAR/sidecar.yaml".
    std::string rel = entry.path().lexically_relative(root).generic_string();
    // Only .svg files get a mime. Everything else, images included, is stored as text with an
    // empty mime.
    std::string mime = entry.path().extension() == ".svg" ? "image/svg+xml" : "";
    files[rel] = text_file(text.value(), mime);
  }
  return files;
}

}  // namespace velloric::webapp::testing
