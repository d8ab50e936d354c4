/*
 * Reads whole files with kind and size checks, writes files in place, and replaces files through
 * PendingFile, which writes to a temporary file beside the target and renames it on commit.
 * PendingFile keeps the first failing errno in failure_, drops later writes, and reports that
 * errno from commit. An uncommitted PendingFile closes and unlinks its temporary when destroyed.
 * Temporary names carry the writer's process id, so create can remove leftovers of processes that
 * are gone.
 */
#include "common/fs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "common/text.hpp"

namespace velloric {
namespace {

Error os_error(int code) { return make_error(std::generic_category().message(code)); }

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Success for a regular file; otherwise why a file of this kind is not read.
Result<void> check_kind(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  return make_error("not a regular file");
}

Error too_large(std::uint64_t limit) { return make_error("file is larger than " + std::to_string(limit) + " bytes"); }

// write may accept fewer bytes than asked, so this loops. It returns 0 on success or the errno of
// the first failure other than EINTR.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
  // The kind is checked before opening, so a device or FIFO is never opened
  // (opening one may block or have effects), and again on the open file in
  // case the path was swapped in between; O_NONBLOCK keeps that open from
  // waiting on a FIFO.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (auto kind = check_kind(info); !kind.ok()) return std::move(kind).error();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return os_error(errno);
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (auto kind = check_kind(info); !kind.ok()) return std::move(kind).error();
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) return too_large(limit);

  // Read straight into a buffer of the file's size, so a large file is
  // neither copied twice nor grown step by step; a file that grows while it
  // is read is still cut off at the limit. One byte to spare lets the read
  // that finds the end come back empty without growing (and so copying)
  // the buffer.
  std::string out(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    // Example: a 10-byte file gets an 11-byte buffer, and the read after 10 bytes returns 0. Only
    // if the file grew into the spare byte does the buffer grow, by at most 64 KiB and to no more
    // than limit+1 bytes, so a file grown past the limit is refused on the next pass.
    if (got == out.size()) {
      if (out.size() > limit) return too_large(limit);
      out.resize(out.size() + std::min<std::size_t>(std::size_t{1} << 16, limit - out.size() + 1));
    }
    ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return too_large(limit);
  out.resize(got);
  return out;
}

void drop_utf8_bom(std::string& text) {
  if (starts_with(text, kUtf8Bom)) text.erase(0, kUtf8Bom.size());
}

Result<std::string> read_file_text(const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_file_bytes(path, limit);
  if (!bytes.ok()) return bytes;
  drop_utf8_bom(bytes.value());
  if (!is_valid_utf8(bytes.value())) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_pieces(path, [bytes](const PieceSink& sink) { sink(bytes); });
}

Result<void> write_file_pieces(const std::filesystem::path& path,
                               const std::function<void(const PieceSink&)>& produce) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return os_error(errno);
  int failure = 0;
  produce([&](std::string_view piece) {
    if (failure != 0 || piece.empty()) return;
    // Empty pieces are skipped. A short fwrite with errno 0 is recorded as EIO, so a failure is
    // never lost as 0.
    if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) failure = errno == 0 ? EIO : errno;
  });
  // fclose flushes stdio's buffer, so a late write error can first appear here. It counts only
  // when nothing failed earlier.
  if (std::fclose(f) != 0 && failure == 0) failure = errno == 0 ? EIO : errno;
  if (failure != 0) return os_error(failure);
  return {};
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  return replace_file_pieces(target, [bytes](const PieceSink& sink) { sink(bytes); });
}

Result<void> replace_file_pieces(const std::filesystem::path& target,
                                 const std::function<void(const PieceSink&)>& produce) {
  auto file = PendingFile::create(target);
  if (!file.ok()) return std::move(file).error();
  produce([&file](std::string_view piece) { file.value().write(piece); });
  return file.value().commit();
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".velloric-";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::filesystem::path temporary_file_name(pid_t pid, unsigned number) {
  return std::string(kTemporaryPrefix) + std::to_string(pid) + "-" + std::to_string(number) +
         std::string(kTemporarySuffix);
}

// The process id of a temporary name, or 0 for a name of another form.
pid_t temporary_file_owner(std::string_view name) {
  // Example: ".velloric-1234-7.tmp" gives 1234. The limit of 10 digits keeps stoull from
  // overflowing, and 0 or a value beyond pid_t's range means no owner.
  if (!starts_with(name, kTemporaryPrefix) || !ends_with(name, kTemporarySuffix)) return 0;
  name = name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view pid_text = name.substr(0, dash), number = name.substr(dash + 1);
  auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid_text) || !digits(number)) return 0;
  unsigned long long pid = std::stoull(std::string(pid_text));
  if (pid == 0 || pid > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max())) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

bool is_temporary_file_name(std::string_view name) { return temporary_file_owner(name) != 0; }

// Signal 0 only probes whether the process exists. Only ESRCH marks the name stale, so a live
// owner keeps its file.
bool is_stale_temporary_file_name(std::string_view name) {
  pid_t pid = temporary_file_owner(name);
  // EPERM: the process exists but belongs to someone else.
  return pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_stale_temporary_files(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error while listing ends the loop quietly. symlink_status keeps a link with such a name
  // from being followed, and only regular files are unlinked.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (!is_stale_temporary_file_name(it->path().filename().native())) continue;
    if (std::filesystem::is_regular_file(it->symlink_status(kind_ec))) ::unlink(it->path().c_str());
  }
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& target, Durability durability) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  remove_stale_temporary_files(folder);
  // An existing file keeps its permission bits; a new one gets the usual
  // 0666 less the umask, as a plain create would.
  struct stat old {};
  // lstat is used, so a symlink at the target is replaced without its pointee's mode being copied.
  bool keep_mode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL fails with EEXIST on a taken name, so the next counter value is tried, up to 100 times.
  // Any other open error returns at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / temporary_file_name(::getpid(), ++counter);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_error(errno);
  }
  if (fd < 0) return os_error(EEXIST);
  int failure = 0;
  // 07777 keeps the permission, setuid, setgid and sticky bits, not the file type. A failing
  // fchmod surfaces only at commit.
  if (keep_mode && ::fchmod(fd, old.st_mode & 07777) != 0) failure = errno;
  return PendingFile(target, std::move(temp), fd, failure, durability);
}

// The moved-from object is left with fd -1, so its destructor's discard does nothing.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      failure_(other.failure_),
      durability_(other.durability_),
      pending_(std::move(other.pending_)) {}

PendingFile::~PendingFile() { discard(); }

// commit sets fd_ to -1, so a committed or moved-from file is never unlinked here.
void PendingFile::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
  fd_ = -1;
}

void PendingFile::flush() {
  if (failure_ == 0 && !pending_.empty()) failure_ = write_all(fd_, pending_);
  pending_.clear();
}

void PendingFile::write(std::string_view piece) {
  constexpr std::size_t kGather = 1u << 16;
  if (failure_ != 0 || fd_ < 0) return;
  // Example: with 60 KiB pending, a 10 KiB piece first flushes the 60 KiB and is then gathered. A
  // piece of 64 KiB or more is written directly after the flush, which keeps the bytes in order.
  if (pending_.size() + piece.size() > kGather) flush();
  if (piece.size() >= kGather) {
    if (failure_ == 0) failure_ = write_all(fd_, piece);
  } else {
    pending_.append(piece);
  }
}

// Flushing first makes the positioned write land on bytes already in the file. pwrite leaves the
// descriptor's offset alone, so later writes still append.
void PendingFile::write_at(std::uint64_t offset, std::string_view bytes) {
  flush();
  while (failure_ == 0 && fd_ >= 0 && !bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno != EINTR) failure_ = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void PendingFile::restart() {
  pending_.clear();
  if (failure_ != 0 || fd_ < 0) return;
  // Truncating alone would leave the offset at the old end, and the next write would leave a
  // zero-filled hole. lseek returns it to 0.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) failure_ = errno;
}

Result<void> PendingFile::commit() {
  if (fd_ < 0) return os_error(EBADF);
  flush();
  int failure = failure_;
  if (failure == 0 && durability_ == Durability::Synced && ::fsync(fd_) != 0) failure = errno;
  if (::close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  // Within one folder, rename replaces the target in a single step. On any failure the temporary
  // is unlinked, and with fd_ already -1 the destructor does nothing more.
  if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp_.c_str());
    return os_error(failure);
  }
  return {};
}

}  // namespace velloric
