// An in-memory connection: the request arrives in the given pieces (one
// per receive), the reply collects in `sent`.
#pragma once

#include <cstring>
#include <deque>
#include <string>

#include "server/stream.hpp"

namespace velloric::server::test {

// Test stream: each receive returns the scripted pieces in order and never joins two pieces in one
// call; send only appends to sent.
class MemoryStream : public Stream {
 public:
  explicit MemoryStream(std::deque<std::string> pieces) : pieces_(std::move(pieces)) {}
  explicit MemoryStream(std::string whole) { pieces_.push_back(std::move(whole)); }

  // Copies at most size bytes from the front piece and keeps the rest for later calls. With
  // nothing left it returns 0, which means end of stream, or an error if fail_at_end is set.
  Result<std::size_t> receive(char* buffer, std::size_t size) override {
    ++receives;
    if (pieces_.empty()) {
      if (fail_at_end) return make_error("Connection reset by peer");
      return std::size_t{0};
    }
    std::string& piece = pieces_.front();
    std::size_t n = std::min(size, piece.size());
    std::memcpy(buffer, piece.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return n;
  }
  Result<void> send(std::string_view bytes) override {
    sent.append(bytes);
    return {};
  }

  std::string sent;
  int receives = 0;
  bool fail_at_end = false;

 private:
  std::deque<std::string> pieces_;
};

}  // namespace velloric::server::test
