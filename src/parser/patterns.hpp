// The source format's line patterns, compiled once and shared read-only.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.hpp"
#include "common/regex.hpp"

namespace velloric::parser {

// The two groups of a line pattern with at most two groups (the second is
// empty for a pattern with one).
struct LineMatch {
  std::string_view first;
  std::string_view second;
};

// A pattern with a byte-level pre-check that rejects, without running the
// regular expression, lines the pattern can never match. The pre-check never
// rejects a line the pattern matches, so results equal the bare pattern's.
// A pattern may also have a direct matcher that settles plain ASCII lines
// without the regular expression and leaves the rest to it; it gives exactly
// the regular expression's answer and groups wherever it gives one.
class LinePattern {
 public:
  using PreCheck = bool (*)(std::string_view line);
  enum class Decision { kNoMatch, kMatch, kUnsure };
  using Direct = Decision (*)(std::string_view line, LineMatch& groups);

  LinePattern(Regex regex, PreCheck may_match, Direct direct = nullptr)
      : regex_(std::move(regex)), may_match_(may_match), direct_(direct) {}

  bool is_match(std::string_view line) const {
    if (direct_ != nullptr) {
      LineMatch groups;
      Decision decision = direct_(line, groups);
      if (decision != Decision::kUnsure) return decision == Decision::kMatch;
    }
    return may_match_(line) && regex_.is_match(line);
  }
  std::optional<Regex::Captures> captures(std::string_view line) const {
    if (!may_match_(line)) return std::nullopt;
    return regex_.captures(line);
  }
  // Groups 1 and 2 of the match, if the line matches.
  std::optional<LineMatch> match(std::string_view line) const;
  const Regex& regex() const { return regex_; }
  bool may_match(std::string_view line) const { return may_match_(line); }

 private:
  Regex regex_;
  PreCheck may_match_;
  Direct direct_;
};

inline constexpr std::string_view kHeadingPattern = R"(^(\d+(?:\.\d+)*\.?)\s+(.+)$)";
inline constexpr std::string_view kBulletItemPattern = R"(^(\s*)-\s+(.+)$)";
inline constexpr std::string_view kOrderedItemPattern = R"(^(\d+)\)\s+(.+)$)";
inline constexpr std::string_view kMetadataPattern = R"(^([A-Za-z][A-Za-z0-9 _-]*):\s*(.*)$)";
inline constexpr std::string_view kVersionPattern = R"(^v\d{4}\.\d{2}\.\d{2}(?:-\d+)?$)";
inline constexpr std::string_view kLanguagePattern = R"(^[a-z]{2,8}$)";

struct Patterns {
  LinePattern heading;
  LinePattern bullet_item;
  LinePattern ordered_item;
  LinePattern metadata;
  LinePattern version;
  LinePattern language;
};

// The six patterns, compiled on first use (thread-safe) and kept for the
// life of the process; they are immutable and safe to use from any thread.
Result<const Patterns*> source_patterns();

}  // namespace velloric::parser
