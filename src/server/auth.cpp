/*
 * Signs and checks API requests. new_api_auth makes a random 32-byte key, signed_message builds
 * the text a client signs, and check_request recomputes its HMAC-SHA-256 with that key and
 * compares the result in constant time. The hex helpers turn digests into lower-case text and
 * parse the signature header. An accepted nonce goes into a set for lookup and a deque for age, so
 * a replayed request is refused. Auth state changes only once a signature matches.
 */
#include "server/auth.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "common/text.hpp"

namespace velloric::server {

Result<ApiAuth> new_api_auth() {
  ApiAuth auth;
  if (RAND_bytes(auth.key.data(), static_cast<int>(auth.key.size())) != 1) {
    return make_error("failed to generate API key", "the system's random source failed");
  }
  return auth;
}

bool requires_signature(std::string_view route) {
  // Any other path beginning "/api/" must be signed; "/api" alone and non-API paths need no
  // signature.
  return route.starts_with("/api/") && route != "/api/health" && route != "/api/version";
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

Result<std::string> decode_hex(std::string_view text) {
  // Non-ASCII bytes are refused before hex_digit_value sees them.
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return make_error("hex string contains non-ASCII character");
  }
  // Each byte needs two digits, so "abc" is refused.
  if (text.size() % 2 != 0) return make_error("hex string has odd length");
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return make_error("hex string contains invalid character");
    // For example, "4f" gives hi 4 and lo 15, which makes the byte 0x4f.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string signed_message(std::string_view method, std::string_view route, std::string_view nonce,
                           std::string_view body) {
  std::string message;
  // 67 covers the three newlines plus the 64 hex digits of the SHA-256 body digest.
  message.reserve(method.size() + route.size() + nonce.size() + 67);
  message.append(method).append("\n").append(route).append("\n").append(nonce).append("\n");
  message += sha256_hex(body);
  return message;
}

Result<void> check_request(const HttpRequest& request, ApiAuth& auth) {
  auto nonce_it = request.headers.find("x-velloric-nonce");
  if (nonce_it == request.headers.end()) return make_error("missing X-Velloric-Nonce header");
  // Remembered nonces are bounded by size as well as by count.
  if (count_code_points(nonce_it->second) > kMaxNonceCharacters) {
    return make_error("X-Velloric-Nonce header is longer than " + std::to_string(kMaxNonceCharacters) + " characters");
  }
  auto signature_it = request.headers.find("x-velloric-signature");
  if (signature_it == request.headers.end()) return make_error("missing X-Velloric-Signature header");
  const std::string& nonce = nonce_it->second;
  // The replay check comes before the HMAC, so a known nonce is refused cheaply.
  if (auth.seen_nonces.contains(nonce)) return make_error("replayed API request nonce");

  std::string message = signed_message(request.method, route_path(request.path), nonce, request.body);
  auto signature = decode_hex(signature_it->second);
  if (!signature.ok()) return context(std::move(signature).error(), "invalid API signature encoding");

  std::string_view key(reinterpret_cast<const char*>(auth.key.data()), auth.key.size());
  std::string expected = hmac_sha256(key, message);
  // Constant time over all 32 bytes; the length says nothing secret.
  if (signature.value().size() != expected.size() ||
      CRYPTO_memcmp(signature.value().data(), expected.data(), expected.size()) != 0) {
    return make_error("invalid API signature");
  }

  // The nonce is stored only after the signature passes, so a forged request cannot use up nonces.
  auth.seen_nonces.insert(nonce);
  auth.recent_nonces.push_back(nonce);
  // Dropping the oldest keeps both containers at kNonceMemory entries or fewer; a nonce dropped
  // this way would be accepted again.
  if (auth.recent_nonces.size() > kNonceMemory) {
    auth.seen_nonces.erase(auth.recent_nonces.front());
    auth.recent_nonces.pop_front();
  }
  return {};
}

}  // namespace velloric::server
