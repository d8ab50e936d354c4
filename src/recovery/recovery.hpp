// Markdown recovery: rebuilds a TEXTv1.2 source, a SIDECAR with the blocks
// TEXTv1.2 cannot hold, the images to copy and notices from a Markdown text.
// Pure: no I/O, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace velloric {

struct RecoveryNotice {
  std::size_t line = 0;  // 1-based Markdown line
  std::string message;
  bool operator==(const RecoveryNotice&) const = default;
};

struct RecoveredImage {
  std::string source_path;  // exactly as written between "](" and ")"
  std::string alt_text;
  std::size_t markdown_line = 0;
  bool operator==(const RecoveredImage&) const = default;
};

struct MarkdownRecovery {
  std::string format = "markdown";
  std::size_t input_lines = 0;
  std::size_t sections = 0;
  std::vector<RecoveryNotice> notices;
  // In memory only; not part of the JSON form.
  std::string recovered_text;
  std::optional<std::string> recovered_sidecar;
  std::vector<RecoveredImage> recovered_images;
};

// What the caller found for a local image source (one that is no web address
// and passes the source rule).
struct LocalImage {
  enum class Status : std::uint8_t { Found, Missing, Refused };
  Status status = Status::Found;
  std::string src;  // Found: the path the project keeps the image at, the "src" of its figure
};
// Looks one local image source up; called once per such image, in document
// order. Without one, every such source is taken as written.
using LocalImageCheck = std::function<LocalImage(std::string_view source)>;

Result<MarkdownRecovery> recover_markdown(std::string_view markdown, std::string_view fallback_title,
                                          const LocalImageCheck& check_image = {});

// The JSON form ("recovery.json"): format, input_lines, sections, notices.
nlohmann::ordered_json recovery_to_json(const MarkdownRecovery& recovery);
// Pretty form, two-space indentation, no final line feed.
std::string recovery_json_text(const MarkdownRecovery& recovery);
// Reads the JSON form back; the in-memory-only fields stay empty.
Result<MarkdownRecovery> recovery_from_json(std::string_view text);

}  // namespace velloric
