#include "parser/patterns.hpp"

#include <cstring>

namespace velloric::parser {
namespace {

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_letter(unsigned char c) { return is_ascii_lower(c | 0x20); }
// ASCII bytes that Unicode "\s" matches.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

unsigned char first_byte(std::string_view line) { return static_cast<unsigned char>(line[0]); }

// Heading and ordered item start with "\d": an ASCII digit, or some other
// Unicode decimal digit, which always takes a non-ASCII lead byte.
bool may_start_with_digit(std::string_view line) {
  if (line.empty()) return false;
  unsigned char c = first_byte(line);
  return is_ascii_digit(c) || c >= 0x80;
}

// A bullet item is white space, then "-". Non-ASCII bytes may be white space,
// so they are left to the pattern.
bool may_be_bullet_item(std::string_view line) {
  for (char ch : line) {
    auto c = static_cast<unsigned char>(ch);
    if (is_ascii_space(c)) continue;
    return c == '-' || c >= 0x80;
  }
  return false;
}

bool may_be_metadata(std::string_view line) { return !line.empty() && is_ascii_letter(first_byte(line)); }
bool may_be_version(std::string_view line) { return !line.empty() && line[0] == 'v'; }
bool may_be_language(std::string_view line) {
  return line.size() >= 2 && line.size() <= 8 && is_ascii_lower(first_byte(line));
}

using Decision = LinePattern::Decision;

// The tail "\s+(.+)$" shared by the heading and both item patterns, from
// `pos`: white space, then at least one more character. White space runs
// greedily; when it reaches the end, the last white space character is the
// second group, as the regular expression backtracks to it. Unsure at any
// non-ASCII byte inside the white space run, and at a line feed, which "."
// does not match (source lines never hold one).
Decision space_then_rest(std::string_view line, std::size_t pos, LineMatch& groups) {
  if (std::memchr(line.data() + pos, '\n', line.size() - pos) != nullptr) return Decision::kUnsure;
  std::size_t end = pos;
  while (end < line.size()) {
    auto c = static_cast<unsigned char>(line[end]);
    if (c >= 0x80) return Decision::kUnsure;
    if (!is_ascii_space(c)) break;
    ++end;
  }
  if (end == pos) return Decision::kNoMatch;
  if (end == line.size()) {
    if (end - pos < 2) return Decision::kNoMatch;
    groups.second = line.substr(end - 1);
    return Decision::kMatch;
  }
  groups.second = line.substr(end);
  return Decision::kMatch;
}

// ^(\d+(?:\.\d+)*\.?)\s+(.+)$ : the number is the whole run of digits and
// dots, since white space must follow it.
Decision direct_heading(std::string_view line, LineMatch& groups) {
  if (line.empty()) return Decision::kNoMatch;
  auto first = first_byte(line);
  if (first >= 0x80) return Decision::kUnsure;
  if (!is_ascii_digit(first)) return Decision::kNoMatch;
  std::size_t pos = 1;
  bool after_dot = false;
  for (; pos < line.size(); ++pos) {
    auto c = static_cast<unsigned char>(line[pos]);
    if (c == '.') {
      if (after_dot) return Decision::kNoMatch;  // "..": nothing can follow
      after_dot = true;
    } else if (is_ascii_digit(c)) {
      after_dot = false;
    } else {
      break;
    }
  }
  if (pos == line.size()) return Decision::kNoMatch;
  if (static_cast<unsigned char>(line[pos]) >= 0x80) return Decision::kUnsure;
  groups.first = line.substr(0, pos);
  return space_then_rest(line, pos, groups);
}

// ^(\s*)-\s+(.+)$
Decision direct_bullet_item(std::string_view line, LineMatch& groups) {
  std::size_t pos = 0;
  for (; pos < line.size(); ++pos) {
    auto c = static_cast<unsigned char>(line[pos]);
    if (c >= 0x80) return Decision::kUnsure;
    if (!is_ascii_space(c)) break;
  }
  if (pos == line.size() || line[pos] != '-') return Decision::kNoMatch;
  groups.first = line.substr(0, pos);
  return space_then_rest(line, pos + 1, groups);
}

// ^(\d+)\)\s+(.+)$
Decision direct_ordered_item(std::string_view line, LineMatch& groups) {
  std::size_t pos = 0;
  for (; pos < line.size(); ++pos) {
    auto c = static_cast<unsigned char>(line[pos]);
    if (c >= 0x80) return Decision::kUnsure;
    if (!is_ascii_digit(c)) break;
  }
  if (pos == 0 || pos == line.size() || line[pos] != ')') return Decision::kNoMatch;
  groups.first = line.substr(0, pos);
  return space_then_rest(line, pos + 1, groups);
}

Result<Patterns> compile_all() {
  struct Spec {
    std::string_view pattern;
    LinePattern::PreCheck pre_check;
    LinePattern::Direct direct;
  };
  const Spec specs[] = {{kHeadingPattern, may_start_with_digit, direct_heading},
                        {kBulletItemPattern, may_be_bullet_item, direct_bullet_item},
                        {kOrderedItemPattern, may_start_with_digit, direct_ordered_item},
                        {kMetadataPattern, may_be_metadata, nullptr},
                        {kVersionPattern, may_be_version, nullptr},
                        {kLanguagePattern, may_be_language, nullptr}};
  std::vector<LinePattern> built;
  for (const auto& spec : specs) {
    auto regex = Regex::compile(spec.pattern);
    if (!regex) return regex.error();
    built.emplace_back(std::move(regex).value(), spec.pre_check, spec.direct);
  }
  return Patterns{built[0], built[1], built[2], built[3], built[4], built[5]};
}

}  // namespace

std::optional<LineMatch> LinePattern::match(std::string_view line) const {
  LineMatch groups;
  if (direct_ != nullptr) {
    Decision decision = direct_(line, groups);
    if (decision == Decision::kMatch) return groups;
    if (decision == Decision::kNoMatch) return std::nullopt;
  }
  auto found = captures(line);
  if (!found) return std::nullopt;
  return LineMatch{found->group(1), found->group(2)};
}

Result<const Patterns*> source_patterns() {
  static const Result<Patterns> compiled = compile_all();
  if (!compiled) return compiled.error();
  return &compiled.value();
}

}  // namespace velloric::parser
