// The project ZIP archive: the entry scan, the check of entry names, and the
// writer of the stored (uncompressed) ZIP layout, which streams each file
// into the archive, exposed for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/warnings.hpp"

namespace velloric::server {

struct ZipEntry {
  std::string name;             // relative path, "/" separators, UTF-8
  std::filesystem::path file;   // where its bytes are read from
  std::uint64_t listed_size{};  // as the scan saw it; what is copied counts
  // The relative path's own bytes where `name` had to replace some that are
  // not UTF-8 (else empty), and whether `name` then reads like another path
  // of the project: such an entry is left out.
  std::string raw_name{};
  bool reads_as_other{};
};

// A project file left out of the archive: its relative path as people read
// it (bytes that are not UTF-8 as "\xNN") and why.
struct SkippedFile {
  std::string path;
  std::string reason;
  bool operator==(const SkippedFile&) const = default;
};

struct ZipSelection {
  std::vector<ZipEntry> kept;
  std::vector<SkippedFile> skipped;  // in the order of the scan
};

// The bounds of the format; tests lower them to reach the size errors.
struct ZipLimits {
  std::uint64_t max_entries = 0xFFFF;
  std::uint64_t max_name = 0xFFFF;
  std::uint64_t max_file = 0xFFFFFFFF;
  std::uint64_t max_archive = 0xFFFFFFFF;
  std::uint64_t max_directory = 0xFFFFFFFF;
};

// Where an archive goes: bytes appended in order, and bytes written earlier
// overwritten in place (a local header once its data has been copied).
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual void append(std::string_view bytes) = 0;
  virtual void overwrite(std::uint64_t offset, std::string_view bytes) = 0;
};

// Appends the files of `folder` (depth first, names in byte order) to
// `entries`; links, special files, temporary files and AST outputs are
// left out. A name that reads like another's (`names_read_as_others`)
// marks its entry, or for a folder every entry inside.
Result<void> collect_zip_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                               std::vector<ZipEntry>& entries);

// Why an entry name could leave the folder it is unpacked into ("absolute
// path", "\"..\" component"), or empty when it cannot. Unpackers on Windows
// read "\" as a separator, so it is judged as one here, while it stays an
// ordinary character of the name.
std::string unsafe_zip_name(std::string_view name);

// The entries without those whose names are unsafe, read like another
// path, or would unpack onto another entry ("\" read as "/"; a name without
// "\" wins over one with it). Each one left out is listed in `skipped` and
// is one "WARN: " line to `warn`.
ZipSelection safe_zip_entries(std::vector<ZipEntry> entries, const WarningSink& warn);

// Writes the whole archive: local headers with the data copied through a
// fixed buffer (CRC-32 computed on the way, sizes and CRC put into the
// header afterwards), the central directory, the end record. Every bound
// is checked from the listed sizes before anything is written, and again
// as the files are read. Returns the archive's length.
Result<std::uint64_t> write_zip_archive(const std::vector<ZipEntry>& entries, ZipOutput& out,
                                        const ZipLimits& limits = {});

}  // namespace velloric::server
