/*
 * Tests the helpers that build a web page from a sidecar YAML configuration, an in-memory map of
 * project files and a placeholder context. Each test parses YAML with parse_sidecar_yaml, hands
 * the flattened result and a ProjectFiles map to one builder, and checks either the exact HTML or
 * the exact error message of the returned result. The builders cover escaping and map-based
 * filling, CSS injection as links or inline styles, and the header, cover and layout fragments.
 * assemble_project_page combines these, either into a renderer's whole page or into a base
 * template. Errors are compared by their full text, so rewording a message breaks these tests.
 */
#include "webapp/core/page_assembly.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace velloric::webapp {
namespace {

using testing::binary_file;
using testing::text_file;

TEST(WebPageTemplates, EscapeAndFill) {
  // Only &, < and > are escaped and quotes stay as they are; an existing entity is escaped again,
  // so "&amp;" turns into "&amp;amp;".
  EXPECT_EQ(html_escape_minimal("a&<b>\"'&amp;"), "a&amp;&lt;b&gt;\"'&amp;amp;");
  // A placeholder brought in by a value is filled as well: {A} yields "x{B}", and both {B} then
  // become "y", giving "xyy".
  EXPECT_EQ(render_template_with_map("{A}{B}", {{"A", "x{B}"}, {"B", "y"}}), "xyy");
  // Keys match case-sensitively, so {a} stays; every occurrence of a known key is replaced, and
  // unknown ones such as {C} are kept verbatim.
  EXPECT_EQ(render_template_with_map("{A}{a}{A}{C}", {{"A", "1"}}), "1{a}1{C}");
}

// With inject_css_from_project false, each stylesheet link whose href is {CSS_MAIN} becomes one
// double-quoted link tag. This holds for either quote style, with or without a self-closing slash,
// and for the bare token too.
TEST(WebProjectCss, LinkModeReplacesEveryForm) {
  const std::string page =
      "<link rel=\"stylesheet\" href=\"{CSS_MAIN}\">|<link rel=\"stylesheet\" href=\"{CSS_MAIN}\"/>|"
      "<link rel=\"stylesheet\" href=\"{CSS_MAIN}\" />|<link rel='stylesheet' href='{CSS_MAIN}'>|"
      "<link rel='stylesheet' href='{CSS_MAIN}'/>|<link rel='stylesheet' href='{CSS_MAIN}' />|{CSS_MAIN}|{CSS_OTHER}";
  // Link mode does not need the files to exist.
  SidecarFlat flat =
      parse_sidecar_yaml("render:\n  html:\n    inject_css_from_project: false\n  css:\n    main: a&b.css\n");
  // An empty file map is enough, because link mode reads no sheet.
  auto out = inject_project_css_from_sidecar(page, flat, {});
  ASSERT_TRUE(out.ok()) << out.error().message;
  // The configured path keeps its text but its & is escaped inside the href.
  const std::string link = "<link rel=\"stylesheet\" href=\"a&amp;b.css\">";
  // {CSS_OTHER} has no render.css entry, so it passes through untouched.
  EXPECT_EQ(out.value(),
            link + "|" + link + "|" + link + "|" + link + "|" + link + "|" + link + "|" + link + "|{CSS_OTHER}");
}

// Inline mode applies when render.html is absent and also when the switch is true or 1; the loop
// checks that all three give the same page.
TEST(WebProjectCss, InlineModeByDefaultAndWhenTrue) {
  // The file is keyed without the "./" that the YAML path carries, yet it is found below, so
  // lookup ignores that prefix.
  ProjectFiles files{{"SIDECAR/css/reset.css", text_file("a > b { }")}, {"x.css", text_file("x{}")}};
  // The key my_x fills {CSS_MY_X}: the slot name is the upper-cased key after CSS_.
  const std::string page = "<head><link rel='stylesheet' href='{CSS_RESET}' />{CSS_MY_X}</head>";
  // Each sheet becomes a style element whose data-velloric-src holds the path as written, "./"
  // included; its contents are inserted unescaped, with the > kept as it is.
  const std::string expected =
      "<head><style data-velloric-src=\"./SIDECAR/css/reset.css\">\na > b { }\n</style>"
      "<style data-velloric-src=\"x.css\">\nx{}\n</style></head>";
  for (const char* mode :
       {"", "  html:\n    inject_css_from_project: true\n", "  html:\n    inject_css_from_project: 1\n"}) {
    // SCOPED_TRACE labels any failure with the mode text being tried.
    SCOPED_TRACE(mode);
    SidecarFlat flat = parse_sidecar_yaml(std::string("render:\n") + mode +
                                          "  css:\n    reset: \"./SIDECAR/css/reset.css\"\n    my_x: x.css\n");
    auto out = inject_project_css_from_sidecar(page, flat, files);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), expected);
  }
}

TEST(WebProjectCss, InlineModeMissingSheetIsAnError) {
  // Even when the page has no slot for it: every declared sheet is read.
  SidecarFlat flat = parse_sidecar_yaml("render:\n  css:\n    gone: SIDECAR/css/gone.css\n");
  auto out = inject_project_css_from_sidecar("<html></html>", flat, {});
  ASSERT_FALSE(out.ok());
  // The message carries the path exactly as configured.
  EXPECT_EQ(out.error().message, "referenced text file not found: SIDECAR/css/gone.css");
}

TEST(WebProjectHeader, EnabledTemplateAndPlaceholders) {
  ProjectFiles files{{"h1.html", text_file("<header>{metadata.author} {HEADER_LEFT}</header>")},
                     {"h2.html", text_file("<div>{document.parsed_title}</div>")}};
  PlaceholderContext context{{"metadata.author", "Ann"}, {"document.parsed_title", "Doc"}};
  // An empty error means the case must succeed with exactly html.
  struct Case {
    const char* name;
    std::string yaml;
    std::string html;
    std::string error;
  };
  // These cases cover several rules. Without enabled the result is empty, even though a template
  // is named. render.header.template wins over render.templates.header, and "yes" counts as
  // enabled. Context keys are filled, while {HEADER_LEFT} is unknown and stays.
  const Case cases[] = {
      {"not enabled", "render:\n  header:\n    template: h1.html\n", "", ""},
      {"render.header.template first",
       "render:\n  templates:\n    header: h2.html\n  header:\n    enabled: true\n    template: h1.html\n",
       "<header>Ann {HEADER_LEFT}</header>", ""},
      {"render.templates.header", "render:\n  templates:\n    header: h2.html\n  header:\n    enabled: yes\n",
       "<div>Doc</div>", ""},
      {"no template", "render:\n  header:\n    enabled: true\n", "", "render.header.template is missing"},
      {"missing file", "render:\n  header:\n    enabled: true\n    template: gone.html\n", "",
       "referenced text file not found: gone.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = build_header_html(parse_sidecar_yaml(c.yaml), context, files);
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok()) << out.error().message;
      EXPECT_EQ(out.value(), c.html);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().message, c.error);
    }
  }
}

TEST(WebProjectCover, ReadFromSourceText) {
  ProjectFiles files{{"cover.html", text_file("T={TITLE}|S={SUBTITLE}|D={DESCRIPTION}|V={DATE}|B={COVER_BG_SRC}|"
                                              "P={COVER_PRODUCT_SRC}|A={metadata.author}")},
                     {"bg.png", binary_file("BG")}};
  SidecarFlat flat = parse_sidecar_yaml(
      "render:\n  templates:\n    cover: cover.html\n  cover:\n    enabled: true\n    background_src: bg.png\n"
      "    product_image: \"missing <1>.png\"\n");
  // The & in this context value comes out raw, unlike the escaped title and subtitle.
  PlaceholderContext context{{"metadata.author", "Ann & Bo"}};
  // Leading blank lines are skipped; then the title and subtitle lines are read, and after a blank
  // line the description. The description stops at the indented "Key: value" block. Its lines are
  // joined with "<br/>\n", and the run of two blank lines before "Third" shrinks to one empty
  // line. The first Date or Version line, here Version, supplies {DATE}. CRLF line ends are
  // accepted.
  const std::string source =
      "\r\n\r\nTitle <1>\r\nSub & title\r\n\r\nFirst line\r\nsecond line\r\n\r\n\r\nThird\r\n\r\n"
      " Author: Ann\r\n Version: v2026.01.02\r\n Date: later\r\n\r\n1. Start\r\n\r\nBody\r\n";
  auto out = build_cover_html(source, flat, context, files);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out.value(),
            "T=Title &lt;1&gt;|S=Sub &amp; title|D=First line<br/>\nsecond line<br/>\n<br/>\nThird|V=v2026.01.02|"
            "B=data:image/png;base64," +
                base64_encode("BG") + "|P=missing &lt;1&gt;.png|A=Ann & Bo");
}

TEST(WebProjectCover, SourceEdgeCases) {
  ProjectFiles files{{"c.html", text_file("[{TITLE}][{SUBTITLE}][{DESCRIPTION}][{DATE}][{COVER_BG_SRC}]")}};
  // "on" counts as enabled, and render.cover.template is used here instead of
  // render.templates.cover.
  SidecarFlat flat = parse_sidecar_yaml("render:\n  cover:\n    enabled: on\n    template: c.html\n");
  struct Case {
    const char* name;
    std::string source;
    std::string html;
  };
  // The cases trace the parse. An empty source fills every slot with nothing. A trailing blank run
  // adds one "<br/>\n". An indented "E: x" ends the description without a blank line, and trailing
  // spaces are dropped. Key case and spaces before the colon are ignored, and the first match
  // wins. Keys are searched to the end of the source, past headings and blank lines. With no
  // background_src, {COVER_BG_SRC} stays empty.
  const Case cases[] = {
      {"empty source", "", "[][][][][]"},
      {"blank runs at the end add one line", "T\nS\nD\n\n\n", "[T][S][D<br/>\n][][]"},
      {"trailing whitespace of description lines dropped", "T\nS\nD  \n E: x\n", "[T][S][D][][]"},
      {"date key any case, first wins", "T\nS\n\n note\n DATE : 1\n version: 2\n", "[T][S][][1][]"},
      {"metadata lines run to the end", "T\nS\n\n Author: A\n\n1. H\n\n  Version: v1\n", "[T][S][][v1][]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = build_cover_html(c.source, flat, {}, files);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.html);
  }
  // Without enabled the cover is empty and no template is required.
  auto disabled = build_cover_html("T\n", parse_sidecar_yaml("render:\n  cover:\n    template: c.html\n"), {}, files);
  ASSERT_TRUE(disabled.ok());
  EXPECT_EQ(disabled.value(), "");
  auto no_template = build_cover_html("T\n", parse_sidecar_yaml("render:\n  cover:\n    enabled: true\n"), {}, files);
  ASSERT_FALSE(no_template.ok());
  EXPECT_EQ(no_template.error().message, "render.cover.template is missing");
}

TEST(WebProjectLayout, NeedsBothSwitches) {
  ProjectFiles files{{"l.html", text_file("<nav>{OUTLINE_TITLE}|{OUTLINE}</nav><main>{CONTENT}</main>")}};
  PlaceholderContext context{{"metadata.title", "Book"}};
  struct Case {
    const char* name;
    std::string yaml;
    std::string html;
    std::string error;
  };
  // The string ends inside the outline block, so a case that appends "    title:" sets
  // render.outline.title.
  const char* both = "render:\n  layout:\n    enabled: true\n  outline:\n    enabled: true\n";
  // The content is wrapped only when both layout and outline are enabled; otherwise it is returned
  // as given, unescaped. The outline title defaults to "Contents", has context placeholders filled
  // without escaping, and render.layout.outline_title overrides it. {OUTLINE} comes out empty for
  // this content.
  const Case cases[] = {
      {"layout only", "render:\n  layout:\n    enabled: true\n    template: l.html\n", "C&D", ""},
      {"outline only", "render:\n  outline:\n    enabled: true\n  templates:\n    layout: l.html\n", "C&D", ""},
      {"default title", std::string(both) + "  templates:\n    layout: l.html\n",
       "<nav>Contents|</nav><main>C&D</main>", ""},
      {"outline title resolved, not escaped",
       std::string(both) + "    title: \"{metadata.title} & more\"\n  templates:\n    layout: l.html\n",
       "<nav>Book & more|</nav><main>C&D</main>", ""},
      {"layout title first",
       "render:\n  layout:\n    enabled: true\n    template: l.html\n    outline_title: Mine\n  outline:\n"
       "    enabled: true\n    title: Theirs\n",
       "<nav>Mine|</nav><main>C&D</main>", ""},
      {"no template", both, "", "render.layout.template is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = build_layout_html(parse_sidecar_yaml(c.yaml), context, files, "C&D");
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok()) << out.error().message;
      EXPECT_EQ(out.value(), c.html);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().message, c.error);
    }
  }
}

// No render.templates.base is set, yet every case succeeds: each input starts, after whitespace,
// with lowercase "<!doctype" or "<html" and is treated as a whole page.
TEST(WebProjectPage, WholePageGetsHeaderAfterBodyAndEmptyCssSlots) {
  // The title is escaped for {TITLE}; context placeholders are inserted as they are.
  ProjectFiles files{{"h.html", text_file("<nav>{document.parsed_title}</nav>")}};
  const std::string yaml = "render:\n  header:\n    enabled: true\n    template: h.html\n";
  struct Case {
    const char* name;
    std::string rendered;
    std::string page;
  };
  // The header goes right after the opening body tag, attributes allowed. It is skipped when a
  // vlr-header element already exists, and it fills a {HEADER} slot instead of being inserted
  // twice. {CSS_RESET} and {CSS_COVER} are removed while {CSS_PRINT} is kept.
  const Case cases[] = {
      {"after <body>", "\n <!doctype html><head>{CSS_RESET}{CSS_PRINT}</head><body><p>{TITLE}</p></body>",
       "\n <!doctype html><head>{CSS_PRINT}</head><body><nav>A<B</nav><p>A&lt;B</p></body>"},
      {"after <body ...>", "<html><body class=\"x\"><p/></body></html>",
       "<html><body class=\"x\"><nav>A<B</nav><p/></body></html>"},
      {"already a header", "<html><body><header class=\"vlr-header\">h</header></body></html>",
       "<html><body><header class=\"vlr-header\">h</header></body></html>"},
      {"header slot filled instead of inserted twice", "<html><body>{HEADER}</body></html>",
       "<html><body><nav>A<B</nav></body></html>"},
      {"no body", "<html>{CSS_COVER}</html>", "<html></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty cover source is passed; the YAML enables no cover.
    auto out = assemble_project_page(c.rendered, "A<B", "", yaml, files);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.page);
  }
}

TEST(WebProjectPage, BodyContentGoesIntoTheBaseTemplate) {
  ProjectFiles files{
      {"b.html", text_file("<title>{TITLE}</title>{CSS_MAIN}<body>{COVER}|{HEADER}|{BODY}|{SCRIPTS}</body>")},
      {"c.html", text_file("<c>{TITLE}/{metadata.title}/{document.parsed_title}</c>")},
      {"h.html", text_file("<h>{metadata.title}</h>")},
      {"l.html", text_file("<l>{CONTENT}</l>")},
      {"m.css", text_file("m{}")}};
  // Every part is enabled, so the base template receives cover, header, layout-wrapped body and
  // inlined CSS; {SCRIPTS} comes out empty.
  const std::string yaml =
      "render:\n  templates:\n    base: b.html\n    cover: c.html\n    header: h.html\n    layout: l.html\n"
      "  css:\n    main: m.css\n  cover:\n    enabled: true\n  header:\n    enabled: true\n"
      "  layout:\n    enabled: true\n  outline:\n    enabled: true\n";
  // The title is escaped inside <title> but inserted raw through metadata.title and
  // document.parsed_title. The cover's {TITLE} comes from the first line of the cover source, not
  // from the page title.
  auto out = assemble_project_page("<p>content</p>", "Doc & Co", "Cover title\n", yaml, files);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out.value(),
            "<title>Doc &amp; Co</title><style data-velloric-src=\"m.css\">\nm{}\n</style>"
            "<body><c>Cover title/Doc & Co/Doc & Co</c>|<h>Doc & Co</h>|<l><p>content</p></l>|</body>");

  // A top-level metadata.title replaces the metadata.title placeholder, while
  // document.parsed_title keeps the page title.
  auto with_title = assemble_project_page("<p/>", "Doc", "T\n", yaml + "metadata:\n  title: Meta\n", files);
  ASSERT_TRUE(with_title.ok());
  EXPECT_TRUE(testing::contains(with_title.value(), "<c>T/Meta/Doc</c>|<h>Meta</h>"));

  // "<!DOCTYPE" in capitals is not the renderer's whole page: it is wrapped as content.
  auto upper = assemble_project_page("<!DOCTYPE html><p/>", "Doc", "T\n", yaml, files);
  ASSERT_TRUE(upper.ok());
  EXPECT_TRUE(testing::contains(upper.value(), "<l><!DOCTYPE html><p/></l>"));
}

TEST(WebProjectPage, BodyContentErrors) {
  struct Case {
    const char* name;
    std::string yaml;
    ProjectFiles files;
    std::string error;
  };
  // Each case fails at a different stage. The base key is checked first, then the base file must
  // exist, and then a header error from build_header_html is passed on unchanged.
  const Case cases[] = {
      {"no base key", "render:\n  css: {}\n", {}, "missing required sidecar key: render.templates.base"},
      {"base file missing",
       "render:\n  templates:\n    base: ./b.html\n",
       {},
       "referenced text file not found: ./b.html"},
      {"header template missing",
       "render:\n  templates:\n    base: b.html\n  header:\n    enabled: true\n",
       {{"b.html", text_file("{BODY}")}},
       "render.header.template is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = assemble_project_page("<p/>", "Doc", "T\n", c.yaml, c.files);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message, c.error);
  }
}

}  // namespace
}  // namespace velloric::webapp
