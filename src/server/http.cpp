/*
 * Reads one HTTP request from a Stream and writes one reply to it. read_request loops: it asks
 * RequestReader how much to receive and feeds each chunk to take, which buffers bytes, finds the
 * blank line ending the head, parses it through read_head and says when head plus declared body
 * are held; release then hands out the request, with the buffer itself as the body. reply_head
 * builds each reply's head and send_reply sends it either joined to the body or ahead of it.
 * json_response, json_error and redirect all go through bytes_response.
 */
#include "server/http.hpp"

#include <algorithm>
#include <charconv>

#include "common/text.hpp"

namespace velloric::server {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Trims ASCII and Unicode white space, as header values need.
std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// Words of the request line, split at runs of white space.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
  // Only two words are kept, so a third (the protocol version) is never read; a missing word stays
  // an empty view, which read_head refuses.
  std::string_view words[2];
  std::size_t count = 0;
  std::size_t i = 0;
  // Stops after two words or at the end of the line: "GET  /x HTTP/1.1" gives "GET" and "/x", and
  // "GET" alone gives "GET" and an empty path.
  while (i < line.size() && count < 2) {
    while (i < line.size() && is_http_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_http_space(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, i - start);
  }
  return {words[0], words[1]};
}

}  // namespace

std::string utf8_error_text(std::string_view bytes) {
  // The valid prefix's length is also the index of the first faulty byte, so it serves as the
  // reported position.
  std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return {};
  Utf8Sequence seq = utf8_sequence_at(bytes, valid);
  // A sequence cut off by the end of the bytes (a lead byte with too few bytes after it) is worded
  // as incomplete; any other fault as invalid, with its length.
  if (seq.cut_off) return "incomplete utf-8 byte sequence from index " + std::to_string(valid);
  return "invalid utf-8 sequence of " + std::to_string(seq.length) + " bytes from index " + std::to_string(valid);
}

Result<std::uint64_t> parse_u64(std::string_view text) {
  // from_chars accepts no "+" for unsigned types and stops quietly at the first non-digit, so the
  // sign is stripped and every remaining byte checked here first; " 5", "5 " and a lone "+" are
  // all refused.
  if (text.empty()) return make_error("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return make_error("invalid digit found in string");
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return make_error("invalid digit found in string");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 20 digits may still overflow: "18446744073709551616" (2^64) lands here.
  if (ec == std::errc::result_out_of_range) return make_error("number too large to fit in target type");
  if (ec != std::errc() || end != digits.data() + digits.size()) return make_error("invalid digit found in string");
  return value;
}

// With no "?", find gives npos and substr keeps the whole path.
std::string_view route_path(std::string_view path) { return path.substr(0, path.find('?')); }

std::size_t RequestReader::next_receive_size() const {
  // While the head is sought, a full chunk is asked for. Afterwards this is called only while take
  // has returned false, so fewer than head plus body bytes are held: head 200, body 10000, 5000
  // held gives min(8192, 5200) = 5200.
  if (head_length_ == 0) return kReceiveChunk;
  std::size_t wanted = head_length_ + static_cast<std::size_t>(body_length_);
  return std::min(kReceiveChunk, wanted - buffer_.size());
}

Error RequestReader::closed() const {
  // The wording depends only on whether the head's end had been found when the peer closed.
  return make_error(head_length_ == 0 ? "connection closed before complete request header"
                                      : "connection closed before complete request body");
}

Error RequestReader::receive_failed(std::string system_text) const {
  return make_error(head_length_ == 0 ? "failed to read HTTP request" : "failed to read HTTP request body",
                    std::move(system_text));
}

Result<bool> RequestReader::take(std::string_view bytes) {
  if (head_length_ == 0) {
    // The size before appending marks how far earlier calls already searched.
    std::size_t searched_to = buffer_.size();
    buffer_.append(bytes);
    // The limit is checked on everything held so far, before the end of the head is searched for.
    if (buffer_.size() > kMaxHeadBytes) return make_error("HTTP request header is too large");
    if (buffer_.size() < kHeadEnd.size()) return false;
    // Only the tail can hold a new end: earlier bytes were searched before.
    std::size_t from = searched_to >= kHeadEnd.size() - 1 ? searched_to - (kHeadEnd.size() - 1) : 0;
    std::size_t at = buffer_.find(kHeadEnd, from);
    if (at == std::string::npos) return false;
    // The length includes the blank line, so the body starts at head_length_; being nonzero also
    // marks the head as found for every later call.
    head_length_ = at + kHeadEnd.size();
    // read_head sets body_length_, which the completeness test below needs.
    if (auto head = read_head(); !head.ok()) return std::move(head).error();
  } else {
    // The buffer grows with what arrives, not with what the head declared,
    // so a length that is never sent costs nothing.
    buffer_.append(bytes);
  }
  // A chunk may carry bytes past the declared body; they count toward completeness here and
  // release cuts them off.
  return buffer_.size() >= head_length_ + static_cast<std::size_t>(body_length_);
}

Result<void> RequestReader::read_head() {
  std::string_view head(buffer_.data(), head_length_);
  // The whole head, terminator included, must be UTF-8 before any part of it is parsed.
  if (std::string fault = utf8_error_text(head); !fault.empty()) {
    return make_error("HTTP header is not UTF-8", std::move(fault));
  }

  std::size_t line_start = 0;
  bool first = true;
  // With "<=" the empty segment after the final CRLF is still visited; it and the blank line of
  // the terminator have no colon and fall through, and line_start then passes the end.
  while (line_start <= head.size()) {
    std::size_t line_end = head.find("\r\n", line_start);
    if (line_end == std::string_view::npos) line_end = head.size();
    std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end + 2;
    if (first) {
      first = false;
      auto [method, path] = first_two_words(line);
      if (method.empty()) return make_error("missing HTTP method");
      if (path.empty()) return make_error("missing HTTP path");
      request_.method = std::string(method);
      request_.path = std::string(path);
      continue;
    }
    std::size_t colon = line.find(':');
    // Lines without a colon are ignored rather than refused.
    if (colon == std::string_view::npos) continue;
    // Names are trimmed and lower-cased, values trimmed; a repeated name overwrites the earlier
    // value, so the last one wins.
    request_.headers[to_lower_ascii(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
  }

  // Without Content-Length the body length stays 0.
  if (auto it = request_.headers.find("content-length"); it != request_.headers.end()) {
    auto parsed = parse_u64(it->second);
    if (!parsed.ok()) return context(std::move(parsed).error(), "invalid Content-Length");
    body_length_ = parsed.value();
  }
  // The body limit is checked as soon as the head is parsed, before any body byte past the head's
  // own chunk is received.
  if (body_length_ > kMaxBodyBytes) {
    return make_error("HTTP request body exceeds " + std::to_string(kMaxBodyBytes) + " bytes");
  }
  return {};
}

HttpRequest RequestReader::release() {
  // The body is the buffer itself, less the head and anything past the
  // declared length: no second copy of a large body.
  buffer_.erase(0, head_length_);
  // take returned true, so the buffer holds at least body_length_ bytes after the head; resize
  // only drops the surplus.
  buffer_.resize(static_cast<std::size_t>(body_length_));
  request_.body = std::move(buffer_);
  return std::move(request_);
}

Result<HttpRequest> read_request(Stream& stream) {
  RequestReader reader;
  // next_receive_size never asks for more than kReceiveChunk, so this stack buffer always fits a
  // receive.
  char chunk[kReceiveChunk];
  while (true) {
    auto got = stream.receive(chunk, reader.next_receive_size());
    if (!got.ok()) return reader.receive_failed(std::move(got).error().message);
    // A receive of zero bytes means the peer closed before the request was whole.
    if (got.value() == 0) return reader.closed();
    auto whole = reader.take(std::string_view(chunk, got.value()));
    if (!whole.ok()) return std::move(whole).error();
    if (whole.value()) return reader.release();
  }
}

// Every unlisted status, 200 and 500 alike, gets "OK".
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    default:
      return "OK";
  }
}

namespace {

std::string reply_head(std::uint16_t status, std::string_view content_type, std::size_t body_size, ExtraHeader extra) {
  std::string head;
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body_size);
  // Every reply asks the peer to close, matching one request per connection, and carries the same
  // two cache and type headers.
  head += "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache\r\n";
  // At most one extra header is written, after the fixed ones and before the blank line.
  if (extra) {
    head += extra->first;
    head += ": ";
    head += extra->second;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

// Small replies go out in one piece; a large body follows the head as it
// is, never copied.
template <class SendBody>
Result<void> send_reply(Stream& stream, std::string head, std::string_view body, SendBody send_body) {
  // Bodies up to 16384 bytes are appended to the head and go out in a single send.
  if (body.size() <= 16384) {
    head += body;
    return stream.send_owned(std::move(head));
  }
  // When the head fails to send, the body is never sent.
  if (auto sent = stream.send_owned(std::move(head)); !sent.ok()) return sent;
  return send_body();
}

}  // namespace

Result<void> bytes_response(Stream& stream, std::uint16_t status, std::string_view content_type, std::string body,
                            ExtraHeader extra) {
  std::string head = reply_head(status, content_type, body.size(), extra);
  // body is viewed by send_reply only for its size check and the small case; the lambda moves it
  // only when invoked, after that view's last use.
  return send_reply(stream, std::move(head), body, [&] { return stream.send_owned(std::move(body)); });
}

Result<void> static_bytes_response(Stream& stream, std::uint16_t status, std::string_view content_type,
                                   std::string_view body) {
  std::string head = reply_head(status, content_type, body.size(), std::nullopt);
  // The body outlives the send, so send_static can pass it without taking ownership.
  return send_reply(stream, std::move(head), body, [&] { return stream.send_static(body); });
}

std::string compact_json(const nlohmann::json& value) {
  // Replies carry texts we made from valid UTF-8; replacing keeps a stray
  // byte (a path from the disk) from ever turning into an exception.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> json_response(Stream& stream, std::uint16_t status, const nlohmann::json& value) {
  return bytes_response(stream, status, "application/json; charset=utf-8", compact_json(value));
}

Result<void> json_error(Stream& stream, std::uint16_t status, std::string_view message) {
  // Error replies always have the two members "error" and "ok": false.
  nlohmann::json body = nlohmann::json::object();
  body["error"] = std::string(message);
  body["ok"] = false;
  return json_response(stream, status, body);
}

Result<void> redirect(Stream& stream) {
  // The body text is only for clients that do not follow the Location header.
  return bytes_response(stream, 302, "text/plain; charset=utf-8", "Redirecting to Velloric Web IDE",
                        std::make_pair(std::string_view("Location"), std::string_view("/webapp/")));
}

}  // namespace velloric::server
