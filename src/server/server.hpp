// The local project server: "velloric serve" answers a signed JSON API and
// hosts the Web IDE on the loopback interface only.
//
// Layers (each unaware of the one above):
//   stream.hpp              a connection as a byte stream (the tests' is in
//                           memory).
//   http.hpp                one request per connection, read whole under fixed
//                           limits (head 65536 bytes, body 32 MiB), taken in as
//                           it arrives; one reply that closes it.
//   auth.hpp                nonce + HMAC-SHA-256 over every "/api/" request but
//                           health and version; the newest 4096 nonces kept.
//   records.hpp             JSON bodies -> request records, strict-reader errors.
//   router.hpp              route table, outcome -> status (200/400/401/404/422),
//                           the Web IDE's embedded files.
//   handlers.hpp            project access, builds, HTML export, ZIP archive.
//   event_loop.hpp          the connections: many read at once, with deadlines
//                           and a cap; whole requests handled one at a time.
//
// Handlers run on one thread, one request at a time, in the order the
// requests completed. That order is what makes the rest sound: the nonce
// memory changes without a lock. Never run two handlers at once.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.hpp"

namespace velloric::server {

// Binds 127.0.0.1:`port` (0 picks a free port; the banner shows the bound
// one), prints the banner with the API key, opens the Web IDE in the
// default browser unless `no_browser`, and serves until the process is
// stopped. Returns only when it cannot start.
Result<void> run(std::uint16_t port, bool no_browser);

// The ten banner lines for an address ("127.0.0.1:8080") and a key.
std::string banner_text(const std::string& address, const std::string& key_text);

}  // namespace velloric::server
