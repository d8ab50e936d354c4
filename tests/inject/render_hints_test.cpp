/*
 * Tests the conversion of a YAML render_hints value into a map from string keys to JSON values,
 * and the merge of one extra key into that map. Only a mapping converts. Keys become strings, and
 * integers keep integer form while they fit but become doubles beyond that. Any part that JSON
 * cannot hold refuses the whole value: infinity, NaN, a sequence or null key, or two keys that end
 * up as the same string. A depth check bounds the conversion.
 */
#include "inject/render_hints.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velloric {
namespace {

using test::yaml;

// The "v" member of a one-key mapping, so every case is a mapping value.
std::optional<std::string> hints_json(std::string_view render_hints) {
  // The value is placed under "v:" so that flow collections and scalars are all parsed as a
  // mapping value. A parse failure is returned as text, so it shows up as a mismatch rather than
  // as absent.
  auto tree = yaml(std::string("v: ") + std::string(render_hints) + "\n");
  if (!tree) return std::string("<yaml failed>");
  auto hints = value_to_render_hints(tree->find("v"));
  if (!hints) return std::nullopt;
  // nlohmann::json objects keep their keys sorted, so the expected strings are in key order
  // whatever the YAML order was, for example "{b: 1, a: x}" dumps "a" first.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, v] : *hints) out[k] = v;
  return out.dump();
}

TEST(InjectRenderHints, PlainHints) {
  struct Case {
    const char* yaml;
    const char* json;  // nullptr: absent
  };
  // In the last case "{1: a, \"1\": b}" both keys become "1", which refuses the mapping instead of
  // letting one win.
  const Case cases[] = {
      {"{}", "{}"},
      {"{b: 1, a: x}", R"({"a":"x","b":1})"},
      {"{n: ~, t: true, i: -3, f: 2.5, s: \"2.5\", big: 18446744073709551615}",
       R"({"big":18446744073709551615,"f":2.5,"i":-3,"n":null,"s":"2.5","t":true})"},
      {"{huge: 123456789012345678901234567890}", R"({"huge":1.2345678901234568e+29})"},
      {"{min: -9223372036854775808}", R"({"min":-9223372036854775808})"},
      {"{nested: {list: [1, [a], {k: v}]}}", R"({"nested":{"list":[1,["a"],{"k":"v"}]}})"},
      {"{1: one, true: yes}", R"({"1":"one","true":"yes"})"},
      {"[a, b]", nullptr},
      {"text", nullptr},
      {"3", nullptr},
      {"~", nullptr},
      {"{x: .inf}", nullptr},
      {"{x: [.nan]}", nullptr},
      {"{[a]: 1}", nullptr},
      {"{~: 1}", nullptr},
      {"{1: a, \"1\": b}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto got = hints_json(c.yaml);
    if (c.json == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.json);
    }
  }
  EXPECT_FALSE(value_to_render_hints(nullptr).has_value());
}

// An extra value overrides a key of the same name or adds it. With no extra value, an empty map
// gives absent. A render_hints value that cannot convert is dropped, leaving only the extra key.
TEST(InjectRenderHints, ExtraMember) {
  struct Case {
    const char* yaml;  // nullptr: no render_hints
    std::optional<std::string> extra;
    const char* json;  // nullptr: absent
  };
  const Case cases[] = {
      {nullptr, std::nullopt, nullptr},
      {nullptr, "Heads up", R"({"title":"Heads up"})"},
      {"{}", std::nullopt, nullptr},
      {"{title: old, tone: x}", "new", R"({"title":"new","tone":"x"})"},
      {"{title: old}", std::nullopt, R"({"title":"old"})"},
      {"[1]", "t", R"({"title":"t"})"},
      {"{x: .inf}", "t", R"({"title":"t"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml ? c.yaml : "none");
    std::optional<yaml::Value> tree = c.yaml ? yaml(c.yaml) : std::nullopt;
    auto hints = merge_extra_hints(tree ? &*tree : nullptr, "title", c.extra);
    if (c.json == nullptr) {
      EXPECT_FALSE(hints.has_value());
      continue;
    }
    ASSERT_TRUE(hints.has_value());
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : *hints) out[k] = v;
    EXPECT_EQ(out.dump(), c.json);
  }
}

// The value is wrapped in kMaxDepth + 10 sequence layers.
TEST(InjectRenderHints, ConversionIsBoundedInDepth) {
  // Deep values are refused when loading; a hand-made one is refused here.
  yaml::Value v = yaml::Value::integer("1");
  for (std::size_t i = 0; i < yaml::kMaxDepth + 10; ++i) v = yaml::Value::sequence({std::move(v)});
  EXPECT_FALSE(yaml_to_json(v).has_value());
  const yaml::Value* inner = &v;
  // After 11 layers are peeled, kMaxDepth - 1 layers remain around the integer, and that is
  // shallow enough to convert.
  for (int i = 0; i < 11; ++i) inner = &inner->items[0];
  EXPECT_TRUE(yaml_to_json(*inner).has_value());
}

}  // namespace
}  // namespace velloric
