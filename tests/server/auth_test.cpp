/*
 * Tests the API request signing rules. It covers which routes need a signature, the exact message
 * format, the order in which bad requests are refused, that method, route and body are all signed,
 * and the bounded memory of used nonces. Requests are signed with an HMAC over signed_message
 * using the key in ApiAuth. check_request updates ApiAuth to remember accepted nonces, so calls on
 * one auth object depend on their order.
 */
#include "server/auth.hpp"

#include <gtest/gtest.h>

namespace velloric::server {
namespace {

// Fills the key with a fixed pattern, so signatures are reproducible from run to run.
ApiAuth fixed_auth() {
  ApiAuth auth;
  for (std::size_t i = 0; i < auth.key.size(); ++i) auth.key[i] = static_cast<unsigned char>(i * 7 + 1);
  return auth;
}

// Takes the first 32 bytes of the key array as the HMAC key.
std::string key_of(const ApiAuth& auth) { return std::string(reinterpret_cast<const char*>(auth.key.data()), 32); }

// When sign_method or sign_route is non-empty, a value different from the one sent is signed,
// which builds a deliberate mismatch. By default the route is route_path of the path.
HttpRequest signed_request(const ApiAuth& auth, std::string method, std::string path, std::string nonce,
                           std::string body, std::string sign_method = "", std::string sign_route = "") {
  HttpRequest r{std::move(method), std::move(path), {}, std::move(body)};
  std::string message =
      signed_message(sign_method.empty() ? r.method : sign_method,
                     sign_route.empty() ? std::string(route_path(r.path)) : sign_route, nonce, r.body);
  r.headers["x-velloric-nonce"] = nonce;
  r.headers["x-velloric-signature"] = to_hex(hmac_sha256(key_of(auth), message));
  return r;
}

// Returns accepted or the joined error chain, so refusal reasons can be compared as plain strings.
std::string refusal(const HttpRequest& r, ApiAuth& auth) {
  auto checked = check_request(r, auth);
  return checked.ok() ? "accepted" : join_chain(checked.error());
}

// Any path under /api/ needs a signature, including /api/ itself, and matching is case-sensitive.
// /api/health and /api/version are exempt, but /api/healthz is not.
TEST(Auth, WhichRoutesAreSigned) {
  for (const char* route : {"/api/fs/list", "/api/parse", "/api/", "/api/healthz"})
    EXPECT_TRUE(requires_signature(route)) << route;
  for (const char* route : {"/api/health", "/api/version", "/api", "/apix", "/API/fs/list", "/", "/webapp/"}) {
    EXPECT_FALSE(requires_signature(route)) << route;
  }
}

TEST(Auth, KnownVectorsOfTheSignedMessage) {
  // The digest of no bytes, and an HMAC checked against RFC 4231 case 2.
  EXPECT_EQ(signed_message("POST", "/api/x", "n", ""),
            "POST\n/api/x\nn\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// The nonce header is checked before the signature header, then the signature's hex encoding, then
// its length and value.
TEST(Auth, RefusalsInOrder) {
  ApiAuth auth = fixed_auth();
  HttpRequest good = signed_request(auth, "POST", "/api/parse?q=1", "abc", "{\"text\":\"x\"}");

  HttpRequest no_nonce = good;
  no_nonce.headers.erase("x-velloric-nonce");
  no_nonce.headers.erase("x-velloric-signature");
  EXPECT_EQ(refusal(no_nonce, auth), "missing X-Velloric-Nonce header");
  HttpRequest no_signature = good;
  no_signature.headers.erase("x-velloric-signature");
  EXPECT_EQ(refusal(no_signature, auth), "missing X-Velloric-Signature header");

  struct Case {
    const char* name;
    std::string signature;
    std::string chain;
  };
  std::string hex = good.headers["x-velloric-signature"];
  // Encoding faults report the hex decoder's reason. Well-formed hex of the wrong length fails as
  // an ordinary invalid signature, just like a changed digit.
  const Case cases[] = {
      {"odd length", hex.substr(0, 63), "invalid API signature encoding: hex string has odd length"},
      {"plus sign", "+" + hex.substr(1), "invalid API signature encoding: hex string contains invalid character"},
      {"letter g", hex.substr(0, 62) + "g0", "invalid API signature encoding: hex string contains invalid character"},
      {"non-ascii", "é" + hex.substr(2), "invalid API signature encoding: hex string contains non-ASCII character"},
      {"62 digits", hex.substr(0, 62), "invalid API signature"},
      {"66 digits", hex + "00", "invalid API signature"},
      {"one bit off", (hex[0] == '0' ? "1" : "0") + hex.substr(1), "invalid API signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r = good;
    r.headers["x-velloric-signature"] = c.signature;
    EXPECT_EQ(refusal(r, auth), c.chain);
  }
  EXPECT_TRUE(auth.seen_nonces.empty());  // refusals remember nothing

  HttpRequest upper = good;
  for (char& ch : upper.headers["x-velloric-signature"]) ch = static_cast<char>(std::toupper(ch));
  // Upper-case hex is accepted, and acceptance records the nonce, so sending the original request
  // again is refused as a replay.
  EXPECT_EQ(refusal(upper, auth), "accepted");
  EXPECT_EQ(refusal(good, auth), "replayed API request nonce");
}

TEST(Auth, SignatureCoversMethodRouteAndBody) {
  ApiAuth auth = fixed_auth();
  // Signing the route with its query fails, which shows the query is left out of the signed route.
  // The method is compared as sent, so a signature over lower-case post fails.
  EXPECT_EQ(refusal(signed_request(auth, "POST", "/api/a?x=1", "1", "", "", "/api/a?x=1"), auth),
            "invalid API signature");
  EXPECT_EQ(refusal(signed_request(auth, "POST", "/api/a", "2", "", "post"), auth), "invalid API signature");
  HttpRequest body_changed = signed_request(auth, "POST", "/api/a", "3", "{}");
  body_changed.body = "{} ";
  EXPECT_EQ(refusal(body_changed, auth), "invalid API signature");
  // A nonce refused before is still fresh.
  EXPECT_EQ(refusal(signed_request(auth, "POST", "/api/a", "3", "{}"), auth), "accepted");
  EXPECT_EQ(refusal(signed_request(auth, "GET", "/api/a", "", ""), auth), "accepted");  // empty nonce, once
  EXPECT_EQ(refusal(signed_request(auth, "GET", "/api/a", "", ""), auth), "replayed API request nonce");
}

// After 4097 accepted nonces, both the set and the order list hold 4096 and the oldest, n0, has
// been dropped. n1 is still refused, but n0 is accepted again.
TEST(Auth, RemembersTheNewest4096Nonces) {
  ApiAuth auth = fixed_auth();
  for (int i = 0; i < 4097; ++i) {
    ASSERT_EQ(refusal(signed_request(auth, "GET", "/api/x", "n" + std::to_string(i), ""), auth), "accepted");
  }
  EXPECT_EQ(auth.seen_nonces.size(), 4096u);
  EXPECT_EQ(auth.recent_nonces.size(), 4096u);
  EXPECT_EQ(refusal(signed_request(auth, "GET", "/api/x", "n1", ""), auth), "replayed API request nonce");
  EXPECT_EQ(refusal(signed_request(auth, "GET", "/api/x", "n0", ""), auth), "accepted");
}

// Two keys from new_api_auth must not be equal.
TEST(Auth, FreshKeysDiffer) {
  auto a = new_api_auth(), b = new_api_auth();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->key, b->key);
}

}  // namespace
}  // namespace velloric::server
