/*
 * Tests render_outline, build_outline_tree, render_pdf_toc and render_document_intro against exact
 * markup. Flat vectors of sections come from make_section, and every title is "T" so labels read
 * "number T". The helpers row and branch build the expected leaf and collapsible entries, so each
 * expectation reads as the tree it describes.
 */
#include "render/outline.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace velloric {
namespace {

using testing::make_section;

// A leaf entry, with a spacer where a branch has its toggle.
std::string row(const std::string& anchor, const std::string& label) {
  return "<li><div class=\"vlr-outline-row\"><span class=\"vlr-outline-spacer\" aria-hidden=\"true\"></span>"
         "<a class=\"vlr-outline-link\" href=\"#" +
         anchor + "\">" + label + "</a></div></li>";
}

// An entry with children inside a details element; open decides whether it starts expanded.
std::string branch(const std::string& anchor, const std::string& label, bool open, const std::string& kids) {
  return std::string("<li><details") + (open ? " open" : "") +
         "><summary><div class=\"vlr-outline-row\"><span class=\"vlr-outline-toggle\" aria-hidden=\"true\"></span>"
         "<a class=\"vlr-outline-link\" href=\"#" +
         anchor + "\">" + label + "</a></div></summary><ul>" + kids + "</ul></details></li>";
}

std::vector<Node> sections(std::initializer_list<std::pair<const char*, std::uint8_t>> list) {
  std::vector<Node> out;
  for (const auto& [number, level] : list) out.push_back(make_section(number, "T", level));
  return out;
}

TEST(OutlineTest, NestsByLevelAndOpensToTheDepth) {
  auto doc = sections({{"1", 1}, {"1.1", 2}, {"1.2", 2}, {"2", 1}});
  const std::string kids = row("sec-1-1", "1.1 T") + row("sec-1-2", "1.2 T");
  // With no depth limit every branch is open; kids are the level-2 sections that follow "1" in the
  // flat list.
  EXPECT_EQ(render_outline(doc, std::nullopt),
            "<ul class=\"vlr-outline-tree\">" + branch("sec-1", "1 T", true, kids) + row("sec-2", "2 T") + "</ul>");
  // A depth of 1 closes the level-1 branch, and depth 0 gives the same page here.
  EXPECT_EQ(render_outline(doc, 1),
            "<ul class=\"vlr-outline-tree\">" + branch("sec-1", "1 T", false, kids) + row("sec-2", "2 T") + "</ul>");
  EXPECT_EQ(render_outline(doc, 0), render_outline(doc, 1));

  auto deep = sections({{"1", 1}, {"1.1", 2}, {"1.1.1", 3}, {"1.1.1.1", 4}});
  // At depth 3 the level-1 and level-2 branches are open and the level-3 one is closed, so a
  // branch opens only when its level is below the depth.
  std::string html = render_outline(deep, 3);
  EXPECT_EQ(html, "<ul class=\"vlr-outline-tree\">" +
                      branch("sec-1", "1 T", true,
                             branch("sec-1-1", "1.1 T", true,
                                    branch("sec-1-1-1", "1.1.1 T", false, row("sec-1-1-1-1", "1.1.1.1 T")))) +
                      "</ul>");
}

TEST(OutlineTest, SkippedLevelsAndOtherNodesAreLeftOut) {
  // A level-3 section right after level 1 skips a level and is left out, so "1" becomes a plain
  // row. The level-0 section is listed at the top.
  auto doc = sections({{"1", 1}, {"1.1.1", 3}, {"0", 0}});
  EXPECT_EQ(render_outline(doc, std::nullopt),
            "<ul class=\"vlr-outline-tree\">" + row("sec-1", "1 T") + row("sec-0", "0 T") + "</ul>");
  // Sections nested inside another section's children are not visited; only the vector given
  // shapes the tree.
  std::vector<Node> nested = {make_section("1", "T", 1, {make_section("1.1", "Inner", 2)})};
  EXPECT_EQ(render_outline(nested, std::nullopt), "<ul class=\"vlr-outline-tree\">" + row("sec-1", "1 T") + "</ul>");
  std::vector<Node> escaped = {make_section("2.1", "Q&A", 2)};
  // A level-2 section after a level-1 one in the same vector nests under it, with its title
  // escaped in the label.
  EXPECT_EQ(render_outline({make_section("1", "T", 1), escaped[0]}, std::nullopt),
            "<ul class=\"vlr-outline-tree\">" + branch("sec-1", "1 T", true, row("sec-2-1", "2.1 Q&amp;A")) + "</ul>");
  EXPECT_EQ(render_outline({}, std::nullopt), "<ul class=\"vlr-outline-tree\"></ul>");
}

TEST(OutlineTest, BuildTreeReportsWhereItStopped) {
  // From index 0 at level 2, "a" is taken and "b" (level 3) nests under it. The scan stops at "c"
  // (level 1) and reports next as 2, the index of "c".
  std::vector<OutlineItem> flat = {{"a", "a", 2, {}}, {"b", "b", 3, {}}, {"c", "c", 1, {}}};
  OutlineLevel level2 = build_outline_tree(flat, 2, 0);
  ASSERT_EQ(level2.items.size(), 1u);
  EXPECT_EQ(level2.items[0].children.size(), 1u);
  EXPECT_EQ(level2.next, 2u);
}

TEST(PdfTocTest, ListsSectionsUpToTheDepth) {
  std::vector<Node> doc = sections({{"1", 1}, {"1.1", 2}, {"1.1.1", 3}, {"1.1.1.1", 4}});
  doc.push_back(make_section("2", "A & B", 1, {make_section("2.1", "Inner", 2)}));
  SidecarRenderHints settings;
  auto item = [](const char* number, const char* anchor, int level, const char* title) {
    std::string l = std::to_string(level);
    return "<li class=\"vlr-pdf-toc-item lvl-" + l + "\" data-vlr-level=\"" + l + "\" data-vlr-anchor=\"" + anchor +
           "\"><a class=\"vlr-pdf-toc-link\" href=\"#" + anchor + "\"><span class=\"vlr-pdf-toc-secnum\">" + number +
           "</span> <span class=\"vlr-pdf-toc-text\">" + title + "</span></a></li>";
  };
  const std::string head =
      "<nav class=\"vlr-pdf-toc vlr-print-page-break-after\" id=\"contents\" data-vlr-block=\"toc\">"
      "<h1 class=\"vlr-pdf-toc-title\">Contents</h1><ul class=\"vlr-pdf-toc-list\">";
  // The contents walk nested children too: "2.1" inside "2" is listed. With default settings level
  // 4 is left out, and the title is escaped in the text span.
  EXPECT_EQ(render_pdf_toc(doc, settings), head + item("1", "sec-1", 1, "T") + item("1.1", "sec-1-1", 2, "T") +
                                               item("1.1.1", "sec-1-1-1", 3, "T") + item("2", "sec-2", 1, "A &amp; B") +
                                               item("2.1", "sec-2-1", 2, "Inner") + "</ul></nav>");

  // Depth 0 lists only level-1 sections, and the custom title is escaped.
  settings.pdf.toc_max_depth = 0;
  settings.pdf.toc_title = "<Index>";
  EXPECT_EQ(render_pdf_toc(doc, settings),
            "<nav class=\"vlr-pdf-toc vlr-print-page-break-after\" id=\"contents\" data-vlr-block=\"toc\">"
            "<h1 class=\"vlr-pdf-toc-title\">&lt;Index&gt;</h1><ul class=\"vlr-pdf-toc-list\">" +
                item("1", "sec-1", 1, "T") + item("2", "sec-2", 1, "A &amp; B") + "</ul></nav>");
  // An empty document still yields the nav with an empty list.
  EXPECT_EQ(render_pdf_toc({}, SidecarRenderHints{}), head + "</ul></nav>");
  // Disabling the contents yields an empty string, not an empty nav.
  settings.pdf.toc_enabled = false;
  EXPECT_EQ(render_pdf_toc(doc, settings), "");
}

TEST(DocumentIntroTest, OwnFieldsOnly) {
  Document doc;
  doc.title = "T<1>";
  // With only a title, the intro holds just the escaped heading.
  EXPECT_EQ(render_document_intro(doc), "<section class=\"vlr-doc-intro\"><h1>T&lt;1&gt;</h1></section>");
  doc.subtitle = "Sub";
  doc.description = "one\ntwo";
  doc.metadata = {{"_comments", "c\nd"}, {"Author", "A&B"}};
  // The subtitle gets an inline color style. The description goes through inline rendering, with
  // its newline becoming a line break, while metadata values are only escaped and keep raw
  // newlines. Author is listed before _comments.
  EXPECT_EQ(render_document_intro(doc),
            "<section class=\"vlr-doc-intro\"><h1>T&lt;1&gt;</h1>"
            "<p class=\"cover-subtitle\" style=\"color:#5a6676;\">Sub</p>"
            "<p class=\"vlr-paragraph\">one<br/>\ntwo</p>"
            "<ul class=\"vlr-doc-meta\"><li><strong>Author</strong>: A&amp;B</li>"
            "<li><strong>_comments</strong>: c\nd</li></ul></section>");
}

}  // namespace
}  // namespace velloric
