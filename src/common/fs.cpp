#include "common/fs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/text.hpp"

namespace velloric {
namespace {

Error os_error(int code) { return make_error(std::generic_category().message(code)); }

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return os_error(errno);
  std::string out;
  // Read straight into a buffer of the file's size when it is known, so a
  // large file is neither copied twice nor grown step by step.
  struct stat info {};
  if (::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
  }
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  int failed = std::ferror(f);
  int code = errno;
  std::fclose(f);
  if (failed) return os_error(code == 0 ? EIO : code);
  return out;
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return bytes;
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
    if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) failure = errno == 0 ? EIO : errno;
  });
  if (std::fclose(f) != 0 && failure == 0) failure = errno == 0 ? EIO : errno;
  if (failure != 0) return os_error(failure);
  return {};
}

}  // namespace velloric
