/*
 * Tests template loading and filling. The built-in templates must match data files, and the
 * resolver lookup falls back slot by slot. tpl applies placeholder pairs in sequence over text
 * that may be split into pieces. A randomised test proves that piecewise filling gives the same
 * text as one replace_all per pair in order. The last test covers how metadata placeholders draw
 * on sidecar settings, the cover and the document.
 */
#include "render/templates.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/text.hpp"
#include "memory_resolver.hpp"
#include "test_support.hpp"

namespace velloric {
namespace {

using test::MemoryResolver;
using testing::read_data_file;

// Each slot is compared to its data file. The sizes of base and section are also pinned, so the
// texts cannot change together unnoticed.
TEST(TemplatesTest, BuiltInTextsAreExact) {
  const Templates t = Templates::builtin();
  const std::pair<const char*, const std::string*> slots[] = {{"base", &t.base},
                                                              {"layout", &t.layout},
                                                              {"header", &t.header},
                                                              {"cover", &t.cover},
                                                              {"section", &t.section},
                                                              {"paragraph", &t.paragraph},
                                                              {"list", &t.list},
                                                              {"figure", &t.figure},
                                                              {"code_block", &t.code_block},
                                                              {"admonition", &t.admonition},
                                                              {"table", &t.table}};
  for (const auto& [name, text] : slots)
    EXPECT_EQ(*text, read_data_file(std::string("builtin/") + name + ".html")) << name;
  EXPECT_EQ(t.base.size(), 341u);
  EXPECT_EQ(t.section.size(), 433u);
}

// For each slot, the configured path is tried, then the default SIDECAR path, then the built-in
// text. A missing file or a file that is not UTF-8 moves on to the next candidate, while an empty
// file is used. The empty configured path for figure is skipped. code_block also accepts the
// hyphenated file name.
TEST(TemplatesTest, LookupOrderFallsBackSilently) {
  MemoryResolver resolver;
  SidecarRenderHints settings = parse_sidecar_render_hints(
      "render:\n  templates:\n    base: custom/base.html\n    layout: missing.html\n    figure: \"\"\n");
  resolver.files["custom/base.html"] = "BASE";
  resolver.files["SIDECAR/templates/base.html"] = "DEFAULT BASE";
  resolver.files["SIDECAR/templates/layout.html"] = "DEFAULT LAYOUT";
  resolver.files["SIDECAR/templates/figure.html"] = "DEFAULT FIGURE";
  resolver.files["SIDECAR/templates/paragraph.html"] = "";           // empty is a valid template
  resolver.files["SIDECAR/templates/list.html"] = "bad \xFF bytes";  // not UTF-8: next candidate
  resolver.files["SIDECAR/templates/code-block.html"] = "HYPHEN";

  Templates t = Templates::load_with_resolver(resolver, settings);
  const Templates builtin = Templates::builtin();
  EXPECT_EQ(t.base, "BASE");
  EXPECT_EQ(t.layout, "DEFAULT LAYOUT");
  EXPECT_EQ(t.figure, "DEFAULT FIGURE");
  EXPECT_EQ(t.paragraph, "");
  EXPECT_EQ(t.list, builtin.list);
  EXPECT_EQ(t.code_block, "HYPHEN");
  EXPECT_EQ(t.table, builtin.table);

  // Once code_block.html exists, it is chosen over the hyphenated name.
  resolver.files["SIDECAR/templates/code_block.html"] = "UNDERSCORE";
  EXPECT_EQ(Templates::load_with_resolver(resolver, settings).code_block, "UNDERSCORE");
}

TEST(TemplatesTest, FillingOrderAppliesLaterPairsToInsertedValues) {
  // Pairs run one after another over the whole text, so a later pair rewrites values inserted
  // earlier, never the reverse. For example, {A}{B} becomes x{B}{B} and then xyy. Matching is
  // case-sensitive, so {TITLE} leaves {title} alone.
  EXPECT_EQ(tpl("{A}{B}", {{"{A}", "x{B}"}, {"{B}", "y"}}), "xyy");
  EXPECT_EQ(tpl("{B}{A}", {{"{B}", "y"}, {"{A}", "x{B}"}}), "yx{B}");
  EXPECT_EQ(tpl("<{TAG}>{title}</{TAG}>", {{"{TAG}", "ul"}, {"{TITLE}", "T"}}), "<ul>{title}</ul>");
  EXPECT_EQ(tpl("{X}{X}", {{"{X}", "{X}{X}"}}), "{X}{X}{X}{X}") << "one pass per pair, no loop";
  EXPECT_EQ(tpl("{UNKNOWN}", {}), "{UNKNOWN}");
}

TEST(TemplatesTest, MatchesFormedAcrossInsertedValues) {
  // A value may complete a placeholder begun by the text around it.
  EXPECT_EQ(tpl("{A}B}", {{"{A}", "{"}, {"{B}", "x"}}), "x");
  // {{A} becomes {B}} after the first pair, and the second pair turns that into y.
  EXPECT_EQ(tpl("{{A}", {{"{A}", "B}"}, {"{B}", "y"}}), "y");
  EXPECT_EQ(tpl("{X{A}", {{"{A}", "Y}"}, {"{XY}", "z"}}), "z");
  // A key split over several pieces, {C, S and S}, is still found, and the value's pieces replace
  // it.
  EXPECT_EQ(join_pieces(tpl_pieces({"{C", "S", "S}", ""}, {{"{CSS}", {"a", "", "b"}}})), "ab");
}

// The fixed seed makes the 5000 rounds reproducible. The bits include lone braces and partial
// keys, so inserted values often form new matches across boundaries.
TEST(TemplatesTest, PiecewiseFillingEqualsRepeatedReplacement) {
  const char* bits[] = {"{", "}", "A", "B", "{A}", "{B}", "{AB}", "x", "", "}{"};
  const char* keys[] = {"{A}", "{B}", "{AB}", "}{", "A"};
  std::mt19937 rng(99);
  auto text_of = [&](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t += bits[rng() % std::size(bits)];
    return t;
  };
  for (int round = 0; round < 5000; ++round) {
    std::string text = text_of(static_cast<int>(rng() % 8));
    std::vector<std::pair<std::string, std::string>> owned;
    for (int k = static_cast<int>(rng() % 4); k >= 0; --k)
      owned.emplace_back(keys[rng() % std::size(keys)], text_of(static_cast<int>(rng() % 3)));
    std::string expected = text;
    Placeholders pairs;
    for (const auto& [key, value] : owned) {
      expected = replace_all(expected, key, value);
      pairs.emplace_back(key, value);
    }
    ASSERT_EQ(tpl(text, pairs), expected) << text;
  }
}

// Document metadata keys match regardless of case. title falls back to the document title, a
// missing subtitle resolves to empty text, and unknown keys stay as text.
TEST(TemplatesTest, MetadataPlaceholders) {
  Document doc;
  doc.title = "Doc Title";
  doc.metadata = {{"Author", "Ilvar Marn"}, {"Version", "2"}};
  SidecarRenderHints none;

  EXPECT_EQ(resolve_placeholder("{metadata.Author}/{metadata.author}", none, doc), "Ilvar Marn/Ilvar Marn");
  EXPECT_EQ(resolve_placeholder("{metadata.title}|{metadata.subtitle}|{metadata.date}", none, doc),
            "Doc Title||{metadata.date}");

  SidecarRenderHints sidecar;
  sidecar.metadata = {{"author", "A"}, {"title", ""}};
  doc.metadata["Author"] = "B";
  // With sidecar metadata present, the sidecar author wins over the document's, and the mixed-case
  // placeholder stays unresolved.
  EXPECT_EQ(resolve_placeholder("{metadata.author}/{metadata.Author}", sidecar, doc), "A/{metadata.Author}");

  DocumentCover cover;
  cover.title = "Cover Title";
  cover.metadata = {{"Version", "from cover"}};
  doc.cover = cover;
  // An empty sidecar title does not count, so the cover title is used, and cover metadata supplies
  // version. A non-empty sidecar title then wins.
  EXPECT_EQ(resolve_placeholder("{metadata.title}", sidecar, doc), "Cover Title");
  EXPECT_EQ(resolve_placeholder("{metadata.version}", sidecar, doc), "from cover");
  sidecar.metadata["title"] = "Sidecar Title";
  EXPECT_EQ(resolve_placeholder("{metadata.title}", sidecar, doc), "Sidecar Title");

  doc.subtitle = "Own Sub";
  // The document's own subtitle is used until the sidecar supplies one. The metadata prefix itself
  // is case-sensitive.
  EXPECT_EQ(resolve_placeholder("{metadata.subtitle}", sidecar, doc), "Own Sub");
  sidecar.metadata["subtitle"] = "Side Sub";
  EXPECT_EQ(resolve_placeholder("{metadata.subtitle}", sidecar, doc), "Side Sub");
  EXPECT_EQ(resolve_placeholder("{metadata.missing} {METADATA.title}", sidecar, doc),
            "{metadata.missing} {METADATA.title}");

  // The lookup ignores key case and returns null when no key matches.
  EXPECT_NE(sidecar_metadata_value(sidecar, "TITLE"), nullptr);
  EXPECT_EQ(sidecar_metadata_value(sidecar, "nothing"), nullptr);
}

}  // namespace
}  // namespace velloric
