// The fast renderer against the reference renderer, byte for byte: compiled
// template fills against `tpl`, the appending inline, escape, outline and
// print-contents paths, and whole pages cut into pieces of several sizes,
// on plain, generated and hostile documents and templates.
#include "render/page_plan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_resolver.hpp"
#include "reference/reference.hpp"
#include "render/blocks.hpp"
#include "render/compiled_template.hpp"
#include "render/inline.hpp"
#include "render/outline.hpp"
#include "render/page.hpp"
#include "render/templates.hpp"
#include "test_support.hpp"

namespace velloric {
namespace {

using test::MemoryResolver;

// ---- compiled templates

std::string compiled_fill(std::string_view text, const Placeholders& pairs) {
  // Splits the pairs into parallel key and value views; the compiled template takes keys when
  // built and values when filled, in the same order.
  std::vector<std::string_view> keys, values;
  for (const auto& [key, value] : pairs) {
    keys.push_back(key);
    values.push_back(value);
  }
  std::string out = "<";  // appends: what is there stays
  // The template is compiled and filled in one step, so each case measures a fresh compile.
  CompiledTemplate(text, keys).fill(out, values);
  return out;
}

// The compiled fill must equal tpl, where, as the cases show, a later key also fills text that
// earlier values brought in. direct reports whether the fill can just append segments; the false
// cases are those where a value alone, or a value joined to nearby literal text, could form a
// later key.
TEST(CompiledTemplateTest, FillEqualsSequentialReplacement) {
  struct Case {
    const char* text;
    Placeholders pairs;
    bool direct;  // the fill appends segments (else it falls back to `tpl`)
  };
  const Case cases[] = {
      {"<p>{TEXT}</p>", {{"{TEXT}", "a {TEXT} b"}}, true},
      {"{A}{B}{A}", {{"{A}", "1"}, {"{B}", "2"}}, true},
      // An earlier value holding a later key is filled by it.
      {"[{TITLE}] {CONTENT}", {{"{TITLE}", "{CONTENT}"}, {"{CONTENT}", "body"}}, false},
      {"[{TITLE}]", {{"{TITLE}", "{CONTENT}"}, {"{CONTENT}", "body"}}, false},
      // A value that could start a key which a literal completes.
      {"{TITLE}NTENT}", {{"{TITLE}", "{CO"}, {"{CONTENT}", "x"}}, false},
      // Braces that can never form a key are harmless.
      {"{TITLE}|{CONTENT}", {{"{TITLE}", "{ a } {1} {} {a}"}, {"{CONTENT}", "x"}}, true},
      // A literal glued to a slot: an empty value joins "{CO" and "NTENT}".
      {"{CO{TITLE}NTENT}", {{"{TITLE}", ""}, {"{CONTENT}", "body"}}, false},
      {"{CO{TITLE}NTENT}", {{"{TITLE}", "x"}, {"{CONTENT}", "body"}}, false},
      {"{CO{TITLE}", {{"{TITLE}", "NTENT}"}, {"{CONTENT}", "body"}}, false},
      // A key made of a value and the key after it.
      {"{X}{Y}", {{"{X}", "{Y"}, {"{Y}", "}"}, {"{Y}}", "!"}}, false},
      // The last key's value may hold anything.
      {"{A}-{B}", {{"{A}", "a"}, {"{B}", "{A}{B}{"}}, true},
      {"{A}{A}{B}", {{"{A}", ""}, {"{B}", ""}}, true},
      {"no keys at all", {{"{A}", "a"}}, true},
      {"", {{"{A}", "a"}}, true},
      {"{A}", {{"", "x"}, {"{A}", "y"}}, true},
      // Keys not of the form "{[A-Z_]+}" are always filled by `tpl`.
      {"$a$ {B}", {{"$a$", "{B}"}, {"{B}", "b"}}, false},
      {"{AB}{A}B}", {{"{A}", "x"}, {"{AB}", "y"}}, true},
      {"{{A}}", {{"{A}", "B"}, {"{B}", "c"}}, false},
  };
  // The trace names the template text on any failure in the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The "<" on both sides matches the seed that compiled_fill starts from.
    EXPECT_EQ(compiled_fill(c.text, c.pairs), "<" + tpl(c.text, c.pairs));
    std::vector<std::string_view> keys, values;
    for (const auto& [key, value] : c.pairs) {
      keys.push_back(key);
      values.push_back(value);
    }
    // direct depends on the values as well as the template: the same "{CO{TITLE}NTENT}" is
    // non-direct with an empty title and with "x".
    EXPECT_EQ(CompiledTemplate(c.text, keys).direct(values), c.direct);
  }
}

TEST(CompiledTemplateTest, RandomTemplatesAndValuesMatchTpl) {
  // Fragments that glue into keys in many ways.
  const char* const bits[] = {"{", "}", "A", "B", "{A}", "{B}", "{C}", "x", "{A", "B}", "_", "{AB}", "<", ""};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(bits) - 1);
  std::uniform_int_distribution<int> len(0, 7);
  auto random_text = [&] {
    std::string s;
    for (int k = len(rng); k > 0; --k) s += bits[pick(rng)];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text();
    std::string a = random_text(), b = random_text(), c = random_text();
    Placeholders pairs = {{"{A}", a}, {"{B}", b}, {"{C}", c}};
    // On failure the message shows the text and all three values.
    ASSERT_EQ(compiled_fill(text, pairs), "<" + tpl(text, pairs)) << text << " | " << a << " | " << b << " | " << c;
  }
}

TEST(CompiledTemplateTest, PlaceholderScans) {
  // A text may hold a placeholder if it holds a brace that a full or partial upper-case key could
  // use. So "{" and "}{" count, while lower case, digits, a space after the brace or "{}" do not.
  const std::pair<const char*, bool> holds[] = {{"", false},      {"{", true},     {"{A", true},      {"{A}", true},
                                                {"{a}", false},   {"{ A}", false}, {"x{A_B}y", true}, {"}{", true},
                                                {"{1}{x", false}, {"{}", false},   {"{A-}", false}};
  for (const auto& [text, expected] : holds) EXPECT_EQ(may_hold_placeholder(text), expected) << text;
  // Only a trailing "{" followed by nothing but key letters counts as open; a closed "{A}" or a
  // lower-case "{a" does not.
  const std::pair<const char*, bool> open[] = {{"", false},    {"{", true},   {"x{AB", true},
                                               {"{A}", false}, {"{a", false}, {"{A{B", true}};
  for (const auto& [text, expected] : open) EXPECT_EQ(ends_with_open_placeholder(text), expected) << text;
}

// ---- inline text, escaping, ids

// The last four fragments hold braces: left out of "plain" documents.
const char* const kInlineFragments[] = {"word",
                                        " ",
                                        "\n",
                                        "https://a.org/x.",
                                        "mailto:me@x.org",
                                        "docs.example.com",
                                        "v1.2.3",
                                        "e.g.",
                                        "(see",
                                        "a.b)",
                                        "<tag>",
                                        "&amp;",
                                        "\"q\"",
                                        "'s",
                                        ":",
                                        ".",
                                        "\t",
                                        "\xC2\xA0",
                                        "\xE3\x80\x80",
                                        "\xE2\x80\x8A",
                                        "\xC2\x85",
                                        "\xC0\xA0",
                                        "\xE0\x80\xA0",
                                        "\xF0\x83\x80\x80",
                                        "\xC3\xA9t\xC3\xA9",
                                        "\xC3",
                                        "\x80",
                                        "\xE3\x80",
                                        "http://",
                                        "x.io/",
                                        "Ab.cd",
                                        "1.2.3.4",
                                        "a-.b.com",
                                        "[x.org]",
                                        "ex.COM",
                                        "h",
                                        "m",
                                        "http:",
                                        "(",
                                        ")",
                                        "/",
                                        "-",
                                        "..",
                                        "@",
                                        "ab",
                                        "co",
                                        "V2",
                                        "]",
                                        "!",
                                        "{CONTENT}",
                                        "{",
                                        "}",
                                        "{x.org}"};

std::string random_text(std::mt19937& rng, int pieces, bool braces = true) {
  // With braces off the upper bound drops by four more, so the last four fragments, those holding
  // braces, are never drawn.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kInlineFragments) - (braces ? 1 : 5));
  std::string s;
  for (int k = 0; k < pieces; ++k) s += kInlineFragments[pick(rng)];
  return s;
}

// Seed 5, up to 30 fragments per text; besides the returned string, append_inline_text must keep
// what the buffer already held and add the same markup.
TEST(InlineFastPathTest, MatchesTheReferenceOnRandomText) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> size(0, 30);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(rng, size(rng));
    ASSERT_EQ(render_inline_text(text), reference::render_inline_text(text)) << text;
    std::string appended = "kept";
    append_inline_text(appended, text);
    ASSERT_EQ(appended, "kept" + reference::render_inline_text(text));
    ASSERT_EQ(escape_html(text), reference::escape_html(text)) << text;
  }
}

// ---- documents

// Hostile text for titles and paragraphs: placeholders of every level,
// unbalanced braces, multi-byte and over-long spaces, links.
const char* const kHostile[] = {"{CONTENT}", "{CSS}",  "{BODY}",           "{TITLE}",   "{",         "}",
                                "{AB",       "CD}",    "{metadata.title}", "{OUTLINE}", "{SCRIPTS}", "{LEVEL}",
                                "{ITEMS}",   "{TEXT}", "{DATA_SOURCE}",    "{{SECNUM}"};

// Hostile words may use the brace fragments, and in 3 of 10 draws one page or block key is
// inserted at the byte midpoint. That point can fall inside a multi-byte sequence.
std::string random_words(std::mt19937& rng, int words, bool hostile) {
  std::uniform_int_distribution<int> dice(0, 9);
  std::uniform_int_distribution<std::size_t> pick_hostile(0, std::size(kHostile) - 1);
  std::string s = random_text(rng, words, hostile);
  if (hostile && dice(rng) < 3) s.insert(s.size() / 2, kHostile[pick_hostile(rng)]);
  return s;
}

// budget is shared by reference across the whole recursion and drops on every loop turn, even when
// a too-deep section adds nothing, so the total node count stays bounded.
void add_nodes(std::vector<Node>& out, std::mt19937& rng, int depth, bool hostile, int& budget) {
  std::uniform_int_distribution<int> kind(0, 11);
  std::uniform_int_distribution<int> count(0, 5);
  for (int n = count(rng); n > 0 && budget > 0; --n, --budget) {
    switch (kind(rng)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        if (depth > 6) break;
        SectionNode s;
        // The level follows the nesting depth, but one draw in twelve adds 2, so outlines also
        // meet skipped levels.
        s.level = static_cast<std::uint8_t>(1 + depth + (kind(rng) == 0 ? 2 : 0));
        // Numbers come from the remaining budget, so they differ within one document.
        s.number = std::to_string(budget) + ".";
        s.title = random_words(rng, 3, hostile);
        // Ids that sanitizing keeps, changes, or empties.
        const std::string ids[] = {"", "sec-" + std::to_string(budget), "Sec." + std::to_string(budget), "-a--b_",
                                   "\xC2\xA0x y"};
        // A fresh draw modulo the five ids picks which one the section gets.
        s.node_id = ids[static_cast<std::size_t>(kind(rng)) % std::size(ids)];
        add_nodes(s.children, rng, depth + 1, hostile, budget);
        out.push_back(std::move(s));
        break;
      }
      case 4:
      case 5:
        out.push_back(testing::make_paragraph(random_words(rng, 12, hostile) + (kind(rng) < 4 ? "\n" : "") +
                                              random_words(rng, 6, hostile)));
        break;
      case 6: {
        BulletListNode list;
        list.items = {
            testing::make_item(random_words(rng, 4, hostile), {testing::make_item(random_words(rng, 3, hostile))}),
            testing::make_item(random_words(rng, 4, hostile))};
        out.push_back(std::move(list));
        break;
      }
      case 7: {
        OrderedListNode list;
        list.items = {testing::make_item(random_words(rng, 4, hostile))};
        out.push_back(std::move(list));
        break;
      }
      case 8: {
        CodeBlockNode code;
        code.content = "int main() { return {}; }\n" + random_words(rng, 4, hostile);
        if (kind(rng) < 6) code.language = "c";
        if (kind(rng) < 4) code.caption = random_words(rng, 2, hostile);
        out.push_back(std::move(code));
        break;
      }
      case 9: {
        TableNode table;
        table.data_source = "a  b\n" + random_words(rng, 2, hostile) + "  c";
        if (kind(rng) < 6) table.columns = std::vector<std::string>{"A", random_words(rng, 1, hostile)};
        out.push_back(std::move(table));
        break;
      }
      case 10: {
        AdmonitionNode note;
        note.level = "NOTE";
        // Admonition children start three levels deeper, so their sections meet the depth cap
        // sooner.
        add_nodes(note.children, rng, depth + 3, hostile, budget);
        out.push_back(std::move(note));
        break;
      }
      default: {
        FigureNode figure;
        // The logo exists only in the sample project setup, so figures also exercise both the
        // inlined and the missing-file paths.
        figure.src = kind(rng) < 6 ? "SIDECAR/assets/logo.svg" : "missing.png";
        figure.caption = random_words(rng, 2, hostile);
        out.push_back(std::move(figure));
        break;
      }
    }
  }
}

// The seed fixes the whole document. Subtitles appear on even seeds, and metadata mixes a fixed
// entry with a random one.
Document random_document(unsigned seed, bool hostile, int nodes) {
  std::mt19937 rng(seed);
  Document doc;
  doc.title = random_words(rng, 3, hostile);
  doc.metadata = {{"Version", "1"}, {"team", random_words(rng, 1, hostile)}};
  if (seed % 2 == 0) doc.subtitle = random_words(rng, 2, hostile);
  int budget = nodes;
  while (budget > 0) add_nodes(doc.children, rng, 0, hostile, budget);
  return doc;
}

// Built from the bottom up: each pass wraps the previous section in a new one, so depth 60 gives
// 60 nested level-1 sections over the leaf. Each wrapper carries an unclosed "{AB" paragraph, and
// the innermost title is "{CONTENT}".
Document deep_document(int depth) {
  Document doc;
  doc.title = "Deep";
  SectionNode leaf = testing::make_section("x", "{CONTENT}", 1, {testing::make_paragraph("bottom")});
  for (int d = 0; d < depth; ++d) {
    SectionNode up = testing::make_section(std::to_string(d), "level " + std::to_string(d), 1,
                                           {testing::make_paragraph("text {AB"), std::move(leaf)});
    leaf = std::move(up);
  }
  doc.children.push_back(std::move(leaf));
  return doc;
}

// Pieces joined, or nullopt when the plan says the page must be rendered whole.
std::optional<std::string> join_plan(const PagePlan& plan) {
  // A plan that is not streamable gives nullopt without rendering any piece.
  if (!plan.streamable()) return std::nullopt;
  std::string page;
  for (std::size_t i = 0; i < plan.piece_count(); ++i) {
    // Each piece is seeded with "x" to check that render_piece appends and, when it refuses,
    // leaves the buffer as it was.
    std::string piece = "x";
    if (!plan.render_piece(i, piece)) {
      EXPECT_EQ(piece, "x");  // nothing left behind
      return std::nullopt;
    }
    page += piece.substr(1);
    // The first and last pieces carry the frame; frame_views(true) must match the head and
    // frame_views(false) the tail.
    if (i == 0 || i + 1 == plan.piece_count()) {
      // The frame written straight from the plan is the same text.
      std::string viewed;
      for (std::string_view view : plan.frame_views(i == 0)) viewed += view;
      EXPECT_EQ(viewed, piece.substr(1));
    }
  }
  return page;
}

// A named setup whose function stores template, settings or asset files in a fresh in-memory
// resolver.
struct ResolverSetup {
  const char* name;
  void (*files)(MemoryResolver&);
};

// Reads sample project files from the test data directory, so the "sample project" setup mirrors
// those files on disk.
std::string read_project_file(const char* path) { return testing::read_data_file(std::string("project/") + path); }

const ResolverSetup kSetups[] = {
    {"no files", [](MemoryResolver&) {}},
    {"sample project",
     [](MemoryResolver& r) {
       for (const char* path :
            {"SIDECAR/sidecar.yaml", "SIDECAR/templates/my-section.html", "SIDECAR/templates/code-block.html",
             "SIDECAR/templates/cover.html", "SIDECAR/templates/base.html", "SIDECAR/css/print.css",
             "SIDECAR/css/blocks.css", "SIDECAR/css/layout.css", "SIDECAR/assets/logo.svg"})
         r.files[path] = read_project_file(path);
     }},
    {"glued and doubled placeholders",
     [](MemoryResolver& r) {
       // An empty title would join "{CO" and "NTENT}" into the content key, and {CONTENT} also
       // appears again after the bar.
       r.files["SIDECAR/templates/section.html"] = "<s{LEVEL}>{CO{TITLE}NTENT}|{CONTENT}</s>";
       r.files["SIDECAR/templates/paragraph.html"] = "<p>{TEXT}{TEXT}</p>";
       // The content key appears twice in the layout, which keeps the page whole.
       r.files["SIDECAR/templates/layout.html"] = "{OUTLINE}<m>{CONTENT}</m>{CONTENT}";
       r.files["SIDECAR/templates/list.html"] = "<{TAG}>{ITEMS}{CONTENT}</{TAG}>";
     }},
    {"placeholders glued to the content",
     [](MemoryResolver& r) {
       // The section ends with "{TI", which text following the section could complete into a key.
       r.files["SIDECAR/templates/section.html"] = "<{TITLE}>{CONTENT}{TI";
       // The body sits between "{CS" and "S}", so the page's edges could form "{CSS}".
       r.files["SIDECAR/templates/base.html"] = "<t>{TITLE}</t><b>{CS{BODY}S}</b>";
       r.files["SIDECAR/templates/admonition.html"] = "<a>{CONTENT}</a>{LEVEL}";
     }},
    {"sections without content",
     [](MemoryResolver& r) {
       r.files["SIDECAR/templates/section.html"] = "<h>{TITLE}</h>";
       r.files["SIDECAR/templates/table.html"] = "{TABLE}{DATA_SOURCE}";
       // The settings file turns the outline off.
       r.files["SIDECAR/sidecar.yaml"] = "render:\n  outline:\n    enabled: false\n";
     }},
    {"placeholders glued to the outline",
     [](MemoryResolver& r) {
       // The outline sits inside "{CO...NTENT}" and the layout ends with a lone "{".
       r.files["SIDECAR/templates/layout.html"] = "{CO{OUTLINE}NTENT}<m>{CONTENT}</m>{OUTLINE}{";
       r.files["SIDECAR/templates/base.html"] = "{BODY}{TITLE}{BODY}";
     }},
    {"placeholders inside braces",
     [](MemoryResolver& r) {
       // Braces around a key, before or after it, as other template
       // languages write them: each stops the compiled fill early.
       r.files["SIDECAR/templates/section.html"] =
           "<s id=\"{ANCHOR}\" a=\"{{ANCHOR}}\">{SECNUM} {TITLE}{{LEVEL}<h{HLEVEL}>{CONTENT}</s>";
       r.files["SIDECAR/templates/paragraph.html"] = "<p>{{TEXT}}</p>";
       r.files["SIDECAR/templates/list.html"] = "<{TAG} {{LIST_CLASS}}>{ITEMS}{N{CONTENT}</{TAG}>";
       r.files["SIDECAR/templates/figure.html"] = "<f>{{SRC}}{ALT}{CSS{WIDTH_ATTR}{CAPTION}{FIGURE_ALT}}</f>";
       r.files["SIDECAR/templates/code_block.html"] = "<c>{HLEVEL{CAPTION}{LANGUAGE}}{{CONTENT}}{CODE}</c>";
       r.files["SIDECAR/templates/admonition.html"] = "<a>{{LEVEL}{CONTENT}{TITLE}}</a>";
       r.files["SIDECAR/templates/table.html"] = "<t>{{CAPTION}{TABLE}</t>";
       r.files["SIDECAR/templates/layout.html"] = "{{OUTLINE_TITLE}}{OUTLINE}<m>{{CONTENT}}</m>";
       r.files["SIDECAR/templates/base.html"] = "<t>{{TITLE}}</t>{{HEADER}{BODY}{COVER}}{{SCRIPTS}}";
       r.files["SIDECAR/templates/cover.html"] = "<c>{{TITLE}{SUBTITLE}}{DATE}</c>";
       r.files["SIDECAR/templates/header.html"] = "<h>{{HEADER_LEFT}}{HEADER_RIGHT}</h>";
       // The header is enabled so that the header template above takes part.
       r.files["SIDECAR/sidecar.yaml"] = "render:\n  header:\n    enabled: true\n";
     }},
    {"page without content", [](MemoryResolver& r) { r.files["SIDECAR/templates/layout.html"] = "<o>{OUTLINE}</o>"; }},
    {"sections and lists off",
     [](MemoryResolver& r) {
       // Sections, list items and figures are switched off for every document.
       r.files["SIDECAR/sidecar.yaml"] =
           "render:\n  components:\n    section: false\n    list_item: false\n    figure: false\n";
     }},
};

// Covers the sample document, an empty one, four plain and six hostile random documents, a 60-deep
// nest and 300 flat level-2 sections.
std::vector<std::pair<std::string, Document>> documents() {
  std::vector<std::pair<std::string, Document>> docs;
  docs.emplace_back("sample", testing::sample_document());
  docs.emplace_back("empty", Document{});
  for (unsigned seed = 1; seed <= 4; ++seed)
    docs.emplace_back("plain " + std::to_string(seed), random_document(seed, false, 60));
  for (unsigned seed = 10; seed <= 15; ++seed)
    docs.emplace_back("hostile " + std::to_string(seed), random_document(seed, true, 60));
  docs.emplace_back("deep", deep_document(60));
  Document flat;
  flat.title = "flat";
  for (int k = 0; k < 300; ++k) flat.children.push_back(testing::make_section(std::to_string(k), "t", 2, {}));
  docs.emplace_back("many small sections", std::move(flat));
  return docs;
}

TEST(PagePlanTest, PiecesJoinToTheReferencePage) {
  const auto docs = documents();
  // Counts streamed and whole pages, so the final checks prove both paths ran.
  int streamed = 0, whole = 0;
  for (const ResolverSetup& setup : kSetups) {
    MemoryResolver resolver;
    setup.files(resolver);
    for (const auto& [name, doc] : docs) {
      for (RenderProfile profile : {RenderProfile::Screen, RenderProfile::Pdf}) {
        SCOPED_TRACE(std::string(setup.name) + " / " + name + (profile == RenderProfile::Pdf ? " / pdf" : " / screen"));
        // The reference is computed once per setup, document and profile, and every path below
        // must match it byte for byte.
        const std::string expected = reference::render_with_resolver(doc, resolver, profile);
        ASSERT_EQ(render_html_with_resolver_profile(doc, resolver, profile).value(), expected);
        // Piece sizes of one byte, a hundred bytes and 256 KiB; the whole render must equal the
        // reference at each size, whether or not the plan streams.
        for (std::size_t piece_bytes : {std::size_t{1}, std::size_t{100}, std::size_t{256 * 1024}}) {
          PagePlan plan = PagePlan::make(doc, resolver, profile, piece_bytes);
          ASSERT_EQ(plan.render_whole(), expected) << piece_bytes;
          if (auto joined = join_plan(plan)) {
            ASSERT_EQ(*joined, expected) << piece_bytes;
            ++streamed;
          } else {
            ++whole;
          }
          // Only for the empty setup, non-empty documents and one-byte pieces is a streamable plan
          // required to cut into more than three pieces.
          if (plan.streamable() && piece_bytes == 1 && name != "empty" && setup.name == kSetups[0].name) {
            EXPECT_GT(plan.piece_count(), 3u);  // cut at node boundaries
          }
        }
      }
    }
  }
  // Both kinds of page occur in the table.
  EXPECT_GT(streamed, 100);
  EXPECT_GT(whole, 10);
}

// Placeholders inside braces: each value is filled where the plain
// filling puts it, and later keys also fill the text that earlier values
// brought in, so nothing a template shows is lost.
TEST(PagePlanTest, PlaceholdersInsideBracesKeepEveryValue) {
  struct Case {
    const char* section;
    const char* expected;  // the first section's markup
  };
  // Each case is a section template and the markup expected from the first section with number 1,
  // level 1, anchor "sec-1" and title "Start". For example, "{TITLE}{{LEVEL}" gives "Start{1",
  // since the extra brace stays literal.
  const Case cases[] = {
      {"{TITLE}{{LEVEL}", "Start{1"},
      {"{{LEVEL}{TITLE}", "{1Start"},
      {"{N{SECNUM}|{TITLE}", "{N1|Start"},
      {"{CSS{LEVEL}{TITLE}", "{CSS1Start"},
      {"{HLEVEL{LEVEL}{TITLE}", "{HLEVEL1Start"},
      {"{TITLE}|{{SECNUM}}", "Start|{1}"},
      {"a=\"{{ANCHOR}}\" {SECNUM} {TITLE}", "a=\"{sec-1}\" 1 Start"},
      // An opening brace and the first letters of a later key stay as written.
      {"{TI{LEVEL}{TITLE}", "{TI1Start"},
      {"{{LEVEL}TITLE}|{CONTENT}", "{1TITLE}|"},
  };
  // The sample is cut to its first section with no children and a fixed anchor, so the section
  // markup is predictable.
  Document with_cover = testing::sample_document();
  with_cover.children.resize(1);
  with_cover.children[0].as<SectionNode>()->children.clear();
  with_cover.children[0].as<SectionNode>()->node_id = "sec-1";
  // A copy without the cover changes the page frame while the section stays the same.
  Document without_cover = with_cover;
  without_cover.cover.reset();
  for (const Case& c : cases) {
    MemoryResolver resolver;
    resolver.files["SIDECAR/templates/section.html"] = std::string("<s>") + c.section + "</s>";
    for (const Document* doc : {&with_cover, &without_cover}) {
      for (RenderProfile profile : {RenderProfile::Screen, RenderProfile::Pdf}) {
        SCOPED_TRACE(std::string(c.section) + (doc->cover ? " / cover" : "") +
                     (profile == RenderProfile::Pdf ? " / pdf" : " / screen"));
        const std::string page = render_html_with_resolver_profile(*doc, resolver, profile).value();
        EXPECT_EQ(page, reference::render_with_resolver(*doc, resolver, profile));
        // The case's section markup must appear whole in the page, not merely match the reference.
        EXPECT_NE(page.find(std::string("<s>") + c.expected + "</s>"), std::string::npos) << page;
        for (std::size_t piece_bytes : {std::size_t{1}, std::size_t{256 * 1024}}) {
          PagePlan plan = PagePlan::make(*doc, resolver, profile, piece_bytes);
          // When the plan cannot stream, its whole render is compared instead; value_or evaluates
          // render_whole even when joining succeeds.
          EXPECT_EQ(join_plan(plan).value_or(plan.render_whole()), page);
        }
      }
    }
  }
}

// A table template without "{DATA_SOURCE}": the data source still fills
// the key where a caption or a cell brings it in.
TEST(PagePlanTest, ValuesLeftOutOfADirectFillAreGivenToThePlainOne) {
  Templates templates = Templates::builtin();
  // The table template lacks {DATA_SOURCE}, yet the key can still arrive inside the caption or a
  // cell.
  templates.table = "<t>{CAPTION}|{TABLE}</t>";
  TableNode by_caption;
  by_caption.data_source = "a  b";
  by_caption.caption = "{DATA_SOURCE}";
  TableNode by_cell;
  by_cell.data_source = "x  {DATA_SOURCE}";
  MemoryResolver resolver;
  for (const TableNode& table : {by_caption, by_cell}) {
    const Node node(table);
    const std::string html = render_node(node, templates, SidecarRenderHints{}, resolver);
    EXPECT_EQ(html, reference::render_node(node, templates, SidecarRenderHints{}, resolver));
  }
  // The caption key is filled with the raw source "a  b", which keeps its double space.
  EXPECT_EQ(render_node(Node(by_caption), templates, SidecarRenderHints{}, resolver),
            "<t><div class=\"vlr-table-caption\">a  b</div>|<table class=\"vlr-table-inner\"><tbody><tr><td>a</td>"
            "<td>b</td></tr></tbody></table></t>");
}

TEST(PagePlanTest, WhatKeepsAPageWhole) {
  MemoryResolver plain;
  Document doc = testing::sample_document();
  // The sample document with no files streams even at one-byte pieces.
  PagePlan ok = PagePlan::make(doc, plain, RenderProfile::Screen, 1);
  EXPECT_TRUE(ok.streamable());
  EXPECT_TRUE(join_plan(ok).has_value());
  std::string beyond;
  // An index past the last piece is refused.
  EXPECT_FALSE(ok.render_piece(ok.piece_count(), beyond));

  // A content piece holding a page key: that piece refuses.
  Document keyed = doc;
  // A paragraph holding a page-level key: the plan still reports it can stream, but the piece with
  // that paragraph refuses, so joining fails.
  keyed.children.push_back(testing::make_paragraph("uses {CSS} here"));
  PagePlan refused = PagePlan::make(keyed, plain, RenderProfile::Screen);
  EXPECT_TRUE(refused.streamable());
  EXPECT_FALSE(join_plan(refused).has_value());

  // The content twice in the frame, or a title that the content key fills.
  MemoryResolver twice;
  // The content key twice in the layout makes the plan whole from the start.
  twice.files["SIDECAR/templates/layout.html"] = "{CONTENT}{CONTENT}";
  EXPECT_FALSE(PagePlan::make(doc, twice, RenderProfile::Screen).streamable());
  Document titled = doc;
  // With the outline off, a title of "{BODY}" also keeps the page whole, and such a plan has no
  // pieces.
  titled.title = "{BODY}";
  MemoryResolver no_outline;
  no_outline.files["SIDECAR/sidecar.yaml"] = "render:\n  outline:\n    enabled: false\n";
  EXPECT_FALSE(PagePlan::make(titled, no_outline, RenderProfile::Screen).streamable());
  EXPECT_EQ(PagePlan::make(titled, no_outline, RenderProfile::Screen).piece_count(), 0u);
}

TEST(PagePlanTest, PiecesRenderOnSeveralThreadsAtOnce) {
  // Reads the sample project from disk rather than memory, with a 400-node plain document cut into
  // 2000-byte pieces.
  RootedAssetResolver resolver(testing::data_dir() / "project");
  Document doc = random_document(3, false, 400);
  const std::string expected = reference::render_with_resolver(doc, resolver, RenderProfile::Screen);
  PagePlan plan = PagePlan::make(doc, resolver, RenderProfile::Screen, 2000);
  ASSERT_TRUE(plan.streamable());
  ASSERT_GT(plan.piece_count(), 8u);
  std::vector<std::string> pieces(plan.piece_count());
  // A vector of char rather than bool gives each thread its own byte to write, so no two threads
  // share storage.
  std::vector<char> ok(plan.piece_count(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Eight threads take interleaved indices and write into their own strings; the pieces are
      // joined in order only after every thread has finished.
      for (std::size_t i = t; i < pieces.size(); i += 8) ok[i] = plan.render_piece(i, pieces[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(ok[i]) << i;
    joined += pieces[i];
  }
  EXPECT_EQ(joined, expected);
}

TEST(PagePlanTest, OutlineAndContentsMatchTheReference) {
  // Seeds 20 to 39 with hostile text on even seeds; each depth is used both as the outline limit
  // and as the contents depth.
  for (unsigned seed = 20; seed < 40; ++seed) {
    Document doc = random_document(seed, seed % 2 == 0, 120);
    for (std::optional<std::uint8_t> depth : {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(0),
                                              std::optional<std::uint8_t>(1), std::optional<std::uint8_t>(3)}) {
      EXPECT_EQ(render_outline(doc.children, depth), reference::render_outline(doc.children, depth));
      SidecarRenderHints settings;
      settings.pdf.toc_max_depth = depth;
      EXPECT_EQ(render_pdf_toc(doc.children, settings), reference::render_pdf_toc(doc.children, settings));
    }
  }
}

}  // namespace
}  // namespace velloric
