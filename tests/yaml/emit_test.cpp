/*
 * Tests the YAML tree emitter together with the parser. Strings of awkward shapes must round-trip
 * as both keys and values. Kinds, key order and tags must survive an emit and re-parse. Mapping
 * edits go through set and swap_remove. The parser's refusals must carry specific messages, a
 * small tree must emit in an exact layout, and a number whose text does not read back as its kind
 * is refused. Round trips compare parse_ok(emit(v)) with v using Value equality.
 */
#include <gtest/gtest.h>

#include "yaml/tree.hpp"
#include "yaml_values.hpp"

namespace velloric::yaml {
namespace {

// Every text must come back as the same string, whether it is a key or a value.
TEST(YamlEmit, StringsRoundTrip) {
  // Many of these texts would resolve as ints, floats, bools or null if written plain. Others
  // begin with YAML indicators, or hold control bytes, a NUL, line separators, a byte order mark
  // or 2000 characters. The emitter must quote or escape each one so it reads back as the same
  // String.
  const std::string texts[] = {
      "",
      " ",
      "a",
      " lead",
      "trail ",
      "2.1",
      "1",
      "-1",
      "+1",
      "007",
      "0x1F",
      "0o7",
      "1e3",
      ".5",
      "1.",
      ".inf",
      "-.inf",
      ".NaN",
      "true",
      "False",
      "TRUE",
      "yes",
      "No",
      "on",
      "OFF",
      "y",
      "n",
      "null",
      "~",
      "Null",
      "a: b",
      "a:b",
      "# x",
      "a #b",
      "- x",
      "-",
      "? x",
      "?",
      ": x",
      "[x]",
      "{x}",
      "{metadata.author}",
      "*x",
      "&x",
      "!x",
      "|",
      ">",
      "'q'",
      "\"dq\"",
      "%x",
      "@x",
      "`x",
      "a\nb",
      "a\nb\n",
      "\n",
      "  x\ny",
      "x\n\n",
      "\n\nx",
      "tab\there",
      "\t",
      std::string("\x01\x1f", 2),
      std::string("nul\0in", 6),
      "é ü 漢",
      "\u2028",
      "\u0085",
      "\xef\xbb\xbf"
      "bom",
      "1_000",
      "0b101",
      "12:30",
      "2026-10-10",
      "v2026.10.10-820",
      ",x",
      "a, b",
      "line\r",
      "---",
      "...",
      "--- x",
      "a  b",
      "<<",
      "=",
      "a\\b",
      "'",
      "\"",
      "x'y\"z",
      std::string(2000, 'k'),
      "del\x7f",
      "\u00a0nbsp",
      "tail\u00a0",
      "@@",
      "% x",
      "!!str",
      "&a *a",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE("text: [" + text + "]");
    Value root = Value::mapping();
    root.set("k", Value::string(text));
    // The text is also added as a key with Entry directly, so awkward keys are tested as well as
    // awkward values.
    root.entries.push_back(Entry{Value::string(text), Value::string("v")});
    auto emitted = emit(root);
    ASSERT_TRUE(emitted.ok()) << emitted.error().message;
    SCOPED_TRACE("yaml: " + emitted.value());
    // For the text "k" the mapping has the key "k" twice, which the parser refuses as a duplicate.
    // The emit is still checked above, but the read-back is skipped.
    if (text == "k") continue;
    EXPECT_EQ(parse_ok(emitted.value()), root);
  }
}

TEST(YamlEmit, KindsAndOrderSurviveRoundTrip) {
  const char* text =
      "z: 1\n"
      "b: '1'\n"
      "c: 1.5\n"
      "d: True\n"
      "e: ~\n"
      "f: plain text\n"
      "g: [1, '2', \"x\\ny\"]\n"
      "h: {}\n"
      "i: []\n"
      "j: !!str 3\n"
      "k:\n"
      "l: |\n  code\n  more\n"
      "m: !custom {a: 1}\n"
      "n: 0x1F\n";
  Value first = parse_ok(text);
  ASSERT_TRUE(first.is_mapping());
  // Keys keep document order; z is first, not sorted.
  EXPECT_EQ(keys_of(first),
            (std::vector<std::string>{"z", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"}));
  using K = Value::Kind;
  // The expected kinds follow the core schema: '1' quoted is a String, True is a Bool, ~ and an
  // empty value are Null, !!str 3 is a String, and 0x1F is an Int. !custom keeps its mapping kind.
  const std::pair<const char*, K> kinds[] = {
      {"z", K::Int},    {"b", K::String},   {"c", K::Float},   {"d", K::Bool},     {"e", K::Null},
      {"f", K::String}, {"g", K::Sequence}, {"h", K::Mapping}, {"i", K::Sequence}, {"j", K::String},
      {"k", K::Null},   {"l", K::String},   {"m", K::Mapping}, {"n", K::Int}};
  for (const auto& [key, kind] : kinds) {
    SCOPED_TRACE(key);
    ASSERT_NE(first.find(key), nullptr);
    EXPECT_EQ(first.find(key)->kind, kind);
  }
  // The literal block keeps one final line feed after its last line.
  EXPECT_EQ(first.find("l")->text, "code\nmore\n");
  EXPECT_EQ(first.find("m")->tag, "!custom");
  auto emitted = emit(first);
  ASSERT_TRUE(emitted.ok());
  EXPECT_EQ(parse_ok(emitted.value()), first) << emitted.value();
}

TEST(YamlEmit, SetAndSwapRemove) {
  Value m = parse_ok("a: 1\nb: 2\nc: 3\nd: 4\n");
  // swap_remove moves the last key into the removed slot: removing b from a,b,c,d gives a,d,c.
  EXPECT_TRUE(m.swap_remove("b"));
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_FALSE(m.swap_remove("zz"));
  EXPECT_TRUE(m.swap_remove("c"));  // the last key just goes
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"a", "d"}));
  // set on an existing key replaces its value in place, and a new key is appended.
  m.set("a", Value::string("x"));
  m.set("e", Value::string("y"));
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"a", "d", "e"}));
  EXPECT_EQ(m.find("a")->kind, Value::Kind::String);
  EXPECT_EQ(m.find("a")->text, "x");
  // A key that only looks like text ('1' quoted vs 1 plain) is matched by kind.
  Value n = parse_ok("1: a\n'1': b\n");
  // The plain key 1 is an Int and '1' is a String. find("1") matches the string key by kind, so it
  // returns "b".
  EXPECT_EQ(n.find("1")->text, "b");
}

TEST(YamlEmit, Refusals) {
  struct Case {
    const char* name;
    const char* text;
    const char* message_part;
  };
  // Positions in the messages count from 1. In the alias case each level repeats the one before
  // ten times, so g would expand to ten million scalars, and the parser refuses it.
  const Case cases[] = {
      {"duplicate key", "a: 1\nb: 2\na: 3\n", "error at line 3, column 1: duplicate mapping key \"a\""},
      {"duplicate nested key", "x:\n  k: 1\n  k: 2\n", "duplicate mapping key"},
      {"two documents", "a: 1\n---\nb: 2\n", "more than one YAML document"},
      {"syntax error", "a: [1, 2\n", "error at line 1, column 4: did not find expected ',' or ']'"},
      {"int tag with text", "a: !!int abc\n", "invalid value for tag tag:yaml.org,2002:int: abc"},
      {"alias expansion",
       "a: &a [x, x, x, x, x, x, x, x, x, x]\n"
       "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
       "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
       "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
       "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\n",
       "aliases expand the document beyond its size limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().message.find(c.message_part), std::string::npos) << v.error().message;
  }
  // An empty document, or one holding only a comment, parses to Null rather than failing.
  EXPECT_EQ(parse_ok("").kind, Value::Kind::Null);
  EXPECT_EQ(parse_ok("# only a comment\n").kind, Value::Kind::Null);
}

// The layout the SIDECAR's line readers rely on: two-space steps, each value
// on its key's line, multi-line texts double-quoted.
TEST(YamlEmit, Layout) {
  Value target = Value::mapping();
  target.set("section", Value::string("2.1"));
  target.set("after_block", Value::integer("3"));
  Value entry = Value::mapping();
  entry.set("type", Value::string("table"));
  entry.set("columns", Value::sequence({Value::string("1"), Value::string("a: b"), Value::string("x y")}));
  entry.set("data_source", Value::string("x    y\n2    3"));
  entry.set("target", std::move(target));
  Value root = Value::mapping();
  root.set("metadata", Value::mapping());
  root.set("left", Value::string("{metadata.author}"));
  root.set("none", Value::null());
  root.set("injections", Value::sequence({std::move(entry)}));
  root.set("empty", Value::sequence());
  auto text = emit(root);
  ASSERT_TRUE(text.ok()) << text.error().message;
  // Sequence items sit at their key's own indent, as with "- type" at column 0 under injections.
  // Empty collections emit as {} and []. Null emits nothing after the colon. Texts that would read
  // as numbers, or that hold ": " or start with "{", are single-quoted, while "x y" stays plain.
  // Integers are plain, and insertion order is kept.
  EXPECT_EQ(text.value(),
            "metadata: {}\n"
            "left: '{metadata.author}'\n"
            "none:\n"
            "injections:\n"
            "- type: table\n"
            "  columns:\n"
            "  - '1'\n"
            "  - 'a: b'\n"
            "  - x y\n"
            "  data_source: \"x    y\\n2    3\"\n"
            "  target:\n"
            "    section: '2.1'\n"
            "    after_block: 3\n"
            "empty: []\n");
}

TEST(YamlEmit, RefusesANumberThatDoesNotReadBack) {
  // Int values carry their text. "twelve" does not parse as an int, so the whole emit fails, not
  // just that item.
  auto text = emit(Value::sequence({Value::integer("12"), Value::integer("twelve")}));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "the text 'twelve' does not read back as its kind");
}

}  // namespace
}  // namespace velloric::yaml
