// The server's request reader over an in-memory connection whose bytes
// arrive in pieces; the first byte picks the piece size.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "memory_stream.hpp"
#include "server/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 128;
  std::deque<std::string> pieces;
  for (std::size_t at = 1; at < size; at += step) {
    pieces.emplace_back(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
  }
  velloric::server::test::MemoryStream stream(std::move(pieces));
  auto request = velloric::server::read_request(stream);
  if (request.ok() && request.value().body.size() > velloric::server::kMaxBodyBytes) __builtin_trap();
  if (!stream.sent.empty()) __builtin_trap();  // reading never answers
  return 0;
}
