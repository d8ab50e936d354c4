#include "parser/sections.hpp"

#include <limits>
#include <optional>
#include <unordered_map>

#include "common/text.hpp"
#include "parser/integer.hpp"
#include "parser/line_checks.hpp"

namespace velloric::parser {
namespace {

constexpr std::size_t kMaxSectionParts = 255;
// No section's last part can reach the largest value: numbering starts at 0
// or 1 and goes up by one per sibling.
constexpr std::uint64_t kNoChild = std::numeric_limits<std::uint64_t>::max();

bool starts_with_space(std::string_view line) { return !line.empty() && line.front() == ' '; }

std::string numbered(const char* prefix, std::size_t counter) { return prefix + std::to_string(counter); }

// The numbering tables of one call. A section's parts are keyed by their
// decimal form joined by "." ("01.2" and "1.2" share the key "1.2"); a key is
// present once a section with those parts was made, and maps to the last part
// of its most recent child.
class Numbering {
 public:
  Result<void> accept(const std::vector<std::uint64_t>& parts, std::string_view bare_number, std::size_t line) {
    std::string key = key_of(parts);
    // Recorded as seen right away: any later fault ends the whole call.
    if (!made_.try_emplace(key, kNoChild).second)
      return line_error(line, "Duplicate section number '" + std::string(bare_number) + "' is forbidden.");
    std::uint64_t* last_child = &root_last_child_;
    if (parts.size() >= 2) {
      key.resize(key.rfind('.'));
      auto parent = made_.find(key);
      if (parent == made_.end()) return line_error(line, "Invalid hierarchy: parent section '" + key + "' is missing.");
      last_child = &parent->second;
    }
    const std::uint64_t found = parts.back();
    if (*last_child != kNoChild) {
      const std::uint64_t expected = *last_child + 1;
      if (found != expected)
        return line_error(line, "Section numbering jump: expected " + std::to_string(expected) + ", got " +
                                    std::to_string(found) + ".");
    } else if (parts.size() == 1) {
      if (found > 1) return line_error(line, "First section under ROOT must start with 0 or 1.");
    } else if (found != 1) {
      return line_error(line, "First subsection must start with 1.");
    }
    *last_child = found;
    return {};
  }

 private:
  static std::string key_of(const std::vector<std::uint64_t>& parts) {
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i != 0) key += '.';
      key += std::to_string(parts[i]);
    }
    return key;
  }

  std::unordered_map<std::string, std::uint64_t> made_;
  std::uint64_t root_last_child_ = kNoChild;
};

struct Heading {
  std::string number;  // as written
  std::string title;
  std::vector<std::uint64_t> parts;
};

Result<Heading> read_heading(const Regex::Captures& match, std::size_t line) {
  Heading heading;
  heading.number = std::string(match.group(1));
  heading.title = std::string(trim(match.group(2)));
  std::string_view bare = heading.number;
  if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = bare.find('.', start);
    auto part = parse_u64(bare.substr(start, dot == std::string_view::npos ? bare.npos : dot - start));
    if (!part) return std::move(part).error();
    heading.parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (heading.parts.size() > kMaxSectionParts) return line_error(line, "Section nesting too deep.");
  return heading;
}

// Reads one section's body; stops at the next heading line or the end.
class BodyReader {
 public:
  BodyReader(Lines lines, const HeadingContext& context, const BodyPatterns& patterns, const std::string& number)
      : lines_(lines), context_(context), patterns_(patterns), number_(number) {
    stops_.heading = &patterns.heading;
    stops_.bullet_item = &patterns.bullet_item;
    stops_.ordered_item = &patterns.ordered_item;
    stops_.context = &context_;
  }

  // Reads from `i`; returns the index of the line that ended the body.
  Result<std::size_t> read(std::size_t i, std::vector<Node>& out) {
    while (i < lines_.size()) {
      std::string_view line = lines_[i];
      if (is_blank(line)) {
        ++i;
        continue;
      }
      if (is_heading_line(context_, i, patterns_.heading)) break;
      Result<std::size_t> next = patterns_.ordered_item.is_match(line)  ? ordered_list(i, out)
                                 : patterns_.bullet_item.is_match(line) ? bullet_list(i, out)
                                                                        : paragraph(i, out);
      if (!next) return std::move(next).error();
      i = *next;
    }
    return i;
  }

 private:
  Result<std::size_t> paragraph(std::size_t i, std::vector<Node>& out) {
    if (starts_with_space(lines_[i])) return line_error(i + 1, "Paragraphs must not start with whitespace.");
    const ParagraphLines taken = consume_paragraph_lines(lines_, i, stops_);
    ParagraphNode node;
    node.text = join_trimmed(taken.taken);
    node.node_id = mk_node_id("p", {number_, std::to_string(paragraphs_++)});
    out.emplace_back(std::move(node));
    return taken.next;
  }

  Result<std::size_t> ordered_list(std::size_t i, std::vector<Node>& out) {
    OrderedListNode list;
    const std::string kind = numbered("o", lists_);
    std::uint64_t expected = 1;
    for (; i < lines_.size(); ++i) {
      std::string_view line = lines_[i];
      if (is_blank(line) || is_heading_line(context_, i, patterns_.heading)) break;
      if (starts_with_space(line)) return line_error(i + 1, "Ordered list items must start at column 0.");
      auto match = patterns_.ordered_item.captures(line);
      if (!match) break;
      auto value = parse_u64(match->group(1));
      if (!value) return std::move(value).error();
      if (*value != expected)
        return line_error(i + 1, "Numbered list must be sequential: expected " + std::to_string(expected) + ", got " +
                                     std::to_string(*value) + ".");
      ListItemNode item;
      item.text = std::string(trim(match->group(2)));
      item.node_id = mk_node_id("li", {number_, kind, std::to_string(list.items.size())});
      list.items.push_back(std::move(item));
      ++expected;
    }
    list.node_id = mk_node_id("ol", {number_, std::to_string(lists_++)});
    out.emplace_back(std::move(list));
    return i;
  }

  Result<std::size_t> bullet_list(std::size_t i, std::vector<Node>& out) {
    std::vector<FlatBulletItem> records;
    for (; i < lines_.size(); ++i) {
      std::string_view line = lines_[i];
      if (is_blank(line) || is_heading_line(context_, i, patterns_.heading) || patterns_.ordered_item.is_match(line))
        break;
      auto match = patterns_.bullet_item.captures(line);
      if (!match) break;
      const std::size_t indent = match->group(1).size();
      if (indent % 2 != 0) return line_error(i + 1, "Nested bullet indentation must use exact 2-space steps.");
      if (indent > 4)
        return line_error(i + 1, "Nested bullet list maximum depth is 3 levels (0..2 indentation levels).");
      const auto level = static_cast<std::uint8_t>(indent / 2);
      if (!records.empty() && level > records.back().level + 1)
        return line_error(i + 1, "Nested bullet list level jump is not allowed.");
      records.push_back(FlatBulletItem{trim(match->group(2)), level, i + 1, records.size()});
    }
    auto nested = build_nested_items(records, 0, 0, number_, lists_);
    if (!nested) return std::move(nested).error();
    BulletListNode list;
    list.items = std::move(nested->items);
    list.node_id = mk_node_id("bl", {number_, std::to_string(lists_++)});
    out.emplace_back(std::move(list));
    return i;
  }

  Lines lines_;
  const HeadingContext& context_;
  const BodyPatterns& patterns_;
  const std::string& number_;
  ParagraphStops stops_;
  std::size_t paragraphs_ = 0;
  std::size_t lists_ = 0;
};

// At least as many as the heading lines from `body_start` on: the heading-line
// test without the pattern itself, only its pre-check.
std::size_t count_heading_candidates(const HeadingContext& context, const LinePattern& heading) {
  const Lines& lines = context.lines;
  std::size_t count = 0;
  for (std::size_t i = context.body_start; i + 1 < lines.size(); ++i) {
    if (!heading.may_match(lines[i]) || !is_blank(lines[i + 1])) continue;
    if (i == 0 || i == context.body_start || is_blank(lines[i - 1])) ++count;
  }
  return count;
}

}  // namespace

Result<NestedItems> build_nested_items(std::span<const FlatBulletItem> records, unsigned level, std::size_t start,
                                       const std::string& number, std::size_t list_counter) {
  NestedItems result;
  const std::string kind = numbered("b", list_counter);
  std::size_t pos = start;
  while (pos < records.size()) {
    const FlatBulletItem& record = records[pos];
    if (record.level < level) break;
    if (record.level > level) return line_error(record.line, "Invalid nested bullet structure.");
    ListItemNode item;
    item.text = std::string(record.text);
    item.node_id = mk_node_id("li", {number, kind, std::to_string(record.position)});
    ++pos;
    if (pos < records.size() && records[pos].level == level + 1) {
      auto children = build_nested_items(records, level + 1, pos, number, list_counter);
      if (!children) return std::move(children).error();
      item.children = std::move(children->items);
      pos = children->next;
    }
    result.items.push_back(std::move(item));
  }
  result.next = pos;
  return result;
}

Result<std::vector<Node>> parse_sections(Lines lines, std::size_t body_start, const BodyPatterns& patterns) {
  const HeadingContext context{lines, body_start};
  Numbering numbering;
  std::vector<Node> sections;
  // Sections are large; growing the vector step by step would copy them and
  // touch about twice the memory. Unused reserved room is never touched.
  sections.reserve(count_heading_candidates(context, patterns.heading));
  std::size_t i = body_start;
  while (true) {
    while (i < lines.size() && is_blank(lines[i])) ++i;
    if (i >= lines.size()) return sections;
    const std::size_t line = i + 1;
    std::optional<Regex::Captures> match;
    if (is_heading_line(context, i, patterns.heading)) match = patterns.heading.captures(lines[i]);
    if (!match) return line_error(line, "Content outside sections is not allowed.");

    auto heading = read_heading(*match, line);
    if (!heading) return std::move(heading).error();
    std::string bare = heading->number;
    if (bare.back() == '.') bare.pop_back();
    if (auto accepted = numbering.accept(heading->parts, bare, line); !accepted) return std::move(accepted).error();

    SectionNode section;
    section.number = std::move(heading->number);
    section.title = std::move(heading->title);
    section.level = static_cast<std::uint8_t>(heading->parts.size());
    section.node_id = mk_node_id("sec", {bare});
    section.source = SourceRef{line};
    BodyReader body(lines, context, patterns, section.number);
    auto end = body.read(i + 1, section.children);
    if (!end) return std::move(end).error();
    sections.emplace_back(std::move(section));
    i = *end;
  }
}

}  // namespace velloric::parser
