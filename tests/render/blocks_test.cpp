/*
 * Tests block rendering through render_node with the builtin templates, default hints and an
 * in-memory resolver, comparing exact HTML strings. It also pins escape_html, sanitize_id and
 * to_lower_unicode, whose results appear in block markup as escaped text, anchors and admonition
 * class names. The BlocksTest fixture keeps templates, settings and resolver as mutable members. A
 * test can swap a template, flip a component switch or add a file, and the next render call sees
 * the change.
 */
#include "render/blocks.hpp"

#include <gtest/gtest.h>

#include "common/unicode_case.hpp"
#include "memory_resolver.hpp"
#include "test_support.hpp"

namespace velloric {
namespace {

using test::MemoryResolver;
using testing::make_item;
using testing::make_paragraph;
using testing::make_section;

// gtest builds a fresh fixture for each TEST_F, so a template or switch changed in one test never
// reaches another.
class BlocksTest : public ::testing::Test {
 protected:
  // Reads the members at call time, so any change made earlier in the test applies to this render.
  std::string render(const Node& node) { return render_node(node, templates_, settings_, resolver_); }
  Templates templates_ = Templates::builtin();
  SidecarRenderHints settings_;
  MemoryResolver resolver_;
};

// Only &, <, >, " and ' are replaced; newline and braces pass through. Escaping twice is not a
// no-op: "&amp;" becomes "&amp;amp;".
TEST(EscapeTest, EscapesTheFiveCharactersOnly) {
  EXPECT_EQ(escape_html("a&b<c>d\"e'f\n{G}"), "a&amp;b&lt;c&gt;d&quot;e&#39;f\n{G}");
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
  EXPECT_EQ(escape_html(""), "");
}

// Dots and runs of other separators collapse to one hyphen and ASCII letters are lowered. Leading
// and trailing hyphens are dropped, while underscores are kept. Text with no letters or digits
// gives an empty id.
TEST(EscapeTest, SanitizeId) {
  const std::pair<const char*, const char*> cases[] = {
      {"sec-2.1", "sec-2-1"},
      {"--A..b--", "a-b"},
      {"2.1-\xC3\x9C"
       "ber Uns!",
       "2-1-ber-uns"},
      {"a\tb\nc\rd\xE3\x80\x80"
       "e",
       "a-b-c-d-e"},
      {"x__y", "x__y"},
      {"!!!", ""},
      {"...", ""},
      {"inj-figure-0", "inj-figure-0"},
  };
  // Streaming the input after the check names the failing case in the output.
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_id(in), out) << in;
}

// Multi-byte upper case is lowered across several scripts. Malformed bytes come out unchanged and
// empty input stays empty.
TEST(UnicodeLowerTest, FullLowerCasing) {
  const std::pair<const char*, const char*> cases[] = {
      {"WARNING", "warning"},
      {"\xC3\x9C"
       "BER \xC3\x89T\xC3\x89",
       "\xC3\xBC"
       "ber \xC3\xA9t\xC3\xA9"},                                   // Latin-1
      {"\xC4\xB0", "i\xCC\x87"},                                   // dotted capital I: two code points
      {"\xCE\x9F\xCE\xA3 \xCE\xA3", "\xCE\xBF\xCF\x82 \xCF\x83"},  // final and lone sigma
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},    // Cyrillic
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                            // full-width A
      {"bad \xFF\xC3 bytes", "bad \xFF\xC3 bytes"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower_unicode(in), out) << in;
}

// The heading tag is one deeper than the section level and capped at h6, with level 0 also giving
// h6. For example, 1 gives h2, 4 gives h5, and both 5 and 255 give h6.
TEST_F(BlocksTest, SectionHeadingLevelsAndAnchors) {
  const std::pair<std::uint8_t, const char*> levels[] = {{0, "h6"}, {1, "h2"}, {4, "h5"}, {5, "h6"}, {255, "h6"}};
  for (const auto& [level, tag] : levels) {
    std::string html = render(make_section("1", "T", level));
    EXPECT_NE(html.find(std::string("<") + tag + " class=\"vlr-section-title\">"), std::string::npos) << int(level);
  }
  SectionNode anonymous = make_section("2.1",
                                       "\xC3\x9C"
                                       "ber Uns!",
                                       2);
  // With the node id cleared, section_anchor builds the anchor from number and title: "2.1" and
  // the title give "2-1-ber-uns", with no "sec-" prefix.
  anonymous.node_id.clear();
  EXPECT_EQ(section_anchor(anonymous), "2-1-ber-uns");
  // The full section shape: the title is escaped, the section number sits in its own span and
  // children are indented in the body div. The anchor "sec-2-1" fills both id and data-vlr-anchor.
  EXPECT_EQ(render(make_section("2.1", "A & B", 2, {make_paragraph("x")})),
            "<section class=\"vlr-section lvl-2 vlr-print-block vlr-print-section vlr-print-section-lvl-2\" "
            "id=\"sec-2-1\" data-vlr-block=\"section\" data-vlr-level=\"2\" data-vlr-anchor=\"sec-2-1\" "
            "data-vlr-secnum=\"2.1\">\n  <h3 class=\"vlr-section-title\">\n    <span class=\"vlr-secnum\">2.1</span>\n"
            "    <span class=\"vlr-title\">A &amp; B</span>\n  </h3>\n  <div class=\"vlr-section-body\">\n    "
            "<p class=\"vlr-paragraph\">x</p>\n  </div>\n</section>");
}

TEST_F(BlocksTest, ComponentSwitches) {
  BulletListNode list;
  list.items = {make_item("a")};
  Node section = make_section("1", "T", 1, {make_paragraph("one"), list});

  // With "section" off the wrapper and heading vanish, but the children still render and are
  // joined with no separator.
  settings_.components = {{"section", false}};
  EXPECT_EQ(render(section),
            "<p class=\"vlr-paragraph\">one</p><ul class=\"vlr-list vlr-bullet-list\">\n<li>a</li>\n\n</ul>");
  // With "list_item" off the list keeps its tags and newlines but has no items, and an item
  // rendered on its own yields an empty string.
  settings_.components = {{"list_item", false}};
  EXPECT_EQ(render(list), "<ul class=\"vlr-list vlr-bullet-list\">\n\n</ul>");
  EXPECT_EQ(render(make_item("x")), "");
  const std::pair<const char*, Node> off[] = {{"paragraph", make_paragraph("x")},  {"bullet_list", list},
                                              {"ordered_list", OrderedListNode{}}, {"figure", FigureNode{}},
                                              {"code_block", CodeBlockNode{}},     {"table", TableNode{}},
                                              {"admonition", AdmonitionNode{}}};
  // Each component switch is checked both ways on the same node, including default-constructed
  // nodes, which still render something when on.
  for (const auto& [name, node] : off) {
    settings_.components = {{name, false}};
    EXPECT_EQ(render(node), "") << name;
    settings_.components = {{name, true}};
    EXPECT_NE(render(node), "") << name;
  }
  // A cover node gives nothing through render_node even with default settings.
  EXPECT_EQ(render(CoverNode{}), "");
}

TEST_F(BlocksTest, ParagraphsAndListItems) {
  // In a multi-line paragraph the first line is bolded and each newline becomes "<br/>\n"; a
  // single-line paragraph gets no bold.
  EXPECT_EQ(render(make_paragraph("Intro\nsecond line\nthird")),
            "<p class=\"vlr-paragraph\"><strong>Intro</strong><br/>\nsecond line<br/>\nthird</p>");
  EXPECT_EQ(render(make_paragraph("one & only")), "<p class=\"vlr-paragraph\">one &amp; only</p>");

  BulletListNode bullets;
  bullets.items = {make_item("Parent", {make_item("kid", {make_item("grandkid")})}), make_item("Plain\nrest")};
  // Bolding depends on where the item sits. The top-level "Parent" with children is bolded, the
  // nested "kid" with children is not, and the multi-line "Plain" item is not. Every list ends
  // with an extra blank line before its closing tag.
  EXPECT_EQ(render(bullets),
            "<ul class=\"vlr-list vlr-bullet-list\">\n"
            "<li><strong>Parent</strong>\n<ul class=\"vlr-list vlr-bullet-list\">\n"
            "<li>kid\n<ul class=\"vlr-list vlr-bullet-list\">\n<li>grandkid</li>\n</ul>\n</li>\n</ul>\n</li>\n"
            "<li>Plain<br/>\nrest</li>\n\n</ul>");

  OrderedListNode ordered;
  ordered.items = {make_item("Head\nbody", {make_item("nested")})};
  // Children of an ordered-list item are rendered as a bullet list.
  EXPECT_EQ(render(ordered),
            "<ol class=\"vlr-list vlr-ordered-list\">\n<li>Head<br/>\nbody\n"
            "<ul class=\"vlr-list vlr-bullet-list\">\n<li>nested</li>\n</ul>\n</li>\n\n</ol>");
  // The same multi-line item rendered alone gets its first line bolded, unlike inside a list.
  EXPECT_EQ(render(make_item("Alone\nrest")), "<li><strong>Alone</strong><br/>\nrest</li>\n");
}

TEST_F(BlocksTest, CodeBlocks) {
  CodeBlockNode code;
  code.content = "if (a < b && c)\n  return;";
  // With no language set the class is "language-plain"; with no caption, an empty indented line is
  // left where the caption div would go.
  EXPECT_EQ(render(code),
            "<div class=\"vlr-codeblock\">\n  \n  <pre class=\"vlr-pre\"><code class=\"vlr-code language-plain\">"
            "if (a &lt; b &amp;&amp; c)\n  return;</code></pre>\n</div>");
  // An empty language differs from an unset one: the class becomes "language-" with nothing after
  // it.
  code.language = "";
  code.caption = "Listing <1>";
  EXPECT_EQ(render(code),
            "<div class=\"vlr-codeblock\">\n  <div class=\"vlr-codeblock-caption\">Listing &lt;1&gt;</div>\n  "
            "<pre class=\"vlr-pre\"><code class=\"vlr-code language-\">if (a &lt; b &amp;&amp; c)\n  return;"
            "</code></pre>\n</div>");
  // A custom template receives the language and the escaped code through their placeholders and
  // nothing else.
  templates_.code_block = "{LANGUAGE}|{CODE}";
  code.language = "C++";
  EXPECT_EQ(render(code), "C++|if (a &lt; b &amp;&amp; c)\n  return;");
}

TEST_F(BlocksTest, Tables) {
  templates_.table = "{CAPTION}|{TABLE}|{DATA_SOURCE}";
  TableNode table;
  // Rows split on newlines with blank lines dropped. Cells split on runs of two or more spaces and
  // are trimmed, while a single space stays inside a cell ("x y"). Rows are padded to the widest
  // row, three cells here. DATA_SOURCE carries the raw source text.
  table.data_source = "a  b  c\n\n  d   e  \nx y";
  EXPECT_EQ(render(table),
            "|<table class=\"vlr-table-inner\"><tbody>"
            "<tr><td>a</td><td>b</td><td>c</td></tr>"
            "<tr><td>d</td><td>e</td><td></td></tr>"
            "<tr><td>x y</td><td></td><td></td></tr>"
            "</tbody></table>|a  b  c\n\n  d   e  \nx y");

  // An empty source still yields one row with one empty cell; the caption is escaped inside its
  // own div, and without a caption {CAPTION} is empty.
  table.data_source = "";
  table.caption = "T&C";
  EXPECT_EQ(render(table),
            "<div class=\"vlr-table-caption\">T&amp;C</div>|<table class=\"vlr-table-inner\"><tbody>"
            "<tr><td></td></tr></tbody></table>|");

  table.caption.reset();
  // Column names produce a header row, and an empty body becomes one cell spanning all the
  // columns.
  table.columns = std::vector<std::string>{"Capability", "Example"};
  EXPECT_EQ(render(table),
            "|<table class=\"vlr-table-inner\"><thead><tr><th>Capability</th><th>Example</th></tr></thead><tbody>"
            "<tr><td colspan=\"2\"></td></tr></tbody></table>|");
  // With columns, each row is cut or padded to the column count: "three" is dropped and "<x>" gets
  // one empty cell. DATA_SOURCE is escaped.
  table.data_source = "one  two  three\n<x>";
  EXPECT_EQ(render(table),
            "|<table class=\"vlr-table-inner\"><thead><tr><th>Capability</th><th>Example</th></tr></thead><tbody>"
            "<tr><td>one</td><td>two</td></tr><tr><td>&lt;x&gt;</td><td></td></tr></tbody></table>|"
            "one  two  three\n&lt;x&gt;");
  // An empty column list still gives colspan="1" for an empty body.
  table.columns = std::vector<std::string>{};
  table.data_source = "";
  EXPECT_NE(render(table).find("<tr><td colspan=\"1\"></td></tr>"), std::string::npos);
  // With an empty column list, rows are cut to zero cells, so a tab-separated line leaves an empty
  // row.
  table.data_source = "a\tb";
  EXPECT_NE(render(table).find("<tbody><tr></tr></tbody>"), std::string::npos);
}

TEST_F(BlocksTest, Admonitions) {
  AdmonitionNode note;
  note.level = "WARNING";
  note.children = {make_paragraph("Careful")};
  // The level appears as written in the title and lowered in the class name.
  EXPECT_EQ(render(note),
            "<aside class=\"vlr-admonition vlr-admonition-warning\">\n  <div class=\"vlr-admonition-title\">WARNING"
            "</div>\n  <div class=\"vlr-admonition-body\"><p class=\"vlr-paragraph\">Careful</p></div>\n</aside>");
  note.level =
      "\xC3\x9C"
      "BERSICHT \xCE\xA3\xCE\xA3";  // full lower-casing, final sigma
  // A string title hint replaces the level in the title after trimming and escaping, while the
  // class still comes from the level.
  note.render_hints = RenderHints{{"title", "  Mind <this>  "}};
  std::string html = render(note);
  EXPECT_NE(html.find("vlr-admonition-\xC3\xBC"
                      "bersicht \xCF\x83\xCF\x82\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(">Mind &lt;this&gt;</div>"), std::string::npos);

  // A non-string title, or one of only spaces, falls back to the level.
  note.render_hints = RenderHints{{"title", 42}};
  EXPECT_EQ(admonition_title(note), note.level);
  note.render_hints = RenderHints{{"title", "   "}};
  EXPECT_EQ(admonition_title(note), note.level);
}

TEST_F(BlocksTest, Figures) {
  // A source found in the resolver is inlined as a base64 data URI whose type follows the .png
  // extension. The alt is escaped including quotes, the width becomes a max-width style and the
  // caption goes into a figcaption.
  resolver_.files["SIDECAR/assets/a.png"] = "PNG";
  FigureNode figure;
  figure.src = "SIDECAR/assets/a.png";
  figure.alt = "A \"quoted\" alt";
  figure.width = "56%";
  figure.caption = "Fig <1>";
  EXPECT_EQ(render(figure),
            "<figure class=\"vlr-figure\">\n  <img class=\"vlr-figure-img\" src=\"data:image/png;base64,UE5H\" "
            "alt=\"A &quot;quoted&quot; alt\" style=\"max-width:56%;\"/>\n  "
            "<figcaption class=\"vlr-figure-caption\">Fig &lt;1&gt;</figcaption>\n</figure>");
  FigureNode bare;
  // A source the resolver lacks is kept as written but escaped. The alt is empty, no style
  // attribute is added and an empty line is left for the caption.
  bare.src = "missing.jpg?a=1&b=2";
  EXPECT_EQ(render(bare),
            "<figure class=\"vlr-figure\">\n  <img class=\"vlr-figure-img\" src=\"missing.jpg?a=1&amp;b=2\" "
            "alt=\"\"/>\n  \n</figure>");
  // A custom template gets the same resolved and escaped values through its placeholders.
  templates_.figure = "{FIGURE_SRC}|{FIGURE_ALT}|{FIGURE_CAPTION}";
  EXPECT_EQ(render(figure), "data:image/png;base64,UE5H|A &quot;quoted&quot; alt|Fig &lt;1&gt;");
}

}  // namespace
}  // namespace velloric
