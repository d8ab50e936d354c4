/*
 * Reads base-protocol frames from a byte source and builds outgoing ones. FrameReader keeps one
 * buffer of bytes read ahead and a position into it. next() takes header lines through read_line,
 * which calls fill() whenever the buffered bytes run out, then copies the body out of the same
 * buffer. Bytes read past one frame therefore stay for the following call. A frame either carries
 * a body, reports a framing error, or is an end frame when the input runs out.
 */
#include "lsp/framing.hpp"

#include <algorithm>
#include <limits>

#include "lsp/numbers.hpp"

namespace velloric::lsp {
namespace {

// Counts non-empty header lines only, so a frame may carry Content-Length and at most one other
// header line.
constexpr std::size_t kMaxHeaderLines = 2;
// Bytes per header line, without its line break; the check runs after each chunk is added, so an
// unterminated line is refused instead of growing without bound.
constexpr std::size_t kMaxHeaderLine = 8192;
constexpr std::size_t kReadChunk = 1 << 16;

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Only UTF-8 bodies are understood; a charset parameter must say so.
bool charset_acceptable(std::string_view content_type) {
  // The first parameter starting with "charset=" decides. Example: "application/vscode-jsonrpc;
  // charset=utf-8" drops the media type, trims " charset=utf-8" and accepts it. A type with no
  // parameters, or none named charset, is accepted.
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    std::string_view param = trim_spaces(content_type.substr(0, semicolon));
    constexpr std::string_view prefix = "charset=";
    if (param.substr(0, prefix.size()) == prefix) {
      std::string_view charset = param.substr(prefix.size());
      return charset == "utf-8" || charset == "utf8";
    }
  }
  return true;
}

Frame framing_error(std::string message) {
  Frame frame;
  frame.kind = Frame::Kind::error;
  frame.error = std::move(message);
  return frame;
}

}  // namespace

FrameReader::FrameReader(ReadFn read) : read_(std::move(read)) {}

bool FrameReader::fill() {
  // Once every buffered byte is consumed the buffer is emptied before appending, so it does not
  // grow across frames; a partly consumed buffer keeps its unread tail.
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  char chunk[kReadChunk];
  std::ptrdiff_t n = read_(chunk, sizeof chunk);
  // Zero and negative results both end the input, as ReadFn's contract allows.
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

FrameReader::LineResult FrameReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    // A line may span several chunks; pos_ moves past the line feed, or to the buffer's end while
    // the line is still open.
    std::size_t nl = buffer_.find('\n', pos_);
    std::size_t end = nl == std::string::npos ? buffer_.size() : nl;
    line.append(buffer_, pos_, end - pos_);
    pos_ = nl == std::string::npos ? buffer_.size() : nl + 1;
    if (line.size() > kMaxHeaderLine) return LineResult::too_long;
    if (nl != std::string::npos) break;
    if (!fill()) return LineResult::end;
  }
  // Only a carriage return right before the line feed is dropped: "Content-Length: 5\r\n" gives
  // "Content-Length: 5", and a bare "\r\n" gives the empty line that ends the header block.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineResult::line;
}

Frame FrameReader::next() {
  std::size_t header_lines = 0;
  bool have_length = false;
  std::size_t length = 0;
  std::string line;
  for (;;) {
    LineResult r = read_line(line);
    // Input ending before or inside the headers gives a default Frame, whose kind is end.
    if (r == LineResult::end) return Frame{};
    if (r == LineResult::too_long) return framing_error("header line too long");
    // An empty first line also ends the headers, and then the missing Content-Length check below
    // fails.
    if (line.empty()) break;
    if (++header_lines > kMaxHeaderLines) return framing_error("too many header lines");
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return framing_error("malformed header line");
    std::string_view name(line.data(), colon);
    // Names are compared exactly, so letter case counts; valid names other than the two below are
    // accepted and ignored.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return framing_error("malformed header name");
    std::string_view value = trim_spaces(std::string_view(line).substr(colon + 1));
    if (name == "Content-Length") {
      if (have_length) return framing_error("repeated Content-Length header");
      // parse_decimal refuses an empty value, signs and anything over 64 bits; the size_t bound
      // matters only where size_t is narrower.
      auto parsed = parse_decimal(value);
      if (!parsed || *parsed > std::numeric_limits<std::size_t>::max())
        return framing_error("invalid Content-Length value");
      if (*parsed > kMaxFrameBody) return framing_error("Content-Length exceeds the body limit");
      length = static_cast<std::size_t>(*parsed);
      have_length = true;
    } else if (name == "Content-Type") {
      if (!charset_acceptable(value)) return framing_error("unsupported charset");
    }
  }
  if (!have_length) return framing_error("missing Content-Length header");

  Frame frame;
  frame.kind = Frame::Kind::message;
  // Grow with the data actually received, whatever length was announced.
  frame.body.reserve(std::min<std::size_t>(length, 1 << 20));
  while (frame.body.size() < length) {
    // Input ending inside the body drops the partial frame as an end frame.
    if (pos_ == buffer_.size() && !fill()) return Frame{};
    // Takes what is buffered, up to what is still missing: with length 100 and 30 bytes buffered,
    // 30 are taken, fill() reads more, and the loop continues.
    std::size_t take = std::min(length - frame.body.size(), buffer_.size() - pos_);
    frame.body.append(buffer_, pos_, take);
    pos_ += take;
  }
  return frame;
}

std::string frame_message(std::string_view body) {
  // The length counts the body's bytes, not its characters.
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

}  // namespace velloric::lsp
