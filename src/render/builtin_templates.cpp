/*
 * Supplies the built-in HTML for the page and block templates as string literals holding
 * placeholders of the form "{KEY}" with [A-Z_] names. The block templates are filled by
 * BlockRenderer, whose key lists decide which placeholders get values. How often a key stands in a
 * template decides how often its value is written, and whether a section can be split around
 * {CONTENT}.
 */
#include "render/templates.hpp"

namespace velloric {

// The renderer's own templates, used for every template a project lacks.
Templates Templates::builtin() {
  Templates t;
  t.base =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\"/>\n  <meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n  "
      "<title>{TITLE}</title>\n  {CSS_RESET}\n  {CSS_VARIABLES}\n  {CSS_LAYOUT}\n  {CSS_BLOCKS}\n  "
      "{CSS_HEADER}\n  {CSS_COVER}\n  {CSS_PRINT}\n</head>\n<body>\n  {COVER}\n  {HEADER}\n  "
      "{BODY}\n  {SCRIPTS}\n</body>\n</html>\n";
  t.layout =
      "<div class=\"vlr-shell\">\n  <div class=\"vlr-layout\">\n    <aside class=\"vlr-outline\">\n"
      "      <div class=\"vlr-outline-title\">{OUTLINE_TITLE}</div>\n      <nav "
      "class=\"vlr-outline-nav\">\n        {OUTLINE}\n      </nav>\n    </aside>\n\n    <main "
      "class=\"vlr-content\">\n      {CONTENT}\n    </main>\n  </div>\n</div>";
  t.header =
      "<header class=\"vlr-header\" id=\"header\">\n  <div class=\"vlr-header-inner\">\n    <img "
      "class=\"vlr-header-logo\" src=\"{HEADER_SVG_SRC}\" alt=\"\"/>\n    <div "
      "class=\"vlr-header-text\">\n      <div class=\"vlr-header-left\">{HEADER_LEFT}</div>\n      "
      "<div class=\"vlr-header-center\">{HEADER_CENTER}</div>\n      <div "
      "class=\"vlr-header-right\">{HEADER_RIGHT}</div>\n    </div>\n  </div>\n</header>";
  t.cover =
      "<section class=\"vlr-cover vlr-print-cover vlr-print-page-break-after\" id=\"cover\" "
      "data-vlr-block=\"cover\">\n  <img class=\"vlr-cover-bg\" src=\"{COVER_BG_SRC}\" alt=\"\"/>\n  "
      "<img class=\"vlr-cover-product\" src=\"{COVER_PRODUCT_SRC}\" alt=\"\"/>\n\n  <div "
      "class=\"cover-title\">{TITLE}</div>\n  <div class=\"cover-subtitle\">{SUBTITLE}</div>\n  <div "
      "class=\"cover-description\">{DESCRIPTION}</div>\n  <div class=\"cover-date\">{DATE}</div>\n"
      "</section>";
  // {CONTENT} stands once, as section_splits needs; {LEVEL} stands three times and {ANCHOR},
  // {SECNUM} and {HLEVEL} twice each, so each of those values is written that many times.
  t.section =
      "<section class=\"vlr-section lvl-{LEVEL} vlr-print-block vlr-print-section "
      "vlr-print-section-lvl-{LEVEL}\" id=\"{ANCHOR}\" data-vlr-block=\"section\" "
      "data-vlr-level=\"{LEVEL}\" data-vlr-anchor=\"{ANCHOR}\" data-vlr-secnum=\"{SECNUM}\">\n  "
      "<h{HLEVEL} class=\"vlr-section-title\">\n    <span class=\"vlr-secnum\">{SECNUM}</span>\n    "
      "<span class=\"vlr-title\">{TITLE}</span>\n  </h{HLEVEL}>\n  <div "
      "class=\"vlr-section-body\">\n    {CONTENT}\n  </div>\n</section>";
  t.paragraph = "<p class=\"vlr-paragraph\">{TEXT}</p>";
  // {TAG} opens and closes the element; {CONTENT} does not appear, so the list's empty {CONTENT}
  // value never lands.
  t.list = "<{TAG} class=\"vlr-list {LIST_CLASS}\">\n{ITEMS}\n</{TAG}>";
  // The {FIGURE_...} keys do not appear here, so only {SRC}, {ALT}, {WIDTH_ATTR} and {CAPTION} are
  // written.
  t.figure =
      "<figure class=\"vlr-figure\">\n  <img class=\"vlr-figure-img\" src=\"{SRC}\" "
      "alt=\"{ALT}\"{WIDTH_ATTR}/>\n  {CAPTION}\n</figure>";
  // {CODE} does not appear, so the escaped content lands once, through {CONTENT}.
  t.code_block =
      "<div class=\"vlr-codeblock\">\n  {CAPTION}\n  <pre class=\"vlr-pre\"><code class=\"vlr-code "
      "language-{LANGUAGE}\">{CONTENT}</code></pre>\n</div>";
  // {CONTENT} precedes {TITLE} in the text, but key order, not text order, decides which values
  // are checked.
  t.admonition =
      "<aside class=\"vlr-admonition vlr-admonition-{LEVEL}\">\n  <div "
      "class=\"vlr-admonition-title\">{TITLE}</div>\n  <div "
      "class=\"vlr-admonition-body\">{CONTENT}</div>\n</aside>";
  // {DATA_SOURCE} does not appear, so append_table never escapes the raw data source with this
  // template.
  t.table =
      "<div class=\"vlr-table\">\n  {CAPTION}\n  <div class=\"vlr-table-scroll\">\n    {TABLE}\n  "
      "</div>\n</div>";
  return t;
}

}  // namespace velloric
