/*
 * Decides where an entry's node goes among a section's children and performs the insertion or
 * wrapping. Strict mode turns each placement problem into an error, and lenient mode into a
 * warning plus a fallback. Sections are looked up by number with trailing dots stripped on both
 * sides, through a map when every section is top level or a depth-first walk otherwise. Insertions
 * at index 0 go to FrontInserts when one is present and stay held until settled. Every path that
 * counts children or inserts at another index settles the section first, while appending never
 * needs to. insert_node tries its selectors in a fixed order, and wrap_block_range_as_admonition
 * moves an inclusive child range into a new admonition.
 */
#include "inject/placement.hpp"

#include <iterator>
#include <string>

#include "common/text.hpp"
#include "inject/entry_nodes.hpp"

namespace velloric {

namespace {

// For example "1.2.." becomes "1.2", and a string of only dots becomes empty.
std::string_view without_trailing_dots(std::string_view number) {
  while (!number.empty() && number.back() == '.') number.remove_suffix(1);
  return number;
}

std::string position_message(std::string_view position) {
  return "unsupported target position '" + std::string(position) + "'; expected 'start' or 'end'";
}

void warn_line(const PlacementMode& mode, const std::string& text) { mode.warn("WARN: " + text + "\n"); }

// Before the children are read or changed by index.
void settle(const SectionNode& section, const PlacementMode& mode) {
  if (mode.front != nullptr) mode.front->settle(section);
}

// Only index 0 is deferred; any other index is counted against the real children, so the section
// is settled before inserting.
void insert_at(SectionNode& section, std::size_t index, Node node, const PlacementMode& mode) {
  if (index == 0 && mode.front != nullptr) {
    mode.front->push(section, std::move(node));
    return;
  }
  settle(section, mode);
  section.children.insert(section.children.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
}

// Held front nodes go before every child anyway, so appending needs no settling.
void append(SectionNode& section, Node node) { section.children.push_back(std::move(node)); }

std::uint64_t child_count(const SectionNode& section) { return section.children.size(); }

bool same_number(std::string_view a, std::string_view b) {
  return without_trailing_dots(a) == without_trailing_dots(b);
}

// Counting selectors: "before_paragraph" inserts before its match, the others after.
bool is_paragraph(const Node& node) { return node.is<ParagraphNode>(); }
bool is_list(const Node& node) { return node.is<BulletListNode>() || node.is<OrderedListNode>(); }

// In lenient mode the node is appended rather than dropped. n is the 0-based match count the entry
// asked for.
Result<void> not_found(SectionNode& section, Node node, const PlacementMode& mode, std::string_view kind, Count n) {
  std::string message =
      "target " + std::string(kind) + " #" + std::to_string(n) + " not found in section " + section.number;
  if (mode.strict) return make_error(std::move(message));
  warn_line(mode, message + "; appending");
  append(section, std::move(node));
  return {};
}

}  // namespace

// Switching sections settles the previous one first, so at most one section has held nodes at any
// time.
void FrontInserts::push(SectionNode& section, Node node) {
  if (section_ != &section) settle();
  section_ = &section;
  nodes_.push_back(std::move(node));
}

// For children [A, B] and pushes X then Y, nodes_ is [X, Y] and the result is [Y, X, A, B], the
// same as inserting X at 0 and then Y at 0. Assigning the new vector invalidates references into
// the old children, including nested sections.
void FrontInserts::settle() {
  if (section_ == nullptr) return;
  std::vector<Node>& children = section_->children;
  std::vector<Node> placed;
  placed.reserve(nodes_.size() + children.size());
  placed.insert(placed.end(), std::make_move_iterator(nodes_.rbegin()), std::make_move_iterator(nodes_.rend()));
  placed.insert(placed.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
  children = std::move(placed);
  nodes_.clear();
  // Clearing section_ makes a second settle a no-op.
  section_ = nullptr;
}

void FrontInserts::settle(const SectionNode& section) {
  if (section_ == &section) settle();
}

void FrontInserts::settle_unless_for(std::string_view number) {
  // The same number finds the same section again: held nodes are never sections.
  if (section_ != nullptr && !same_number(section_->number, number)) settle();
}

// Any top-level section with a section child switches the index to walking and drops the map,
// since a map of top-level numbers would miss nested ones.
SectionIndex::SectionIndex(std::vector<Node>& top) : top_(top) {
  by_number_.reserve(top_.size());
  for (Node& child : top_) {
    auto* section = child.as<SectionNode>();
    if (section == nullptr) continue;
    for (const Node& inner : section->children) {
      if (inner.is<SectionNode>()) {
        flat_ = false;
        by_number_.clear();
        return;
      }
    }
    // emplace leaves an existing key unchanged, so the first section with a given number wins,
    // matching find_section_mut's depth-first order.
    by_number_.emplace(without_trailing_dots(section->number), section);
  }
}

SectionNode* SectionIndex::find(std::string_view number) {
  if (!flat_) return find_section_mut(top_, number);
  auto it = by_number_.find(without_trailing_dots(number));
  return it == by_number_.end() ? nullptr : it->second;
}

// Pre-order: a section is tested before its own children, and an earlier sibling's whole subtree
// before a later sibling.
SectionNode* find_section_mut(std::vector<Node>& children, std::string_view number) {
  std::string_view wanted = without_trailing_dots(number);
  for (Node& child : children) {
    auto* section = child.as<SectionNode>();
    if (section == nullptr) continue;
    if (without_trailing_dots(section->number) == wanted) return section;
    if (SectionNode* inner = find_section_mut(section->children, number)) return inner;
  }
  return nullptr;
}

Result<void> validate_target_keys(const InjectionSpec& entry, const PlacementMode& mode) {
  const TargetSpec& target = entry.target;
  if (target.position && *target.position != "start" && *target.position != "end") {
    return make_error(position_message(*target.position));
  }
  if (target.extra.empty()) return {};
  std::string names;
  // The unknown keys are joined with ", " in map key order. In lenient mode they only produce a
  // warning and are otherwise ignored.
  for (const auto& [name, value] : target.extra) {  // std::map: byte order
    if (!names.empty()) names += ", ";
    names += name;
  }
  std::string message = "unsupported target selector key(s): " + names;
  if (mode.strict) return make_error(std::move(message));
  warn_line(mode, message);
  return {};
}

bool matches_note_admonition(const Node& node) {
  const auto* admonition = node.as<AdmonitionNode>();
  // The level is lowered as ASCII before comparing, so "Note" and "NOTE" also match.
  return admonition != nullptr && to_lower_ascii(admonition->level) == "note";
}

// n counts matching children only; for children [paragraph, list, paragraph, paragraph] with
// is_paragraph and n = 1 the result is 2.
std::optional<std::size_t> nth_block_index(const std::vector<Node>& children, Count n,
                                           const std::function<bool(const Node&)>& pred) {
  Count seen = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!pred(children[i])) continue;
    if (seen == n) return i;
    ++seen;
  }
  return std::nullopt;
}

// n is a 0-based child index; with 3 children, n = 2 inserts at index 3 (the end) and n = 3 is out
// of range. Settling first makes the count include held front nodes. n + 1 is never 0, so the
// insert is never deferred.
Result<void> insert_after_block(SectionNode& section, Node node, Count n, const PlacementMode& mode) {
  settle(section, mode);
  if (n < child_count(section)) {
    insert_at(section, static_cast<std::size_t>(n) + 1, std::move(node), mode);
    return {};
  }
  std::string message = "after_block=" + std::to_string(n) + " is out of range for section '" + section.number +
                        "' with " + std::to_string(section.children.size()) + " child blocks";
  if (mode.strict) return make_error(std::move(message));
  warn_line(mode, message + "; appending");
  append(section, std::move(node));
  return {};
}

Result<void> insert_after_matched(SectionNode& section, Node node, std::optional<std::size_t> matched,
                                  const PlacementMode& mode, std::string_view kind, Count n) {
  settle(section, mode);  // the index was taken from settled children
  if (matched) {
    insert_at(section, *matched + 1, std::move(node), mode);
    return {};
  }
  return not_found(section, std::move(node), mode, kind, n);
}

// "end" appends without settling because held front nodes stay ahead of every child. An unknown
// position is rejected here as well as in validate_target_keys.
Result<void> insert_node(SectionNode& section, Node node, const InjectionSpec& entry, const PlacementMode& mode) {
  const TargetSpec& t = entry.target;
  if (t.position) {
    if (*t.position == "end") {
      append(section, std::move(node));
      return {};
    }
    if (*t.position == "start") {
      insert_at(section, 0, std::move(node), mode);
      return {};
    }
    return make_error(position_message(*t.position));
  }
  // prepend is checked only when no position is given, so "position: end" beats "prepend: true".
  if (t.prepend) {
    insert_at(section, 0, std::move(node), mode);
    return {};
  }
  settle(section, mode);  // the selectors below count children
  if (t.after_block) return insert_after_block(section, std::move(node), *t.after_block, mode);
  if (t.before_paragraph) {
    auto found = nth_block_index(section.children, *t.before_paragraph, is_paragraph);
    if (!found) return not_found(section, std::move(node), mode, "paragraph", *t.before_paragraph);
    // A match at index 0 goes through insert_at's front buffer again, after the settle above.
    insert_at(section, *found, std::move(node), mode);
    return {};
  }
  if (t.after_paragraph) {
    auto found = nth_block_index(section.children, *t.after_paragraph, is_paragraph);
    return insert_after_matched(section, std::move(node), found, mode, "paragraph", *t.after_paragraph);
  }
  if (t.after_list) {
    auto found = nth_block_index(section.children, *t.after_list, is_list);
    return insert_after_matched(section, std::move(node), found, mode, "list", *t.after_list);
  }
  if (t.after_note) {
    auto found = nth_block_index(section.children, *t.after_note, matches_note_admonition);
    return insert_after_matched(section, std::move(node), found, mode, "note admonition", *t.after_note);
  }
  // With no selector the node goes to the end.
  append(section, std::move(node));
  return {};
}

std::optional<BlockRange> first_block_range(const TargetSpec& t) {
  if (t.start_block && t.end_block) return BlockRange{*t.start_block, *t.end_block};
  if (t.from_block && t.to_block) return BlockRange{*t.from_block, *t.to_block};
  if (t.start_node && t.end_node) return BlockRange{*t.start_node, *t.end_node};
  if (t.from_node && t.to_node) return BlockRange{*t.from_node, *t.to_node};
  return std::nullopt;
}

// For 4 children with start 1 and end 2, children 1 and 2 move into the admonition, which takes
// index 1, leaving 3 children. An empty section or an end past the children warns and skips in
// lenient mode, but start > end fails in both modes.
Result<void> wrap_block_range_as_admonition(SectionNode& section, const InjectionSpec& entry, std::size_t index,
                                            Count start, Count end, const PlacementMode& mode) {
  settle(section, mode);
  if (section.children.empty()) {
    std::string message = "section " + section.number + " has no child blocks";
    if (mode.strict) return make_error(std::move(message));
    warn_line(mode, message);
    return {};
  }
  if (start > end) return make_error("invalid admonition block range: start_block > end_block");
  if (end >= child_count(section)) {
    std::string message = "admonition block range [" + std::to_string(start) + "..=" + std::to_string(end) +
                          "] exceeds section '" + section.number + "' child count " +
                          std::to_string(section.children.size());
    if (mode.strict) return make_error(std::move(message));
    warn_line(mode, message);
    return {};
  }
  auto first = section.children.begin() + static_cast<std::ptrdiff_t>(start);
  auto last = section.children.begin() + static_cast<std::ptrdiff_t>(end) + 1;
  AdmonitionNode admonition = admonition_shell(entry, index);
  admonition.children.assign(std::make_move_iterator(first), std::make_move_iterator(last));
  // erase returns an iterator at the old start position, so the admonition lands exactly where the
  // wrapped range began.
  auto at = section.children.erase(first, last);
  section.children.insert(at, Node(std::move(admonition)));
  return {};
}

}  // namespace velloric
