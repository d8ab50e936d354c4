// A connection as the request reader and the reply writers see it: a
// blocking byte stream. The socket implementation lives in socket.cpp; the
// tests drive the same code through an in-memory stream.
#pragma once

#include <cstddef>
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
};

}  // namespace velloric::server
