// Request signing: every "/api/" request but the two public ones carries a
// nonce and an HMAC-SHA-256 over method, route path, nonce and body digest,
// made with the key the banner showed. Accepted nonces are remembered (the
// newest 4096) so a request cannot be replayed.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/error.hpp"
#include "server/http.hpp"

namespace velloric::server {

inline constexpr std::size_t kNonceMemory = 4096;
// A longer nonce is refused, so the memory holds at most 4096 short texts.
inline constexpr std::size_t kMaxNonceCharacters = 128;

struct ApiAuth {
  std::array<unsigned char, 32> key{};
  std::unordered_set<std::string> seen_nonces;
  std::deque<std::string> recent_nonces;  // oldest first
};

// 32 bytes from the system's secure random source.
Result<ApiAuth> new_api_auth();

// Whether a route path must be signed.
bool requires_signature(std::string_view route);

// Checks a signed request and remembers its nonce; the error's message is
// the reason ("missing X-Velloric-Nonce header", "invalid API signature", ...).
// A refused request leaves the state unchanged.
Result<void> check_request(const HttpRequest& request, ApiAuth& auth);

// Lower-case hex helpers shared with the tests and the benchmark client.
std::string to_hex(std::string_view bytes);
Result<std::string> decode_hex(std::string_view text);
std::string sha256_hex(std::string_view bytes);
std::string hmac_sha256(std::string_view key, std::string_view message);
// method "\n" route "\n" nonce "\n" sha256(body) in hex.
std::string signed_message(std::string_view method, std::string_view route, std::string_view nonce,
                           std::string_view body);

}  // namespace velloric::server
