// Whole-file reads and writes with OS errors as text (native front ends and
// the file-system asset resolver).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace velloric {

// The error's message is the OS description (e.g. "No such file or directory").
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// As read_file_bytes, and fails with "stream did not contain valid UTF-8"
// when the bytes are not UTF-8.
Result<std::string> read_file_text(const std::filesystem::path& path);
// Creates or truncates; creates no folder.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Receives consecutive pieces of a file's content.
using PieceSink = std::function<void(std::string_view piece)>;
// Creates or truncates `path` and writes what `produce` hands to its sink,
// piece by piece; the first failed write is the result (later pieces are
// dropped). Creates no folder.
Result<void> write_file_pieces(const std::filesystem::path& path, const std::function<void(const PieceSink&)>& produce);

}  // namespace velloric
