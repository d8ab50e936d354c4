// First pass of a recovery: the line-based Markdown subset read into blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "recovery/recovery.hpp"

namespace velloric::markdown {

struct HeadingBlock {
  unsigned level = 1;  // 1..6
  std::string text;    // after clean_inline
  std::size_t line = 0;
  bool operator==(const HeadingBlock&) const = default;
};

struct ParagraphBlock {
  std::string text;  // lines trimmed, joined with one space, then clean_inline
  std::size_t line = 0;
  bool operator==(const ParagraphBlock&) const = default;
};

struct BulletEntry {
  unsigned level = 0;  // 0..2
  std::string text;    // after clean_inline
  bool operator==(const BulletEntry&) const = default;
};

struct BulletListBlock {
  std::vector<BulletEntry> items;
  std::size_t line = 0;
  bool operator==(const BulletListBlock&) const = default;
};

struct NumberedListBlock {
  std::vector<std::string> items;  // after clean_inline; Markdown numbers dropped
  std::size_t line = 0;
  bool operator==(const NumberedListBlock&) const = default;
};

struct TableBlock {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t line = 0;  // the header row
  bool operator==(const TableBlock&) const = default;
};

struct CodeBlock {
  std::optional<std::string> language;
  std::string content;   // lines between the fences joined with "\n"
  std::size_t line = 0;  // the opening fence
  bool operator==(const CodeBlock&) const = default;
};

struct ImageBlock {
  std::string source;  // as written
  std::string alt;     // as written
  std::size_t line = 0;
  bool operator==(const ImageBlock&) const = default;
};

// A YAML block between "---" lines at the very start (site generators keep
// a page's title and settings there).
struct FrontMatterBlock {
  std::string content;               // the lines between the "---" lines joined with "\n"
  std::optional<std::string> title;  // its "title" value, when that is a non-blank scalar
  std::size_t line = 1;
  bool operator==(const FrontMatterBlock&) const = default;
};

using Block = std::variant<HeadingBlock, ParagraphBlock, BulletListBlock, NumberedListBlock, TableBlock, CodeBlock,
                           ImageBlock, FrontMatterBlock>;

// One list line as list_item reads it.
struct ListItem {
  std::string text;  // after the marker and its one space, untrimmed
  unsigned level = 0;
  std::size_t indentation = 0;
  bool numbered = false;
  bool operator==(const ListItem&) const = default;
};

struct Image {
  std::string source;
  std::string alt;
  bool operator==(const Image&) const = default;
};

std::optional<std::pair<unsigned, std::string>> atx_heading(std::string_view line);
std::optional<ListItem> list_item(std::string_view line);
std::optional<Image> standalone_image(std::string_view line);
std::vector<std::string> pipe_cells(std::string_view line);
bool table_separator(std::string_view line, std::size_t columns);
// Removes the inline markup TEXTv1.2 cannot hold. A code span keeps its text
// exactly and loses only its backticks; "**", "__" and "~~" go only where
// they open or close a span at the edges of a word, so "snake__case",
// "a**b" and "__init__.py" stay as written. Single "*" and "_", backslash
// escapes, links and HTML stay too.
std::string clean_inline(std::string_view text);

// Reads `lines` (valid UTF-8, no line feeds) into blocks, appending the
// reader's notices to `notices`.
std::vector<Block> parse_markdown_blocks(const std::vector<std::string_view>& lines,
                                         std::vector<RecoveryNotice>& notices);

}  // namespace velloric::markdown
