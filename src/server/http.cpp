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
  std::string_view words[2];
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size() && count < 2) {
    while (i < line.size() && is_http_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_http_space(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, i - start);
  }
  return {words[0], words[1]};
}

Error receive_failure(const char* message, Error os) { return make_error(message, std::move(os.message)); }

}  // namespace

std::string utf8_error_text(std::string_view bytes) {
  std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return {};
  Utf8Sequence seq = utf8_sequence_at(bytes, valid);
  if (seq.cut_off) return "incomplete utf-8 byte sequence from index " + std::to_string(valid);
  return "invalid utf-8 sequence of " + std::to_string(seq.length) + " bytes from index " + std::to_string(valid);
}

Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return make_error("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return make_error("invalid digit found in string");
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return make_error("invalid digit found in string");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return make_error("number too large to fit in target type");
  if (ec != std::errc() || end != digits.data() + digits.size()) return make_error("invalid digit found in string");
  return value;
}

std::string_view route_path(std::string_view path) { return path.substr(0, path.find('?')); }

Result<HttpRequest> read_request(Stream& stream) {
  std::string buffer;
  buffer.reserve(kReceiveChunk);
  char chunk[kReceiveChunk];
  std::size_t head_length = 0;
  while (true) {
    auto got = stream.receive(chunk, sizeof chunk);
    if (!got.ok()) return receive_failure("failed to read HTTP request", std::move(got).error());
    if (got.value() == 0) return make_error("connection closed before complete request header");
    std::size_t searched_to = buffer.size();
    buffer.append(chunk, got.value());
    if (buffer.size() > kMaxHeadBytes) return make_error("HTTP request header is too large");
    if (buffer.size() < kHeadEnd.size()) continue;
    // Only the tail can hold a new end: earlier bytes were searched before.
    std::size_t from = searched_to >= kHeadEnd.size() - 1 ? searched_to - (kHeadEnd.size() - 1) : 0;
    std::size_t at = buffer.find(kHeadEnd, from);
    if (at != std::string::npos) {
      head_length = at + kHeadEnd.size();
      break;
    }
  }

  std::string_view head(buffer.data(), head_length);
  if (std::string fault = utf8_error_text(head); !fault.empty()) {
    return make_error("HTTP header is not UTF-8", std::move(fault));
  }

  HttpRequest request;
  std::size_t line_start = 0;
  bool first = true;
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
      request.method = std::string(method);
      request.path = std::string(path);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[to_lower_ascii(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
  }

  std::uint64_t body_length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    auto parsed = parse_u64(it->second);
    if (!parsed.ok()) return context(std::move(parsed).error(), "invalid Content-Length");
    body_length = parsed.value();
  }
  if (body_length > kMaxBodyBytes) {
    return make_error("HTTP request body exceeds " + std::to_string(kMaxBodyBytes) + " bytes");
  }

  std::size_t wanted = head_length + static_cast<std::size_t>(body_length);
  if (buffer.size() < wanted) buffer.reserve(wanted);
  while (buffer.size() < wanted) {
    std::size_t ask = std::min(sizeof chunk, wanted - buffer.size());
    auto got = stream.receive(chunk, ask);
    if (!got.ok()) return receive_failure("failed to read HTTP request body", std::move(got).error());
    if (got.value() == 0) return make_error("connection closed before complete request body");
    buffer.append(chunk, got.value());
  }
  request.body = buffer.substr(head_length, static_cast<std::size_t>(body_length));
  return request;
}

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

Result<void> bytes_response(Stream& stream, std::uint16_t status, std::string_view content_type, std::string_view body,
                            ExtraHeader extra) {
  std::string head;
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(body.size());
  head += "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache\r\n";
  if (extra) {
    head += extra->first;
    head += ": ";
    head += extra->second;
    head += "\r\n";
  }
  head += "\r\n";
  // Small replies go out in one piece; a large body is not copied.
  if (body.size() <= 16384) {
    head += body;
    return stream.send(head);
  }
  if (auto sent = stream.send(head); !sent.ok()) return sent;
  return stream.send(body);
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
  nlohmann::json body = nlohmann::json::object();
  body["error"] = std::string(message);
  body["ok"] = false;
  return json_response(stream, status, body);
}

Result<void> redirect(Stream& stream) {
  return bytes_response(stream, 302, "text/plain; charset=utf-8", "Redirecting to Velloric Web IDE",
                        std::make_pair(std::string_view("Location"), std::string_view("/webapp/")));
}

}  // namespace velloric::server
