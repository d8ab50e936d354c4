/*
 * Tests the recovery writer, which turns parsed Markdown blocks into a numbered plain body,
 * sidecar injections, a list of recovered images, a title and notices. Each test splits Markdown
 * into lines, parses it with markdown::parse_markdown_blocks and passes the blocks to
 * write_blocks, then compares the results case by case. The helper write() drops the parser's
 * notices, so expectations list only what the writer reports. Further tests cover table repair,
 * local images looked up through a caller-supplied check, title choice and the rule that accepts
 * or refuses an image source.
 */
#include "recovery/vlr_writer.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "recovery/image_source.hpp"
#include "recovery/notices.hpp"
#include "recovery_printers.hpp"

namespace velloric::recovery {
namespace {

// Everything write() returns: the writer's output plus only the notices the writer itself raised.
struct Written {
  WrittenBody body;
  std::vector<RecoveryNotice> notices;
};

Written write(std::string_view markdown) {
  Written w;
  auto lines = split_lines(markdown);
  auto blocks = markdown::parse_markdown_blocks(lines, w.notices);
  // The parser and the writer append to the same vector, so whatever the parser recorded is
  // dropped before the writer runs.
  w.notices.clear();  // only the writer's notices here
  w.body = write_blocks(blocks, w.notices);
  return w;
}

// Builds the expected notice text; jump(3, 2) gives "Markdown heading level jump was normalized
// from level 3 to level 2."
std::string jump(int from, int to) {
  return "Markdown heading level jump was normalized from level " + std::to_string(from) + " to level " +
         std::to_string(to) + ".";
}

TEST(VlrWriter, BodiesSectionsAndNotices) {
  using namespace recovery_text;
  struct Case {
    const char* name;
    const char* markdown;
    const char* body;
    std::size_t sections;
    std::vector<RecoveryNotice> notices;
  };
  const Case cases[] = {
      {"empty", "", "1 Recovered content\n\n", 1, {}},
      {"only the title", "# T", "1 Recovered content\n\n", 1, {}},
      {"level jump", "## A\n#### B", "1 A\n\n1.1 B\n\n", 2, {{2, jump(3, 2)}}},
      {"first section is lowered to the top", "### X\n## Y", "1 X\n\n2 Y\n\n", 2, {{1, jump(2, 1)}}},
      {"paragraph before first heading", "p\n## S\n### T", "1 Recovered content\n\np\n\n2 S\n\n2.1 T\n\n", 3, {}},
      {"heading below base after default section",
       "p\n### T\n## U",
       "1 Recovered content\n\np\n\n1.1 T\n\n2 U\n\n",
       3,
       {}},
      {"second level-1 heading is top-level", "# T\n## A\n# B\n### C\n## D", "1 A\n\n2 B\n\n2.1 C\n\n3 D\n\n", 4, {}},
      {"title heading after content writes nothing", "## A\ntext\n# T\nmore", "1 A\n\ntext\n\nmore\n\n", 1, {}},
      {"counters drop and rise",
       "## A\n### B\n#### C\n## D\n### E",
       "1 A\n\n1.1 B\n\n1.1.1 C\n\n2 D\n\n2.1 E\n\n",
       5,
       {}},
      {"numbered list renumbers", "## A\n5. x\n6. y", "1 A\n\n1) x\n2) y\n\n", 1, {}},
      {"bullet level jumps are normalised",
       "## A\n- a\n    - b\n      - c\n  - d",
       "1 A\n\n- a\n  - b\n    - c\n  - d\n\n",
       1,
       {}},
      {"block quote notice", "## A\n\n> q", "1 A\n\n> q\n\n", 1, {{3, kBlockQuote}}},
      {"empty heading text", "## A\n## ", "1 A\n\n2 Untitled section\n\n", 2, {{2, kEmptyHeading}}},
      {"empty paragraph not counted", "## A\n` `", "1 A\n\n\n\n", 1, {{2, kEmptyParagraph}}},
      {"markers that close nothing stay", "## A\n****", "1 A\n\n****\n\n", 1, {}},
      {"digits paragraph moves to the SIDECAR", "## A\n\n2 apples", "1 A\n\n", 1, {{3, kParagraphToSidecar}}},
      {"tabs in text",
       "## A\tB\n\na\tb\n\n- c\td\n\n1. e\tf",
       "1 A B\n\na b\n\n- c d\n\n1) e f\n\n",
       1,
       {{1, kTabs}, {3, kTabs}, {5, kTabs}, {7, kTabs}}},
      {"short table row padded", "## A\n|a|b|\n|---|---|\n|1|2|\n|1|", "1 A\n\n", 1, {{5, kTableShortRow}}},
      {"double spaces in cells collapsed", "## A\n|a  b|c|\n|---|---|\n|1|2  3|", "1 A\n\n", 1, {{4, kTableSpaces}}},
      {"double space in header only is kept", "## A\n|a  b|c|\n|---|---|\n|1|2|", "1 A\n\n", 1, {}},
      {"empty code block notice", "## A\n```\n```", "1 A\n\n", 1, {{2, kEmptyCode}}},
      {"unsafe images written back",
       "## A\n![x](../a.png)\n![y](/a.png)",
       "1 A\n\n![x](../a.png)\n\n![y](/a.png)\n\n",
       1,
       {{2, kUnsafeImage}, {3, kUnsafeImage}}},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case name, because every case runs in the same test.
    SCOPED_TRACE(c.name);
    auto w = write(c.markdown);
    EXPECT_EQ(w.body.body, c.body);
    EXPECT_EQ(w.body.sections, c.sections);
    EXPECT_EQ(w.notices, c.notices);
  }
}

// start() puts an injection at the head of a section, and after() puts it after the block at that
// 0-based index in the section, with injected blocks counted too.
TableTarget start(const char* section) { return TableTarget{section, std::nullopt}; }
TableTarget after(const char* section, std::size_t n) { return TableTarget{section, n}; }

TEST(VlrWriter, InjectionsAndTargets) {
  struct Case {
    const char* name;
    const char* markdown;
    std::vector<SidecarInjection> injections;
  };
  // In "padded table counts", "para" is block 0, so the table goes after 0; the table then becomes
  // block 1, so the code goes after 1. A table with an empty inner cell is kept as a code entry
  // holding its raw Markdown. A row's cells are joined by four spaces, and rows by newlines. Front
  // matter before any heading opens the default section 1, so A and B become 2 and 3. Paragraphs
  // that would read as a year-numbered heading, a "2)" item or a bullet followed by a no-break
  // space become paragraph injections.
  const Case cases[] = {
      {"two code blocks at section start",
       "## A\n```\nx\n```\n```py\ny\n```",
       {CodeEntry{"x", std::nullopt, start("1")}, CodeEntry{"y", "py", after("1", 0)}}},
      {"padded table counts",
       "## A\npara\n\n|a|b|\n|---|---|\n|1|\n```\nc\n```",
       {TableEntry{{"a", "b"}, "1    ", after("1", 0)}, CodeEntry{"c", std::nullopt, after("1", 1)}}},
      {"table rows and empty cells",
       "## A\ntext\n\n|a|b|c|\n|---|---|---|\n|1|2||\n|x|y|z|",
       {TableEntry{{"a", "b", "c"}, "1    2    \nx    y    z", after("1", 0)}}},
      {"table with an empty inner cell as code",
       "## A\n|a|b|c|\n|---|---|---|\n|1||3|",
       {CodeEntry{"|a|b|c|\n|---|---|---|\n|1||3|", std::nullopt, start("1")}}},
      {"table without rows", "# T\n|a|b|\n|---|---|", {TableEntry{{"a", "b"}, "", start("1")}}},
      {"images and counting",
       "## A\n![u](../x.png)\n![w](https://h/x.png)\n## B\n![i](img/a.png)",
       {FigureEntry{"https://h/x.png", "w", after("1", 0)}, FigureEntry{"img/a.png", "i", start("2")}}},
      {"empty paragraph is not a block", "## A\n` `\n\n```\nc\n```", {CodeEntry{"c", std::nullopt, start("1")}}},
      {"front matter, code in a list and indented code",
       "---\nk: v\n---\n## A\n1. a\n   ```\n   x\n   ```\n2. b\n## B\n\n    y",
       {CodeEntry{"k: v", "yaml", start("1")}, CodeEntry{"x", std::nullopt, after("2", 0)},
        CodeEntry{"y", std::nullopt, start("3")}}},
      {"paragraphs that read as headings or items",
       "## A\nx\n\n2024 was a year.\n\n**2)** b\n\n-\u00a0c",
       {ParagraphEntry{"2024 was a year.", after("1", 0)}, ParagraphEntry{"2) b", after("1", 1)},
        ParagraphEntry{"-\u00a0c", after("1", 2)}}},
      {"targets follow nested sections",
       "## A\n- l\n### B\n1. n\n```\nc\n```",
       {CodeEntry{"c", std::nullopt, after("1.1", 0)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(c.markdown).body.injections, c.injections);
  }
}

TEST(VlrWriter, RecoveredImagesInOrder) {
  auto w = write("![a](https://x/y.png)\n\n![b](./b.png)\n\n![c](../no.png)\n\n![d](img/d.png)");
  std::vector<RecoveredImage> expected{{"https://x/y.png", "a", 1}, {"./b.png", "b", 3}, {"img/d.png", "d", 7}};
  EXPECT_EQ(w.body.images, expected);
}

// Kept whole: short rows padded, extra cells joined into the last one, runs
// of spaces made single; one notice per repair and table, on the first row.
TEST(VlrWriter, TablesAreRepairedNotDropped) {
  using namespace recovery_text;
  struct Case {
    const char* name;
    const char* markdown;
    std::string data_source;
    std::vector<RecoveryNotice> notices;
  };
  // A short row is padded with empty cells: "4" in a three-column table becomes "4" plus two
  // four-space separators, which is "4" and then eight spaces. Extra cells join the last cell with
  // " | ", so 2, 3 and 4 become "2 | 3 | 4". Rows 4 and 5 are both short, but the table reports
  // only one notice, on row 4.
  const Case cases[] = {
      {"short rows",
       "|a|b|c|\n|---|---|---|\n|1|2|3|\n|4|\n|5|6|",
       "1    2    3\n4        \n5    6    ",
       {{4, kTableShortRow}}},
      {"long rows", "|a|b|\n|---|---|\n|1|2|3|4|\n|5|6||7|", "1    2 | 3 | 4\n5    6 | 7", {{3, kTableLongRow}}},
      {"spaces", "|a  b|c|\n|---|---|\n|x|y|\n|1  2|3   4|", "x    y\n1 2    3 4", {{4, kTableSpaces}}},
      {"all three, in row order",
       "|a|b|\n|---|---|\n|1  1|\n|2|3|4|",
       "1 1    \n2    3 | 4",
       {{3, kTableShortRow}, {3, kTableSpaces}, {4, kTableLongRow}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = write(c.markdown);
    ASSERT_EQ(w.body.injections.size(), 1u);
    const auto* table = std::get_if<TableEntry>(&w.body.injections[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->data_source, c.data_source);
    EXPECT_EQ(w.notices, c.notices);
  }
}

// A local image becomes a figure only when the caller finds it; otherwise
// its Markdown stays as text with a notice.
TEST(VlrWriter, LocalImagesFollowTheCallersLookUp) {
  using namespace recovery_text;
  using Status = LocalImage::Status;
  // A Missing or Refused result leaves the image's Markdown in the body with a notice. A Found
  // result gives the source the figure uses, so "my%20logo.png" becomes the figure "my logo.png"
  // while the images list keeps the escaped form. "../f.png" is reported as unsafe even though
  // this check would return Found for it.
  const LocalImageCheck check = [](std::string_view source) {
    if (source == "gone.png") return LocalImage{Status::Missing, {}};
    if (source == "text.png") return LocalImage{Status::Refused, {}};
    if (source == "my%20logo.png") return LocalImage{Status::Found, "my logo.png"};
    return LocalImage{Status::Found, std::string(source)};
  };
  std::vector<RecoveryNotice> notices;
  auto lines = split_lines(
      "## A\n![a](gone.png)\n![b](text.png)\n![c](my%20logo.png)\n![d](./d.png)\n![e](https://h/e.png)\n"
      "![f](../f.png)");
  auto blocks = markdown::parse_markdown_blocks(lines, notices);
  // "fb" is the fallback title, and check is the lookup for local image sources.
  auto w = write_blocks(blocks, notices, "fb", check);
  EXPECT_EQ(w.body, "1 A\n\n![a](gone.png)\n\n![b](text.png)\n\n![f](../f.png)\n\n");
  EXPECT_EQ(notices, (std::vector<RecoveryNotice>{{2, kMissingImage}, {3, kRefusedImage}, {7, kUnsafeImage}}));
  // The paragraphs left for a and b are blocks 0 and 1, so c goes after 1. Each figure then counts
  // as a block, so d goes after 2 and e after 3.
  EXPECT_EQ(w.injections, (std::vector<SidecarInjection>{FigureEntry{"my logo.png", "c", after("1", 1)},
                                                         FigureEntry{"./d.png", "d", after("1", 2)},
                                                         FigureEntry{"https://h/e.png", "e", after("1", 3)}}));
  EXPECT_EQ(w.images,
            (std::vector<RecoveredImage>{{"my%20logo.png", "c", 4}, {"./d.png", "d", 5}, {"https://h/e.png", "e", 6}}));
}

TEST(VlrWriter, TitleChoice) {
  struct Case {
    const char* markdown;
    const char* fallback;
    const char* title;
  };
  // The title is the first level-1 heading with emphasis removed and spaces trimmed, or else the
  // trimmed fallback. An empty first level-1 heading gives "" even when a later one exists. A
  // front matter title is used only when no level-1 heading follows.
  const Case cases[] = {
      {"## a\n# **First** \n# Second", "fb", "First"},
      {"## a", "  fb  ", "fb"},
      {"# \n# Later", "fb", ""},
      {"", " \t", ""},
      {"---\ntitle: ' Front '\n---\ntext", "fb", "Front"},
      {"---\ntitle: Front\n---\n# Head", "fb", "Head"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    std::vector<RecoveryNotice> notices;
    auto lines = split_lines(c.markdown);
    EXPECT_EQ(choose_title(markdown::parse_markdown_blocks(lines, notices), c.fallback), c.title);
  }
}

// The cover title: the first level-1 heading made fit for the cover, or the fallback.
TEST(VlrWriter, CoverTitle) {
  using namespace recovery_text;
  struct Case {
    std::string markdown;
    const char* fallback;
    const char* title;
    bool subtitle_note;
    std::vector<RecoveryNotice> notices;
  };
  // A title of 10,001 characters is long enough to be refused: the fallback is used, and the
  // heading also goes to the sidecar as a long paragraph.
  const std::string long_title(10'001, 'x');
  // A title that starts like a section number ("1 Introduction", "2.1. Part", "1984 Review") keeps
  // its text but sets subtitle_note and raises a notice. "** T**" stays as written because an
  // emphasis marker followed by a space is not removed. No-break spaces are trimmed like ordinary
  // ones. Unlike choose_title, an empty heading here falls back to "fb" and raises kEmptyTitle.
  const Case cases[] = {
      {"## a\n# **First** \n# Second", "fb", "First", false, {}},
      {"# \u00a0Title\u00a0", "fb", "Title", false, {}},
      {"# `  T `", "fb", "T", false, {{1, kTitleSpaces}}},
      {"# ** T**", "fb", "** T**", false, {}},
      {"# A\tB", "fb", "A B", false, {{1, kTabs}}},
      {"text\n# \n# Later", "fb", "fb", false, {{2, kEmptyTitle}}},
      {"# `\u00a0`", "fb", "fb", false, {{1, kEmptyTitle}}},
      {"# 1 Introduction", "fb", "1 Introduction", true, {{1, kTitleReadsAsHeading}}},
      {"# 2.1. Part", "fb", "2.1. Part", true, {{1, kTitleReadsAsHeading}}},
      {"text", " 1984 Review ", "1984 Review", true, {{1, kTitleReadsAsHeading}}},
      {"# " + long_title, "fb", "fb", false, {{1, kLongTitle}, {1, kLongParagraphToSidecar}}},
      {"---\ntitle: Front\n---\n## a", "fb", "Front", false, {}},
      {"---\ntitle: Front\n---\n# \n", "fb", "Front", false, {{4, kEmptyTitle}}},
      {"---\ntitle: 2.1 Part\n---\n", "fb", "2.1 Part", true, {{1, kTitleReadsAsHeading}}},
      {"## a", " \t", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown.substr(0, 40));
    std::vector<RecoveryNotice> notices;
    auto lines = split_lines(c.markdown);
    auto blocks = markdown::parse_markdown_blocks(lines, notices);
    notices.clear();
    auto written = write_blocks(blocks, notices, c.fallback);
    EXPECT_EQ(written.title, c.title);
    EXPECT_EQ(written.title_subtitle_note, c.subtitle_note);
    EXPECT_EQ(notices, c.notices);
  }
}

TEST(ImageSourceRule, Cases) {
  struct Case {
    const char* source;
    bool accepted;
  };
  // Relative paths, and absolute http or https URLs written in lowercase, are accepted. Any ".."
  // path segment, a leading slash, a drive letter, a backslash, an uppercase scheme and any other
  // scheme are refused. "..a.png" passes because ".." counts only as a whole segment.
  const Case cases[] = {
      {"img/a.png", true},
      {"a.png", true},
      {"https://x.org/a.png", true},
      {"http://x.org/a.png", true},
      {"a//b.png", true},
      {"a/./b.png", true},
      {"./a.png", true},
      {"./img/./a.png", true},
      {"./../a.png", false},
      {"../a.png", false},
      {"a/../b.png", false},
      {"/a.png", false},
      {"C:/a.png", false},
      {"img\\a.png", false},
      {"HTTPS://x.org/a.png", false},
      {"ftp://x/a.png", false},
      {"a/..", false},
      {"..a.png", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(image_source_accepted(c.source), c.accepted);
  }
}

}  // namespace
}  // namespace velloric::recovery
