// Steps shared by "parse" and the builds: reading and parsing the source, and
// writing a tree as pretty JSON.
#pragma once

#include <filesystem>
#include <string>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"

namespace velloric::cli {

// "failed to read input file: {}" with the OS error, or the parser's error unchanged.
Result<Document> read_and_parse(const std::filesystem::path& input);
// Streams the pretty JSON to a temporary file renamed over `path`; a failure reads "failed to write {what}: {path}".
Result<void> write_tree(const Document& document, const std::filesystem::path& path, const std::string& what);
// An output of the command (made again by running it again, so not synced)
// being written. The temporary file sits at the absolute path, so a change
// of the current folder before the commit does not move it; failures read
// "failed to write {what}: {path}" with the path as given.
Result<PendingFile> create_output(const std::filesystem::path& path, const std::string& what);
// Renames the output into place; a failure reads as create_output's.
Result<void> commit_output(PendingFile& file, const std::filesystem::path& path, const std::string& what);
// Writes the pretty JSON into `file` (not yet committed), made in pieces on `threads` threads.
void write_tree_into(const Document& document, PendingFile& file, unsigned threads);

}  // namespace velloric::cli
