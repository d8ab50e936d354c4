// "/api/project/export/archive": the project's files in one stored ZIP
// archive beside the project folder, streamed file by file, so memory
// stays bounded by one copy buffer whatever the project's size.
#include "server/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "server/handlers.hpp"
#include "server/project_access.hpp"

namespace velloric::server {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;

class PendingZipOutput : public ZipOutput {
 public:
  explicit PendingZipOutput(PendingFile& file) : file_(file) {}
  void append(std::string_view bytes) override { file_.write(bytes); }
  void overwrite(std::uint64_t offset, std::string_view bytes) override { file_.write_at(offset, bytes); }

 private:
  PendingFile& file_;
};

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

bool is_excluded(std::string_view name) {
  return ends_with(name, ".base_ast.json") || ends_with(name, ".final_ast.json") || ends_with(name, ".final_ast.html");
}

// CRC-32, compressed size and uncompressed size: the twelve bytes at offset
// 14 of a local header (16 of a central one).
std::string crc_and_sizes(std::uint32_t crc, std::uint64_t size) {
  std::string out;
  put32(out, crc);
  put32(out, size);
  put32(out, size);
  return out;
}

// The fields both headers share, from "version needed to extract" to
// "extra field length".
void put_shared_fields(std::string& out, const std::string& name, std::uint32_t crc, std::uint64_t size) {
  put16(out, kVersion);  // needed to extract
  put16(out, kUtf8NameFlag);
  put16(out, 0);  // stored
  put16(out, 0);  // time
  put16(out, 0);  // date
  out += crc_and_sizes(crc, size);
  put16(out, name.size());
  put16(out, 0);  // extra field
}

std::string local_header(const std::string& name, std::uint32_t crc, std::uint64_t size) {
  std::string out;
  put32(out, 0x04034B50);
  put_shared_fields(out, name, crc, size);
  out += name;
  return out;
}

void append_central_header(std::string& directory, const std::string& name, std::uint32_t crc, std::uint64_t size,
                           std::uint64_t offset) {
  put32(directory, 0x02014B50);
  put16(directory, kVersion);  // made by
  put_shared_fields(directory, name, crc, size);
  put16(directory, 0);  // comment
  put16(directory, 0);  // disk number
  put16(directory, 0);  // internal attributes
  put32(directory, 0);  // external attributes
  put32(directory, offset);
  directory += name;
}

// The format's bounds, in the order the archive would meet them.
Result<void> check_layout(const std::vector<ZipEntry>& entries, const ZipLimits& limits) {
  if (entries.size() > limits.max_entries) return too_large("too many ZIP entries");
  std::uint64_t archive = 0;
  std::uint64_t directory = 0;
  for (const ZipEntry& entry : entries) {
    if (entry.name.size() > limits.max_name) return too_large("ZIP path is too long");
    if (entry.listed_size > limits.max_file) return too_large("ZIP file is too large");
    archive += kLocalHeaderSize + entry.name.size() + entry.listed_size;
    if (archive > limits.max_archive) return too_large("ZIP archive is too large");
    directory += kCentralHeaderSize + entry.name.size();
  }
  if (directory > limits.max_directory) return too_large("ZIP directory is too large");
  return {};
}

// A project file opened for reading: a regular file only (a FIFO or a
// device put there since the scan is never waited on).
class FileReader {
 public:
  static Result<FileReader> open(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os_error(errno);
    FileReader reader(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return os_error(errno);
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
    return reader;
  }
  FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Fills `buffer` up to its size unless the file ends first.
  Result<std::size_t> fill(std::string& buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
      ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  static Error os_error(int code) { return make_error(std::generic_category().message(code)); }
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_;
};

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// How much of a file is held at once: the archive's only buffer.
constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

struct Copied {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// One entry at `offset`: header, name and data. A file that fits the
// buffer is read before its header is written, so the header is right at
// once; a larger one streams and its header is completed afterwards.
Result<Copied> write_entry(const ZipEntry& entry, std::uint64_t offset, std::string& buffer, ZipOutput& out,
                           const ZipLimits& limits) {
  auto reader = FileReader::open(entry.file);
  if (!reader.ok()) return std::move(reader).error();
  auto got = reader->fill(buffer);
  if (!got.ok()) return std::move(got).error();
  Copied copied{crc32_update(0, std::string_view(buffer.data(), got.value())), got.value()};
  if (got.value() < buffer.size()) {
    out.append(local_header(entry.name, copied.crc, copied.size));
    out.append(std::string_view(buffer.data(), got.value()));
    return copied;
  }
  out.append(local_header(entry.name, 0, 0));
  out.append(buffer);
  while (true) {
    got = reader->fill(buffer);
    if (!got.ok()) return std::move(got).error();
    if (got.value() == 0) break;
    std::string_view piece(buffer.data(), got.value());
    copied.crc = crc32_update(copied.crc, piece);
    copied.size += piece.size();
    // A file that grew since the scan is held to the same bounds.
    if (copied.size > limits.max_file) return too_large("ZIP file is too large");
    out.append(piece);
  }
  out.overwrite(offset + 14, crc_and_sizes(copied.crc, copied.size));
  return copied;
}

// The scan behind `collect_zip_files`; `reads_as_other` is set inside a
// folder whose own name reads like another's.
Result<void> collect_files(const fs::path& root, const fs::path& folder, bool reads_as_other,
                           std::vector<ZipEntry>& entries) {
  auto listed = list_folder(folder, "failed to read project directory: ");
  if (!listed.ok()) return std::move(listed).error();
  const std::unordered_set<std::string> unnamed = names_read_as_others(listed.value());
  for (const fs::directory_entry& entry : listed.value()) {
    std::error_code ec;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return make_error(ec.message());
    if (fs::is_symlink(status)) continue;
    const bool unnamed_here = reads_as_other || unnamed.contains(entry.path().filename().native());
    if (fs::is_directory(status)) {
      if (auto scanned = collect_files(root, entry.path(), unnamed_here, entries); !scanned.ok()) return scanned;
      continue;
    }
    // FIFOs, sockets and devices are skipped: reading a FIFO would block
    // the server's only thread.
    if (!fs::is_regular_file(status) || skip_temporary_file(entry)) continue;
    auto relative = relative_inside(root, entry.path());
    if (!relative) return make_error("project file escaped project root");
    std::string name = reply_path(*relative);
    if (is_excluded(name)) continue;
    std::uintmax_t size = entry.file_size(ec);
    if (ec) return make_error(ec.message());
    std::string raw = name == relative->native() ? std::string() : relative->native();
    entries.push_back(ZipEntry{std::move(name), entry.path(), size, std::move(raw), unnamed_here});
  }
  return {};
}

}  // namespace

Result<void> collect_zip_files(const fs::path& root, const fs::path& folder, std::vector<ZipEntry>& entries) {
  return collect_files(root, folder, false, entries);
}

std::string unsafe_zip_name(std::string_view name) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (!name.empty() && separator(name.front())) return "absolute path";
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return "absolute path";  // a drive
  }
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !separator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return "\"..\" component";
    start = end + 1;
  }
  return {};
}

ZipSelection safe_zip_entries(std::vector<ZipEntry> entries, const WarningSink& warn) {
  auto unpacked_name = [](std::string_view name) { return replace_all(name, "\\", "/"); };
  auto has_backslash = [](std::string_view name) { return name.find('\\') != std::string_view::npos; };
  // The names without a backslash are the real paths: a name with one that
  // would unpack onto such a path gives way, wherever it sorts.
  std::unordered_set<std::string> plain;
  for (const ZipEntry& entry : entries) {
    if (!has_backslash(entry.name) && !entry.reads_as_other) plain.insert(entry.name);
  }
  std::unordered_set<std::string> taken;
  ZipSelection selection;
  selection.kept.reserve(entries.size());
  for (ZipEntry& entry : entries) {
    std::string problem = unsafe_zip_name(entry.name);
    if (problem.empty() && entry.reads_as_other) problem = kNameReadsAsAnother;
    std::string unpacked = unpacked_name(entry.name);
    if (problem.empty() && (taken.contains(unpacked) || (has_backslash(entry.name) && plain.contains(unpacked)))) {
      problem = "repeats another entry";
    }
    if (!problem.empty()) {
      const std::string& bytes = entry.raw_name.empty() ? entry.name : entry.raw_name;
      warn("WARN: ZIP entry left out (" + problem + "): " + debug_quoted(bytes) + "\n");
      selection.skipped.push_back(SkippedFile{escaped_utf8(bytes), std::move(problem)});
      continue;
    }
    taken.insert(std::move(unpacked));
    selection.kept.push_back(std::move(entry));
  }
  return selection;
}

Result<std::uint64_t> write_zip_archive(const std::vector<ZipEntry>& entries, ZipOutput& out, const ZipLimits& limits) {
  if (auto layout = check_layout(entries, limits); !layout.ok()) return std::move(layout).error();
  std::string buffer(kCopyBuffer, '\0');
  std::string directory;
  std::uint64_t offset = 0;
  for (const ZipEntry& entry : entries) {
    auto copied = write_entry(entry, offset, buffer, out, limits);
    if (!copied.ok()) return std::move(copied).error();
    append_central_header(directory, entry.name, copied->crc, copied->size, offset);
    offset += kLocalHeaderSize + entry.name.size() + copied->size;
    if (offset > limits.max_archive) return too_large("ZIP archive is too large");
  }
  if (directory.size() > limits.max_directory) return too_large("ZIP directory is too large");
  const std::uint64_t directory_offset = offset;
  std::string end;
  put32(end, 0x06054B50);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk of the directory
  put16(end, entries.size());
  put16(end, entries.size());
  put32(end, directory.size());
  put32(end, directory_offset);
  put16(end, 0);  // comment
  out.append(directory);
  out.append(end);
  return directory_offset + directory.size() + end.size();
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
  ZipSelection selection = safe_zip_entries(std::move(entries), stderr_warning_sink());
  auto write_failure = [&](Error error) {
    return context(std::move(error), "failed to write project archive: " + shown(output));
  };
  // The archive streams into a temporary file beside its target, renamed
  // over it once whole; a failure removes it and leaves the disk as it was.
  auto file = PendingFile::create(output);
  if (!file.ok()) return write_failure(std::move(file).error());
  PendingZipOutput out(file.value());
  auto size = write_zip_archive(selection.kept, out);
  if (!size.ok()) return std::move(size).error();
  if (auto committed = file->commit(); !committed.ok()) return write_failure(std::move(committed).error());
  // The files left out are named in the reply, not only on the server's
  // terminal: whoever reads "ok" must be able to tell the archive is not whole.
  nlohmann::json skipped = nlohmann::json::array();
  for (SkippedFile& left_out : selection.skipped) {
    skipped.push_back({{"path", std::move(left_out.path)}, {"reason", std::move(left_out.reason)}});
  }
  return nlohmann::json{{"bytes", size.value()},
                        {"filename", std::move(filename).value()},
                        {"ok", true},
                        {"output_path", output.native()},  // UTF-8: the root is, and so is the name
                        {"project_path", std::move(root_text).value()},
                        {"skipped", std::move(skipped)}};
}

}  // namespace velloric::server
