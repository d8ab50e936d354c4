/*
 * Tests the line-based sidecar reader, which flattens YAML into dotted keys, along with lookup,
 * prefix listing, boolean words and placeholder substitution. The LineRules table shows how it
 * departs from full YAML: quotes are stripped only when matched, keys inside list items join the
 * parent key with no index, a tab ends the indent count, flow collections stay text, and a later
 * duplicate key wins. The placeholder tests fill a context from flat values and check that a
 * longer key is replaced before a shorter one.
 */
#include "webapp/core/sidecar_flat.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velloric::webapp {
namespace {

using Flat = std::map<std::string, std::string>;

TEST(WebSidecarFlatParse, LineRules) {
  struct Case {
    const char* name;
    std::string yaml;
    Flat expected;
  };
  // Indentation only nests keys when it is deeper, and a smaller indent closes every deeper
  // mapping. In block scalars each line's leading blanks are removed: "|" joins lines with "\n"
  // and ">" joins them with a space, and blank lines are skipped. Lines starting "- " are skipped,
  // yet "    src: a.svg" below one still nests under injections. With "\tb: c" the indent count
  // stops at the tab, so b is a top-level key.
  const Case cases[] = {
      {"irregular indentation steps",
       "render:\n  css:\n      reset: SIDECAR/css/reset.css\n",
       {{"render.css.reset", "SIDECAR/css/reset.css"}}},
      {"smaller indent closes deeper mappings",
       "render:\n  css:\n    reset: a\n  templates:\n    base: b\n",
       {{"render.css.reset", "a"}, {"render.templates.base", "b"}}},
      {"back to column 0", "a:\n  b: 1\nc: 2\n", {{"a.b", "1"}, {"c", "2"}}},
      {"single quotes removed, nothing unescaped", "v: 'It''s'\n", {{"v", "It''s"}}},
      {"lone quote kept", "v: \"a\n", {{"v", "\"a"}}},
      {"double quotes removed", "v: \"x: y\"\n", {{"v", "x: y"}}},
      {"mixed quotes kept", "v: \"a'\n", {{"v", "\"a'"}}},
      {"one quote character kept", "v: '\n", {{"v", "'"}}},
      {"literal block", "note: |\n  first\n    second\n", {{"note", "first\nsecond"}}},
      {"folded block", "note: >\n  first\n    second\n", {{"note", "first second"}}},
      {"block skips blank lines, ends at its indent",
       "a:\n  t: |\n    x\n\n    y\n  u: v\n",
       {{"a.t", "x\ny"}, {"a.u", "v"}}},
      {"block ending line read normally after dedent", "a: |\n  x\nb:\n  c: d\n", {{"a", "x"}, {"b.c", "d"}}},
      {"empty block", "a: |\nb: c\n", {{"a", ""}, {"b", "c"}}},
      {"block to end of text without final line feed", "a: >\n  x\n  y", {{"a", "x y"}}},
      {"comments and list items ignored, split at first colon", "# a: b\n  - base: x\nref: a:b\n", {{"ref", "a:b"}}},
      {"trailing remark kept", "k: v # remark\n", {{"k", "v # remark"}}},
      {"keys inside list items count",
       "injections:\n  - type: figure\n    src: a.svg\n",
       {{"injections.src", "a.svg"}}},
      {"later key wins", "a: 1\na: 2\n", {{"a", "2"}}},
      {"carriage returns dropped", "a:\r\n  b: c\r\n", {{"a.b", "c"}}},
      {"tab ends the indent count", "a:\n\tb: c\n", {{"b", "c"}}},
      {"flow collection stays text", "cols: [\"A\", \"B\"]\n", {{"cols", "[\"A\", \"B\"]"}}},
      {"mapping line alone gives no entry", "a:\n", {}},
      {"line without colon skipped", "just text\nk: v\n", {{"k", "v"}}},
      {"empty key", ": v\n", {{"", "v"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the values map is compared, so each case's whole expected content is checked.
    EXPECT_EQ(parse_sidecar_yaml(c.yaml).values, c.expected);
  }
}

TEST(WebSidecarFlatParse, ReadsSampleStyleSheetsAndTemplates) {
  // The code_block content is a literal block whose inner lines look like keys. They are kept as
  // block text, "x:\ny: z", not parsed into "injections.content.x.y".
  SidecarFlat flat = parse_sidecar_yaml(
      "metadata:\n  title: \"T\"\nrender:\n  templates:\n    base: \"SIDECAR/templates/base.html\"\n"
      "  css:\n    reset: \"SIDECAR/css/reset.css\"\n  cover:\n    enabled: true\n"
      "injections:\n  - type: \"code_block\"\n    content: |\n      x:\n        y: z\n    target:\n"
      "      section: \"2.2\"\n");
  EXPECT_EQ(flat.get_string({"render", "templates", "base"}), "SIDECAR/templates/base.html");
  EXPECT_EQ(flat.get_string({"render", "css", "reset"}), "SIDECAR/css/reset.css");
  EXPECT_EQ(flat.get_string({"render", "cover", "enabled"}), "true");
  EXPECT_EQ(flat.get_string({"injections", "content"}), "x:\ny: z");
  EXPECT_EQ(flat.get_string({"injections", "target", "section"}), "2.2");
  // render.templates is a mapping line with no value of its own, so no entry holds it and the
  // lookup gives nullopt.
  EXPECT_EQ(flat.get_string({"render", "templates"}), std::nullopt);
}

TEST(WebSidecarFlatEntries, UnderAPrefixSortedByRest) {
  SidecarFlat flat;
  flat.values = {{"render.css.variables", "v"}, {"render.css.blocks", "b"}, {"render.css", "self"},
                 {"render.cssx", "sibling"},    {"render.css.a.b", "deep"}, {"render.templates.base", "t"}};
  // Keys come back with "render.css." removed and sorted by the rest. Deeper keys such as "a.b"
  // are included.
  std::vector<std::pair<std::string, std::string>> expected{{"a.b", "deep"}, {"blocks", "b"}, {"variables", "v"}};
  EXPECT_EQ(flat.entries_under({"render", "css"}), expected);
  EXPECT_TRUE(flat.entries_under({"metadata"}).empty());
}

TEST(WebSidecarFlatBool, Words) {
  struct Case {
    const char* value;  // nullptr: key absent
    std::optional<bool> expected;
  };
  // The words are matched case-insensitively after trimming blanks. "1", "" and "truee" give
  // nullopt, which callers such as the strict template check treat as not enabled.
  const Case cases[] = {{"true", true},     {"Yes", true},           {"ON", true},           {" on ", true},
                        {"false", false},   {"No", false},           {"OFF", false},         {"1", std::nullopt},
                        {"", std::nullopt}, {"truee", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    SidecarFlat flat;
    if (c.value) flat.values["render.header.enabled"] = c.value;
    EXPECT_EQ(sidecar_get_bool(flat, {"render", "header", "enabled"}), c.expected);
  }
}

TEST(WebSidecarPlaceholders, LongestKeyFirstAndUnknownStays) {
  SidecarFlat flat;
  flat.values = {{"metadata.author", "A"}, {"metadata.authority", "Board"}};
  PlaceholderContext context{{"document.parsed_title", "Doc"}};
  // The flat values are added next to the existing document.parsed_title entry, giving three
  // entries.
  collect_yaml_string_context(flat, context);
  EXPECT_EQ(context.size(), 3u);
  // {metadata.x} has no entry, so it stays exactly as written.
  EXPECT_EQ(resolve_sidecar_placeholders("{metadata.authority}/{metadata.author}/{metadata.x}/{document.parsed_title}",
                                         context),
            "Board/A/{metadata.x}/Doc");
}

TEST(WebSidecarPlaceholders, LongerKeyValueMayBringShorterPlaceholders) {
  // The longer key is replaced first, so a placeholder its value brings in is filled afterwards.
  PlaceholderContext context{{"metadata.subtitle", "by {metadata.a}"}, {"metadata.a", "Ann"}};
  // "metadata.subtitle" has 17 characters and "metadata.a" has 10. The subtitle goes first, which
  // brings in "{metadata.a}", and that is then filled with "Ann".
  EXPECT_EQ(resolve_sidecar_placeholders("{metadata.subtitle}", context), "by Ann");
}

}  // namespace
}  // namespace velloric::webapp
