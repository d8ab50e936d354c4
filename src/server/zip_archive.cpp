// "/api/project/export/archive": the project's files in one stored ZIP
// archive beside the project folder.
#include "server/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "server/handlers.hpp"
#include "server/project_access.hpp"

namespace velloric::server {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;

// The size errors read like a failed conversion to the field's width.
Error too_large(const char* message) { return make_error(message, "number too large to fit in target type"); }

void put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

std::uint32_t crc32_of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes 32-bit lengths; feed large files in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    std::size_t n = std::min(kPiece, data.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

bool is_excluded(std::string_view name) {
  return ends_with(name, ".base_ast.json") || ends_with(name, ".final_ast.json") || ends_with(name, ".final_ast.html");
}

}  // namespace

Result<void> collect_zip_files(const fs::path& root, const fs::path& folder, std::vector<ZipEntry>& entries) {
  auto listed = list_folder(folder, "failed to read project directory: ");
  if (!listed.ok()) return std::move(listed).error();
  for (const fs::directory_entry& entry : listed.value()) {
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return make_error(ec.message());
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (auto scanned = collect_zip_files(root, entry.path(), entries); !scanned.ok()) return scanned;
      continue;
    }
    // FIFOs, sockets and devices are skipped: reading a FIFO would block
    // the server's only thread.
    if (!fs::is_regular_file(status)) continue;
    auto relative = relative_inside(root, entry.path());
    if (!relative) return make_error("project file escaped project root");
    std::string name = reply_path(*relative);
    if (is_excluded(name)) continue;
    auto bytes = read_file_bytes(entry.path());
    if (!bytes.ok()) return std::move(bytes).error();
    entries.push_back(ZipEntry{std::move(name), std::move(bytes).value()});
  }
  return {};
}

Result<std::string> build_zip_archive(std::vector<ZipEntry> entries, const ZipLimits& limits) {
  if (entries.size() > limits.max_entries) return too_large("too many ZIP entries");
  // Reserve the final size when it is within bounds, so the archive is not
  // regrown (and copied) entry by entry.
  std::uint64_t expected = kEndRecordSize;
  for (const ZipEntry& entry : entries) {
    expected += kLocalHeaderSize + kCentralHeaderSize + 2 * entry.name.size() + entry.data.size();
  }
  std::string archive;
  std::string directory;
  if (expected <= limits.max_archive + limits.max_directory + kEndRecordSize) {
    archive.reserve(static_cast<std::size_t>(expected));
  }

  for (ZipEntry& entry : entries) {
    if (entry.name.size() > limits.max_name) return too_large("ZIP path is too long");
    if (entry.data.size() > limits.max_file) return too_large("ZIP file is too large");
    const std::uint32_t crc = crc32_of(entry.data);
    const std::uint64_t offset = archive.size();

    put32(archive, 0x04034B50);
    put16(archive, kVersion);
    put16(archive, kUtf8NameFlag);
    put16(archive, 0);  // stored
    put16(archive, 0);  // time
    put16(archive, 0);  // date
    put32(archive, crc);
    put32(archive, entry.data.size());
    put32(archive, entry.data.size());
    put16(archive, entry.name.size());
    put16(archive, 0);  // extra field
    archive += entry.name;
    archive += entry.data;

    put32(directory, 0x02014B50);
    put16(directory, kVersion);  // made by
    put16(directory, kVersion);  // needed to extract
    put16(directory, kUtf8NameFlag);
    put16(directory, 0);  // stored
    put16(directory, 0);  // time
    put16(directory, 0);  // date
    put32(directory, crc);
    put32(directory, entry.data.size());
    put32(directory, entry.data.size());
    put16(directory, entry.name.size());
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;

    std::string().swap(entry.data);
    if (archive.size() > limits.max_archive) return too_large("ZIP archive is too large");
  }

  const std::uint64_t directory_offset = archive.size();
  if (directory_offset > limits.max_archive) return too_large("ZIP archive is too large");
  if (directory.size() > limits.max_directory) return too_large("ZIP directory is too large");
  archive += directory;
  put32(archive, 0x06054B50);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // disk of the directory
  put16(archive, entries.size());
  put16(archive, entries.size());
  put32(archive, directory.size());
  put32(archive, directory_offset);
  put16(archive, 0);  // comment
  return archive;
}

Result<nlohmann::json> export_project_archive(const ExportProjectRequest& request) {
  auto root = canonical_project_root(request.project_path);
  if (!root.ok()) return std::move(root).error();
  auto root_text = path_text(root.value());
  if (!root_text.ok()) return std::move(root_text).error();
  auto filename = validate_export_filename(request.filename, ".zip");
  if (!filename.ok()) return std::move(filename).error();
  if (!root->has_relative_path()) return make_error("project directory has no parent");
  const fs::path output = root->parent_path() / filename.value();

  std::vector<ZipEntry> entries;
  if (auto collected = collect_zip_files(root.value(), root.value(), entries); !collected.ok()) {
    return std::move(collected).error();
  }
  auto archive = build_zip_archive(std::move(entries));
  if (!archive.ok()) return std::move(archive).error();
  if (auto written = replace_file(output, archive.value()); !written.ok()) {
    return context(std::move(written).error(), "failed to write project archive: " + shown(output));
  }
  return nlohmann::json{{"bytes", archive->size()},
                        {"filename", std::move(filename).value()},
                        {"ok", true},
                        {"output_path", output.native()},  // UTF-8: the root is, and so is the name
                        {"project_path", std::move(root_text).value()}};
}

}  // namespace velloric::server
