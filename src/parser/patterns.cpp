#include "parser/patterns.hpp"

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

Result<Patterns> compile_all() {
  struct Spec {
    std::string_view pattern;
    LinePattern::PreCheck pre_check;
  };
  const Spec specs[] = {{kHeadingPattern, may_start_with_digit},     {kBulletItemPattern, may_be_bullet_item},
                        {kOrderedItemPattern, may_start_with_digit}, {kMetadataPattern, may_be_metadata},
                        {kVersionPattern, may_be_version},           {kLanguagePattern, may_be_language}};
  std::vector<LinePattern> built;
  for (const auto& spec : specs) {
    auto regex = Regex::compile(spec.pattern);
    if (!regex) return regex.error();
    built.emplace_back(std::move(regex).value(), spec.pre_check);
  }
  return Patterns{built[0], built[1], built[2], built[3], built[4], built[5]};
}

}  // namespace

Result<const Patterns*> source_patterns() {
  static const Result<Patterns> compiled = compile_all();
  if (!compiled) return compiled.error();
  return &compiled.value();
}

}  // namespace velloric::parser
