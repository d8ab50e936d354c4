// A compiled PCRE2 pattern (UTF + UCP: \d and \s are Unicode-aware; "$"
// without (?m) anchors at the very end of the subject only, never before a
// final line feed).
// A Regex is immutable once built and safe to share between threads; each
// match uses match data of its own thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace velloric {

class Regex {
 public:
  // Groups of one match; an unmatched group is std::nullopt.
  struct Captures {
    std::vector<std::optional<std::string_view>> groups;  // [0] is the whole match
    std::size_t start = 0;                                // byte offset of the match
    std::string_view group(std::size_t i) const {
      return i < groups.size() && groups[i] ? *groups[i] : std::string_view{};
    }
  };

  static Result<Regex> compile(std::string_view pattern);

  // The subject must be valid UTF-8.
  bool is_match(std::string_view subject) const;
  std::optional<Captures> captures(std::string_view subject, std::size_t start_offset = 0) const;
  // Every non-overlapping match, left to right.
  std::vector<Captures> captures_all(std::string_view subject) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace velloric
