/*
 * Tests the line-based reader of sidecar YAML settings, which fills SidecarRenderHints from the
 * render and metadata blocks and skips every other block. The full-layout case proves that each
 * known key is stored. The defaults case shows which paths are filled when parsing and which when
 * no sidecar exists. A table of edge cases pins down how indentation, comments, quoting, repeated
 * keys and invalid values are handled. The scalar helpers that strip quotes and read booleans and
 * small numbers are tested on their own.
 */
#include "render/settings.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

// Covers every recognised key, several quoting styles, booleans in several spellings and a signed
// number. It also has unrelated top-level blocks, injections and other, which must not disturb
// parsing.
constexpr const char* kFullLayout = R"(# project settings
injections: []
render:
  templates:
    base: "SIDECAR/templates/my-base.html"
    code_block: custom/code.html
  css:
    reset: SIDECAR/css/r.css
    print: 'SIDECAR/css/print.css'
    cover: SIDECAR/css/cover.css
  header:
    enabled: yes
    logo: SIDECAR/assets/logo.svg
    left: "{metadata.author}"
    center: Center text
    right: v{metadata.version}
  cover:
    enabled: false
    title: Cover Title
    subtitle: Cover Sub
    description: Cover desc
    date: 2024-05-01
    product_image: SIDECAR/assets/p.png
    background_image: SIDECAR/assets/bg.svg
  outline:
    title: Map & Index
    enabled: On
    max_depth: +3
  pdf:
    header:
      enabled: true
      left: L
      center: C
      right: R
    footer:
      enabled: TRUE
      left: FL
      center: FC
      right: Page {page}
    toc:
      title: Table
      enabled: no
      max_depth: 4
    css:
      print: SIDECAR/css/pdf-print.css
    options:
      outline: true
      sticky_header: off
    breaks:
      before_section_level: 1
  components:
    paragraph:
      enabled: false
    figure:
      enabled: true
metadata:
  Author: Ilvar Marn
  date: "2024"
other:
  key: value
)";

TEST(SidecarSettingsTest, ReadsEveryValueOfTheFullLayout) {
  SidecarRenderHints h = parse_sidecar_render_hints(kFullLayout);
  EXPECT_EQ(h.templates.base, "SIDECAR/templates/my-base.html");
  EXPECT_EQ(h.templates.code_block, "custom/code.html");
  // layout and variables do not appear in the text, so these expect the default paths the parser
  // fills in.
  EXPECT_EQ(h.templates.layout, "SIDECAR/templates/layout.html");
  EXPECT_EQ(h.css.reset, "SIDECAR/css/r.css");
  EXPECT_EQ(h.css.variables, "SIDECAR/css/variables.css");
  EXPECT_EQ(h.css.print, "SIDECAR/css/print.css");
  EXPECT_EQ(h.css.cover, "SIDECAR/css/cover.css");
  EXPECT_EQ(h.header_enabled, true);
  EXPECT_EQ(h.header_logo, "SIDECAR/assets/logo.svg");
  EXPECT_EQ(h.header_left, "{metadata.author}");
  EXPECT_EQ(h.header_center, "Center text");
  EXPECT_EQ(h.header_right, "v{metadata.version}");
  EXPECT_EQ(h.cover_enabled, false);
  EXPECT_EQ(h.cover_title, "Cover Title");
  EXPECT_EQ(h.cover_subtitle, "Cover Sub");
  EXPECT_EQ(h.cover_description, "Cover desc");
  EXPECT_EQ(h.cover_date, "2024-05-01");
  EXPECT_EQ(h.cover_product_image, "SIDECAR/assets/p.png");
  EXPECT_EQ(h.cover_background_image, "SIDECAR/assets/bg.svg");
  EXPECT_EQ(h.outline_title, "Map & Index");
  EXPECT_EQ(h.outline_enabled, true);
  // The text +3 is accepted and stored as 3.
  EXPECT_EQ(h.outline_max_depth, 3);
  EXPECT_EQ(h.pdf.header_enabled, true);
  EXPECT_EQ(h.pdf.header_left, "L");
  EXPECT_EQ(h.pdf.header_center, "C");
  EXPECT_EQ(h.pdf.header_right, "R");
  EXPECT_EQ(h.pdf.footer_enabled, true);
  EXPECT_EQ(h.pdf.footer_left, "FL");
  EXPECT_EQ(h.pdf.footer_center, "FC");
  EXPECT_EQ(h.pdf.footer_right, "Page {page}");
  EXPECT_EQ(h.pdf.toc_title, "Table");
  EXPECT_EQ(h.pdf.toc_enabled, false);
  EXPECT_EQ(h.pdf.toc_max_depth, 4);
  EXPECT_EQ(h.pdf.css_print, "SIDECAR/css/pdf-print.css");
  EXPECT_EQ(h.pdf.options_outline, true);
  EXPECT_EQ(h.pdf.options_sticky_header, false);
  EXPECT_EQ(h.pdf.section_break_level, 1);
  EXPECT_EQ(h.components, (std::map<std::string, bool>{{"figure", true}, {"paragraph", false}}));
  // Metadata keys are folded to lower case, so Author is stored as author, and the quoted date
  // keeps its text without the quotes.
  EXPECT_EQ(h.metadata, (std::map<std::string, std::string>{{"author", "Ilvar Marn"}, {"date", "2024"}}));
  EXPECT_FALSE(is_component_enabled(h, "paragraph"));
  EXPECT_TRUE(is_component_enabled(h, "figure"));
  // A component that is not listed counts as enabled.
  EXPECT_TRUE(is_component_enabled(h, "table"));
}

// A default-constructed struct has empty paths. Parsing even an empty text fills default template
// and css paths but leaves print and cover css empty. With no sidecar file at all, print css gets
// its default while cover stays empty.
TEST(SidecarSettingsTest, DefaultsWithAndWithoutSidecarFile) {
  SidecarRenderHints empty;
  EXPECT_TRUE(empty.templates.base.empty());
  EXPECT_TRUE(empty.css.reset.empty());
  EXPECT_TRUE(is_component_enabled(empty, "anything"));

  SidecarRenderHints parsed = parse_sidecar_render_hints("");
  EXPECT_EQ(parsed.templates.code_block, "SIDECAR/templates/code_block.html");
  EXPECT_EQ(parsed.templates.table, "SIDECAR/templates/table.html");
  EXPECT_EQ(parsed.css.header, "SIDECAR/css/header.css");
  EXPECT_EQ(parsed.css.print, "");
  EXPECT_EQ(parsed.css.cover, "");

  SidecarRenderHints missing = settings_without_sidecar();
  EXPECT_EQ(missing.templates.base, "SIDECAR/templates/base.html");
  EXPECT_EQ(missing.css.print, "SIDECAR/css/print.css");
  EXPECT_EQ(missing.css.cover, "");
}

// Each case names itself for SCOPED_TRACE and checks the parsed hints with its own lambda.
struct LineCase {
  const char* name;
  const char* text;
  std::function<void(const SidecarRenderHints&)> check;
};

// The reader's rules are encoded here. render opens only at column 0 with nothing after its colon,
// a section line must be exactly key and colon, and a column-0 line ends the block. Comment lines
// and blank or tab-only lines are skipped, but a # after a value stays part of it. Pagination
// chapter_break_level feeds the same field as breaks before_section_level.
TEST(SidecarSettingsTest, LineReaderEdgeCases) {
  const LineCase cases[] = {
      {"indented render does not open the block", " render:\n  header:\n    left: x\n",
       [](const auto& h) { EXPECT_EQ(h.header_left, ""); }},
      {"render with a comment does not open the block", "render: # look\n  header:\n    left: x\n",
       [](const auto& h) { EXPECT_EQ(h.header_left, ""); }},
      {"a section line with a comment is no section line",
       "render:\n  header:\n    left: a\n  templates: # mine\n    left: b\n    base: t.html\n",
       [](const auto& h) {
         // templates: # mine is not a section line, so header stays current. Its left is
         // overwritten with b, and base never reaches the templates.
         EXPECT_EQ(h.header_left, "b");
         EXPECT_EQ(h.templates.base, "SIDECAR/templates/base.html");
       }},
      {"keys directly under render are ignored", "render:\n  title: x\n  enabled: false\n",
       [](const auto& h) {
         // Keys at the first level under render have no section to apply to, so title and enabled
         // are dropped.
         EXPECT_EQ(h.outline_title, "");
         EXPECT_FALSE(h.header_enabled.has_value());
       }},
      {"empty value opens a subsection; quoted empty sets the empty text",
       "render:\n  header:\n    left:\n    center: c\n  cover:\n    title: T\n    title: ''\n",
       [](const auto& h) {
         // left: with no value opens a subsection instead of setting the text, and the later
         // quoted '' replaces T with empty text.
         EXPECT_EQ(h.header_left, "");
         EXPECT_EQ(h.header_center, "c");
         EXPECT_EQ(h.cover_title, "");
       }},
      {"component switch needs six spaces",
       "render:\n  components:\n    paragraph:\n    enabled: false\n    table:\n      enabled: off\n",
       [](const auto& h) {
         // paragraph's enabled line sits at four spaces and is ignored; only table's six-space
         // switch records false.
         EXPECT_EQ(h.components, (std::map<std::string, bool>{{"table", false}}));
       }},
      {"unrecognised switch value unsets",
       "render:\n  header:\n    enabled: false\n    enabled: maybe\n"
       "  components:\n    figure:\n      enabled: maybe\n",
       [](const auto& h) {
         // An unrecognised boolean clears a value set earlier instead of keeping it. A component
         // switch with such a value stores nothing.
         EXPECT_FALSE(h.header_enabled.has_value());
         EXPECT_TRUE(h.components.empty());
       }},
      {"out of range numbers unset",
       "render:\n  outline:\n    max_depth: 2\n    max_depth: 300\n"
       "  pdf:\n    toc:\n      max_depth: -1\n",
       [](const auto& h) {
         // A number outside 0 to 255 unsets the field, even after an earlier valid value.
         EXPECT_FALSE(h.outline_max_depth.has_value());
         EXPECT_FALSE(h.pdf.toc_max_depth.has_value());
       }},
      {"quotes", "metadata:\n  a: 'x'\n  b: \"x\"\n  c: 'it''s'\n  d: '\n  e: 'x\"\n",
       [](const auto& h) {
         // One matching pair of outer quotes is stripped with no escape handling, so doubled
         // single quotes stay doubled. A lone quote or a mismatched pair is kept as written.
         EXPECT_EQ(h.metadata.at("a"), "x");
         EXPECT_EQ(h.metadata.at("b"), "x");
         EXPECT_EQ(h.metadata.at("c"), "it''s");
         EXPECT_EQ(h.metadata.at("d"), "'");
         EXPECT_EQ(h.metadata.at("e"), "'x\"");
       }},
      {"metadata keys fold case; later wins; indentation 4 ignored",
       "metadata:\n  Author: A\n  author: B\n    version: 9\n  empty:\n  : novalue\n  nocolon\n",
       [](const auto& h) {
         // After case folding, the later duplicate wins. Lines at four spaces, empty values, empty
         // keys and lines without a colon are all skipped.
         EXPECT_EQ(h.metadata, (std::map<std::string, std::string>{{"author", "B"}}));
       }},
      {"assets fill only empty targets",
       "render:\n  assets:\n    logo: a.svg\n    product_image: p.png\n  header:\n    logo: h.svg\n"
       "  assets:\n    header_logo: late.svg\n    cover_background: bg.svg\n",
       [](const auto& h) {
         // Asset keys fill only targets that are still empty when they are read. The late
         // header_logo loses to h.svg, while product_image and cover_background land in the cover
         // fields.
         EXPECT_EQ(h.header_logo, "h.svg");
         EXPECT_EQ(h.cover_product_image, "p.png");
         EXPECT_EQ(h.cover_background_image, "bg.svg");
       }},
      {"header logo after assets logo wins", "render:\n  header:\n    logo: h.svg\n  assets:\n    logo: a.svg\n",
       [](const auto& h) { EXPECT_EQ(h.header_logo, "h.svg"); }},
      {"later break key wins",
       "render:\n  pdf:\n    breaks:\n      before_section_level: 1\n    pagination:\n      chapter_break_level: 2\n",
       [](const auto& h) { EXPECT_EQ(h.pdf.section_break_level, 2); }},
      {"CRLF, trailing blanks, comments and tabs",
       "render:\r\n  header:\r\n    # left: no\r\n    left: x # not a comment   \r\n\t\n",
       [](const auto& h) { EXPECT_EQ(h.header_left, "x # not a comment"); }},
      {"a column-0 line leaves the block", "render:\n  header:\nfoo: 1\n    left: x\n",
       [](const auto& h) { EXPECT_EQ(h.header_left, ""); }},
      {"deeper keys still belong to the current section", "render:\n  header:\n        left: deep\n   right: odd\n",
       [](const auto& h) {
         // Any deeper indentation stays in the current section, even odd counts such as eight or
         // three spaces.
         EXPECT_EQ(h.header_left, "deep");
         EXPECT_EQ(h.header_right, "odd");
       }},
      {"css ignores its subsection; pdf needs one",
       "render:\n  css:\n    extra:\n      print: p.css\n  pdf:\n    print: x.css\n",
       [](const auto& h) {
         // css keys are read at any depth beneath css, while pdf keys only count inside a named
         // subsection such as css.
         EXPECT_EQ(h.css.print, "p.css");
         EXPECT_EQ(h.pdf.css_print, "");
       }},
      {"names are case-sensitive", "render:\n  Header:\n    left: x\n  header:\n    Left: y\n",
       [](const auto& h) { EXPECT_EQ(h.header_left, ""); }},
      {"an empty template path is stored", "render:\n  templates:\n    list: \"\"\n",
       [](const auto& h) { EXPECT_EQ(h.templates.list, ""); }},
      {"value keeps later colons", "render:\n  cover:\n    title: a: b\n",
       [](const auto& h) { EXPECT_EQ(h.cover_title, "a: b"); }},
  };
  // Each case parses its own text, so no state is shared between cases.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parse_sidecar_render_hints(c.text));
  }
}

// yaml_scalar_value trims outer blanks and strips one matching quote pair without processing
// escapes. Booleans accept true, yes, on, false, no and off in any case. Numbers accept one
// leading plus and leading zeros, but fail outside 0 to 255, on a bare sign or on trailing text.
TEST(SidecarSettingsTest, ScalarHelpers) {
  EXPECT_EQ(yaml_scalar_value("  'x'  "), "x");
  EXPECT_EQ(yaml_scalar_value("\"\""), "");
  EXPECT_EQ(yaml_scalar_value("'"), "'");
  EXPECT_EQ(yaml_scalar_value("\"a\\n\""), "a\\n");

  const std::pair<const char*, std::optional<bool>> bools[] = {
      {"true", true}, {" YES ", true},     {"On", true},       {"false", false},   {"No", false},
      {"OFF", false}, {"1", std::nullopt}, {"", std::nullopt}, {"y", std::nullopt}};
  for (const auto& [text, value] : bools) EXPECT_EQ(parse_yaml_bool(text), value) << text;

  const std::pair<const char*, std::optional<std::uint8_t>> numbers[] = {{"0", 0},
                                                                         {"+3", 3},
                                                                         {" 255 ", 255},
                                                                         {"007", 7},
                                                                         {"256", std::nullopt},
                                                                         {"-1", std::nullopt},
                                                                         {"+", std::nullopt},
                                                                         {"", std::nullopt},
                                                                         {"3x", std::nullopt},
                                                                         {"99999999999999999999", std::nullopt},
                                                                         {"++1", std::nullopt}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(parse_yaml_u8(text), value) << text;
}

}  // namespace
}  // namespace velloric
