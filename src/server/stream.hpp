// A connection as the request reader and the reply writers see it: a byte
// stream. The server's connections hand their replies to a ReplyBuffer
// (event_loop.cpp) that the event loop sends without blocking; the tests
// drive the same code through an in-memory stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace velloric::server {

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to `size` bytes into `buffer`; 0 means the peer closed. The error's
  // message is the system's text.
  virtual Result<std::size_t> receive(char* buffer, std::size_t size) = 0;
  // All of `bytes`, or the system's text as the error.
  virtual Result<void> send(std::string_view bytes) = 0;
  // The same for bytes the stream may keep instead of copying: a string
  // handed over, or bytes that live as long as the program.
  virtual Result<void> send_owned(std::string bytes) { return send(bytes); }
  virtual Result<void> send_static(std::string_view bytes) { return send(bytes); }
};

}  // namespace velloric::server
