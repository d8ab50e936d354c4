/*
 * Tests reading an HTTP request from a stream and writing replies, using MemoryStream so each
 * receive returns exactly one given piece. The reading tests check the parsed method, path,
 * headers and body, a head or body split across receives, and the exact error chain for each
 * malformed or cut-off input. The reply tests compare every byte sent, including the fixed header
 * set and the sorted compact JSON body.
 */
#include "server/http.hpp"

#include <gtest/gtest.h>

#include "memory_stream.hpp"

namespace velloric::server {
namespace {

using test::MemoryStream;

// Each string in pieces is returned by one receive call, in order; an empty deque acts as a
// connection closed before any byte.
Result<HttpRequest> read(std::deque<std::string> pieces) {
  MemoryStream stream(std::move(pieces));
  return read_request(stream);
}

TEST(HttpRead, RequestLineHeadersAndBody) {
  // Header names are stored lowercase, so both nonce lines land under one key, and the line
  // without a colon adds no entry, which leaves two keys.
  auto r =
      read({"POST /api/parse?x=1 HTTP/9.9\r\nX-Velloric-Nonce:  n1 \r\nContent-Length: 2\r\n"
            "x-velloric-nonce: n2\r\nno colon here\r\n\r\nabc"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->path, "/api/parse?x=1");
  EXPECT_EQ(route_path(r->path), "/api/parse");
  EXPECT_EQ(r->headers.at("x-velloric-nonce"), "n2");  // the later line wins
  EXPECT_EQ(r->headers.size(), 2u);
  EXPECT_EQ(r->body, "ab");  // bytes beyond the declared length are ignored
}

TEST(HttpRead, HeadEndSplitAcrossReceives) {
  // The blank line that ends the head is split over three receives; with no Content-Length the
  // trailing BODY bytes are not taken as a body.
  auto r = read({"GET / HTTP/1.1\r", "\n\r", "\nBODY"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->path, "/");
  EXPECT_TRUE(r->body.empty());
}

TEST(HttpRead, BodyArrivesInPieces) {
  std::string body(20000, 'x');
  // The first body piece holds only 7 bytes, so reading has to keep receiving until all 20000
  // declared bytes have arrived.
  auto r = read({"POST /a HTTP/1.1\r\nContent-Length: 20000\r\n\r\n", body.substr(0, 7), body.substr(7)});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, body);
}

TEST(HttpRead, Failures) {
  struct Case {
    const char* name;
    std::deque<std::string> pieces;
    std::string chain;
  };
  // 18446744073709551616 is one past the largest 64-bit value, and 33554433 is one byte over the
  // 33554432-byte body cap. In the UTF-8 case the bad byte follows the five bytes of "GET /",
  // hence index 5.
  const Case cases[] = {
      {"closed at once", {}, "connection closed before complete request header"},
      {"closed in head", {"GET / HTTP/1.1\r\n"}, "connection closed before complete request header"},
      {"head too large", {std::string(70000, 'a')}, "HTTP request header is too large"},
      {"only method", {"GET\r\n\r\n"}, "missing HTTP path"},
      {"empty line", {"  \r\n\r\n"}, "missing HTTP method"},
      {"not utf-8",
       {"GET /\xff HTTP/1.1\r\n\r\n"},
       "HTTP header is not UTF-8: invalid utf-8 sequence of 1 bytes from index 5"},
      {"minus",
       {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n"},
       "invalid Content-Length: invalid digit found in string"},
      {"letters",
       {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n"},
       "invalid Content-Length: invalid digit found in string"},
      {"empty",
       {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n"},
       "invalid Content-Length: cannot parse integer from empty string"},
      {"inner space",
       {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n"},
       "invalid Content-Length: invalid digit found in string"},
      {"too big for 64 bits",
       {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"},
       "invalid Content-Length: number too large to fit in target type"},
      {"body too large",
       {"POST / HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n"},
       "HTTP request body exceeds 33554432 bytes"},
      {"body cut",
       {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"},
       "connection closed before complete request body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.pieces);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(join_chain(r.error()), c.chain);
  }
}

TEST(HttpRead, HeadLimitIsCheckedBeforeTheSearch) {
  // The end of the head arrives in the receive that passes 65536 bytes.
  std::string head = "GET / HTTP/1.1\r\nX: " + std::string(60000, 'a') + "\r\n\r\n";
  // The head is 60023 bytes, under 65536, but the two pieces bring the received total to 68023, so
  // the size limit applies to all buffered bytes.
  auto r = read({head.substr(0, 8192 * 7 + 1), head.substr(8192 * 7 + 1) + std::string(8000, 'b')});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "HTTP request header is too large");
}

TEST(HttpRead, ContentLengthForms) {
  // A leading plus sign and spaces around the number are accepted, and zero gives an empty body.
  for (auto [value, length] : {std::pair{"+5", 5}, {" 12 ", 12}, {"0", 0}}) {
    SCOPED_TRACE(value);
    std::string body(static_cast<std::size_t>(length), 'z');
    auto r = read({std::string("POST / HTTP/1.1\r\nContent-Length:") + value + "\r\n\r\n" + body});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->body.size(), static_cast<std::size_t>(length));
  }
}

// fail_at_end turns the end of the data into a receive error, once inside the head and once inside
// the body; each context keeps the system text.
TEST(HttpRead, ReceiveErrorsKeepTheSystemText) {
  MemoryStream head_stream(std::deque<std::string>{"GET / HT"});
  head_stream.fail_at_end = true;
  auto head = read_request(head_stream);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(join_chain(head.error()), "failed to read HTTP request: Connection reset by peer");

  MemoryStream body_stream(std::deque<std::string>{"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"});
  body_stream.fail_at_end = true;
  auto body = read_request(body_stream);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(join_chain(body.error()), "failed to read HTTP request body: Connection reset by peer");
}

TEST(HttpReply, ExactBytes) {
  MemoryStream s(std::string{});
  // Content-Length 34 counts the escaped JSON body byte by byte, and error comes before ok because
  // keys are sorted.
  ASSERT_TRUE(json_error(s, 422, "bad \"x\"\n").ok());
  EXPECT_EQ(s.sent,
            "HTTP/1.1 422 Unprocessable Entity\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 34\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
            "Cache-Control: no-cache\r\n\r\n{\"error\":\"bad \\\"x\\\"\\n\",\"ok\":false}");

  MemoryStream r(std::string{});
  ASSERT_TRUE(redirect(r).ok());
  EXPECT_EQ(r.sent,
            "HTTP/1.1 302 Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 31\r\n"
            "Connection: close\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache\r\n"
            "Location: /webapp/\r\n\r\nRedirecting to Velloric Web IDE");
}

TEST(HttpReply, ReasonPhrases) {
  const std::pair<std::uint16_t, const char*> table[] = {
      {200, "OK"},        {204, "No Content"},           {302, "Found"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {404, "Not Found"}, {422, "Unprocessable Entity"}, {500, "OK"}};
  for (auto [status, phrase] : table) EXPECT_EQ(reason_phrase(status), phrase);
}

TEST(HttpReply, CompactJsonSortsKeysAtEveryDepthAndKeepsUtf8) {
  nlohmann::json v = nlohmann::json::object();
  v["ok"] = true;
  v["b"] = {{"z", 1}, {"a", "é\x01"}};
  v["B"] = nullptr;
  EXPECT_EQ(compact_json(v), "{\"B\":null,\"b\":{\"a\":\"é\\u0001\",\"z\":1},\"ok\":true}");
}

TEST(HttpReply, LargeBodyIsSentWhole) {
  MemoryStream s(std::string{});
  std::string body(100000, 'q');
  // The whole 100000-byte body must follow the head in sent, with that length in the header.
  ASSERT_TRUE(bytes_response(s, 200, "application/octet-stream", body).ok());
  EXPECT_TRUE(s.sent.ends_with("\r\n\r\n" + body));
  EXPECT_NE(s.sent.find("Content-Length: 100000\r\n"), std::string::npos);
}

}  // namespace
}  // namespace velloric::server
