// Ordinary Markdown that TEXTv1.2 cannot hold as written: each recovers to a
// project that a strict build accepts, tells the user what changed, and keeps
// the text.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "recovery/recovery_check.hpp"
#include "recovery_printers.hpp"

namespace velloric {
namespace {

using namespace recovery_text;

// Unlike the cover in the other test, this one starts at the cover line, because each case's
// cover_title supplies the title paragraph and whatever follows it.
const std::string kCover =
    "Recovered from Markdown by Velloric.\n\n Author: Velloric Recovery\n Version: v2026.10.10-820\n"
    " Language: en\n Status: recovered\n\n";

// Every twelfth word is "end.", which gives the text sentence ends to break at; words(12) is
// eleven "word" and then "end.".
std::string words(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += (i % 12 == 11) ? "end." : "word";
  }
  return text;
}

// The paragraphs the SIDECAR adds, in document order, as the strict merge
// places them.
std::vector<std::string> injected_paragraphs(const MarkdownRecovery& r) {
  std::vector<std::string> texts;
  if (!r.recovered_sidecar) return texts;
  auto document = parse_text(r.recovered_text);
  EXPECT_TRUE(document.ok());
  if (!document.ok()) return texts;
  auto merged = merge_basic_ast_and_sidecar_yaml(document.value(), *r.recovered_sidecar, true, null_warning_sink());
  EXPECT_TRUE(merged.ok());
  if (!merged.ok()) return texts;
  for (const auto& section : merged->children)
    for (const auto& child : section.as<SectionNode>()->children)
      if (const auto* p = child.as<ParagraphNode>(); p && starts_with(p->node_id, "inj-paragraph-"))
        texts.push_back(p->text);
  return texts;
}

// Each case must recover, pass check_recovery, give exactly its notices and injected paragraphs,
// match its body when one is given, and keep every recovered line within kMaxLineLength code
// points.
TEST(RecoveryRows, OrdinaryMarkdownBuildsStrictlyWithANotice) {
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<RecoveryNotice> notices;
    std::string body;                        // the recovered text after the cover
    std::vector<std::string> injected = {};  // paragraphs moved to the SIDECAR
    std::string cover_title = "T\n\n";       // the title paragraph and the blank line after it
  };
  const std::string long_text = words(2'500);  // 12 499 characters on one Markdown line
  // With no space there is no point to break at, so the whole paragraph moves to the SIDECAR.
  const std::string no_break(12'000, 'x');
  const Case cases[] = {
      {"year paragraph",
       "# T\n\n2024 was a good year.\n",
       {{3, kParagraphToSidecar}},
       "1 Recovered content\n\n",
       {"2024 was a good year."}},
      {"count paragraph",
       "# T\n\n3 items remain.\n",
       {{3, kParagraphToSidecar}},
       "1 Recovered content\n\n",
       {"3 items remain."}},
      {"numbered title",
       "# 1 Introduction\n\ntext\n",
       {{1, kTitleReadsAsHeading}},
       "1 Recovered content\n\ntext\n\n",
       {},
       "1 Introduction\n"},
      {"year title",
       "# 1984 Review\n\ntext\n",
       {{1, kTitleReadsAsHeading}},
       "1 Recovered content\n\ntext\n\n",
       {},
       "1984 Review\n"},
      {"four-space nesting",
       "# T\n\n- a\n    - b\n        - c\n",
       {{3, kListLevels}, {5, kDeepList}},
       "1 Recovered content\n\n- a\n  - b\n    - c\n\n"},
      {"list indented as a whole", "# T\n\n  - a\n  - b\n", {{3, kListLevels}}, "1 Recovered content\n\n- a\n- b\n\n"},
      {"blank code span paragraph before code",
       "# T\n\n` `\n\n```\nx\n```\n",
       {{3, kEmptyParagraph}},
       "1 Recovered content\n\n\n\n"},
      {"long paragraph", "# T\n\n" + long_text + "\n", {{3, kLongParagraph}}, ""},
      {"long paragraph without a break",
       "# T\n\n" + no_break + "\n",
       {{3, kLongParagraphToSidecar}},
       "1 Recovered content\n\n",
       {no_break}},
      {"title with spaces after cleaning", "# `  T `\n\nx\n", {{1, kTitleSpaces}}, "1 Recovered content\n\nx\n\n"},
      {"21-digit number",
       "# T\n\n123456789012345678901 is large.\n",
       {{3, kParagraphToSidecar}},
       "1 Recovered content\n\n",
       {"123456789012345678901 is large."}},
      {"ordered item after cleaning",
       "# T\n\n**0)** zero\n",
       {{3, kParagraphToSidecar}},
       "1 Recovered content\n\n",
       {"0) zero"}},
      {"tab", "# T\n\na\tb\n", {{3, kTabs}}, "1 Recovered content\n\na b\n\n"},
      {"subsection first",
       "# T\n\n### X\n\n## Y\n",
       {{3, "Markdown heading level jump was normalized from level 2 to level 1."}},
       "1 X\n\n2 Y\n\n"},
      {"empty heading", "# T\n\n## \n\ntext\n", {{3, kEmptyHeading}}, "1 Untitled section\n\ntext\n\n"},
      {"empty list item",
       "# T\n\n- \n- a\n  - ` `\n",
       {{3, kEmptyListItem}, {5, kEmptyListItem}},
       "1 Recovered content\n\n- a\n\n"},
      {"empty title heading", "# \n\ntext\n", {{1, kEmptyTitle}}, "1 Recovered content\n\ntext\n\n", {}, "fb\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = recover_markdown(c.markdown, "fb");
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto checked = check_recovery(r.value());
    EXPECT_TRUE(checked.ok()) << join_chain(checked.error());
    EXPECT_EQ(r->notices, c.notices);
    // An empty body skips the text comparison; LongParagraphSplitsAtSentences checks the long
    // paragraph's text instead.
    if (!c.body.empty()) {
      EXPECT_EQ(r->recovered_text, c.cover_title + kCover + c.body);
    }
    EXPECT_EQ(injected_paragraphs(r.value()), c.injected);
    for (const auto& line : split_lines(r->recovered_text)) {
      EXPECT_LE(count_code_points(line), kMaxLineLength);
    }
  }
}

// A long paragraph is held on several lines, broken after sentences, and
// nothing of its text is lost.
TEST(RecoveryRows, LongParagraphSplitsAtSentences) {
  // The 12 499-character text is held on two lines, the first ending after an "end." sentence.
  // Joining the lines with spaces gives back the text, so each break takes the place of exactly
  // one space.
  const std::string text = words(2'500);
  auto r = recover_markdown("# T\n\n" + text + "\n", "fb");
  ASSERT_TRUE(r.ok());
  const std::string prefix = "T\n\n" + kCover + "1 Recovered content\n\n";
  ASSERT_EQ(r->recovered_text.substr(0, prefix.size()), prefix);
  std::string body = r->recovered_text.substr(prefix.size());
  ASSERT_TRUE(ends_with(body, "\n\n"));
  body.resize(body.size() - 2);
  const auto lines = split_lines(body);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(ends_with(lines[0], "end."));
  EXPECT_EQ(replace_all(body, "\n", " "), text);
}

// Continuation lines never start like a list item (the paragraph would end
// there); a text made only of such break points goes to the SIDECAR whole.
TEST(RecoveryRows, LongParagraphBreaksAvoidItemStarts) {
  // Breaks are only taken where the next line would not start with "- " or "1) ". Here "dash" and
  // "one" leave room to break, so only the long-paragraph notice appears.
  std::string text = "start";
  while (text.size() < 12'000) text += " - dash 1) one";
  auto r = recover_markdown("# T\n\n" + text + "\n", "fb");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(check_recovery(r.value()).ok());
  EXPECT_EQ(r->notices, (std::vector<RecoveryNotice>{{3, kLongParagraph}}));

  std::string dashes = "a";
  while (dashes.size() < 12'000) dashes += " - -";
  r = recover_markdown("# T\n\n" + dashes + "\n", "fb");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(check_recovery(r.value()).ok());
  EXPECT_EQ(injected_paragraphs(r.value()), std::vector<std::string>{dashes});
}

// Numbered headings throughout, a title block and a note quote, as the
// benchmark generator writes Markdown.
TEST(RecoveryRows, NumberedHeadingDocumentBuilds) {
  // A document with a %-title block, numbered headings at three depths, a quote, nested and
  // numbered lists, and a fenced code block.
  const std::string markdown =
      "% Guide: Everything\n% Ada Lovelace\n% v2025.01.02\n\n"
      "# 1 Introduction\n\nThe data file reads 3 items.\n\n> Note: the parser keeps values.\n\n"
      "## 1.1 Background\n\n- a\n  - b\n\n1. one\n2. two\n\n```yaml\nretries: 3\n```\n\n"
      "# 2. Usage\n\n2.5 percent of runs fail.\n\n### 2.1.1 Deep\n\ntext\n";
  auto r = recover_markdown(markdown, "doc");
  ASSERT_TRUE(r.ok());
  auto checked = check_recovery(r.value());
  EXPECT_TRUE(checked.ok()) << join_chain(checked.error());
  EXPECT_EQ(r->sections, 4u);
  EXPECT_TRUE(starts_with(r->recovered_text, "1 Introduction\nRecovered from Markdown by Velloric.\n\n"));
  // Only the paragraph that opens with "2.5" is moved to the SIDECAR; "The data file reads 3
  // items." stays in the text.
  EXPECT_EQ(injected_paragraphs(r.value()), std::vector<std::string>{"2.5 percent of runs fail."});
}

}  // namespace
}  // namespace velloric
