/*
 * Parses the final AST JSON text, walks it depth first for section objects that carry a node id
 * and a source line, orders them by line, and maps an editor caret line to one section plus a
 * progress fraction through it. section_sync_entries turns the text into the sorted entry list.
 * The text overload of find_section_progress_target builds that list, counts the source lines and
 * hands both to the vector overload. That overload needs the entries sorted by line, as
 * extract_section_sync_entries leaves them.
 */
#include "webapp/core/preview_sync.hpp"

#include <algorithm>

#include "webapp/core/web_core.hpp"

namespace velloric::webapp {
namespace {

// Only an object whose "type" is exactly the text "section" qualifies; a missing "source", a
// negative line or a fractional line yields nothing.
std::optional<SectionSyncEntry> section_entry(const nlohmann::ordered_json& object) {
  auto type = object.find("type");
  if (type == object.end() || !type->is_string() || type->get_ref<const std::string&>() != "section") {
    return std::nullopt;
  }
  auto node_id = object.find("node_id");
  if (node_id == object.end() || !node_id->is_string()) return std::nullopt;
  auto source = object.find("source");
  if (source == object.end() || !source->is_object()) return std::nullopt;
  auto line = source->find("line");
  if (line == source->end()) return std::nullopt;
  // Both integer representations are accepted; a signed value must be non-negative before the
  // cast, so it cannot wrap to a huge line number.
  if (line->is_number_unsigned()) {
    return SectionSyncEntry{node_id->get<std::string>(), line->get<std::uint64_t>()};
  }
  if (line->is_number_integer() && line->get<std::int64_t>() >= 0) {
    return SectionSyncEntry{node_id->get<std::string>(), static_cast<std::uint64_t>(line->get<std::int64_t>())};
  }
  return std::nullopt;
}

// Lines separated by "\n"; a final line without "\n" counts, a trailing "\n" adds none.
std::uint64_t count_source_lines(std::string_view text) {
  // Example: "a\nb" has one "\n" plus the unterminated last line, giving 2; "a\nb\n" also gives 2;
  // "" gives 0.
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace

void collect_section_sync_entries(const nlohmann::ordered_json& value, std::vector<SectionSyncEntry>& entries) {
  // An explicit stack instead of recursion: the JSON text comes from outside
  // and may nest deeper than the call stack allows.
  std::vector<const nlohmann::ordered_json*> pending{&value};
  // Reused for every node so the child list is not reallocated on each step.
  std::vector<const nlohmann::ordered_json*> children;
  while (!pending.empty()) {
    const nlohmann::ordered_json* node = pending.back();
    pending.pop_back();
    // Scalars have no children and cannot be sections.
    if (!node->is_object() && !node->is_array()) continue;
    if (node->is_object()) {
      if (auto entry = section_entry(*node)) entries.push_back(std::move(*entry));
    }
    children.clear();
    // Iterating an object yields its member values (keys are skipped), an array its elements.
    for (const auto& child : *node) children.push_back(&child);
    // Reversed onto the stack so the first child is visited first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

std::vector<SectionSyncEntry> extract_section_sync_entries(std::vector<SectionSyncEntry> entries) {
  // Stable, so sections on the same line keep their walk order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SectionSyncEntry& a, const SectionSyncEntry& b) { return a.line < b.line; });
  // Only adjacent duplicates are dropped: two equal entries on one line stay apart if a different
  // id on that line sorts between them.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}

std::vector<SectionSyncEntry> section_sync_entries(std::string_view final_ast_json) {
  nlohmann::ordered_json value =
      nlohmann::ordered_json::parse(final_ast_json.begin(), final_ast_json.end(), nullptr, false);
  // Parsing with exceptions turned off returns a discarded value for malformed text, so bad JSON
  // gives an empty list instead of throwing.
  if (value.is_discarded()) return {};
  std::vector<SectionSyncEntry> collected;
  collect_section_sync_entries(value, collected);
  return extract_section_sync_entries(std::move(collected));
}

std::optional<SectionProgressTarget> find_section_progress_target(std::string_view final_ast_json,
                                                                  std::uint64_t caret_line,
                                                                  std::string_view source_text) {
  return find_section_progress_target(section_sync_entries(final_ast_json), caret_line,
                                      count_source_lines(source_text));
}

std::optional<SectionProgressTarget> find_section_progress_target(const std::vector<SectionSyncEntry>& entries,
                                                                  std::uint64_t caret_line,
                                                                  std::uint64_t source_line_count) {
  if (entries.empty()) return std::nullopt;
  // The last section whose heading is at or above the caret (the first one
  // when none is).
  auto after = std::upper_bound(entries.begin(), entries.end(), caret_line,
                                [](std::uint64_t line, const SectionSyncEntry& e) { return line < e.line; });
  const std::size_t index = after == entries.begin() ? 0 : static_cast<std::size_t>(after - entries.begin()) - 1;
  const SectionSyncEntry& section = entries[index];
  // A line of 0 is lifted to 1.
  std::uint64_t first = std::max<std::uint64_t>(section.line, 1);
  std::uint64_t last = 0;
  if (index + 1 < entries.size()) {
    std::uint64_t next = entries[index + 1].line;
    // A section ends one line before the next heading, but never before its own first line; the
    // check on 0 keeps the subtraction from wrapping. Example: first 10 and next 20 give last 19.
    last = std::max(next == 0 ? 0 : next - 1, first);
  } else {
    // The last section runs to the end of the source, or covers only its heading line when the
    // count is smaller.
    last = std::max(source_line_count, first);
  }
  double progress = 0;
  // A one-line span, or a caret above the section, leaves progress at 0. Example: first 10, last
  // 19 and caret 12 give 2/9, about 0.22; a caret past 19 is clamped to last and gives 1.
  if (last > first && caret_line >= first) {
    progress = static_cast<double>(std::min(caret_line, last) - first) / static_cast<double>(last - first);
    progress = std::min(progress, 1.0);
  }
  std::string anchor = section.node_id;
  // Dots become hyphens to form the page anchor.
  std::replace(anchor.begin(), anchor.end(), '.', '-');
  return SectionProgressTarget{std::move(anchor), first, last, progress};
}

}  // namespace velloric::webapp
