// HTTP/1.1 as the server speaks it: exactly one request per connection,
// read whole under fixed limits, and exactly one reply that closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"
#include "server/stream.hpp"

namespace velloric::server {

inline constexpr std::size_t kReceiveChunk = 8192;
inline constexpr std::size_t kMaxHeadBytes = 65536;
inline constexpr std::uint64_t kMaxBodyBytes = 33554432;

struct HttpRequest {
  std::string method;                          // as sent, case kept
  std::string path;                            // as sent, query included
  std::map<std::string, std::string> headers;  // lower-cased names, trimmed values, last one wins
  std::string body;                            // exactly content-length bytes
};

// The path before its first "?"; the query is never interpreted.
std::string_view route_path(std::string_view path);

// One request, taken in as its bytes arrive, so a server can read many
// connections at once; the limits and failures are read_request's.
class RequestReader {
 public:
  // How many bytes the next receive asks for: a chunk while the head is
  // read, then no more than the body still lacks (nothing past it is read).
  std::size_t next_receive_size() const;
  // Takes the bytes of one receive (never empty); true once the request is
  // whole, an error when it can never be read.
  Result<bool> take(std::string_view bytes);
  // The failure when the peer closed, or a receive failed with `system_text`.
  Error closed() const;
  Error receive_failed(std::string system_text) const;
  // Bytes held so far.
  std::size_t held() const { return buffer_.size(); }
  // Whether the head has arrived whole (its size and the body's are known).
  bool head_known() const { return head_length_ != 0; }
  // What the request will hold once whole: head and declared body once the
  // head is in, else what is held plus the next receive.
  std::size_t whole_size() const {
    return head_length_ == 0 ? buffer_.size() + kReceiveChunk : head_length_ + static_cast<std::size_t>(body_length_);
  }
  // The whole request, once take returned true.
  HttpRequest release();

 private:
  Result<void> read_head();

  std::string buffer_;
  std::size_t head_length_ = 0;  // 0 until the head's end is found
  std::uint64_t body_length_ = 0;
  HttpRequest request_;
};

// Reads the head and the body. On an error nothing has been written.
Result<HttpRequest> read_request(Stream& stream);

// Reason phrase of a status ("OK" for every status not listed).
std::string_view reason_phrase(std::uint16_t status);

using ExtraHeader = std::optional<std::pair<std::string_view, std::string_view>>;
Result<void> bytes_response(Stream& stream, std::uint16_t status, std::string_view content_type, std::string body,
                            ExtraHeader extra = std::nullopt);
// The same for a body that lives as long as the program (an embedded file),
// which is then sent without a copy.
Result<void> static_bytes_response(Stream& stream, std::uint16_t status, std::string_view content_type,
                                   std::string_view body);
// Compact JSON with every object's members in byte order of their keys.
std::string compact_json(const nlohmann::json& value);
Result<void> json_response(Stream& stream, std::uint16_t status, const nlohmann::json& value);
Result<void> json_error(Stream& stream, std::uint16_t status, std::string_view message);
// The answer to GET "/": 302 to the Web IDE.
Result<void> redirect(Stream& stream);

// Text of the first UTF-8 fault in `bytes`, worded like a decoder's error
// ("invalid utf-8 sequence of 1 bytes from index 5"); empty when valid.
std::string utf8_error_text(std::string_view bytes);
// Unsigned 64-bit decimal as a strict integer reader takes it: digits with
// one optional "+"; the error is the reader's own message.
Result<std::uint64_t> parse_u64(std::string_view text);

}  // namespace velloric::server
