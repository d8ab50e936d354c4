// The language server's input side: frames cut from a byte stream that
// arrives in pieces of varying size, and each body read as JSON-RPC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lsp/framing.hpp"
#include "lsp/jsonrpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so frames are split at every place.
  const std::size_t step = 1 + data[0] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  velloric::lsp::FrameReader reader([&](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
    std::size_t n = std::min({capacity, step, rest.size()});
    std::memcpy(buffer, rest.data(), n);
    rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  });
  for (int frames = 0; frames < 1000; ++frames) {
    velloric::lsp::Frame frame = reader.next();
    if (frame.kind != velloric::lsp::Frame::Kind::message) break;
    auto message = velloric::lsp::read_message(frame.body);
    (void)message;
  }
  return 0;
}
