#include "recovery/markdown_blocks.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "recovery/notices.hpp"

namespace velloric::markdown {
namespace {

using Heading = std::optional<std::pair<unsigned, std::string>>;

TEST(AtxHeading, Cases) {
  struct Case {
    const char* line;
    Heading expected;
  };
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
  const Case cases[] = {
      {"**bold** and __strong__", "bold and strong"},
      {"`code` ~~gone~~", "code gone"},
      {"*em* _em_ [link](x)", "*em* _em_ [link](x)"},
      {"***x***", "*x*"},
      {"_**_", ""},  // the passes run in order: "**" leaves "__", which goes next
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_inline(c.text), c.expected);
  }
}

std::vector<Block> read(std::string_view text, std::vector<RecoveryNotice>& notices) {
  auto lines = split_lines(text);
  return parse_markdown_blocks(lines, notices);
}

TEST(ParseMarkdownBlocks, BlocksAndNotices) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Block> blocks;
    std::vector<RecoveryNotice> notices;
  };
  using namespace recovery_text;
  const Case cases[] = {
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
      {"backtick in info is no fence", "```a`b\ntext", {ParagraphBlock{"ab text", 1}}, {}},
      {"unclosed fence",
       "para\n\n```\nx\n\ny",
       {ParagraphBlock{"para", 1}, CodeBlock{std::nullopt, "x\n\ny", 3}},
       {{3, kUnclosedFence}}},
      {"indented four is no fence", "    ```\nx", {ParagraphBlock{" x", 1}}, {}},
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
      {"blank line ends a list", "- a\n\n- b", {BulletListBlock{{{0, "a"}}, 1}, BulletListBlock{{{0, "b"}}, 3}}, {}},
      {"tab indented list line is paragraph", "\t- a", {ParagraphBlock{"- a", 1}}, {}},
      {"image then heading", "![Alt](a.png)\n## Next", {ImageBlock{"a.png", "Alt", 1}, HeadingBlock{2, "Next", 2}}, {}},
      {"block quote stays text", "> quoted\n> more", {ParagraphBlock{"> quoted > more", 1}}, {}},
      {"paragraph stops at list, heading and image",
       "a\n- b\nc\n# d\ne\n![x](y.png)",
       {ParagraphBlock{"a", 1}, BulletListBlock{{{0, "b"}}, 2}, ParagraphBlock{"c", 3}, HeadingBlock{1, "d", 4},
        ParagraphBlock{"e", 5}, ImageBlock{"y.png", "x", 6}},
       {}},
      {"paragraph stops at fence-like line", "a\n  ~~~x\nb\n~~~", {ParagraphBlock{"a", 1}, CodeBlock{"x", "b", 2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecoveryNotice> notices;
    EXPECT_EQ(read(c.text, notices), c.blocks);
    EXPECT_EQ(notices, c.notices);
  }
}

}  // namespace
}  // namespace velloric::markdown
