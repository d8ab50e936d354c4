/*
 * Tests the Markdown recovery reader at two layers. The first layer is the single-line recognisers
 * for ATX headings, list items, standalone images, pipe cells and table separators, plus the
 * inline cleaner. The second is parse_markdown_blocks, which turns split lines into heading,
 * paragraph, code, table, list, image and front-matter blocks and appends notices. Each
 * table-driven test runs one function per case under SCOPED_TRACE. Block tests go through read and
 * expect_blocks, which compare the blocks and the ordered notices, each notice pairing a 1-based
 * line with a message from recovery_text.
 */
#include "recovery/markdown_blocks.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "recovery/notices.hpp"
#include "recovery_printers.hpp"

namespace velloric::markdown {
namespace {

using Heading = std::optional<std::pair<unsigned, std::string>>;

TEST(AtxHeading, Cases) {
  struct Case {
    const char* line;
    Heading expected;
  };
  // One to six hashes followed by a space make a heading, while a tab, no space, or a bare '#'
  // does not. Leading spaces and tabs are skipped. A trailing run of hashes is stripped even when
  // it touches the text, as '# C#' becomes 'C'. Inline markers stay in the title.
  const Case cases[] = {
      {"# Title", std::make_pair(1u, std::string("Title"))},
      {"## Title ##", std::make_pair(2u, std::string("Title"))},
      {"###### Six", std::make_pair(6u, std::string("Six"))},
      {"####### Seven", std::nullopt},
      {"#Title", std::nullopt},
      {"#\tTitle", std::nullopt},
      {"#", std::nullopt},
      {"# ", std::make_pair(1u, std::string())},
      {" \t  ### Indented", std::make_pair(3u, std::string("Indented"))},
      {"# C#", std::make_pair(1u, std::string("C"))},
      {"# a # ", std::make_pair(1u, std::string("a"))},
      {"## **Bold** x", std::make_pair(2u, std::string("**Bold** x"))},
      {"text # not", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(atx_heading(c.line), c.expected);
  }
}

TEST(ListItemRecogniser, Cases) {
  struct Case {
    const char* line;
    std::optional<ListItem> expected;
  };
  // The expected values give text, level, indent width and whether the marker is numbered. Level
  // is the indent halved and rounded down, so indents 1, 2 and 5 give levels 0, 1 and 2. Only one
  // space after the marker is consumed, a tab there or before the marker rejects the line, and a
  // number needs '.' or ')' and then a space.
  const Case cases[] = {
      {"- a", ListItem{"a", 0, 0, false}},
      {"* a", ListItem{"a", 0, 0, false}},
      {"+ a", ListItem{"a", 0, 0, false}},
      {"  - a", ListItem{"a", 1, 2, false}},
      {" - a", ListItem{"a", 0, 1, false}},
      {"     - deep", ListItem{"deep", 2, 5, false}},
      {"-  two spaces ", ListItem{" two spaces ", 0, 0, false}},
      {"3. a", ListItem{"a", 0, 0, true}},
      {"12) b", ListItem{"b", 0, 0, true}},
      {"-", std::nullopt},
      {"-\ta", std::nullopt},
      {"-a", std::nullopt},
      {"3 a", std::nullopt},
      {"3.a", std::nullopt},
      {"3.", std::nullopt},
      {"a. b", std::nullopt},
      {"\t- a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(list_item(c.line), c.expected);
  }
}

TEST(StandaloneImage, Cases) {
  struct Case {
    const char* line;
    std::optional<Image> expected;
  };
  // The trimmed line must be exactly one image. The source runs to the last ')', so two images on
  // one line read as one image with a long source. An empty source, a quoted title or a space
  // before '(' rejects the line, while spaces inside the brackets and parentheses are kept.
  const Case cases[] = {
      {"![Alt](img/a.png)", Image{"img/a.png", "Alt"}},
      {"  ![ spaced ]( a.png )  ", Image{" a.png ", " spaced "}},
      {"![](a.png)", Image{"a.png", ""}},
      {"![a](x.png) and ![b](y.png)", Image{"x.png) and ![b](y.png", "a"}},
      {"![a]()", std::nullopt},
      {"![a](x.png \"Title\")", std::nullopt},
      {"![a]", std::nullopt},
      {"![a] (x.png)", std::nullopt},
      {"text ![a](x.png)", std::nullopt},
      {"![a](x.png) text", std::nullopt},
      {"[a](x.png)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(standalone_image(c.line), c.expected);
  }
}

TEST(PipeCells, Cases) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  };
  // Runs of pipes at both ends are dropped before splitting and each cell is trimmed. So
  // '||a||b||' becomes 'a||b' and gives a, "" and b, and a lone '|' gives one empty cell.
  const Case cases[] = {
      {"| a | b |", {"a", "b"}},        {"a|b", {"a", "b"}}, {"||a||b||", {"a", "", "b"}},
      {"| a |  | c |", {"a", "", "c"}}, {"|", {""}},         {"  |x|  ", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(pipe_cells(c.line), c.cells);
  }
}

TEST(TableSeparator, Cases) {
  struct Case {
    const char* line;
    std::size_t columns;
    bool expected;
  };
  // Each cell needs at least three hyphens once colons are set aside, and the cell count must
  // equal columns. Outer pipes are optional, so '---|---' counts, and so does '::---::'.
  const Case cases[] = {
      {"|---|---|", 2, true},  {"| :--- | ---: |", 2, true}, {"|:---:|", 1, true},
      {"|--|--|", 2, false},   {"|:-:|", 1, false},          {"|---|---|", 3, false},
      {"|---|-x-|", 2, false}, {"---|---", 2, true},         {"| ::---:: |", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(table_separator(c.line, c.columns), c.expected);
  }
}

TEST(CleanInline, Cases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Strong (** and __), code and strikethrough markers are removed around their text, while single
  // * and _ and links stay. '***x***' loses one strong pair and keeps '*x*'.
  const Case cases[] = {
      {"**bold** and __strong__", "bold and strong"},
      {"`code` ~~gone~~", "code gone"},
      {"*em* _em_ [link](x)", "*em* _em_ [link](x)"},
      {"***x***", "*x*"},
      {"_**_", "_**_"},  // a run that nothing closes stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_inline(c.text), c.expected);
  }
}

// Code spans keep their text exactly; emphasis markers go only where they
// open or close a span at a word's edge.
TEST(CleanInline, CodeSpansAndMarkersInsideWords) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The text of a code span is not cleaned. A span opened by a run of backticks closes at the next
  // run of the same length, so '``a ` b``' keeps its inner backtick. In '**a `**` b**' the span is
  // read first, so the inner '**' is code and the outer pair still closes. Punctuation counts as a
  // word edge, so '(**x**)' becomes '(x)'.
  const Case cases[] = {
      {"`__init__.py`", "__init__.py"},
      {"`2**31 - 1`", "2**31 - 1"},
      {"use `~~x~~` here", "use ~~x~~ here"},
      {"``a ` b``", "a ` b"},
      {"`` `x` ``", "`x`"},  // one space on each side only pads the backticks
      {"` `", " "},
      {"**a `**` b**", "a ** b"},
      {"snake__case a**b x~~y", "snake__case a**b x~~y"},
      {"__init__.py and obj.__dunder__()", "__init__.py and obj.__dunder__()"},
      {"2**31 - 1", "2**31 - 1"},
      {"(**x**), __y__. ~~z~~!", "(x), y. z!"},
      {"** spaced ** and ~~~three~~~", "** spaced ** and ~~~three~~~"},
      {"an unmatched ` backtick", "an unmatched ` backtick"},
      {"\\*\\*not bold\\*\\*", "\\*\\*not bold\\*\\*"},
      {"**M\u00fcller** \u2192 \u6771\u4eac", "M\u00fcller \u2192 \u6771\u4eac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_inline(c.text), c.expected);
  }
}

// Splits the text into lines and parses them, appending any notices to the caller's vector.
std::vector<Block> read(std::string_view text, std::vector<RecoveryNotice>& notices) {
  auto lines = split_lines(text);
  return parse_markdown_blocks(lines, notices);
}

// A Markdown text and the blocks and notices the reader makes of it.
struct BlockCase {
  const char* name;
  std::string text;
  std::vector<Block> blocks;
  // Expected notices in order, each a 1-based line and a message.
  std::vector<RecoveryNotice> notices;
};

// Takes a C array by reference so that N is deduced, and gives each case a fresh notice vector so
// notices never carry over.
template <std::size_t N>
void expect_blocks(const BlockCase (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecoveryNotice> notices;
    EXPECT_EQ(read(c.text, notices), c.blocks);
    EXPECT_EQ(notices, c.notices);
  }
}

// Paragraph lines are trimmed, cleaned and joined with single spaces. A fence keeps only the first
// word of its info string. Its content keeps inner indentation and blank lines. It closes only on
// a run of the same character at least as long, which may have trailing spaces. An unclosed fence
// runs to the end with a notice at its opening line.
TEST(ParseMarkdownBlocks, BlocksAndNotices) {
  using namespace recovery_text;
  // A table needs at least two header cells and a separator whose cells each have three hyphens,
  // and shorter body rows are kept as they are. A numbered line indented under another item turns
  // the whole list into bullets with kMixedList. In '- d' indented by seven spaces, the indent
  // gives level 3, which draws both kOddIndent and kDeepList and is kept as level 2.
  const BlockCase cases[] = {
      {"heading and paragraph",
       "# **Top**\n\nline a\n  **b**  \nc",
       {HeadingBlock{1, "Top", 1}, ParagraphBlock{"line a b c", 3}},
       {}},
      {"seven hashes is paragraph", "####### x", {ParagraphBlock{"####### x", 1}}, {}},
      {"fence with language",
       "```cpp extra\n  int x;\n\n```\nafter",
       {CodeBlock{"cpp", "  int x;\n", 1}, ParagraphBlock{"after", 5}},
       {}},
      {"four backtick fence", "````\n```\n````", {CodeBlock{std::nullopt, "```", 1}}, {}},
      {"tilde fence not closed by backticks", "~~~\na\n```\n~~~~  ", {CodeBlock{std::nullopt, "a\n```", 1}}, {}},
      {"backtick in info is no fence", "```a`b\ntext", {ParagraphBlock{"```a`b text", 1}}, {}},
      {"unclosed fence",
       "para\n\n```\nx\n\ny",
       {ParagraphBlock{"para", 1}, CodeBlock{std::nullopt, "x\n\ny", 3}},
       {{3, kUnclosedFence}}},
      {"indented four is code, not a fence",
       "    ```\nx",
       {CodeBlock{std::nullopt, "```", 1}, ParagraphBlock{"x", 2}},
       {{1, kIndentedCode}}},
      {"empty fence", "```\n```", {CodeBlock{std::nullopt, "", 1}}, {}},
      {"table",
       "| A | B |\n|---|:---:|\n| 1 | 2 |\n| 3 |\ntext",
       {TableBlock{{"A", "B"}, {{"1", "2"}, {"3"}}, 1}, ParagraphBlock{"text", 5}},
       {}},
      {"colons leave two hyphens: no table", "A|B\n---|:--:", {ParagraphBlock{"A|B ---|:--:", 1}}, {}},
      {"table without rows", "A|B\n---|---", {TableBlock{{"A", "B"}, {}, 1}}, {}},
      {"one cell table is paragraph", "| A |\n|---|", {ParagraphBlock{"| A | |---|", 1}}, {}},
      {"two dash separator is no table", "A|B\n--|--", {ParagraphBlock{"A|B --|--", 1}}, {}},
      {"paragraph ends before table",
       "intro\nA|B\n---|---",
       {ParagraphBlock{"intro", 1}, TableBlock{{"A", "B"}, {}, 2}},
       {}},
      {"numbered list", "3. a\n4. **b**", {NumberedListBlock{{"a", "b"}, 1}}, {}},
      {"mixed list becomes bullets", "3. a\n  4. b", {BulletListBlock{{{0, "a"}, {1, "b"}}, 1}}, {{1, kMixedList}}},
      {"bullet levels and notices",
       "- a\n - b\n  - c\n       - d",
       {BulletListBlock{{{0, "a"}, {0, "b"}, {1, "c"}, {2, "d"}}, 1}},
       {{2, kOddIndent}, {4, kOddIndent}, {4, kDeepList}}},
      {"items apart stay one list", "- a\n\n- b", {BulletListBlock{{{0, "a"}, {0, "b"}}, 1}}, {}},
      {"tab indented list line is code", "\t- a", {CodeBlock{std::nullopt, "- a", 1}}, {{1, kIndentedCode}}},
      {"image then heading", "![Alt](a.png)\n## Next", {ImageBlock{"a.png", "Alt", 1}, HeadingBlock{2, "Next", 2}}, {}},
      {"block quote stays text", "> quoted\n> more", {ParagraphBlock{"> quoted > more", 1}}, {}},
      {"paragraph stops at list, heading and image",
       "a\n- b\n# d\ne\n![x](y.png)",
       {ParagraphBlock{"a", 1}, BulletListBlock{{{0, "b"}}, 2}, HeadingBlock{1, "d", 3}, ParagraphBlock{"e", 4},
        ImageBlock{"y.png", "x", 5}},
       {}},
      {"paragraph stops at fence-like line", "a\n  ~~~x\nb\n~~~", {ParagraphBlock{"a", 1}, CodeBlock{"x", "b", 2}}, {}},
  };
  expect_blocks(cases);
}

// Lists keep their items together across continuation lines, blank lines and
// code; the code follows the list.
TEST(ParseMarkdownBlocks, ListsWithContinuationsAndCode) {
  using namespace recovery_text;
  // Code inside an item is moved out to its own block after the whole list, with kCodeInList at
  // its first line. The item's text column is removed from code lines, so '     --all' under a
  // three-space item becomes '  --all'. A fence at column 0, or a blank line followed by the other
  // list kind or by unindented text, ends the list. A quote, a rule or a heading ends it even
  // without a blank line. kMixedList takes the list's first line.
  const BlockCase cases[] = {
      {"continuation line and blank line between items",
       "1. First,\n   continued.\n\n2. Second.",
       {NumberedListBlock{{"First, continued.", "Second."}, 1}},
       {}},
      {"a plain line continues the item above", "1. a  \nb\n2. c", {NumberedListBlock{{"a b", "c"}, 1}}, {}},
      {"paragraph indented into an item after a blank line",
       "- a\n\n  more\n  text\n- b",
       {BulletListBlock{{{0, "a more text"}, {0, "b"}}, 1}},
       {}},
      {"continuation of an outer item", "- a\n  - b\n\n  c", {BulletListBlock{{{0, "a c"}, {1, "b"}}, 1}}, {}},
      {"fence inside an item",
       "1. Install:\n   ```sh\n   brew update\n     --all\n   ```\n2. Run.",
       {NumberedListBlock{{"Install:", "Run."}, 1}, CodeBlock{"sh", "brew update\n  --all", 2}},
       {{2, kCodeInList}}},
      {"fences of two items after blank lines",
       "- a\n\n  ~~~\n  x\n  ~~~\n\n- b\n\n  ```\n  y\n  ```",
       {BulletListBlock{{{0, "a"}, {0, "b"}}, 1}, CodeBlock{std::nullopt, "x", 3}, CodeBlock{std::nullopt, "y", 9}},
       {{3, kCodeInList}, {9, kCodeInList}}},
      {"indented code inside an item",
       "1. a\n\n       make\n\n       make install\n2. b",
       {NumberedListBlock{{"a", "b"}, 1}, CodeBlock{std::nullopt, "make\n\nmake install", 3}},
       {{3, kCodeInList}}},
      {"unclosed fence inside an item",
       "- a\n  ```\n  x",
       {BulletListBlock{{{0, "a"}}, 1}, CodeBlock{std::nullopt, "x", 2}},
       {{2, kUnclosedFence}, {2, kCodeInList}}},
      {"a fence at the margin ends the list",
       "1. a\n```\nx\n```\n2. b",
       {NumberedListBlock{{"a"}, 1}, CodeBlock{std::nullopt, "x", 2}, NumberedListBlock{{"b"}, 5}},
       {}},
      {"other kind after a blank line starts a new list",
       "- a\n\n1. b",
       {BulletListBlock{{{0, "a"}}, 1}, NumberedListBlock{{"b"}, 3}},
       {}},
      {"paragraph at the margin after a blank line",
       "1. a\n\nb",
       {NumberedListBlock{{"a"}, 1}, ParagraphBlock{"b", 3}},
       {}},
      {"quote, rule and heading end a list",
       "- a\n> q\n- b\n---\n- c\n## H",
       {BulletListBlock{{{0, "a"}}, 1}, ParagraphBlock{"> q", 2}, BulletListBlock{{{0, "b"}}, 3},
        ParagraphBlock{"---", 4}, BulletListBlock{{{0, "c"}}, 5}, HeadingBlock{2, "H", 6}},
       {}},
      {"notices name each item's own line",
       "- a\n\n - b\n\n  1. c",
       {BulletListBlock{{{0, "a"}, {0, "b"}, {1, "c"}}, 1}},
       {{1, kMixedList}, {3, kOddIndent}}},
  };
  expect_blocks(cases);
}

TEST(ParseMarkdownBlocks, IndentedCodeFrontMatterAndTablesAsCode) {
  using namespace recovery_text;
  // Four spaces or a tab start indented code only where no paragraph is open, and the tab is
  // removed like four spaces. Front matter is read only at the very start, ends at '---' or '...',
  // and lifts a quoted title without its quotes, while '---' followed by a blank line is prose. An
  // empty cell before a filled one in any row turns a table into code with kTableAsCode, but empty
  // trailing cells keep it a table.
  const BlockCase cases[] = {
      {"indented code with list and heading lines",
       "Versions:\n\n    * 2.7.6\n    # comment\n\n\tx\n\nafter",
       {ParagraphBlock{"Versions:", 1}, CodeBlock{std::nullopt, "* 2.7.6\n# comment\n\nx", 3},
        ParagraphBlock{"after", 8}},
       {{3, kIndentedCode}}},
      {"indented lines go on with a paragraph", "text\n    - b\n    # c", {ParagraphBlock{"text - b # c", 1}}, {}},
      {"front matter",
       "---\ntitle: \"Front Title\"\nlayout: x\n---\n# H",
       {FrontMatterBlock{"title: \"Front Title\"\nlayout: x", "Front Title", 1}, HeadingBlock{1, "H", 5}},
       {{1, kFrontMatter}}},
      {"front matter ended by dots, without a title",
       "---\nlayout: x\n...\ntext",
       {FrontMatterBlock{"layout: x", std::nullopt, 1}, ParagraphBlock{"text", 4}},
       {{1, kFrontMatter}}},
      {"rules around prose are no front matter",
       "---\n\ntext\n\n---",
       {ParagraphBlock{"---", 1}, ParagraphBlock{"text", 3}, ParagraphBlock{"---", 5}},
       {}},
      {"front matter only at the start",
       "text\n\n---\na: b\n---",
       {ParagraphBlock{"text", 1}, ParagraphBlock{"--- a: b ---", 3}},
       {}},
      {"table with an empty cell before a filled one",
       "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |\nafter",
       {CodeBlock{std::nullopt, "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |", 1}, ParagraphBlock{"after", 4}},
       {{1, kTableAsCode}}},
      {"an empty first cell",
       "|a|b|c|\n|---|---|---|\n|1| | |\n| |x|",
       {CodeBlock{std::nullopt, "|a|b|c|\n|---|---|---|\n|1| | |\n| |x|", 1}},
       {{1, kTableAsCode}}},
      {"trailing empty cells keep the table",
       "|a|b|c|\n|---|---|---|\n|1| | |\n|x|y|",
       {TableBlock{{"a", "b", "c"}, {{"1", "", ""}, {"x", "y"}}, 1}},
       {}},
  };
  expect_blocks(cases);
}

}  // namespace
}  // namespace velloric::markdown
