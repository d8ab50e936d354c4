#include "parser/parser.hpp"

#include <cstring>

#include "common/text.hpp"
#include "parser/cover.hpp"
#include "parser/line_checks.hpp"
#include "parser/patterns.hpp"
#include "parser/sections.hpp"

namespace velloric {

Result<Document> parse_text(std::string_view source, const SourceRelease& release) {
  // Everything below assumes valid UTF-8; say where it is not.
  if (std::size_t valid = valid_utf8_prefix(source); valid != source.size()) {
    std::size_t line = 1;
    for (std::size_t k = 0; k < valid; ++k) line += source[k] == '\n';
    return parser::line_error(line, "Text is not valid UTF-8.");
  }

  const std::vector<std::string_view> lines = split_lines(source);
  // One scan of the whole text spares two per line in the usual case.
  const bool may_hold_tab_or_cr = std::memchr(source.data(), '\t', source.size()) != nullptr ||
                                  std::memchr(source.data(), '\r', source.size()) != nullptr;
  if (auto checked = parser::check_lines(lines, may_hold_tab_or_cr); !checked) return std::move(checked).error();

  auto compiled = parser::source_patterns();
  if (!compiled) return std::move(compiled).error();
  const parser::Patterns& patterns = **compiled;

  // Without a heading line the cover region is the whole text and the body
  // "starts" at line 1, where the section reader then reports the title.
  const auto first_heading = parser::find_first_heading_line(lines, patterns.heading);
  const std::size_t body_start = first_heading.value_or(0);
  const parser::Lines all(lines);
  const parser::Lines region = first_heading ? all.first(body_start) : all;
  auto cover = parser::read_cover(region, patterns);
  if (!cover) return std::move(cover).error();

  auto sections = parser::parse_sections(
      lines, body_start, {patterns.heading, patterns.bullet_item, patterns.ordered_item},
      release ? [&](const char* done) { release(static_cast<std::size_t>(done - source.data())); }
              : std::function<void(const char*)>());
  if (!sections) return std::move(sections).error();

  Document document;
  DocumentCover& c = document.cover.emplace();
  c.title = cover->title;
  c.subtitle = cover->subtitle.value_or("");
  c.description = cover->description.value_or("");
  c.metadata = cover->metadata;
  document.title = std::move(cover->title);
  document.subtitle = std::move(cover->subtitle);
  document.description = std::move(cover->description);
  document.metadata = std::move(cover->metadata);
  document.children = std::move(sections).value();
  return document;
}

}  // namespace velloric
