#include "parser/sections.hpp"

#include <algorithm>
#include <limits>
#include <optional>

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

// Decimal parts joined by ".", as messages show a section number.
std::string key_of(std::span<const std::uint64_t> parts) {
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) key += '.';
    key += std::to_string(parts[i]);
  }
  return key;
}

// The numbering tables of one call: every section made so far, as a tree
// of (parent, last part) edges, so numbers written differently ("01.2",
// "1.2") are the same section. Each section keeps the last part of its most
// recent child; as children are numbered without gaps from their first (1,
// or 0 or 1 under ROOT), a section's children are exactly the parts from
// that first to that last. The path of the section before is kept, so
// sections are looked up by edge only when a parent is not on that path; the
// open-addressing table for that is filled on first need (well-ordered texts
// never need it), which keeps the per-section work to sequential writes.
class Numbering {
 public:
  explicit Numbering(std::size_t expected_sections) : expected_(expected_sections + 1) {
    sections_.reserve(expected_);
    sections_.push_back(Section{kNoChild, 0, kNone});  // ROOT
  }

  Result<void> accept(std::span<const std::uint64_t> parts, std::string_view bare_number, std::size_t line) {
    const std::size_t depth = parts.size();
    // The parent's path shared with the section before: ids known.
    std::size_t common = 0;
    while (common + 1 < depth && common < path_parts_.size() && path_parts_[common] == parts[common]) ++common;
    path_ids_.resize(common);
    std::uint32_t parent = common == 0 ? 0 : path_ids_[common - 1];
    // A section exists only under an existing parent, so a missing ancestor
    // means a missing parent, and a duplicate needs its parent to exist.
    for (std::size_t k = common; k + 1 < depth; ++k) {
      if (!has_child(parent, parts[k]))
        return line_error(line,
                          "Invalid hierarchy: parent section '" + key_of(parts.first(depth - 1)) + "' is missing.");
      parent = find(parent, parts[k]);
      path_ids_.push_back(parent);
    }
    const std::uint64_t found = parts.back();
    if (has_child(parent, found))
      return line_error(line, "Duplicate section number '" + std::string(bare_number) + "' is forbidden.");
    std::uint64_t& last_child = sections_[parent].last_child;
    if (last_child != kNoChild) {
      const std::uint64_t expected = last_child + 1;
      if (found != expected)
        return line_error(line, "Section numbering jump: expected " + std::to_string(expected) + ", got " +
                                    std::to_string(found) + ".");
    } else if (depth == 1) {
      if (found > 1) return line_error(line, "First section under ROOT must start with 0 or 1.");
      root_first_ = found;
    } else if (found != 1) {
      return line_error(line, "First subsection must start with 1.");
    }
    last_child = found;
    path_ids_.push_back(insert(parent, found));
    path_parts_.assign(parts.begin(), parts.end());
    return {};
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint64_t part = 0;
    std::uint32_t parent = kNone;  // kNone: empty slot
    std::uint32_t id = 0;
  };

  static std::size_t hash(std::uint32_t parent, std::uint64_t part) {
    std::uint64_t h = part * 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(parent) + 0x632BE59BD9B4E019ULL);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }

  bool has_child(std::uint32_t parent, std::uint64_t part) const {
    const std::uint64_t last = sections_[parent].last_child;
    return last != kNoChild && part >= (parent == 0 ? root_first_ : 1) && part <= last;
  }

  // The child `part` of `parent`, which has_child() accepts.
  std::uint32_t find(std::uint32_t parent, std::uint64_t part) {
    index_all();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(parent, part) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.parent == parent && slot.part == part) return slot.id;
    }
  }

  std::uint32_t insert(std::uint32_t parent, std::uint64_t part) {
    const auto id = static_cast<std::uint32_t>(sections_.size());
    sections_.push_back(Section{kNoChild, part, parent});
    return id;
  }

  // Brings the table up to date with every section made so far.
  void index_all() {
    if (indexed_ == sections_.size()) return;
    if (sections_.size() * 2 > slots_.size()) {
      std::size_t capacity = 16;
      while (capacity < std::max(expected_, sections_.size()) * 2) capacity *= 2;
      slots_.assign(capacity, Slot{});
      indexed_ = 1;
    }
    const std::size_t mask = slots_.size() - 1;
    for (; indexed_ < sections_.size(); ++indexed_) {
      const Section& section = sections_[indexed_];
      std::size_t i = hash(section.parent, section.part) & mask;
      while (slots_[i].parent != kNone) i = (i + 1) & mask;
      slots_[i] = Slot{section.part, section.parent, static_cast<std::uint32_t>(indexed_)};
    }
  }

  struct Section {
    std::uint64_t last_child;
    std::uint64_t part;
    std::uint32_t parent;
  };
  std::vector<Section> sections_;  // by id; 0 is ROOT
  std::size_t expected_;
  std::size_t indexed_ = 1;  // sections before this are in the table
  std::vector<Slot> slots_;
  std::uint64_t root_first_ = 0;
  std::vector<std::uint64_t> path_parts_;  // the section before
  std::vector<std::uint32_t> path_ids_;    // its ids, ROOT left out
};

// Line facts computed once per call: which lines are blank.
struct LineFacts {
  Lines lines;
  std::size_t body_start = 0;
  std::vector<std::uint8_t> blank;  // from body_start on; indexed by line

  LineFacts(Lines all, std::size_t start) : lines(all), body_start(start), blank(all.size(), 0) {
    for (std::size_t i = start; i < all.size(); ++i) blank[i] = is_blank(all[i]) ? 1 : 0;
  }

  // The heading-line rule of is_heading_line, on the computed blank lines.
  bool heading_line(std::size_t i, const LinePattern& heading) const {
    if (i + 1 >= lines.size() || blank[i + 1] == 0) return false;
    if (i != 0 && i != body_start && blank[i - 1] == 0) return false;
    return heading.is_match(lines[i]);
  }

  // At least as many as the heading lines: the rule with only the pattern's
  // pre-check.
  std::size_t heading_candidates(const LinePattern& heading) const {
    std::size_t count = 0;
    for (std::size_t i = body_start; i + 1 < lines.size(); ++i) {
      if (blank[i + 1] == 0 || !heading.may_match(lines[i])) continue;
      if (i == 0 || i == body_start || blank[i - 1] != 0) ++count;
    }
    return count;
  }
};

// Buffers reused from one section and list to the next, so that each record
// is allocated once at its final size.
struct Scratch {
  std::vector<Node> children;
  std::vector<FlatBulletItem> bullets;
  std::vector<ListItemNode> items;
  std::vector<std::uint64_t> parts;
};

template <class T>
std::vector<T> take_exact(std::vector<T>& scratch) {
  std::vector<T> out(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
  scratch.clear();
  return out;
}

// Reads one section's body; stops at the next heading line or the end.
class BodyReader {
 public:
  BodyReader(const LineFacts& facts, const BodyPatterns& patterns, const std::string& number, Scratch& scratch)
      : facts_(facts), lines_(facts.lines), patterns_(patterns), number_(number), scratch_(scratch) {}

  // Reads from `i` into the scratch children; returns the index of the line
  // that ended the body.
  Result<std::size_t> read(std::size_t i) {
    while (i < lines_.size()) {
      if (facts_.blank[i] != 0) {
        ++i;
        continue;
      }
      if (facts_.heading_line(i, patterns_.heading)) break;
      std::string_view line = lines_[i];
      Result<std::size_t> next = patterns_.ordered_item.is_match(line)  ? ordered_list(i)
                                 : patterns_.bullet_item.is_match(line) ? bullet_list(i)
                                                                        : paragraph(i);
      if (!next) return std::move(next).error();
      i = *next;
    }
    return i;
  }

 private:
  // Line `i` is known to start a paragraph. Later lines cannot be heading
  // lines: the line before each of them is a paragraph line, not blank.
  Result<std::size_t> paragraph(std::size_t i) {
    if (starts_with_space(lines_[i])) return line_error(i + 1, "Paragraphs must not start with whitespace.");
    std::size_t end = i + 1;
    while (end < lines_.size() && facts_.blank[end] == 0 && !patterns_.bullet_item.is_match(lines_[end]) &&
           !patterns_.ordered_item.is_match(lines_[end]))
      ++end;
    ParagraphNode node;
    node.text = join_trimmed(lines_.subspan(i, end - i));
    node.node_id = mk_node_id("p", {number_, std::to_string(paragraphs_++)});
    scratch_.children.emplace_back(std::move(node));
    return end;
  }

  Result<std::size_t> ordered_list(std::size_t i) {
    std::vector<ListItemNode>& items = scratch_.items;
    items.clear();
    const std::string kind = numbered("o", lists_);
    std::uint64_t expected = 1;
    for (; i < lines_.size(); ++i) {
      std::string_view line = lines_[i];
      if (facts_.blank[i] != 0 || facts_.heading_line(i, patterns_.heading)) break;
      if (starts_with_space(line)) return line_error(i + 1, "Ordered list items must start at column 0.");
      auto match = patterns_.ordered_item.match(line);
      if (!match) break;
      auto value = parse_u64(match->first);
      if (!value) return std::move(value).error();
      if (*value != expected)
        return line_error(i + 1, "Numbered list must be sequential: expected " + std::to_string(expected) + ", got " +
                                     std::to_string(*value) + ".");
      ListItemNode& item = items.emplace_back();
      item.text = std::string(trim(match->second));
      item.node_id = mk_node_id("li", {number_, kind, std::to_string(items.size() - 1)});
      ++expected;
    }
    OrderedListNode list;
    list.items = take_exact(items);
    list.node_id = mk_node_id("ol", {number_, std::to_string(lists_++)});
    scratch_.children.emplace_back(std::move(list));
    return i;
  }

  Result<std::size_t> bullet_list(std::size_t i) {
    std::vector<FlatBulletItem>& records = scratch_.bullets;
    records.clear();
    for (; i < lines_.size(); ++i) {
      std::string_view line = lines_[i];
      if (facts_.blank[i] != 0 || facts_.heading_line(i, patterns_.heading) || patterns_.ordered_item.is_match(line))
        break;
      auto match = patterns_.bullet_item.match(line);
      if (!match) break;
      const std::size_t indent = match->first.size();
      if (indent % 2 != 0) return line_error(i + 1, "Nested bullet indentation must use exact 2-space steps.");
      if (indent > 4)
        return line_error(i + 1, "Nested bullet list maximum depth is 3 levels (0..2 indentation levels).");
      const auto level = static_cast<std::uint8_t>(indent / 2);
      if (!records.empty() && level > records.back().level + 1)
        return line_error(i + 1, "Nested bullet list level jump is not allowed.");
      records.push_back(FlatBulletItem{trim(match->second), level, i + 1, records.size()});
    }
    auto nested = build_nested_items(records, 0, 0, number_, lists_);
    if (!nested) return std::move(nested).error();
    BulletListNode list;
    list.items = std::move(nested->items);
    list.node_id = mk_node_id("bl", {number_, std::to_string(lists_++)});
    scratch_.children.emplace_back(std::move(list));
    return i;
  }

  const LineFacts& facts_;
  Lines lines_;
  const BodyPatterns& patterns_;
  const std::string& number_;
  Scratch& scratch_;
  std::size_t paragraphs_ = 0;
  std::size_t lists_ = 0;
};

// The number group split at its dots into `parts`.
Result<void> read_parts(std::string_view number, std::size_t line, std::vector<std::uint64_t>& parts) {
  parts.clear();
  std::string_view bare = number;
  if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = bare.find('.', start);
    auto part = parse_u64(bare.substr(start, dot == std::string_view::npos ? bare.npos : dot - start));
    if (!part) return std::move(part).error();
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > kMaxSectionParts) return line_error(line, "Section nesting too deep.");
  return {};
}

// The items of `level` from `start` on: how many there are before the list
// returns to a shallower level.
std::size_t count_level(std::span<const FlatBulletItem> records, unsigned level, std::size_t start) {
  std::size_t count = 0;
  for (std::size_t pos = start; pos < records.size() && records[pos].level >= level; ++pos)
    count += records[pos].level == level;
  return count;
}

}  // namespace

Result<NestedItems> build_nested_items(std::span<const FlatBulletItem> records, unsigned level, std::size_t start,
                                       const std::string& number, std::size_t list_counter) {
  NestedItems result;
  result.items.reserve(count_level(records, level, start));
  const std::string kind = numbered("b", list_counter);
  std::size_t pos = start;
  while (pos < records.size()) {
    const FlatBulletItem& record = records[pos];
    if (record.level < level) break;
    if (record.level > level) return line_error(record.line, "Invalid nested bullet structure.");
    ListItemNode& item = result.items.emplace_back();
    item.text = std::string(record.text);
    item.node_id = mk_node_id("li", {number, kind, std::to_string(record.position)});
    ++pos;
    if (pos < records.size() && records[pos].level == level + 1) {
      auto children = build_nested_items(records, level + 1, pos, number, list_counter);
      if (!children) return std::move(children).error();
      item.children = std::move(children->items);
      pos = children->next;
    }
  }
  result.next = pos;
  return result;
}

Result<std::vector<Node>> parse_sections(Lines lines, std::size_t body_start, const BodyPatterns& patterns,
                                         const std::function<void(const char* done)>& done) {
  // Progress is told in steps of this much text: often enough to keep
  // little of a large source, rarely enough to cost nothing.
  constexpr std::size_t kReleaseStep = std::size_t{256} << 10;
  const char* told = lines.empty() ? nullptr : lines.front().data();
  const LineFacts facts(lines, body_start);
  const std::size_t candidates = facts.heading_candidates(patterns.heading);
  Numbering numbering(candidates);
  std::vector<Node> sections;
  sections.reserve(candidates);
  Scratch scratch;
  std::size_t i = body_start;
  while (true) {
    while (i < lines.size() && facts.blank[i] != 0) ++i;
    if (i >= lines.size()) return sections;
    // Every section before line i is built; the line before it is still
    // looked at as the heading's neighbour.
    if (done && i > 0 && static_cast<std::size_t>(lines[i - 1].data() - told) >= kReleaseStep) {
      told = lines[i - 1].data();
      done(told);
    }
    const std::size_t line = i + 1;
    std::optional<LineMatch> match;
    if (facts.heading_line(i, patterns.heading)) match = patterns.heading.match(lines[i]);
    if (!match) return line_error(line, "Content outside sections is not allowed.");

    if (auto parts = read_parts(match->first, line, scratch.parts); !parts) return std::move(parts).error();
    std::string_view bare = match->first;
    if (bare.back() == '.') bare.remove_suffix(1);
    if (auto accepted = numbering.accept(scratch.parts, bare, line); !accepted) return std::move(accepted).error();

    SectionNode section;
    section.number = std::string(match->first);
    section.title = std::string(trim(match->second));
    section.level = static_cast<std::uint8_t>(scratch.parts.size());
    section.node_id = mk_node_id("sec", {bare});
    section.source = SourceRef{line};
    BodyReader body(facts, patterns, section.number, scratch);
    auto end = body.read(i + 1);
    if (!end) return std::move(end).error();
    section.children = take_exact(scratch.children);
    sections.emplace_back(std::move(section));
    i = *end;
  }
}

}  // namespace velloric::parser
