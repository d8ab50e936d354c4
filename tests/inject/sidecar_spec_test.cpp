/*
 * Tests read_sidecar_root, which turns a parsed YAML tree into the injections and reclassify lists
 * of InjectionSpec entries. Each list is taken from the root key if present, even a null one, and
 * otherwise from under structure. Entries are read into typed fields. Target selector counts must
 * be non-negative integers, and unknown target keys are kept in extra. Failures are single
 * messages with no causes, in the form "invalid type: ..., expected ..." or "missing field `...`",
 * and reading stops at the first failing entry.
 */
#include "inject/sidecar_spec.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velloric {
namespace {

using test::yaml;

Result<SidecarRoot> read(std::string_view text) {
  auto tree = yaml(text);
  // Text that does not parse gives its own error, so each case below starts from a real tree.
  if (!tree) return make_error("yaml failed");
  return read_sidecar_root(*tree);
}

TEST(InjectSidecarSpec, FindsTheLists) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t injections;
    std::size_t reclassify;
  };
  const char* entry = "{type: note, target: {section: \"1\"}}";
  const std::string both_root =
      std::string("injections: [") + entry + "]\nreclassify: [" + entry + ", " + entry + "]\n";
  const std::string structure =
      std::string("structure:\n  injections: [") + entry + "]\n  reclassify: [" + entry + "]\n";
  // A null root injections counts as present, so 0 entries win over the two under structure.
  // Reclassify is missing at the root and is taken from structure.
  const std::string root_wins = std::string("injections: ~\nstructure:\n  injections: [") + entry + ", " + entry +
                                "]\n  reclassify: [" + entry + "]\n";
  // Roots that are empty, scalar or a sequence, and a structure that is not a mapping, give empty
  // lists rather than errors.
  const Case cases[] = {
      {"root keys", both_root.c_str(), 1, 2},
      {"under structure", structure.c_str(), 1, 1},
      {"null root key wins over structure", root_wins.c_str(), 0, 1},
      {"no lists", "metadata: {title: x}\nrender: {}\n", 0, 0},
      {"null lists", "injections:\nreclassify: ~\n", 0, 0},
      {"structure not a mapping", "structure: [1]\n", 0, 0},
      {"empty document", "", 0, 0},
      {"scalar root", "just text\n", 0, 0},
      {"sequence root", "- injections\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.text);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->injections.size(), c.injections);
    EXPECT_EQ(r->reclassify.size(), c.reclassify);
  }
}

// Every known entry key and target key is filled. unknown_key at entry level is dropped without
// error, and after_block is given in hex as 0x0c, which is 12.
TEST(InjectSidecarSpec, ReadsEveryKey) {
  auto r = read(R"(injections:
  - id: fig-1
    type: figure
    level: info
    title: T
    text: Body
    src: img/a.png
    alt: An image
    caption: Cap
    width: 56%
    alignment: center
    language: rust
    code: fn main() {}
    content: other
    headers: [A, B]
    rows: [[a1, b1], ["2", b2]]
    csv: "A  B"
    data_source: "x  y"
    columns: [X, "Y"]
    render_hints: {k: 1}
    unknown_key: [whatever, 1]
    target:
      section: 2.1.1
      position: end
      prepend: false
      before_paragraph: 0
      after_paragraph: 1
      after_list: 2
      after_note: 3
      start_block: 4
      end_block: 5
      from_block: 6
      to_block: 7
      start_node: 8
      end_node: 9
      from_node: 10
      to_node: 11
      after_block: 0x0c
      zeta: 1
      alpha: [x]
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->injections.size(), 1u);
  const InjectionSpec& e = r->injections[0];
  EXPECT_EQ(e.id, "fig-1");
  EXPECT_EQ(e.type, "figure");
  EXPECT_EQ(e.level, "info");
  EXPECT_EQ(e.title, "T");
  EXPECT_EQ(e.text, "Body");
  EXPECT_EQ(e.src, "img/a.png");
  EXPECT_EQ(e.alt, "An image");
  EXPECT_EQ(e.caption, "Cap");
  EXPECT_EQ(e.width, "56%");
  EXPECT_EQ(e.alignment, "center");
  EXPECT_EQ(e.language, "rust");
  EXPECT_EQ(e.code, "fn main() {}");
  EXPECT_EQ(e.content, "other");
  EXPECT_EQ(e.headers, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(e.rows, (std::vector<std::vector<std::string>>{{"a1", "b1"}, {"2", "b2"}}));
  EXPECT_EQ(e.csv, "A  B");
  EXPECT_EQ(e.data_source, "x  y");
  EXPECT_EQ(e.columns, (std::vector<std::string>{"X", "Y"}));
  ASSERT_TRUE(e.render_hints.has_value());
  EXPECT_EQ(e.render_hints->kind, yaml::Kind::Mapping);
  const TargetSpec& t = e.target;
  EXPECT_EQ(t.section, "2.1.1");
  EXPECT_EQ(t.position, "end");
  EXPECT_FALSE(t.prepend);
  const std::optional<Count> counts[] = {
      t.before_paragraph, t.after_paragraph, t.after_list, t.after_note, t.start_block, t.end_block,  t.from_block,
      t.to_block,         t.start_node,      t.end_node,   t.from_node,  t.to_node,     t.after_block};
  // The selectors are listed so that each holds its own index, from before_paragraph = 0 through
  // after_block = 12.
  for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], Count{i}) << i;
  // Only the two unknown target keys land in extra; after_block and the other selectors do not.
  ASSERT_EQ(t.extra.size(), 2u);
  EXPECT_EQ(t.extra.begin()->first, "alpha");  // byte order
  EXPECT_EQ(t.extra.rbegin()->first, "zeta");
}

TEST(InjectSidecarSpec, NullOptionalsAreAbsent) {
  auto r = read(
      "injections:\n  - {id: ~, type: note, level: null, text: ~, headers: ~, rows: ~, columns: ~, render_hints: ~, "
      "target: {section: \"1\", position: ~, after_block: ~}}\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const InjectionSpec& e = r->injections[0];
  // A null on an optional key leaves it absent rather than set to an empty value.
  EXPECT_FALSE(e.id || e.level || e.text || e.headers || e.rows || e.columns);
  EXPECT_FALSE(e.render_hints.has_value());
  EXPECT_FALSE(e.target.position || e.target.after_block);
}

TEST(InjectSidecarSpec, ReadingErrors) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // Several rows fix the order of checks. A bad field value is reported before a missing required
  // field. injections is read before reclassify whatever the text order. Strings longer than 80
  // characters are cut to 80 with "...", and control characters and quotes are escaped. Hex 0x1F
  // is reported as integer `31`.
  const Case cases[] = {
      {"entry without type", "injections:\n  - target: {section: \"1\"}\n", "missing field `type`"},
      {"null entry", "injections:\n  - ~\n", "missing field `type`"},
      {"neither type nor target", "injections:\n  - {id: x}\n", "missing field `type`"},
      {"entry without target", "injections:\n  - type: note\n", "missing field `target`"},
      {"target without section", "injections:\n  - {type: note, target: {position: end}}\n", "missing field `section`"},
      {"null target", "injections:\n  - {type: note, target: ~}\n", "missing field `section`"},
      {"entry not a mapping", "injections:\n  - just text\n",
       "invalid type: string \"just text\", expected struct InjectionSpec"},
      {"entry is a sequence", "injections:\n  - [1]\n", "invalid type: sequence, expected struct InjectionSpec"},
      {"target not a mapping", "injections:\n  - {type: note, target: 2.1}\n",
       "invalid type: floating point `2.1`, expected struct TargetSpec"},
      {"target is a string", "injections:\n  - {type: note, target: \"2.1\"}\n",
       "invalid type: string \"2.1\", expected struct TargetSpec"},
      {"entry key not a string", "injections:\n  - {1: x, type: note}\n",
       "invalid type: integer `1`, expected field identifier"},
      {"target key not a string", "injections:\n  - {type: note, target: {section: \"1\", true: 1}}\n",
       "invalid type: boolean `true`, expected field identifier"},
      {"null key", "injections:\n  - {~: x}\n", "invalid type: unit value, expected field identifier"},
      {"list not a sequence", "injections: {type: note}\n", "invalid type: map, expected a sequence"},
      {"list is text", "injections: none\n", "invalid type: string \"none\", expected a sequence"},
      {"reclassify list not a sequence", "reclassify: 3\n", "invalid type: integer `3`, expected a sequence"},
      {"section plain float", "injections:\n  - {type: note, target: {section: 2.1}}\n",
       "invalid type: floating point `2.1`, expected a string"},
      {"section plain integer", "injections:\n  - {type: note, target: {section: 1}}\n",
       "invalid type: integer `1`, expected a string"},
      {"section null", "injections:\n  - {type: note, target: {section: ~}}\n",
       "invalid type: unit value, expected a string"},
      {"type null", "injections:\n  - {type: ~, target: {section: \"1\"}}\n",
       "invalid type: unit value, expected a string"},
      {"type boolean", "injections:\n  - {type: true, target: {section: \"1\"}}\n",
       "invalid type: boolean `true`, expected a string"},
      {"text is a mapping", "injections:\n  - {type: paragraph, text: {a: 1}, target: {section: \"1\"}}\n",
       "invalid type: map, expected a string"},
      {"width number", "injections:\n  - {type: figure, width: 50, target: {section: \"1\"}}\n",
       "invalid type: integer `50`, expected a string"},
      {"id hex integer", "injections:\n  - {type: note, id: 0x1F, target: {section: \"1\"}}\n",
       "invalid type: integer `31`, expected a string"},
      {"level .inf", "injections:\n  - {type: note, level: .inf, target: {section: \"1\"}}\n",
       "invalid type: floating point `.inf`, expected a string"},
      {"header cell number", "injections:\n  - {type: table, headers: [A, 2], target: {section: \"1\"}}\n",
       "invalid type: integer `2`, expected a string"},
      {"headers not a sequence", "injections:\n  - {type: table, headers: A, target: {section: \"1\"}}\n",
       "invalid type: string \"A\", expected a sequence"},
      {"rows cell number", "injections:\n  - {type: table, rows: [[a, 1]], target: {section: \"1\"}}\n",
       "invalid type: integer `1`, expected a string"},
      {"row not a sequence", "injections:\n  - {type: table, rows: [a], target: {section: \"1\"}}\n",
       "invalid type: string \"a\", expected a sequence"},
      {"columns cell bool", "injections:\n  - {type: table, columns: [false], target: {section: \"1\"}}\n",
       "invalid type: boolean `false`, expected a string"},
      {"count negative", "injections:\n  - {type: note, target: {section: \"1\", after_block: -1}}\n",
       "invalid value: integer `-1`, expected a non-negative integer"},
      {"count fraction", "injections:\n  - {type: note, target: {section: \"1\", after_list: 1.5}}\n",
       "invalid type: floating point `1.5`, expected a non-negative integer"},
      {"count quoted", "injections:\n  - {type: note, target: {section: \"1\", start_block: \"1\"}}\n",
       "invalid type: string \"1\", expected a non-negative integer"},
      {"count too large", "injections:\n  - {type: note, target: {section: \"1\", to_node: 99999999999999999999}}\n",
       "invalid value: integer `99999999999999999999`, expected a non-negative integer"},
      {"prepend null", "injections:\n  - {type: note, target: {section: \"1\", prepend: ~}}\n",
       "invalid type: unit value, expected a boolean"},
      {"prepend text", "injections:\n  - {type: note, target: {section: \"1\", prepend: \"true\"}}\n",
       "invalid type: string \"true\", expected a boolean"},
      {"prepend yes", "injections:\n  - {type: note, target: {section: \"1\", prepend: yes}}\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"position number", "injections:\n  - {type: note, target: {section: \"1\", position: 1}}\n",
       "invalid type: integer `1`, expected a string"},
      {"bad value comes before missing field", "injections:\n  - {text: 1}\n",
       "invalid type: integer `1`, expected a string"},
      {"injections read first", "reclassify: 1\ninjections: 2\n", "invalid type: integer `2`, expected a sequence"},
      {"first failing entry ends reading",
       "injections:\n  - {type: note, target: {section: \"1\"}}\n  - {type: note}\n  - {}\n", "missing field `target`"},
      {"long text is shortened",
       "injections: \"0123456789012345678901234567890123456789012345678901234567890123456789"
       "0123456789xyz\\n\"\n",
       "invalid type: string \"01234567890123456789012345678901234567890123456789012345678901234567890123456789...\", "
       "expected a sequence"},
      {"control characters escaped", "injections: \"a\\nb\\\"c\"\n",
       "invalid type: string \"a\\nb\\\"c\", expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
    // Every reading error is a single message with an empty causes chain.
    EXPECT_TRUE(r.error().causes.empty());
  }
}

TEST(InjectSidecarSpec, TextValuesThatLookLikeNumbers) {
  // A double-quoted, single-quoted or !!str-tagged value stays text, as does a plain 1.2.3, which
  // is not a number. A plain 2.1 or 1 would fail as a float or an integer.
  auto r = read(
      "injections:\n  - {type: note, target: {section: \"2.1\"}}\n  - {type: note, target: {section: 1.2.3}}\n"
      "  - {type: note, target: {section: '1'}}\n  - {type: note, target: {section: !!str 3}}\n"
      "  - {type: table, rows: [[\"1\", '2']], target: {section: \"1\", prepend: true, after_note: 0o7}}\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->injections[0].target.section, "2.1");
  EXPECT_EQ(r->injections[1].target.section, "1.2.3");
  EXPECT_EQ(r->injections[2].target.section, "1");
  EXPECT_EQ(r->injections[3].target.section, "3");
  EXPECT_EQ(r->injections[4].rows, (std::vector<std::vector<std::string>>{{"1", "2"}}));
  EXPECT_TRUE(r->injections[4].target.prepend);
  // Counts accept an octal literal, so 0o7 reads as 7.
  EXPECT_EQ(r->injections[4].target.after_note, Count{7});
}

TEST(InjectSidecarSpec, BeforeBlockIsNoSelector) {
  // before_block is not a known selector, so it is read into extra rather than rejected here.
  auto r = read("injections:\n  - {type: note, target: {section: \"1\", before_block: 0}}\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->injections[0].target.extra.count("before_block"), 1u);
}

}  // namespace
}  // namespace velloric
