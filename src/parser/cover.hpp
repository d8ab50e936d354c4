// The cover block at the top of a source text: title paragraph, description
// paragraph, metadata and comment lines, and its validation.
#pragma once

#include <optional>
#include <string>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "parser/paragraphs.hpp"
#include "parser/patterns.hpp"

namespace velloric::parser {

struct CoverBlock {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> description;
  TextMap metadata;  // canonical keys, plus "_comments" when comments were read
};

// Index of the first heading line, std::nullopt when there is none.
std::optional<std::size_t> find_first_heading_line(Lines lines, const LinePattern& heading);

// Reads and validates the cover region (the lines before the body start, or
// every line when the text has no heading line). Line numbers count from the
// region's first line as line 1.
Result<CoverBlock> read_cover(Lines region, const Patterns& patterns);

}  // namespace velloric::parser
