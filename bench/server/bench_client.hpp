// What the server's load clients share: their first two arguments, a
// signed request, reading a reply.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/base64.hpp"
#include "server/auth.hpp"

namespace velloric::bench {

// PORT and the API key (URL-safe Base64, as the banner shows it) from
// argv[1] and argv[2]; a message on standard error when they are missing
// or wrong.
inline std::optional<std::pair<std::uint16_t, std::string>> port_and_key(int argc, char** argv, const char* usage) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  auto key = base64url_decode_nopad(argv[2]);
  if (!key || key->size() != 32) {
    std::fprintf(stderr, "bad key\n");
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint16_t>(std::stoi(argv[1])), std::move(*key)};
}

// One whole HTTP request, signed with `key`.
inline std::string signed_request(const std::string& key, const std::string& method, const std::string& path,
                                  const std::string& body, const std::string& nonce) {
  std::string signature = server::to_hex(server::hmac_sha256(key, server::signed_message(method, path, nonce, body)));
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Velloric-Nonce: " + nonce +
         "\r\nX-Velloric-Signature: " + signature +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Everything the server sends until it closes (or the receive times out).
inline std::string read_to_end(int fd) {
  std::string reply;
  char buffer[65536];
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace velloric::bench
