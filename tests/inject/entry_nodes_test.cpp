/*
 * Tests the helpers that turn one inline-YAML injection entry into a document node. They cover
 * admonition level defaults and type checks, node id derivation, and the admonition, table, code,
 * figure and paragraph builders. They also cover the two-space table row splitter and joiner. Each
 * entry is built with test::entry, and every entry carries a section target.
 */
#include "inject/entry_nodes.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace velloric {
namespace {

using test::entry;

// The level lookup ignores case: "Tip" gives TIP and "WARNING" gives WARNING. Unknown types such
// as caution, and the empty string, fall back to NOTE, as does the generic "admonition".
TEST(InjectEntryNodes, DefaultAdmonitionLevels) {
  const std::pair<const char*, const char*> cases[] = {
      {"tip", "TIP"},         {"important", "IMPORTANT"}, {"warning", "WARNING"},
      {"example", "EXAMPLE"}, {"note", "NOTE"},           {"admonition", "NOTE"},
      {"Tip", "TIP"},         {"WARNING", "WARNING"},     {"caution", "NOTE"},
      {"", "NOTE"},
  };
  for (const auto& [type, level] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(default_admonition_level(type), level);
  }
  // The type check is case-sensitive, unlike the level lookup, so "Note" and "TIP" are rejected
  // even though their levels resolve.
  for (const char* t : {"tip", "note", "warning", "example", "important", "admonition"})
    EXPECT_TRUE(is_admonition_type(t));
  for (const char* t : {"Note", "TIP", "code", "caution", ""}) EXPECT_FALSE(is_admonition_type(t));
}

// Without an id, the node id is "inj-", then the type exactly as written, then "-" and the index,
// so note at index 2 gives inj-note-2. An explicit id is used verbatim, spaces included.
TEST(InjectEntryNodes, NodeIds) {
  EXPECT_EQ(entry_node_id(entry("{type: note, target: {section: \"1\"}}"), 2), "inj-note-2");
  EXPECT_EQ(entry_node_id(entry("{type: Note, target: {section: \"1\"}}"), 0), "inj-Note-0");
  EXPECT_EQ(entry_node_id(entry("{type: note, id: my id, target: {section: \"1\"}}"), 2), "my id");
}

TEST(InjectEntryNodes, Admonitions) {
  // The text becomes one paragraph child. Its id comes from the index ("inj-3-p0"), not from the
  // admonition's custom id.
  auto a = build_admonition(entry("{type: note, id: custom, text: Hello, target: {section: \"1\"}}"), 3);
  EXPECT_EQ(a.level, "NOTE");
  EXPECT_EQ(a.node_id, "custom");
  EXPECT_FALSE(a.render_hints.has_value());
  ASSERT_EQ(a.children.size(), 1u);
  ASSERT_TRUE(a.children[0].is<ParagraphNode>());
  EXPECT_EQ(a.children[0].as<ParagraphNode>()->text, "Hello");
  EXPECT_EQ(a.children[0].as<ParagraphNode>()->node_id, "inj-3-p0");

  // An explicit level overrides the type's default. A title goes into render_hints rather than
  // becoming a child, and with no text there are no children.
  auto b = build_admonition(entry("{type: warning, level: info, title: Mind, target: {section: \"1\"}}"), 0);
  EXPECT_EQ(b.level, "info");
  EXPECT_EQ(b.node_id, "inj-warning-0");
  EXPECT_TRUE(b.children.empty());
  ASSERT_TRUE(b.render_hints.has_value());
  EXPECT_EQ(b.render_hints->at("title"), "Mind");
}

// Cells split only on runs of two or more whitespace characters, and each cell is trimmed. A
// single space or tab keeps "a b" whole, while " a " trims to "a". A leading or trailing run
// yields an empty edge cell, so "  " gives two empty cells. Non-ASCII text passes through
// unchanged.
TEST(InjectEntryNodes, SplitTableRow) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {"a  b", {"a", "b"}},
      {"a b", {"a b"}},
      {"a\tb", {"a\tb"}},
      {"a     b   c", {"a", "b", "c"}},
      {"  a  b", {"", "a", "b"}},
      {"a  b  ", {"a", "b", ""}},
      {" a ", {"a"}},
      {"", {""}},
      {"  ", {"", ""}},
      {"Name \t  Value", {"Name", "Value"}},
      {"größe  wert", {"größe", "wert"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split_table_row(c.line), c.cells);
  }
}

// The inverse of splitting: cells are joined by two spaces and rows by newlines, with no trailing
// newline. No rows gives an empty string.
TEST(InjectEntryNodes, RowsToTableData) {
  EXPECT_EQ(rows_to_table_data({}), "");
  EXPECT_EQ(rows_to_table_data({{"a", "b"}, {"c", "d"}}), "a  b\nc  d");
  EXPECT_EQ(rows_to_table_data({{"x"}}), "x");
}

// Sources rank as data_source, then csv, then headers with rows, and lower-ranked keys are
// ignored. With csv, the first non-blank line becomes the columns and is dropped from the data,
// and any columns key is ignored. In the trace, the "\r" is stripped, blank lines vanish and "two
// 2  " keeps its trailing spaces.
TEST(InjectEntryNodes, TableRule) {
  struct Case {
    const char* name;
    const char* entry;
    const char* data_source;  // nullptr: fails with `error`
    std::optional<std::vector<std::string>> columns;
    const char* error;
  };
  using Cols = std::vector<std::string>;
  const Case cases[] = {
      {"data_source wins", "{type: table, data_source: \"a  b\", columns: [A, B], headers: [H], rows: [[r]]}", "a  b",
       Cols{"A", "B"}, nullptr},
      {"data_source without columns", "{type: table, data_source: \"x\", headers: [H]}", "x", std::nullopt, nullptr},
      {"csv header is not repeated",
       "{type: table, csv: \"\\n  \\nName   Value\\r\\none  1\\n\\ntwo  2  \\n\", columns: [C]}", "one  1\ntwo  2  ",
       Cols{"Name", "Value"}, nullptr},
      {"csv with only a header", "{type: table, csv: \"A  B\"}", "", Cols{"A", "B"}, nullptr},
      {"csv wins over headers", "{type: table, csv: \"A  B\\nc  d\", headers: [H], rows: [[r]]}", "c  d",
       Cols{"A", "B"}, nullptr},
      {"blank csv", "{type: table, csv: \" \\n\\t\\n\"}", nullptr, std::nullopt, "inline table data is empty"},
      {"headers and rows", "{type: table, headers: [A, B], rows: [[a1, b1], [a2, b2]]}", "a1  b1\na2  b2",
       Cols{"A", "B"}, nullptr},
      {"headers and no rows", "{type: table, headers: [A], rows: []}", "", Cols{"A"}, nullptr},
      {"headers only", "{type: table, headers: [A, B]}", nullptr, std::nullopt,
       "table injection requires data_source, csv, or headers+rows"},
      {"rows only", "{type: table, rows: [[a]]}", nullptr, std::nullopt,
       "table injection requires data_source, csv, or headers+rows"},
      {"columns only", "{type: table, columns: [A]}", nullptr, std::nullopt,
       "table injection requires data_source, csv, or headers+rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.entry);
    // Appends the shared target just before the closing brace, so each case can stay short.
    text.insert(text.size() - 1, ", target: {section: \"1\"}");
    auto t = build_table(entry(text), 4);
    if (c.data_source == nullptr) {
      ASSERT_FALSE(t.ok());
      EXPECT_EQ(t.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_EQ(t->data_source, c.data_source);
    EXPECT_EQ(t->columns, c.columns);
    // Every case uses index 4, so the id is always inj-table-4.
    EXPECT_EQ(t->node_id, "inj-table-4");
  }
}

TEST(InjectEntryNodes, CodeFigureParagraph) {
  // When both content and code are given, content wins; code is used only when content is absent,
  // as in the codeblock case below.
  auto code = build_code_block(
      entry("{type: code, language: cpp, content: a, code: b, caption: C, render_hints: {}, target: {section: \"1\"}}"),
      1);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code->content, "a");
  EXPECT_EQ(code->language, "cpp");
  EXPECT_EQ(code->caption, "C");
  // An empty render_hints map stays present, which is distinct from the absent hints checked
  // below.
  EXPECT_EQ(code->render_hints, RenderHints{});  // present and empty
  EXPECT_EQ(code->node_id, "inj-code-1");
  auto code_only = build_code_block(entry("{type: codeblock, code: b, target: {section: \"1\"}}"), 0);
  ASSERT_TRUE(code_only.ok());
  EXPECT_EQ(code_only->content, "b");
  EXPECT_FALSE(code_only->render_hints.has_value());

  auto fig = build_figure(
      entry("{type: figure, src: a.png, alt: A, caption: C, width: 50%, alignment: left, render_hints: {alignment: "
            "right, border: true}, target: {section: \"1\"}}"),
      0);
  ASSERT_TRUE(fig.ok());
  EXPECT_EQ(fig->src, "a.png");
  EXPECT_EQ(fig->alt, "A");
  EXPECT_EQ(fig->caption, "C");
  EXPECT_EQ(fig->width, "50%");
  // The top-level alignment overrides the one inside render_hints, while other hints such as
  // border are kept.
  EXPECT_EQ(fig->render_hints->at("alignment"), "left");
  EXPECT_EQ(fig->render_hints->at("border"), true);

  auto para = build_paragraph(entry("{type: paragraph, text: Hi, id: p, target: {section: \"1\"}}"), 0);
  ASSERT_TRUE(para.ok());
  EXPECT_EQ(para->text, "Hi");
  EXPECT_EQ(para->node_id, "p");

  // Each capture-less lambda converts to this function pointer and reduces a builder's typed
  // result to Result<void>, so all failure cases share one loop.
  struct Failure {
    Result<void> (*build)(const InjectionSpec&);
    const char* entry;
    const char* error;
  };
  const Failure failures[] = {
      {[](const InjectionSpec& e) -> Result<void> {
         auto r = build_code_block(e, 0);
         return r.ok() ? Result<void>{} : r.error();
       },
       "{type: code, language: x, target: {section: \"1\"}}", "code_block injection requires content or code"},
      {[](const InjectionSpec& e) -> Result<void> {
         auto r = build_figure(e, 0);
         return r.ok() ? Result<void>{} : r.error();
       },
       "{type: figure, alt: x, target: {section: \"1\"}}", "figure injection requires src"},
      {[](const InjectionSpec& e) -> Result<void> {
         auto r = build_paragraph(e, 0);
         return r.ok() ? Result<void>{} : r.error();
       },
       "{type: paragraph, target: {section: \"1\"}}", "paragraph injection requires text"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.error);
    auto r = f.build(entry(f.entry));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, f.error);
  }
}

}  // namespace
}  // namespace velloric
