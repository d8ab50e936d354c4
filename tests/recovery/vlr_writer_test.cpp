#include "recovery/vlr_writer.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "recovery/image_source.hpp"
#include "recovery/notices.hpp"

namespace velloric::recovery {
namespace {

struct Written {
  WrittenBody body;
  std::vector<RecoveryNotice> notices;
};

Written write(std::string_view markdown) {
  Written w;
  auto lines = split_lines(markdown);
  auto blocks = markdown::parse_markdown_blocks(lines, w.notices);
  w.notices.clear();  // only the writer's notices here
  w.body = write_blocks(blocks, w.notices);
  return w;
}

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
      {"empty paragraph not counted", "## A\n****", "1 A\n\n\n\n", 1, {{2, kEmptyParagraph}}},
      {"digits paragraph moves to the SIDECAR", "## A\n\n2 apples", "1 A\n\n", 1, {{3, kParagraphToSidecar}}},
      {"tabs in text",
       "## A\tB\n\na\tb\n\n- c\td\n\n1. e\tf",
       "1 A B\n\na b\n\n- c d\n\n1) e f\n\n",
       1,
       {{1, kTabs}, {3, kTabs}, {5, kTabs}, {7, kTabs}}},
      {"inconsistent table dropped", "## A\n|a|b|\n|---|---|\n|1|", "1 A\n\n", 1, {{2, kTableColumns}}},
      {"double space cell dropped", "## A\n|a  b|c|\n|---|---|\n|1|2  3|", "1 A\n\n", 1, {{2, kTableSpaces}}},
      {"double space in header only is kept", "## A\n|a  b|c|\n|---|---|\n|1|2|", "1 A\n\n", 1, {}},
      {"empty code block notice", "## A\n```\n```", "1 A\n\n", 1, {{2, kEmptyCode}}},
      {"unsafe images written back",
       "## A\n![x](../a.png)\n![y](/a.png)",
       "1 A\n\n![x](../a.png)\n\n![y](/a.png)\n\n",
       1,
       {{2, kUnsafeImage}, {3, kUnsafeImage}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = write(c.markdown);
    EXPECT_EQ(w.body.body, c.body);
    EXPECT_EQ(w.body.sections, c.sections);
    EXPECT_EQ(w.notices, c.notices);
  }
}

TableTarget start(const char* section) { return TableTarget{section, std::nullopt}; }
TableTarget after(const char* section, std::size_t n) { return TableTarget{section, n}; }

TEST(VlrWriter, InjectionsAndTargets) {
  struct Case {
    const char* name;
    const char* markdown;
    std::vector<SidecarInjection> injections;
  };
  const Case cases[] = {
      {"two code blocks at section start",
       "## A\n```\nx\n```\n```py\ny\n```",
       {CodeEntry{"x", std::nullopt, start("1")}, CodeEntry{"y", "py", after("1", 0)}}},
      {"dropped table does not count",
       "## A\npara\n\n|a|b|\n|---|---|\n|1|\n```\nc\n```",
       {CodeEntry{"c", std::nullopt, after("1", 0)}}},
      {"table rows and empty cells",
       "## A\ntext\n\n|a|b|c|\n|---|---|---|\n|1||3|\n|x|y|z|",
       {TableEntry{{"a", "b", "c"}, "1        3\nx    y    z", after("1", 0)}}},
      {"table without rows", "# T\n|a|b|\n|---|---|", {TableEntry{{"a", "b"}, "", start("1")}}},
      {"images and counting",
       "## A\n![u](../x.png)\n![w](https://h/x.png)\n## B\n![i](img/a.png)",
       {FigureEntry{"https://h/x.png", "w", after("1", 0)}, FigureEntry{"img/a.png", "i", start("2")}}},
      {"empty paragraph is not a block", "## A\n**\n\n```\nc\n```", {CodeEntry{"c", std::nullopt, start("1")}}},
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
  auto w = write("![a](https://x/y.png)\n\n![b](./no.png)\n\n![c](img/c.png)");
  std::vector<RecoveredImage> expected{{"https://x/y.png", "a", 1}, {"img/c.png", "c", 5}};
  EXPECT_EQ(w.body.images, expected);
}

TEST(VlrWriter, TitleChoice) {
  struct Case {
    const char* markdown;
    const char* fallback;
    const char* title;
  };
  const Case cases[] = {
      {"## a\n# **First** \n# Second", "fb", "First"},
      {"## a", "  fb  ", "fb"},
      {"# \n# Later", "fb", ""},
      {"", " \t", ""},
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
  const std::string long_title(10'001, 'x');
  const Case cases[] = {
      {"## a\n# **First** \n# Second", "fb", "First", false, {}},
      {"# \u00a0Title\u00a0", "fb", "Title", false, {}},
      {"# ** T**", "fb", "T", false, {{1, kTitleSpaces}}},
      {"# A\tB", "fb", "A B", false, {{1, kTabs}}},
      {"text\n# \n# Later", "fb", "fb", false, {{2, kEmptyTitle}}},
      {"# **\u00a0**", "fb", "fb", false, {{1, kEmptyTitle}}},
      {"# 1 Introduction", "fb", "1 Introduction", true, {{1, kTitleReadsAsHeading}}},
      {"# 2.1. Part", "fb", "2.1. Part", true, {{1, kTitleReadsAsHeading}}},
      {"text", " 1984 Review ", "1984 Review", true, {{1, kTitleReadsAsHeading}}},
      {"# " + long_title, "fb", "fb", false, {{1, kLongTitle}, {1, kLongParagraphToSidecar}}},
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
  const Case cases[] = {
      {"img/a.png", true},
      {"a.png", true},
      {"https://x.org/a.png", true},
      {"http://x.org/a.png", true},
      {"a//b.png", true},
      {"a/./b.png", true},
      {"./a.png", false},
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
