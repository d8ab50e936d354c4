#include "server/router.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "memory_stream.hpp"

namespace velloric::server {
namespace {

using test::MemoryStream;

const unsigned char kIndex[] = "<!doctype html>";
const unsigned char kScript[] = "x()";
const unsigned char kModule[] = "\0asm";
const EmbeddedFileData kFiles[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"fs-0123456789abcdef.js", kScript, sizeof kScript - 1},
    {"velloric-webapp-0123456789abcdef_bg.wasm", kModule, sizeof kModule - 1},
    {"sub/a.JS", kScript, sizeof kScript - 1},
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string error() const { return json().at("error").get<std::string>(); }
};

Reply send_raw(const std::string& request, ApiAuth& auth, std::span<const EmbeddedFileData> webapp = kFiles) {
  MemoryStream stream(request);
  auto handled = handle_connection(stream, auth, webapp);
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
  return send_raw(method + " " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", auth, webapp);
}

int nonce_counter = 0;

Reply send_signed(const std::string& method, const std::string& path, const std::string& body, ApiAuth& auth) {
  std::string nonce = "nonce-" + std::to_string(++nonce_counter);
  std::string key(reinterpret_cast<const char*>(auth.key.data()), auth.key.size());
  std::string signature = to_hex(hmac_sha256(key, signed_message(method, route_path(path), nonce, body)));
  return send_raw(method + " " + path + " HTTP/1.1\r\nX-Velloric-Nonce: " + nonce + "\r\nX-Velloric-Signature: " +
                      signature + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                  auth);
}

std::string header(const Reply& r, const std::string& name) {
  std::size_t at = r.head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  std::size_t start = at + name.size() + 4;
  return r.head.substr(start, r.head.find("\r\n", start) - start);
}

TEST(Router, PublicRoutes) {
  ApiAuth auth;
  for (const char* path : {"/", "/?a=1"}) {
    Reply r = send("GET", path, auth);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(header(r, "Location"), "/webapp/");
  }
  EXPECT_EQ(send("GET", "/api/health", auth).body, "{\"ok\":true}");
  EXPECT_EQ(send("GET", "/api/version", auth).body,
            "{\"api_version\":1,\"bind\":\"127.0.0.1\",\"interface\":\"local-server\",\"ok\":true,"
            "\"product\":\"Velloric\",\"version\":\"2026.10.10-820\"}");
  Reply options = send("OPTIONS", "/api/health", auth);
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(header(options, "Content-Length"), "0");
  EXPECT_EQ(header(options, "Content-Type"), "text/plain");
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(send("OPTIONS", "/webapp/", auth).status, 204);
}

TEST(Router, NotFound) {
  ApiAuth auth;
  for (auto [method, path] : {std::pair{"POST", "/api/health"},
                              {"HEAD", "/"},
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

TEST(Router, SignedRoutesNeedTheSignatureFirst) {
  ApiAuth auth;
  for (auto [method, path] : {std::pair{"GET", "/api/fs/list"}, {"OPTIONS", "/api/fs/list"}, {"HEAD", "/api/parse"}}) {
    Reply r = send(method, path, auth);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.error(), "API authentication failed: missing X-Velloric-Nonce header");
  }
  EXPECT_EQ(send_signed("GET", "/api/fs/list", "", auth).status, 404);
  EXPECT_EQ(send_signed("OPTIONS", "/api/fs/list", "", auth).status, 204);
}

TEST(Router, ParseAndValidate) {
  ApiAuth auth;
  for (const char* route : {"/api/parse", "/api/validate"}) {
    SCOPED_TRACE(route);
    Reply ok = send_signed(
        "POST", route,
        "{\"text\":\"Title\\nSub\\n\\n Author: A\\n Version: v2026.01.02\\n\\n1. One\\n\\nBody.\\n\",\"extra\":1}",
        auth);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json()["ok"], true);
    EXPECT_EQ(ok.json()["document"]["title"], "Title");
    EXPECT_EQ(ok.body.find(' '), ok.body.find(" One"));  // compact: no space outside strings

    Reply bad = send_signed("POST", route, "{\"text\":\"T\\nS\\n\\n Author: A\\n\\tx\\n\"}", auth);
    EXPECT_EQ(bad.status, 422);
    EXPECT_TRUE(bad.error().starts_with("Line 5: Tab character")) << bad.error();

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
}

// Built without the WebAssembly module: the page's paths answer 404 with an
// HTML page naming the build command; every other asset keeps its JSON reply.
TEST(Router, WebappPageWithoutTheModule) {
  ApiAuth auth;
  const std::span<const EmbeddedFileData> none;
  for (const char* path : {"/webapp", "/webapp/", "/webapp/?v=2", "/webapp/index.html", "/webapp/index.html/",
                           "/webapp//webapp/index.html"}) {
    SCOPED_TRACE(path);
    Reply r = send("GET", path, auth, none);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache");
    EXPECT_TRUE(r.body.starts_with("<!doctype html>")) << r.body;
    EXPECT_NE(r.body.find("<pre>scripts/build-wasm &amp;&amp; cmake --build --preset release</pre>"), std::string::npos)
        << r.body;
  }
  struct Case {
    const char* path;
    int status;
    const char* error;
  };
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
  EXPECT_EQ(send("GET", "/", auth, none).status, 302);
}

TEST(Router, UnreadableRequestGetsNoReply) {
  ApiAuth auth;
  MemoryStream stream(std::string("GET / HTTP/1.1\r\n"));
  auto handled = handle_connection(stream, auth, kFiles);
  ASSERT_FALSE(handled.ok());
  EXPECT_EQ(join_chain(handled.error()), "connection closed before complete request header");
  EXPECT_TRUE(stream.sent.empty());
}

}  // namespace
}  // namespace velloric::server
