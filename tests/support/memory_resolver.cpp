/*
 * read_bytes records each requested path in `reads` and then returns the stored bytes or a
 * not-found error; read_text reads through read_bytes, so it records the path too, and it refuses
 * bytes that are not valid UTF-8.
 */
#include "memory_resolver.hpp"

#include "common/text.hpp"

namespace velloric::test {

Result<std::string> MemoryResolver::read_bytes(std::string_view path) const {
  reads.emplace_back(path);
  auto it = files.find(path);
  if (it == files.end()) return make_error("No such file or directory");
  return it->second;
}

Result<std::string> MemoryResolver::read_text(std::string_view path) const {
  auto bytes = read_bytes(path);
  if (bytes.ok() && !is_valid_utf8(bytes.value())) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace velloric::test
