/*
 * Writes four sidecar injections (a table, a figure and two code blocks) with
 * write_recovered_sidecar, parses the YAML back and checks each entry's key order, values and
 * scalar kinds. The inputs are chosen to be easy to misread: "true", "2.1", "a: b" and "10" must
 * come back as strings, an empty alt must stay an empty string, and content with leading spaces,
 * blank lines and a trailing newline must round-trip byte for byte.
 */
#include "recovery/sidecar_entries.hpp"

#include <gtest/gtest.h>

#include "yaml/tree.hpp"
#include "yaml_values.hpp"

namespace velloric::yaml {
namespace {

TEST(RecoveredSidecar, ReadsBackWithTypes) {
  using namespace velloric::recovery;
  // A target whose position is nullopt is written as position: start, and a numeric one as
  // after_block. The last entry has no language, so its mapping must carry no language key at all.
  std::vector<SidecarInjection> entries{
      TableEntry{{"1", "true", "a: b"}, "x    y\n2.1    null", TableTarget{"2.1", std::nullopt}},
      FigureEntry{"img/a b.png", "", TableTarget{"1", 0}},
      CodeEntry{"  indented\n\nlast\n", "yaml", TableTarget{"10", 12}},
      CodeEntry{"", std::nullopt, TableTarget{"3", std::nullopt}},
  };
  auto text = write_recovered_sidecar(entries);
  ASSERT_TRUE(text.ok());
  Value root = parse_ok(text.value());
  ASSERT_TRUE(root.is_mapping());
  // The whole document is one mapping whose only key is injections, holding the entries in input
  // order.
  EXPECT_EQ(keys_of(root), std::vector<std::string>{"injections"});
  const Value& list = *root.find("injections");
  ASSERT_TRUE(list.is_sequence());
  ASSERT_EQ(list.items.size(), 4u);

  const Value& table = list.items[0];
  EXPECT_EQ(keys_of(table), (std::vector<std::string>{"type", "columns", "data_source", "target"}));
  EXPECT_EQ(table.find("type")->text, "table");
  ASSERT_EQ(table.find("columns")->items.size(), 3u);
  // Every column header must parse as a string, including "true", which YAML would otherwise read
  // as a boolean.
  for (const auto& cell : table.find("columns")->items) EXPECT_EQ(cell.kind, Value::Kind::String);
  EXPECT_EQ(table.find("columns")->items[1].text, "true");
  EXPECT_EQ(table.find("data_source")->text, "x    y\n2.1    null");
  const Value& t0 = *table.find("target");
  EXPECT_EQ(keys_of(t0), (std::vector<std::string>{"section", "position"}));
  // The section "2.1" must stay a string even though it reads as a number.
  EXPECT_EQ(t0.find("section")->kind, Value::Kind::String);
  EXPECT_EQ(t0.find("section")->text, "2.1");
  EXPECT_EQ(t0.find("position")->text, "start");

  const Value& figure = list.items[1];
  EXPECT_EQ(keys_of(figure), (std::vector<std::string>{"type", "src", "alt", "target"}));
  EXPECT_EQ(figure.find("alt")->kind, Value::Kind::String);
  EXPECT_EQ(figure.find("alt")->text, "");
  const Value& t1 = *figure.find("target");
  EXPECT_EQ(keys_of(t1), (std::vector<std::string>{"section", "after_block"}));
  EXPECT_EQ(t1.find("section")->kind, Value::Kind::String);
  // Unlike the section name, after_block is written as an integer, so 0 comes back with Int kind.
  EXPECT_EQ(t1.find("after_block")->kind, Value::Kind::Int);
  EXPECT_EQ(t1.find("after_block")->text, "0");

  const Value& code = list.items[2];
  EXPECT_EQ(keys_of(code), (std::vector<std::string>{"type", "content", "language", "target"}));
  EXPECT_EQ(code.find("type")->text, "code_block");
  EXPECT_EQ(code.find("content")->text, "  indented\n\nlast\n");
  EXPECT_EQ(code.find("target")->find("section")->text, "10");
  EXPECT_EQ(code.find("target")->find("after_block")->text, "12");
  // With language nullopt the code entry has only type, content and target.
  EXPECT_EQ(keys_of(list.items[3]), (std::vector<std::string>{"type", "content", "target"}));
}

}  // namespace
}  // namespace velloric::yaml
