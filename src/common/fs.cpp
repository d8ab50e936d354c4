#include "common/fs.hpp"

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
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return os_error(errno);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int code = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) return os_error(code == 0 ? EIO : code);
  return {};
}

}  // namespace velloric
