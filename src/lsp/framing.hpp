// The base protocol's framing: a header block ("Content-Length", optionally
// "Content-Type"), an empty line, then the body.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velloric::lsp {

// Reads up to `size` bytes into `buffer`; 0 at the end of input. A negative
// value (a read error) ends the input as well.
using ReadFn = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// The largest body a frame may announce (256 MiB): a larger one is a
// framing error before any of it is buffered, so a client cannot make the
// server hold an endless body.
inline constexpr std::size_t kMaxFrameBody = std::size_t{256} << 20;

struct Frame {
  enum class Kind {
    message,  // `body` holds one message body
    end,      // input ended (possibly inside a frame: the partial frame is dropped)
    error,    // the frame breaks the framing rules; `error` says how
  };
  Kind kind = Kind::end;
  std::string body;
  std::string error;
};

class FrameReader {
 public:
  explicit FrameReader(ReadFn read);
  Frame next();

 private:
  // Fills the buffer by at least one byte; false at the end of input.
  bool fill();
  // One header line without its line break; false at the end of input.
  enum class LineResult { line, end, too_long };
  LineResult read_line(std::string& line);

  ReadFn read_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

// The bytes of one outgoing frame: "Content-Length: N\r\n\r\n" and the body.
std::string frame_message(std::string_view body);

}  // namespace velloric::lsp
