// Steps shared by "parse" and the builds: reading and parsing the source, and
// writing a tree as pretty JSON.
#pragma once

#include <filesystem>
#include <string>

#include "ast/document.hpp"
#include "common/error.hpp"

namespace velloric::cli {

// "failed to read input file: {}" with the OS error, or the parser's error unchanged.
Result<Document> read_and_parse(const std::filesystem::path& input);
// Streams the pretty JSON to a temporary file renamed over `path`; a failure reads "failed to write {what}: {path}".
Result<void> write_tree(const Document& document, const std::filesystem::path& path, const std::string& what);

}  // namespace velloric::cli
