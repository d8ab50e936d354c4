// Framing, JSON-RPC messages, URIs, lines and the document store.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "lsp/framing.hpp"
#include "lsp/jsonrpc.hpp"
#include "lsp/lines.hpp"
#include "lsp/store.hpp"
#include "lsp/uri.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;

// Serves `input` in pieces of at most `step` bytes.
ReadFn string_reader(std::string input, std::size_t step = 1 << 20) {
  // The text and the read position live in shared pointers, so every copy of the returned lambda
  // advances one shared cursor instead of each copy starting again at byte 0.
  auto data = std::make_shared<std::string>(std::move(input));
  auto pos = std::make_shared<std::size_t>(0);
  return [data, pos, step](char* buffer, std::size_t size) -> std::ptrdiff_t {
    // Each read gives the smallest of the caller's room, the piece size and what is left. For 10
    // bytes and a step of 7, reads return 7, then 3, then 0 from then on, and 0 is what ends the
    // frames (see InputEndingInsideAFrameIsTheEnd).
    std::size_t n = std::min({size, step, data->size() - *pos});
    std::memcpy(buffer, data->data() + *pos, n);
    *pos += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

// Collects frames up to and including the first one that is not a message, so the last element
// tells why reading stopped. The result is never empty, because the first result of next() is
// always kept.
std::vector<Frame> read_all(const std::string& input, std::size_t step = 1 << 20) {
  FrameReader reader(string_reader(input, step));
  std::vector<Frame> frames;
  for (;;) {
    frames.push_back(reader.next());
    if (frames.back().kind != Frame::Kind::message) return frames;
  }
}

// Steps of 1 and 7 bytes split every header name, line end and body across reads, and 1 << 20
// delivers everything in one read. The frames must come out the same each time. The third frame
// puts a Content-Type with charset utf-8 before its length.
TEST(Framing, ReadsConsecutiveFramesWhateverTheReadSizes) {
  const std::string input = frame_message("{\"a\":1}") + frame_message("") +
                            "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n"
                            "Content-Length: 3\r\n\r\n[1]";
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(step);
    auto frames = read_all(input, step);
    // Three messages, then the end once the input is used up.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].body, "{\"a\":1}");
    EXPECT_EQ(frames[1].body, "");
    EXPECT_EQ(frames[2].body, "[1]");
    EXPECT_EQ(frames[3].kind, Frame::Kind::end);
  }
}

TEST(Framing, WritesLengthInBytesAndNoContentType) {
  // "é" is two bytes in UTF-8, so {"é":1} has 7 characters but 8 bytes, and the header counts
  // bytes.
  EXPECT_EQ(frame_message("{\"é\":1}"), "Content-Length: 8\r\n\r\n{\"é\":1}");
}

TEST(Framing, HeaderRules) {
  struct Case {
    const char* name;
    std::string head;  // header block without the empty line
    bool accepted;
  };
  // The table shows that a header block may hold the length alone or the length with one other
  // line, and a third line of any kind is refused. Header names match only in the exact case
  // shown. The charset is accepted only as the lowercase spellings utf-8 and utf8.
  const Case cases[] = {
      {"length only", "Content-Length: 2\r\n", true},
      {"bare line feeds", "Content-Length: 2\n", true},
      {"no space after colon", "Content-Length:2\r\n", true},
      {"charset utf8", "Content-Length: 2\r\nContent-Type: x; charset=utf8\r\n", true},
      {"no charset", "Content-Type: application/json\r\nContent-Length: 2\r\n", true},
      {"unknown header ignored", "X-Thing: 1\r\nContent-Length: 2\r\n", true},
      {"other charset", "Content-Length: 2\r\nContent-Type: x; charset=latin1\r\n", false},
      {"charset in capitals", "Content-Length: 2\r\nContent-Type: x; charset=UTF-8\r\n", false},
      {"three header lines", "A: 1\r\nB: 2\r\nContent-Length: 2\r\n", false},
      {"missing length", "Content-Type: x\r\n", false},
      {"no headers at all", "", false},
      {"header name in other case", "content-length: 2\r\n", false},
      {"length not a number", "Content-Length: 2a\r\n", false},
      {"negative length", "Content-Length: -2\r\n", false},
      {"length overflows", "Content-Length: 99999999999999999999999\r\n", false},
      {"repeated length", "Content-Length: 2\r\nContent-Length: 2\r\n", false},
      {"line without colon", "Content-Length 2\r\n", false},
      {"header line too long", "X: " + std::string(9000, 'x') + "\r\nContent-Length: 2\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each block gets the empty line and the two-byte body "{}" appended, so an accepted header
    // must yield exactly that body.
    auto frames = read_all(c.head + "\r\n{}");
    // read_all always returns at least one frame, so this only guards the indexing below.
    ASSERT_FALSE(frames.empty());
    if (c.accepted) {
      EXPECT_EQ(frames[0].kind, Frame::Kind::message);
      EXPECT_EQ(frames[0].body, "{}");
    } else {
      EXPECT_EQ(frames[0].kind, Frame::Kind::error);
    }
  }
}

TEST(Framing, BodyLengthIsCappedBeforeAnyOfItIsRead) {
  // The cap is 256 MiB, that is 268435456 bytes.
  EXPECT_EQ(kMaxFrameBody, std::size_t{256} << 20);
  // A client that announces more than the cap and streams without end: the
  // header alone decides, after at most the bytes of the header's read.
  std::size_t served = 0;
  // Announces the cap plus one, 268435457 bytes.
  const std::string head = "Content-Length: " + std::to_string(kMaxFrameBody + 1) + "\r\n\r\n";
  // Fills every read with the header's bytes first and then 'x' without end, and never returns 0.
  // If the reader waited for the body before checking the length, this test would never finish.
  FrameReader endless([&](char* buffer, std::size_t size) -> std::ptrdiff_t {
    std::size_t n = std::min<std::size_t>(size, 4096);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = served + i < head.size() ? head[served + i] : 'x';
    served += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  Frame frame = endless.next();
  EXPECT_EQ(frame.kind, Frame::Kind::error);
  EXPECT_EQ(frame.error, "Content-Length exceeds the body limit");
  // The header is only a few dozen bytes, so the first read of at most 4096 bytes already holds
  // all of it, and the refusal must come after that single read.
  EXPECT_LE(served, 4096u);
  // Exactly the cap is a valid announcement (here cut short by the end of input).
  auto at_cap = read_all("Content-Length: " + std::to_string(kMaxFrameBody) + "\r\n\r\n{}");
  EXPECT_EQ(at_cap.back().kind, Frame::Kind::end);
}

TEST(Framing, InputEndingInsideAFrameIsTheEnd) {
  // The cases are no bytes at all, a header name cut off, a header with no empty line after it,
  // and a body of 2 of the 5 announced bytes. Each one is the end of input, not an error.
  for (const char* input : {"", "Content-Len", "Content-Length: 5\r\n", "Content-Length: 5\r\n\r\n{}"}) {
    SCOPED_TRACE(input);
    auto frames = read_all(input);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, Frame::Kind::end);
  }
}

// When code is 0, read_message must return a Message of the given kind. Otherwise it must return
// that error code, and kind is unused. Text that is not JSON, including the invalid byte 0xff and
// the empty body, is a parse error. Valid JSON that is not a well-formed message is an invalid
// request: no "2.0" version, a non-string method, an id that is fractional, an object or as large
// as 2^64-1, neither method nor result/error, or both result and error. A null id still counts as
// a request.
TEST(JsonRpc, ClassifiesBodies) {
  using Kind = Message::Kind;
  struct Case {
    const char* body;
    int code;  // 0: a message of `kind`
    Kind kind;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":{}})", 0, Kind::request},
      {R"({"jsonrpc":"2.0","id":"x","method":"m"})", 0, Kind::request},
      {R"({"jsonrpc":"2.0","id":null,"method":"m"})", 0, Kind::request},
      {R"({"jsonrpc":"2.0","method":"m","params":[1]})", 0, Kind::notification},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", 0, Kind::response},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"m"}})", 0, Kind::response},
      {"{", error_code::parse_error, Kind::request},
      {"\xff", error_code::parse_error, Kind::request},
      {"", error_code::parse_error, Kind::request},
      {"[]", error_code::invalid_request, Kind::request},
      {"42", error_code::invalid_request, Kind::request},
      {R"({"id":1,"method":"m"})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"1.0","id":1,"method":"m"})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":{},"method":"m"})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"m"})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":3})", error_code::invalid_request, Kind::request},
      {R"({"jsonrpc":"2.0","id":3,"result":1,"error":{}})", error_code::invalid_request, Kind::request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto read = read_message(c.body);
    if (c.code != 0) {
      ASSERT_TRUE(std::holds_alternative<int>(read));
      EXPECT_EQ(std::get<int>(read), c.code);
    } else {
      ASSERT_TRUE(std::holds_alternative<Message>(read));
      EXPECT_EQ(std::get<Message>(read).kind, c.kind);
    }
  }
}

TEST(JsonRpc, KeepsMethodIdAndParams) {
  auto read = read_message(R"({"jsonrpc":"2.0","id":"7","method":"a/b","params":{"x":1}})");
  const auto& m = std::get<Message>(read);
  EXPECT_EQ(m.method, "a/b");
  EXPECT_EQ(m.id, json("7"));
  ASSERT_TRUE(m.params);
  EXPECT_EQ(*m.params, json({{"x", 1}}));
  // id_key keeps the number 7 apart from the string "7", so a numeric id and a string id with the
  // same digits are never taken for one another.
  EXPECT_NE(id_key(json(7)), id_key(json("7")));

  auto null_params = read_message(R"({"jsonrpc":"2.0","method":"n","params":null})");
  // A params field that is null is read as absent, so the optional is empty just as if the field
  // were missing.
  EXPECT_FALSE(std::get<Message>(null_params).params);
}

TEST(JsonRpc, WritesCompactBodies) {
  // Parsed values are compared rather than strings, so key order does not matter. Compact spacing
  // is checked separately below.
  EXPECT_EQ(json::parse(result_body(1, nullptr)), json::parse(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  EXPECT_EQ(json::parse(error_body(nullptr, -32700, "Parse error")),
            json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
  EXPECT_EQ(
      json::parse(error_body("a", -32601, "Method not found", json("x/y"))),
      json::parse(R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found","data":"x/y"}})"));
  std::string body = notification_body("window/logMessage", {{"type", 3}});
  // Neither the method nor the params contain a space, so any space found here could only come
  // from formatting.
  EXPECT_EQ(body.find(' '), std::string::npos);
  EXPECT_EQ(json::parse(body)["method"], "window/logMessage");
}

TEST(JsonRpc, KnowsTheProtocolsMethods) {
  // The match is exact: the bare prefix "textDocument/", "$/custom" next to the accepted
  // "$/cancelRequest", and "Initialize" with a capital letter are all refused below.
  for (const char* m : {"textDocument/completion", "workspace/symbol", "$/cancelRequest", "workspaceSymbol/resolve",
                        "textDocument/semanticTokens/full/delta", "initialize"})
    EXPECT_TRUE(is_protocol_method(m)) << m;
  for (const char* m : {"velloric/build", "", "textDocument/", "$/custom", "Initialize"})
    EXPECT_FALSE(is_protocol_method(m)) << m;
}

TEST(Uri, PathToUriAndBack) {
  struct Case {
    const char* path;
    const char* uri;
  };
  // Each path must map to exactly this URI and back to the same path. Spaces, '#', '?', '%' and
  // brackets are percent-escaped with uppercase hex, and é becomes its two UTF-8 bytes C3 A9.
  // Letters, digits and the characters in the fifth case are kept as they are.
  const Case cases[] = {
      {"/home/u/proj/input.vlr", "file:///home/u/proj/input.vlr"},
      {"/home/u/My Project/SIDECAR/sidecar.yaml", "file:///home/u/My%20Project/SIDECAR/sidecar.yaml"},
      {"/tmp/caf\xc3\xa9/a.vlr", "file:///tmp/caf%C3%A9/a.vlr"},
      {"/tmp/a#b?c%d/x", "file:///tmp/a%23b%3Fc%25d/x"},
      {"/tmp/(x)+y=z;w@v:u~'!$&*,/f", "file:///tmp/(x)+y=z;w@v:u~'!$&*,/f"},
      {"/tmp/[a]{b}|c^d\\e\"f<g>`h", "file:///tmp/%5Ba%5D%7Bb%7D%7Cc%5Ed%5Ce%22f%3Cg%3E%60h"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_to_uri(c.path), std::optional<std::string>(c.uri));
    auto back = uri_to_path(c.uri);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->native(), c.path);
  }
  // Only absolute paths have a URI, so a relative path and the empty path give none.
  EXPECT_FALSE(path_to_uri("relative/input.vlr"));
  EXPECT_FALSE(path_to_uri(""));
}

TEST(Uri, OnlyFileUrisOfPathsBecomePaths) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: none
  };
  // Paths come only from the file scheme, whose name matches in any case. The authority must be
  // empty or exactly localhost, with no user and no port. The path must be absolute, "." and ".."
  // segments are resolved, escapes such as %2e and %3A are decoded, and query and fragment are
  // dropped. An escaped NUL byte gives no path.
  const Case cases[] = {
      {"file://localhost/a/b.vlr", "/a/b.vlr"},
      {"FILE:///a/b.vlr", "/a/b.vlr"},
      {"file:/a/b.vlr", "/a/b.vlr"},
      {"file:///a/./x/../b.vlr", "/a/b.vlr"},
      {"file:///a/b%2evlr", "/a/b.vlr"},
      {"file:///c%3A/x.vlr", "/c:/x.vlr"},
      {"file:///a/b.vlr?q=1#f", "/a/b.vlr"},
      {"file://server/a/b.vlr", nullptr},
      {"file://user@localhost/a", nullptr},
      {"file://localhost:80/a", nullptr},
      {"file:relative/b.vlr", nullptr},
      {"untitled:Untitled-1", nullptr},
      {"http://localhost/a/b.vlr", nullptr},
      {"file:///a%00b", nullptr},
      {"not a uri", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = uri_to_path(c.uri);
    if (c.path == nullptr) {
      EXPECT_FALSE(path);
    } else {
      ASSERT_TRUE(path);
      EXPECT_EQ(path->native(), c.path);
    }
  }
}

TEST(Uri, NormalizedSpellingKeepsEscapedColonDistinct) {
  EXPECT_EQ(normalize_uri("FILE:///a/./b"), std::optional<std::string>("file:///a/b"));
  // The scheme is lowercased, dot segments are removed and escape hex is uppercased, but %3A stays
  // escaped. So "c%3A" and "c:" remain different strings, although uri_to_path decodes %3A to a
  // colon.
  EXPECT_EQ(normalize_uri("file:///c%3a/x"), std::optional<std::string>("file:///c%3A/x"));
  EXPECT_NE(normalize_uri("file:///c%3A/x"), normalize_uri("file:///c:/x"));
  EXPECT_EQ(normalize_uri("file:///c:/x"), std::optional<std::string>("file:///c:/x"));
  EXPECT_FALSE(normalize_uri("a b"));
}

TEST(Lines, SplitsLikeTheProtocolCountsThem) {
  using V = std::vector<std::string_view>;
  struct Case {
    const char* text;
    V lines;
  };
  // Lines end at \n, and \r\n counts as one break. A lone \r stays inside its line. A final line
  // break adds no empty last line, and empty text has no lines at all.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_lines(c.text), c.lines);
    // Runs one index past the last line to check that line_at gives nothing there. For "" the only
    // index tried, 0, is already out of range.
    for (std::size_t i = 0; i <= c.lines.size(); ++i) {
      auto line = line_at(c.text, i);
      if (i < c.lines.size()) {
        EXPECT_EQ(line, std::optional<std::string_view>(c.lines[i]));
      } else {
        EXPECT_FALSE(line);
      }
    }
  }
}

TEST(Lines, RangesStayOnOneLineAndWithinTheProtocolsNumbers) {
  // kWholeLineEnd becomes character 10000, and both ends stay on the given line.
  EXPECT_EQ(line_range(3, 0, kWholeLineEnd),
            json::parse(R"({"start":{"line":3,"character":0},"end":{"line":3,"character":10000}})"));
  EXPECT_EQ(line_range(1ull << 40, 0, 1)["start"]["line"], 2147483647u);
}

TEST(DocumentStore, InsertReplaceRemove) {
  DocumentStore store;
  EXPECT_FALSE(store.get("file:///a"));
  store.insert("file:///a", "one");
  store.insert("file:///a", "two");
  EXPECT_EQ(store.get("file:///a"), std::optional<std::string>("two"));
  // Keys compare exactly, so a URI that differs only in case is a different document.
  EXPECT_FALSE(store.get("file:///A"));
  store.remove("file:///a");
  store.remove("file:///never");
  EXPECT_FALSE(store.get("file:///a"));
  // 4 equals the number of insert and remove calls, counting the replacing insert and the remove
  // of a URI never stored.
  EXPECT_EQ(store.generation(), 4u);
}

TEST(DocumentStore, ConcurrentReadersSeeWholeTexts) {
  DocumentStore store;
  // Each get must return one whole 100000-byte text, all 'a' or all 'b', never a mix of the two,
  // while the writer keeps replacing it.
  const std::string a(100000, 'a'), b(100000, 'b');
  store.insert("u", a);
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) store.insert("u", i % 2 ? a : b);
  });
  for (int i = 0; i < 200; ++i) {
    auto text = store.get("u");
    ASSERT_TRUE(text);
    EXPECT_TRUE(*text == a || *text == b);
  }
  writer.join();
}

}  // namespace
}  // namespace velloric::lsp
