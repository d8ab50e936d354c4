// Heading-line detection and the paragraph reader shared by the cover and the
// section body.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "parser/patterns.hpp"

namespace velloric::parser {

using Lines = std::span<const std::string_view>;

// The lines on which the heading-line rule is tested, with the body start.
struct HeadingContext {
  Lines lines;
  std::size_t body_start = 0;
};

// Line `index` is a heading line when it matches the heading pattern, a blank
// line follows it, and it is the first line, the body start, or follows a
// blank line.
bool is_heading_line(const HeadingContext& context, std::size_t index, const LinePattern& heading);

// What ends a paragraph besides a blank line; each stop is optional. The
// heading-line stop applies only when both `heading` and `context` are set.
struct ParagraphStops {
  const LinePattern* heading = nullptr;
  const LinePattern* bullet_item = nullptr;
  const LinePattern* ordered_item = nullptr;
  const HeadingContext* context = nullptr;
};

struct ParagraphLines {
  Lines taken;       // the paragraph's lines, exactly as written
  std::size_t next;  // index of the first line not taken
};

// Takes lines from `start` up to the first blank line, stop line or the end.
ParagraphLines consume_paragraph_lines(Lines lines, std::size_t start, const ParagraphStops& stops = {});

// The lines joined by "\n".
std::string join_lines(Lines lines);
// The lines joined by "\n" and trimmed of white space at both ends.
std::string join_trimmed(Lines lines);

}  // namespace velloric::parser
