// The server's connections: one thread reads requests from many
// connections at once (epoll), and hands each whole request, in the order
// they complete, to the handlers one at a time on that same thread, so the
// handlers stay single-threaded (they change the nonce memory without
// locks). Replies are sent as the client
// takes them, so a slow client never stalls the others.
#pragma once

#include <chrono>
#include <cstddef>

#include "server/auth.hpp"

namespace velloric::server {

struct ServeLimits {
  // A request must arrive whole, head and body, within this time of its
  // connection being accepted; a reply must make progress at least this
  // often.
  std::chrono::milliseconds deadline{10000};
  // After the reply, how long the connection waits for the client to close
  // (so unread request bytes do not turn the close into a reset that could
  // destroy the reply).
  std::chrono::milliseconds close_wait{2000};
  // Open connections. Past this a new one takes the place of an answered
  // connection, else of the one that has waited longest without sending a
  // byte; a request in progress is never closed for it. Ample, so that a
  // connect flood cannot push a real client out in the moment between its
  // connect and its first byte: every silent connection costs a descriptor
  // and a few hundred bytes.
  std::size_t max_connections = 8192;
  // Request memory. The first 256 KiB of each request count in the first
  // amount, bytes past them in the shared amount: the head's bytes as they
  // arrive, the whole request once the head is in. A connection that would
  // pass either waits before reading on; the first amount keeps thousands
  // of connections from holding 256 KiB each.
  std::size_t first_request_bytes = std::size_t{64} << 20;
  std::size_t shared_request_bytes = std::size_t{128} << 20;
};

// Serves the connections of `listener` (a bound, listening socket) forever.
[[noreturn]] void serve_connections(int listener, ApiAuth& auth, const ServeLimits& limits);

}  // namespace velloric::server
