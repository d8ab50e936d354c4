// Files carried inside the program, as a directory tree in writing order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/embedded_files.hpp"
#include "common/error.hpp"

namespace velloric::cli {

using velloric::EmbeddedFileData;

struct EmbeddedEntry;

struct EmbeddedDir {
  std::string path;  // relative to the tree's root; empty for the root
  std::vector<EmbeddedEntry> entries;
};

struct EmbeddedEntry {
  enum class Kind { File, Dir };
  Kind kind = Kind::File;
  std::string path;        // a file's full relative path
  std::string_view bytes;  // a file's contents
  EmbeddedDir dir;         // a directory's record
};

// Nests flat rows into directories; entries of one directory in byte order
// of their names, directories and files mixed.
EmbeddedDir build_embedded_tree(std::span<const EmbeddedFileData> files);

// The sample project that "init" writes.
std::span<const EmbeddedFileData> init_sample_files();
const EmbeddedDir& init_sample();

// Writes `dir` below `target`, creating folders as needed. Without `force`
// an existing file is an error; with it, same-named files are replaced and
// nothing else is touched. Files written before a failure stay. A symbolic
// link where a folder or file of `dir` goes is never written through: it is
// refused, before anything is written when it is there from the start.
Result<void> write_dir_recursive(const EmbeddedDir& dir, const std::filesystem::path& target, bool force);

}  // namespace velloric::cli
