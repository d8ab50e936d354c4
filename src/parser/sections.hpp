// The body of a source text: numbered sections holding paragraphs, bullet
// lists (nested up to three levels) and ordered lists.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "parser/paragraphs.hpp"
#include "parser/patterns.hpp"

namespace velloric::parser {

struct BodyPatterns {
  const LinePattern& heading;
  const LinePattern& bullet_item;
  const LinePattern& ordered_item;
};

// Reads every section from `body_start` to the end of `lines`. The sections
// come back flat, in source order.
// `done`, when given, is told now and then where the text that will not be
// read again ends (every section before it is built).
Result<std::vector<Node>> parse_sections(Lines lines, std::size_t body_start, const BodyPatterns& patterns,
                                         const std::function<void(const char* done)>& done = {});

// One line of a bullet list before nesting.
struct FlatBulletItem {
  std::string_view text;     // trimmed, a view into the source line
  std::uint8_t level = 0;    // 0, 1 or 2
  std::size_t line = 0;      // 1-based source line
  std::size_t position = 0;  // 0-based position among the list's lines
};

struct NestedItems {
  std::vector<ListItemNode> items;
  std::size_t next = 0;  // first record not used
};

// Makes the items of `level` from `start` on, with deeper records nested
// under the item before them. `number` is the section's number as written.
Result<NestedItems> build_nested_items(std::span<const FlatBulletItem> records, unsigned level, std::size_t start,
                                       const std::string& number, std::size_t list_counter);

}  // namespace velloric::parser
