/*
 * Tests the YAML tree loader end to end through parse. The tests check that empty texts load as
 * Null and that scalar kinds follow how a value is written. Duplicate keys, extra documents, text
 * that is not UTF-8 and deep nesting are refused, and the error messages give a line and column.
 * Tags, styles and positions are kept, and aliases copy their anchored node within limits on depth
 * and expanded size.
 */
#include "yaml/tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velloric::yaml {
namespace {

Result<Value> load(const std::string& text) { return parse(text); }

// Turns success into the "<loaded>" marker, so each test can compare a single string for either
// outcome.
std::string load_error(const std::string& text) {
  auto r = load(text);
  return r.ok() ? std::string("<loaded>") : r.error().message;
}

TEST(YamlTree, EmptyTextsGiveNull) {
  // None of these texts holds a node: nothing, a comment alone, blank lines, or a bare "---"
  // document start.
  for (const char* text : {"", "# only a comment\n", "\n\n", "---\n"}) {
    SCOPED_TRACE(text);
    auto r = load(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().kind, Kind::Null);
  }
}

// Found by the fuzzers: libyaml asserted (and aborted) on a null input pointer.
TEST(FuzzRegressions, EmptyYamlWithoutDataParsesAsNull) {
  // A default string_view has a null data pointer and size zero, and it must load like empty text.
  auto parsed = parse(std::string_view());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().kind, Kind::Null);
}

TEST(YamlTree, ScalarsAreTypedByHowTheyAreWritten) {
  auto r = load(
      "plain_float: 2.1\nquoted: \"2.1\"\nsingle: '1'\nversion: 1.2.3\ntagged: !!str 1\nliteral: |\n  1\n"
      "flag: true\nnothing:\ntilde: ~\ncount: 0x10\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Value& root = r.value();
  ASSERT_EQ(root.kind, Kind::Mapping);
  struct Case {
    const char* key;
    Kind kind;
  };
  // Kinds follow the written form. Plain 2.1 is Float, while quoting, !!str, a literal block and
  // the dotted 1.2.3 all give String. An empty value and ~ are Null, and hex 0x10 is Int.
  const Case cases[] = {{"plain_float", Kind::Float}, {"quoted", Kind::String}, {"single", Kind::String},
                        {"version", Kind::String},    {"tagged", Kind::String}, {"literal", Kind::String},
                        {"flag", Kind::Bool},         {"nothing", Kind::Null},  {"tilde", Kind::Null},
                        {"count", Kind::Int}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Value* v = root.find(c.key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, c.kind);
  }
  EXPECT_EQ(root.find("quoted")->text, "2.1");
  EXPECT_EQ(root.find("literal")->text, "1\n");
  // The hex text 0x10 reads as magnitude 16.
  EXPECT_EQ(root.find("count")->scalar().magnitude, 16u);
  EXPECT_EQ(root.find("missing"), nullptr);
  EXPECT_EQ(root.entries.front().key.text, "plain_float");  // document order kept
  // Lines count from 1, and "version" is written on the fourth line.
  EXPECT_EQ(root.find("version")->line, 4u);
}

TEST(YamlTree, RefusesDuplicateKeys) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // Keys compare by resolved value, not spelling: 0x1 and 1 are both integer 1, ~ and null are
  // both null, but integer 1 and string "1" differ. The error points at the second occurrence, and
  // each mapping keeps its own key set.
  const Case cases[] = {
      {"block", "a: 1\nb: 2\na: 3\n", "error at line 3, column 1: duplicate mapping key \"a\""},
      {"quoted twin", "a: 1\n\"a\": 2\n", "error at line 2, column 1: duplicate mapping key \"a\""},
      {"flow", "x: {k: 1, k: 2}\n", "error at line 1, column 11: duplicate mapping key \"k\""},
      {"nested entry", "injections:\n  - type: note\n    type: tip\n",
       "error at line 3, column 5: duplicate mapping key \"type\""},
      {"same integer", "0x1: a\n1: b\n", "error at line 2, column 1: duplicate mapping key 1"},
      {"two nulls", "~: a\nnull: b\n", "error at line 2, column 1: duplicate mapping key null"},
      {"int and string differ", "1: a\n\"1\": b\n", nullptr},
      {"same key in two mappings", "- a: 1\n- a: 2\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = load(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(YamlTree, RefusesMoreThanOneDocument) {
  // The error sits at the "---" that opens the second document. A trailing "..." only ends the
  // first document, so it loads.
  EXPECT_EQ(load_error("a: 1\n---\nb: 2\n"), "error at line 2, column 1: more than one YAML document");
  EXPECT_EQ(load_error("a: 1\n---\n"), "error at line 2, column 1: more than one YAML document");
  EXPECT_EQ(load_error("---\na: 1\n...\n"), "<loaded>");
}

// libyaml's problem text and place; a construct cut off by the end of the
// text, or a line that ends before its key's ":", is placed where it starts.
TEST(YamlTree, SyntaxErrorsNameTheProblemAndItsPlace) {
  struct Case {
    const char* text;
    const char* error;
  };
  // For the last case, each "é" is two bytes but one character, so \x01 is at character 5 although
  // it starts at byte 7.
  const Case cases[] = {
      {"a: \"unterminated", "error at line 1, column 4: found unexpected end of stream while scanning a quoted scalar"},
      {"a: \"unterminated\nb: 1\n",
       "error at line 1, column 4: found unexpected end of stream while scanning a quoted scalar"},
      {"k: 1\na: 'unterminated\n",
       "error at line 2, column 4: found unexpected end of stream while scanning a quoted scalar"},
      {"a: 'unterminated\nb: 1\nc: 2\n",
       "error at line 1, column 4: found unexpected end of stream while scanning a quoted scalar"},
      {"a: 1\nb\n", "error at line 2, column 1: could not find expected ':' while scanning a simple key"},
      {"a: b: c\n", "error at line 1, column 5: mapping values are not allowed in this context"},
      {"a:\n  - b\n c: d\n",
       "error at line 3, column 2: did not find expected key while parsing a block mapping that starts at line 1, "
       "column 1"},
      {"{a: 1\n", "error at line 1, column 1: did not find expected ',' or '}' while parsing a flow mapping"},
      {"a: *nowhere\n", "error at line 1, column 4: alias *nowhere refers to no anchor"},
      // Columns count characters, not bytes.
      {"\xc3\xa9\xc3\xa9: \x01\n", "error at line 1, column 5: control characters are not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(load_error(c.text), c.error);
  }
}

TEST(YamlTree, KeepsTagsStylesAndPositions) {
  auto r = load("a: !custom {x: 1}\nb: 'q'\nc: \"d\"\nd: |\n  lit\ne: >\n  fold\nf:\n  - !!str 3\n  - ! 4\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Value& root = r.value();
  // The root mapping is written in block style and has no tag, so its tag is empty.
  EXPECT_EQ(root.style, Style::Block);
  EXPECT_EQ(root.tag, "");
  const Value& a = *root.find("a");
  EXPECT_EQ(a.kind, Kind::Mapping);
  EXPECT_EQ(a.tag, "!custom");
  EXPECT_EQ(a.style, Style::Flow);
  EXPECT_EQ(a.line, 1u);
  EXPECT_EQ(a.column, 4u);
  // Counting characters in "a: !custom {x: 1}", the tag spans columns 4 to 10, "{" is 12 and key x
  // is 13.
  EXPECT_EQ(a.entries[0].key.column, 13u);
  EXPECT_EQ(root.find("b")->style, Style::SingleQuoted);
  EXPECT_EQ(root.find("c")->style, Style::DoubleQuoted);
  EXPECT_EQ(root.find("d")->style, Style::Literal);
  EXPECT_EQ(root.find("e")->style, Style::Folded);
  EXPECT_EQ(root.find("e")->text, "fold\n");
  const Value& f = *root.find("f");
  EXPECT_EQ(f.line, 9u);
  EXPECT_EQ(f.column, 3u);
  // The !!str shorthand is kept in its expanded form. The bare "!" tag is kept as written and
  // still makes 4 a String.
  EXPECT_EQ(f.items[0].tag, "tag:yaml.org,2002:str");
  EXPECT_EQ(f.items[0].kind, Kind::String);
  EXPECT_EQ(f.items[1].tag, "!");
  EXPECT_EQ(f.items[1].kind, Kind::String);
  EXPECT_EQ(f.items[1].line, 10u);
}

TEST(YamlTree, RefusesTextThatIsNotUtf8) { EXPECT_EQ(load_error("a: \xff\xfe\n"), "the text is not valid UTF-8"); }

TEST(YamlTree, NestingIsBounded) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly kMaxDepth levels load. One more fails at column 257, the first bracket past the limit,
  // and 100000 levels give the same message, so the error is reported at the limit.
  EXPECT_TRUE(load(nested(kMaxDepth)).ok());
  const std::string too_deep = "error at line 1, column 257: collections nested deeper than 256 levels";
  EXPECT_EQ(load_error(nested(kMaxDepth + 1)), too_deep);
  EXPECT_EQ(load_error(nested(100000)), too_deep);
  // Brackets that are never closed hit the depth limit before the end-of-stream error.
  EXPECT_NE(load_error(std::string(100000, '[')).find("nested deeper than 256 levels"), std::string::npos);
  std::string block;
  // Block mappings nested by indentation, two more spaces per level, for 300 levels.
  for (std::size_t i = 0; i < 300; ++i) block += std::string(i * 2, ' ') + "k:\n";
  EXPECT_NE(load_error(block).find("nested deeper than 256 levels"), std::string::npos);
  std::string flow_maps;
  for (int i = 0; i < 100000; ++i) flow_maps += "{a: ";
  EXPECT_NE(load_error(flow_maps).find("nested deeper than 256 levels"), std::string::npos);
}

TEST(YamlTree, AliasesCopyTheAnchoredNode) {
  auto r = load("base: &b {x: 1}\nuse: *b\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Value& root = r.value();
  // The alias yields a value equal to the anchored mapping, not a reference to it.
  EXPECT_EQ(root.entries[0].value, root.entries[1].value);
  EXPECT_EQ(root.find("use")->find("x")->scalar().magnitude, 1u);
}

TEST(YamlTree, AliasesCannotHideDepthOrSize) {
  // A shallow text that reaches deep through an alias.
  std::string deep = "a: &a " + std::string(200, '[') + std::string(200, ']') + "\n";
  // The anchored node is 200 levels deep, and using it inside 60 more brackets reaches 260, past
  // 256.
  deep += "b: " + std::string(60, '[') + "*a" + std::string(60, ']') + "\n";
  EXPECT_NE(load_error(deep).find("nested deeper than 256 levels"), std::string::npos);

  // The classic exponential alias expansion.
  std::string laughs = "l0: &l0 \"lol\"\n";
  for (int i = 1; i < 30; ++i) {
    std::string name = "l";
    name += std::to_string(i);
    std::string prev = "*l";
    prev += std::to_string(i - 1);
    laughs.append(name).append(": &").append(name).append(" [");
    laughs.append(prev).append(",").append(prev).append(",").append(prev).append(",").append(prev).append("]\n");
  }
  EXPECT_NE(load_error(laughs).find("aliases expand the document beyond its size limit"), std::string::npos);

  // Big text reused many times.
  std::string big = "big: &big \"" + std::string(1 << 20, 'x') + "\"\nuse: [";
  for (int i = 0; i < 200; ++i) big += "*big, ";
  big += "*big]\n";
  EXPECT_NE(load_error(big).find("aliases expand"), std::string::npos);
}

// An alias inside its own anchored node must fail; the test checks only that it fails, not the
// message.
TEST(YamlTree, RecursiveAliasIsRefused) { EXPECT_NE(load_error("a: &x [1, *x]\n"), "<loaded>"); }

}  // namespace
}  // namespace velloric::yaml
