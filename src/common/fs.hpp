// Whole-file reads and writes with OS errors as text (native front ends and
// the file-system asset resolver).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace velloric {

// The most a whole-file read takes in (1024 MiB): far above any real
// document, well below what would exhaust memory.
inline constexpr std::uint64_t kReadFileLimit = 1024ull * 1024 * 1024;

// Reads a regular file (symlinks followed) whole. The error's message is the
// OS description (e.g. "No such file or directory", "Is a directory");
// anything else than a regular file or a folder (a device, a FIFO, a socket)
// is "not a regular file", without blocking on it, and a file past `limit`
// bytes is "file is larger than {limit} bytes".
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit = kReadFileLimit);
// As read_file_bytes, drops one leading UTF-8 byte order mark (some editors
// write one; it is no part of the text) and fails with "stream did not
// contain valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_file_text(const std::filesystem::path& path, std::uint64_t limit = kReadFileLimit);
// Removes one leading UTF-8 byte order mark (EF BB BF) from `text`.
void drop_utf8_bom(std::string& text);

// Creates or truncates in place; creates no folder.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Receives consecutive pieces of a file's content.
using PieceSink = std::function<void(std::string_view piece)>;
// Creates or truncates `path` in place and writes what `produce` hands to
// its sink, piece by piece; the first failed write is the result (later
// pieces are dropped). Creates no folder.
Result<void> write_file_pieces(const std::filesystem::path& path, const std::function<void(const PieceSink&)>& produce);

// Replaces `target` with `bytes` as a whole: writes a temporary file in the
// same folder and renames it over the target, so a failure or a kill leaves
// any old file intact and no partial file behind. An existing file keeps its
// permission bits; a link at `target` is replaced, not written through.
// Creates no folder. The error is the OS's description.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes);
// As replace_file, with the content handed over piece by piece.
Result<void> replace_file_pieces(const std::filesystem::path& target,
                                 const std::function<void(const PieceSink&)>& produce);

// PendingFile's temporary files are named ".velloric-<pid>-<n>.tmp" after
// the process that writes them. A kill or a crash before the rename leaves
// one behind: it is no content of the folder and is never to be published.
bool is_temporary_file_name(std::string_view name);
// Such a name whose process is gone.
bool is_stale_temporary_file_name(std::string_view name);
// Removes the stale temporary files (regular files only) directly inside
// `folder`; what cannot be listed or removed is left as it is.
void remove_stale_temporary_files(const std::filesystem::path& folder);

// A replacement in two steps, for outputs that must appear together or not
// at all: the content goes to a temporary file beside `target`, and only
// `commit` renames it over the target (as replace_file does). A file that
// is never committed is removed, leaving any old target as it was.
class PendingFile {
 public:
  // Synced: the content is on disk before the rename, so even a power
  // loss leaves the old file or the new one (files the user wrote).
  // Regenerable: no sync, for outputs made again by running the command
  // again; a crash of the program still leaves the old file or the new.
  enum class Durability : std::uint8_t { Synced, Regenerable };
  // Stale temporary files of earlier processes in the target's folder are
  // removed first, so a crash leaves nothing behind for long.
  static Result<PendingFile> create(const std::filesystem::path& target, Durability durability = Durability::Synced);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // Appends; small pieces are gathered so that many tokens are not one
  // system call each. After a failure further pieces are dropped.
  void write(std::string_view piece);
  // Drops what was written so far and starts the content again.
  void restart();
  // Overwrites bytes written earlier, from `offset` on (a header whose
  // sizes are known only once its data is written).
  void write_at(std::uint64_t offset, std::string_view bytes);
  // Flushes, syncs and renames over the target; the first failure of any
  // step (writes included) is the result, and then nothing is renamed.
  Result<void> commit();

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path temp, int fd, int failure, Durability durability)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), failure_(failure), durability_(durability) {}
  void flush();
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int failure_ = 0;
  Durability durability_ = Durability::Synced;
  std::string pending_;
};

}  // namespace velloric
