/*
 * Reads the cover block at the top of a source region: a title paragraph of one or two unindented
 * lines, an optional unindented description paragraph, then indented lines. Those lines either
 * match patterns.metadata, whose two groups give a key and a value, or are kept as free comment
 * text. Each error names the region's 1-based line. Once every line is read, validate checks the
 * required keys and the formats, and the comments are stored under "_comments" only after that.
 */
#include "parser/cover.hpp"

#include "common/text.hpp"
#include "parser/line_checks.hpp"

namespace velloric::parser {
namespace {

// Only a space counts as indentation here; a leading tab does not.
bool starts_with_space(std::string_view line) { return !line.empty() && line.front() == ' '; }

// Returns the first non-blank index at or after i, or lines.size() when only blank lines remain.
std::size_t skip_blank(Lines lines, std::size_t i) {
  while (i < lines.size() && is_blank(lines[i])) ++i;
  return i;
}

// The canonical form of a metadata key, or nullptr for a key outside the five.
const char* canonical_key(std::string_view key) {
  static constexpr const char* kKeys[] = {"Author", "Version", "Language", "Status", "Comments"};
  // Matching ignores case: "author" is stored as "Author", so keys that differ only in case count
  // as duplicates.
  const std::string lower = to_lower_ascii(key);
  for (const char* canonical : kKeys)
    if (lower == to_lower_ascii(canonical)) return canonical;
  return nullptr;
}

// Checks run in a fixed order, so only the first failure is reported: Author, then Version
// present, then the Version pattern, then Language only when it is given.
Result<void> validate(const TextMap& metadata, const Patterns& patterns) {
  auto value_of = [&](const char* key) -> std::string_view {
    auto it = metadata.find(key);
    return it == metadata.end() ? std::string_view{} : std::string_view(it->second);
  };
  if (is_blank(value_of("Author")))
    return make_error("Cover validation error: missing mandatory metadata field 'Author'.");
  std::string_view version = value_of("Version");
  if (is_blank(version)) return make_error("Cover validation error: missing mandatory metadata field 'Version'.");
  if (!patterns.version.is_match(version))
    return make_error("Cover validation error: 'Version' must match vYYYY.MM.DD or vYYYY.MM.DD-XXX.");
  auto language = metadata.find("Language");
  if (language != metadata.end() && !patterns.language.is_match(language->second))
    return make_error("Cover validation error: 'Language' should be a short lowercase code like 'en' or 'hu'.");
  return {};
}

}  // namespace

// Returns the index of the first line that is_heading_line accepts, or none.
std::optional<std::size_t> find_first_heading_line(Lines lines, const LinePattern& heading) {
  const HeadingContext context{lines, 0};
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_heading_line(context, i, heading)) return i;
  return std::nullopt;
}

Result<CoverBlock> read_cover(Lines region, const Patterns& patterns) {
  CoverBlock cover;

  // Title paragraph: one or two lines.
  std::size_t i = skip_blank(region, 0);
  const ParagraphLines title = consume_paragraph_lines(region, i);
  if (title.taken.empty()) return line_error(1, "Missing Title Paragraph (line 1 must be Title).");
  for (auto line : title.taken)
    if (starts_with_space(line)) return line_error(1, "Title Paragraph lines must not start with whitespace.");
  // Checked after the indentation check, so an indented line among three is reported as
  // whitespace.
  if (title.taken.size() > 2)
    return line_error(1, "Title Paragraph may contain maximum 2 lines (title + optional subtitle).");
  cover.title = std::string(title.taken[0]);
  if (title.taken.size() == 2) cover.subtitle = std::string(title.taken[1]);

  // Description paragraph: optional, its first line not indented.
  i = skip_blank(region, title.next);
  // An indented line right after the title means no description: metadata starts there.
  if (i < region.size() && !starts_with_space(region[i])) {
    const ParagraphLines description = consume_paragraph_lines(region, i);
    cover.description = join_lines(description.taken);
    i = description.next;
  }

  // Metadata and comment lines: every remaining line, each indented.
  std::string comments;
  bool has_comments = false;
  for (; i < region.size(); ++i) {
    std::string_view line = region[i];
    if (is_blank(line)) continue;
    const std::size_t number = i + 1;
    if (!starts_with_space(line))
      return line_error(number, "Cover Meta / Comment lines must start with at least one leading space.");
    std::string_view rest = line.substr(line.find_first_not_of(' '));
    auto match = patterns.metadata.captures(rest);
    if (!match) {
      // Comment lines are joined with "\n" in the order they appear, without their indentation.
      if (has_comments) comments += '\n';
      comments += rest;
      has_comments = true;
      continue;
    }
    std::string_view key = trim(match->group(1));
    std::string_view value = trim(match->group(2));
    if (value.empty()) return line_error(number, "Metadata '" + std::string(key) + "' must have a non-empty value.");
    const char* canonical = canonical_key(key);
    if (canonical == nullptr)
      return line_error(number, "Unknown metadata key '" + std::string(key) + "' is forbidden in v1.");
    // Duplicates are detected on the canonical name, so "Author" and "author" collide.
    if (cover.metadata.count(canonical) != 0)
      return line_error(number, "Duplicate metadata key '" + std::string(canonical) + "' is forbidden.");
    cover.metadata.emplace(canonical, std::string(value));
  }

  // Validation runs before "_comments" is added, so that entry is never checked as a key.
  if (auto valid = validate(cover.metadata, patterns); !valid) return std::move(valid).error();
  if (has_comments) cover.metadata.emplace("_comments", std::move(comments));
  return cover;
}

}  // namespace velloric::parser
