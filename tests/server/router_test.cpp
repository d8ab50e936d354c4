/*
 * Drives handle_connection with a whole raw HTTP request held in an in-memory stream, an ApiAuth
 * with its key and remembered nonces, and a list of embedded web files. The reply is then split
 * from the stream's sent bytes into status, head and body. The tests cover the public routes,
 * 404s, HEAD, the nonce and signature check on API routes, export name checks, parse/validate and
 * static assets. They also cover a build with no web files and a request cut off inside its
 * header.
 */
#include "server/router.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "memory_stream.hpp"

namespace velloric::server {
namespace {

using test::MemoryStream;

// Arrays built from string literals include the terminating NUL, so the file table subtracts 1
// from each size.
const unsigned char kIndex[] = "<!doctype html>";
const unsigned char kScript[] = "x()";
// Starts with a NUL byte, so its length can only come from sizeof, not from a string scan.
const unsigned char kModule[] = "\0asm";
// Past the size that goes out with the head in one piece.
const std::array<unsigned char, 20000> kLarge = [] {
  std::array<unsigned char, 20000> bytes{};
  // Each byte is i*7+3 truncated to 8 bits, so neighbouring bytes differ and a dropped or repeated
  // chunk would change the body.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}();
// "sub/a.JS" tests that an upper-case extension does not get the script content type. "large.bin"
// tests a body sent in more than one piece.
const EmbeddedFileData kFiles[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"fs-0123456789abcdef.js", kScript, sizeof kScript - 1},
    {"velloric-webapp-0123456789abcdef_bg.wasm", kModule, sizeof kModule - 1},
    {"sub/a.JS", kScript, sizeof kScript - 1},
    {"large.bin", kLarge.data(), kLarge.size()},
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  // Parses the body as JSON and throws if it is not JSON; only error replies are read this way.
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string error() const { return json().at("error").get<std::string>(); }
};

// Runs one request through handle_connection and splits the bytes written back. Status comes from
// bytes 9 to 11 of "HTTP/1.1 NNN". The head keeps the CRLF that ends the last header, so header()
// finds every header's end the same way.
Reply send_raw(const std::string& request, ApiAuth& auth, std::span<const EmbeddedFileData> webapp = kFiles) {
  MemoryStream stream(request);
  auto handled = handle_connection(stream, auth, webapp);
  // The message after << is built only when the check fails, so error() is never called on a
  // successful Result.
  EXPECT_TRUE(handled.ok()) << join_chain(handled.error());
  Reply r;
  std::size_t end = stream.sent.find("\r\n\r\n");
  r.head = stream.sent.substr(0, end + 2);
  r.body = stream.sent.substr(end + 4);
  r.status = std::stoi(stream.sent.substr(9, 3));
  return r;
}

Reply send(const std::string& method, const std::string& path, ApiAuth& auth,
           std::span<const EmbeddedFileData> webapp = kFiles) {
  // Minimal request with a Host header, no credentials and no body.
  return send_raw(method + " " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", auth, webapp);
}

// Shared by every test, so no nonce is ever sent twice in one run.
int nonce_counter = 0;

Reply send_signed(const std::string& method, const std::string& path, const std::string& body, ApiAuth& auth) {
  std::string nonce = "nonce-" + std::to_string(++nonce_counter);
  std::string key(reinterpret_cast<const char*>(auth.key.data()), auth.key.size());
  // The HMAC-SHA256 key is the raw bytes of auth.key. The signed message covers the method, the
  // path as route_path gives it, the nonce and the body, and the digest is sent as hex.
  std::string signature = to_hex(hmac_sha256(key, signed_message(method, route_path(path), nonce, body)));
  // Content-Length lets the server read the body after the header block.
  return send_raw(method + " " + path + " HTTP/1.1\r\nX-Velloric-Nonce: " + nonce + "\r\nX-Velloric-Signature: " +
                      signature + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                  auth);
}

std::string header(const Reply& r, const std::string& name) {
  // The name must start a header line and match case for case; a missing header yields "".
  std::size_t at = r.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // Skips the leading CRLF (2 bytes), the name and ": " (2 bytes) to reach the value.
  std::size_t start = at + name.size() + 4;
  return r.head.substr(start, r.head.find("\r\n", start) - start);
}

TEST(Router, PublicRoutes) {
  ApiAuth auth;
  // The root redirects to the web app whether or not it has a query string.
  for (const char* path : {"/", "/?a=1"}) {
    Reply r = send("GET", path, auth);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(header(r, "Location"), "/webapp/");
  }
  EXPECT_EQ(send("GET", "/api/health", auth).body, "{\"ok\":true}");
  // Replies are compact JSON with keys in sorted order.
  EXPECT_EQ(send("GET", "/api/version", auth).body,
            "{\"api_version\":1,\"bind\":\"127.0.0.1\",\"interface\":\"local-server\",\"ok\":true,"
            "\"product\":\"Velloric\",\"version\":\"2026.10.10-820\"}");
  // OPTIONS on a public route answers 204 with an empty body and Content-Length 0.
  Reply options = send("OPTIONS", "/api/health", auth);
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(header(options, "Content-Length"), "0");
  EXPECT_EQ(header(options, "Content-Type"), "text/plain");
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(send("OPTIONS", "/webapp/", auth).status, 204);
}

TEST(Router, NotFound) {
  ApiAuth auth;
  // Method and path match exactly and case for case, and "/webappx" is not taken as a prefix match
  // of "/webapp".
  for (auto [method, path] : {std::pair{"POST", "/api/health"},
                              {"PUT", "/webapp/"},
                              {"GET", "/webappx"},
                              {"GET", "/WEBAPP/"},
                              {"get", "/api/health"}}) {
    SCOPED_TRACE(std::string(method) + " " + path);
    Reply r = send(method, path, auth);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "{\"error\":\"not found\",\"ok\":false}");
  }
}

TEST(Router, HeadIsAnsweredWithStatusAndHeadersOnly) {
  ApiAuth auth;
  const std::string not_found = "{\"error\":\"not found\",\"ok\":false}";
  const std::string unsigned_refusal =
      "{\"error\":\"API authentication failed: missing X-Velloric-Nonce header\",\"ok\":false}";
  struct Case {
    Reply reply;
    int status;
    std::size_t length;  // of the body a GET-like reply would carry
  };
  // HEAD is not answered like GET: public routes give 404, and an unsigned API route gives 401
  // before routing. Every HEAD reply carries the Content-Length of the body a GET-like reply would
  // have, but no body.
  const Case cases[] = {
      {send("HEAD", "/", auth), 404, not_found.size()},
      {send("HEAD", "/api/health", auth), 404, not_found.size()},
      {send("HEAD", "/webapp/", auth), 404, not_found.size()},
      {send("HEAD", "/api/parse", auth), 401, unsigned_refusal.size()},
      {send_signed("HEAD", "/api/fs/list", "", auth), 404, not_found.size()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, c.status);
    EXPECT_EQ(header(c.reply, "Content-Length"), std::to_string(c.length));
    EXPECT_EQ(header(c.reply, "Connection"), "close");
    EXPECT_EQ(c.reply.body, "");
  }
}

// The limit counts characters, not bytes.
TEST(Router, NoncesLongerThan128CharactersAreRefused) {
  ApiAuth auth;
  std::string key(reinterpret_cast<const char*>(auth.key.data()), auth.key.size());
  auto with_nonce = [&](const std::string& nonce) {
    std::string signature = to_hex(hmac_sha256(key, signed_message("GET", "/api/fs/list", nonce, "")));
    return send_raw("GET /api/fs/list HTTP/1.1\r\nX-Velloric-Nonce: " + nonce +
                        "\r\nX-Velloric-Signature: " + signature + "\r\n\r\n",
                    auth);
  };
  // 128 of these three-byte characters make 384 bytes, which is still accepted.
  std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  std::string longest;
  for (int i = 0; i < 128; ++i) longest += euro;
  // The 404 shows the request passed authentication; only the route is not matched.
  EXPECT_EQ(with_nonce(longest).status, 404);  // signed: past the check
  EXPECT_EQ(with_nonce(std::string(128, 'n')).status, 404);
  // One character past the limit is refused, and so is a 60000-byte nonce.
  for (const std::string& nonce : {longest + "x", std::string(129, 'n'), std::string(60000, 'n')}) {
    Reply r = with_nonce(nonce);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.error(), "API authentication failed: X-Velloric-Nonce header is longer than 128 characters");
  }
  // Refused before the memory: only the two accepted nonces are kept.
  EXPECT_EQ(auth.recent_nonces.size(), 2u);
}

TEST(Router, ExportNamesWithControlOrBidiCharactersAre400) {
  ApiAuth auth;
  struct Case {
    const char* name;
    const char* error;
  };
  // Names are written as JSON escapes ("\\n" in C++ gives \n in the body), so the decoder puts the
  // real character into the name. The route follows the extension: .zip names go to the archive
  // export.
  const Case cases[] = {
      {"x\\n.html", "control character U+000A"},
      {"x\\r\\n.html", "control character U+000D"},
      {"a\\tb.html", "control character U+0009"},
      {"a\\u007fb.html", "control character U+007F"},
      {"a\\u0085b.zip", "control character U+0085"},
      {"a\\u009fb.zip", "control character U+009F"},
      {"cod\\u202Eelmth.html", "bidirectional control U+202E"},
      {"a\\u202Ab.zip", "bidirectional control U+202A"},
      {"a\\u2066b.html", "bidirectional control U+2066"},
      {"a\\u2069b.zip", "bidirectional control U+2069"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    std::string route = name.ends_with(".zip") ? "/api/project/export/archive" : "/api/project/export/html";
    // The project does not exist, so a 400 here shows the name is checked before the project is
    // looked up.
    Reply r = send_signed("POST", route, "{\"project_path\":\"/nonexistent\",\"filename\":\"" + name + "\"}", auth);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error(), std::string("invalid export file name: ") + c.error + " is not allowed");
  }
  // White space around a name is trimmed away before the check; neighbours
  // of the refused ranges pass it (and fail later, for the missing project).
  for (const char* name : {"\\tReport.html\\n", "a\\u00a0b.html", "a\\u2029b.html", "a\\u206ab.html"}) {
    SCOPED_TRACE(name);
    Reply r = send_signed("POST", "/api/project/export/html",
                          std::string("{\"project_path\":\"/nonexistent\",\"filename\":\"") + name + "\"}", auth);
    EXPECT_EQ(r.status, 422);
    EXPECT_TRUE(r.error().starts_with("project directory not found: /nonexistent")) << r.error();
  }
}

// On API routes the nonce and signature are checked before anything else, even for OPTIONS.
TEST(Router, SignedRoutesNeedTheSignatureFirst) {
  ApiAuth auth;
  for (auto [method, path] : {std::pair{"GET", "/api/fs/list"}, {"OPTIONS", "/api/fs/list"}}) {
    Reply r = send(method, path, auth);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.error(), "API authentication failed: missing X-Velloric-Nonce header");
  }
  // Once signed, OPTIONS answers 204 as on public routes, and GET reaches routing and gets 404.
  EXPECT_EQ(send_signed("GET", "/api/fs/list", "", auth).status, 404);
  EXPECT_EQ(send_signed("OPTIONS", "/api/fs/list", "", auth).status, 204);
}

TEST(Router, ParseAndValidate) {
  ApiAuth auth;
  for (const char* route : {"/api/parse", "/api/validate"}) {
    SCOPED_TRACE(route);
    // Both routes accept the same body, and the unknown "extra" field is ignored.
    Reply ok = send_signed(
        "POST", route,
        "{\"text\":\"Title\\nSub\\n\\n Author: A\\n Version: v2026.01.02\\n\\n1. One\\n\\nBody.\\n\",\"extra\":1}",
        auth);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["ok"], true);
    EXPECT_EQ(ok.json()["document"]["title"], "Title");
    // The first blank in the body is the one inside the " One" string, so the reply has no
    // whitespace between tokens.
    EXPECT_EQ(ok.body.find(' '), ok.body.find(" One"));  // compact: no space outside strings

    Reply bad = send_signed("POST", route, "{\"text\":\"T\\nS\\n\\n Author: A\\n\\tx\\n\"}", auth);
    EXPECT_EQ(bad.status, 422);
    EXPECT_TRUE(bad.error().starts_with("Line 5: Tab character")) << bad.error();

    // Decoder errors get the "invalid JSON request: " prefix and a 400. The column is 9 because
    // this body has no blank after the colon.
    Reply wrong = send_signed("POST", route, "{\"text\":5}", auth);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.error(), "invalid JSON request: invalid type: integer `5`, expected a string at line 1 column 9");
  }
}

TEST(Router, WebappAssets) {
  ApiAuth auth;
  struct Case {
    const char* path;
    int status;
    const char* content_type_or_error;
  };
  // Asset names match exactly and case for case. The content type is chosen by lower-case
  // extension, and any other file gets application/octet-stream. "/webapp" without a slash, a
  // trailing "/" or "/." after a file, and a backslash after the first segment still find the
  // file. A leading backslash, "..", an empty segment after "/webapp/" and a drive-like "C:" give
  // 400. Percent escapes are not decoded, so "%2e%2e" is only an unknown name.
  const Case cases[] = {
      {"/webapp", 200, "text/html; charset=utf-8"},
      {"/webapp/", 200, "text/html; charset=utf-8"},
      {"/webapp/?v=2", 200, "text/html; charset=utf-8"},
      {"/webapp/index.html", 200, "text/html; charset=utf-8"},
      {"/webapp/index.html/", 200, "text/html; charset=utf-8"},
      {"/webapp/index.html/.", 200, "text/html; charset=utf-8"},
      {"/webapp//webapp/index.html", 200, "text/html; charset=utf-8"},
      {"/webapp/webapp/index.html", 404, "web asset not found"},
      {"/webapp/fs-0123456789abcdef.js", 200, "text/javascript; charset=utf-8"},
      {"/webapp/velloric-webapp-0123456789abcdef_bg.wasm", 200, "application/wasm"},
      {"/webapp/sub/a.JS", 200, "application/octet-stream"},
      {"/webapp/sub\\a.JS", 200, "application/octet-stream"},
      {"/webapp/sub", 404, "web asset not found"},
      {"/webapp/INDEX.HTML", 404, "web asset not found"},
      {"/webapp/./index.html", 404, "web asset not found"},
      {"/webapp/../x", 400, "invalid web asset path"},
      {"/webapp/a/../index.html", 400, "invalid web asset path"},
      {"/webapp//x", 400, "invalid web asset path"},
      {"/webapp/\\x", 400, "invalid web asset path"},
      {"/webapp/C:x", 400, "invalid web asset path"},
      {"/webapp/%2e%2e/x", 404, "web asset not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Reply r = send("GET", c.path, auth);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(header(r, "Content-Type"), c.content_type_or_error);
    } else {
      EXPECT_EQ(r.error(), c.content_type_or_error);
    }
  }
  EXPECT_EQ(send("GET", "/webapp/", auth).body, "<!doctype html>");
  // A body larger than one piece still arrives whole and in order.
  EXPECT_EQ(send("GET", "/webapp/large.bin", auth).body,
            std::string(reinterpret_cast<const char*>(kLarge.data()), kLarge.size()));
}

// Built without the WebAssembly module: the page's paths answer 404 with an
// HTML page naming the build command; every other asset keeps its JSON reply.
TEST(Router, WebappPageWithoutTheModule) {
  ApiAuth auth;
  // An empty span stands for a build with no embedded web files at all.
  const std::span<const EmbeddedFileData> none;
  for (const char* path : {"/webapp", "/webapp/", "/webapp/?v=2", "/webapp/index.html", "/webapp/index.html/",
                           "/webapp//webapp/index.html"}) {
    SCOPED_TRACE(path);
    Reply r = send("GET", path, auth, none);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache");
    EXPECT_TRUE(r.body.starts_with("<!doctype html>")) << r.body;
    // The page's HTML escapes each & as &amp;.
    EXPECT_NE(r.body.find("<pre>scripts/build-wasm &amp;&amp; cmake --build --preset release</pre>"), std::string::npos)
        << r.body;
  }
  struct Case {
    const char* path;
    int status;
    const char* error;
  };
  // Asset paths other than the page's keep their JSON 404 or 400 replies.
  const Case others[] = {
      {"/webapp/INDEX.HTML", 404, "web asset not found"},
      {"/webapp/./index.html", 404, "web asset not found"},
      {"/webapp/style-0123456789abcdef.css", 404, "web asset not found"},
      {"/webapp/index.html/x", 404, "web asset not found"},
      {"/webapp/../index.html", 400, "invalid web asset path"},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.path);
    Reply r = send("GET", c.path, auth, none);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.error(), c.error);
  }
  // The root redirect does not depend on the embedded files.
  EXPECT_EQ(send("GET", "/", auth, none).status, 302);
}

TEST(Router, UnreadableRequestGetsNoReply) {
  ApiAuth auth;
  // The header block never ends with a blank line, so the request cannot be read.
  MemoryStream stream(std::string("GET / HTTP/1.1\r\n"));
  auto handled = handle_connection(stream, auth, kFiles);
  ASSERT_FALSE(handled.ok());
  EXPECT_EQ(join_chain(handled.error()), "connection closed before complete request header");
  // A request that cannot be read gets no reply bytes at all; only the error is returned.
  EXPECT_TRUE(stream.sent.empty());
}

}  // namespace
}  // namespace velloric::server
