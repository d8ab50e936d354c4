/*
 * Finds heading lines and collects runs of paragraph lines, then joins a run into one string,
 * trimmed or not. consume_paragraph_lines uses is_heading_line as an optional stop. Both joins
 * build through join_parts, which reserves the full length first.
 */
#include "parser/paragraphs.hpp"

#include "common/text.hpp"

namespace velloric::parser {

bool is_heading_line(const HeadingContext& context, std::size_t index, const LinePattern& heading) {
  const Lines& lines = context.lines;
  // Cheap neighbour tests first; the pattern runs last.
  if (index + 1 >= lines.size() || !is_blank(lines[index + 1])) return false;
  if (index != 0 && index != context.body_start && !is_blank(lines[index - 1])) return false;
  return heading.is_match(lines[index]);
}

ParagraphLines consume_paragraph_lines(Lines lines, std::size_t start, const ParagraphStops& stops) {
  const bool test_heading = stops.heading != nullptr && stops.context != nullptr;
  std::size_t i = start;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (is_blank(line)) break;
    if (test_heading && is_heading_line(*stops.context, i, *stops.heading)) break;
    if (stops.bullet_item != nullptr && stops.bullet_item->is_match(line)) break;
    if (stops.ordered_item != nullptr && stops.ordered_item->is_match(line)) break;
  }
  const std::size_t first = start < lines.size() ? start : lines.size();
  // next is the stopping line itself, so the caller resumes on the blank or stop line.
  return ParagraphLines{lines.subspan(first, i - first), i};
}

namespace {

// first + "\n" + each middle line + "\n" + last.
std::string join_parts(std::string_view first, Lines middle, std::string_view last) {
  // The +1s count the newlines. For "ab", "c", "de" this gives 2 + 2 + 1 + (1 + 1) = 7, the length
  // of "ab\nc\nde".
  std::size_t size = first.size() + last.size() + 1;
  for (auto line : middle) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  out += first;
  for (auto line : middle) {
    out += '\n';
    out += line;
  }
  out += '\n';
  out += last;
  return out;
}

}  // namespace

std::string join_lines(Lines lines) {
  if (lines.empty()) return {};
  if (lines.size() == 1) return std::string(lines.front());
  return join_parts(lines.front(), lines.subspan(1, lines.size() - 2), lines.back());
}

std::string join_trimmed(Lines lines) {
  if (lines.empty()) return {};
  if (lines.size() == 1) return std::string(trim(lines.front()));
  // Trimming the joined text equals trimming the outer lines, unless an outer
  // line is blank and the trim runs on into its neighbours.
  if (is_blank(lines.front()) || is_blank(lines.back())) {
    // For "  " then "x", trimming only the outer lines would give "\nx", while trimming the joined
    // "  \nx" gives "x".
    std::string joined = join_lines(lines);
    return std::string(trim(joined));
  }
  return join_parts(trim_start(lines.front()), lines.subspan(1, lines.size() - 2), trim_end(lines.back()));
}

}  // namespace velloric::parser
