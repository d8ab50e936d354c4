/*
 * Tests the JSON writers of the document tree. It checks the pretty and value forms against golden
 * files, that both forms carry the same content, the streaming writer, and the piece plan that
 * splits the pretty form. It also checks exact texts for small documents and string escaping.
 * every_kind builds one document with a node of every kind and optional members both set and
 * unset. nested builds deep section chains, so the same inputs serve several tests.
 */
#include "ast/ast_json.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"

namespace velloric {
namespace {

ListItemNode item(const char* text, const char* id) {
  ListItemNode node;
  node.text = text;
  node.node_id = id;
  return node;
}

SectionNode section(const char* number, const char* title, std::uint8_t level, const char* id) {
  SectionNode node;
  node.number = number;
  node.title = title;
  node.level = level;
  node.node_id = id;
  return node;
}

// One node of every kind, every optional member present somewhere and absent
// somewhere else, and text that needs escaping.
Document every_kind() {
  Document d;
  // The title holds quotes, a backslash, a control byte and non-ASCII UTF-8, so escaping shows up
  // in every form.
  d.title = "Caf\xC3\xA9 \"quoted\" \\ back\x01slash";
  d.subtitle = "Sub";
  d.metadata = {{"Version", "v2026.10.10"}, {"Author", "Zo\xC3\xAB"}, {"_comments", "a\nb"}};
  DocumentCover& cover = d.cover.emplace();
  cover.title = d.title;
  cover.subtitle = "Sub";
  cover.metadata = d.metadata;

  SectionNode s1 = section("1.", "Intro", 1, "sec-1");
  s1.source = SourceRef{6};
  s1.children.push_back(ParagraphNode{"line one\nline\ttwo\b\f\r", "p-1.-0"});
  BulletListNode bullets;
  ListItemNode outer = item("outer", "li-1.-b0-0");
  outer.children.push_back(item("inner", "li-1.-b0-1"));
  // outer holds inner as a child, so list items nest one level.
  bullets.items = {outer, item("flat", "li-1.-b0-2")};
  bullets.node_id = "bl-1.-0";
  s1.children.push_back(bullets);
  s1.children.push_back(OrderedListNode{{item("one", "li-1.-o1-0")}, "ol-1.-1"});

  FigureNode figure;
  figure.src = "assets/a.png";
  figure.alt = "A";
  figure.render_hints = RenderHints{{"class", "wide"}};
  figure.node_id = "fig";
  s1.children.push_back(figure);
  // Resetting between the two uses leaves the second figure with only the members set after the
  // reset.
  figure = FigureNode{};
  figure.src = "b.svg";
  figure.caption = "Cap";
  figure.width = "50%";
  figure.node_id = "inj-figure-1";
  s1.children.push_back(figure);

  CodeBlockNode code;
  code.language = "cpp";
  code.content = "int x;\n";
  code.node_id = "code";
  s1.children.push_back(code);
  code = CodeBlockNode{};
  code.caption = "empty";
  // An empty RenderHints that is present, against the first code block where it is absent.
  code.render_hints = RenderHints{};
  code.node_id = "code2";
  s1.children.push_back(code);

  TableNode table;
  table.data_source = "t.csv";
  table.columns = std::vector<std::string>{"a", "b"};
  table.node_id = "tab";
  s1.children.push_back(table);
  table = TableNode{};
  table.data_source = "u.csv";
  table.caption = "U";
  // Columns present but empty, against the first table's two columns.
  table.columns = std::vector<std::string>{};
  table.node_id = "tab2";
  s1.children.push_back(table);

  AdmonitionNode note;
  note.level = "warning";
  // The hints cover null, bool, signed and unsigned ints, a float, an array and an object whose
  // members are not in sorted order.
  note.render_hints = RenderHints{{"z", nullptr},
                                  {"bool", true},
                                  {"int", -3},
                                  {"uint", 7u},
                                  {"float", 1.5},
                                  {"list", nlohmann::json::array({1, "x", nlohmann::json::object()})},
                                  {"obj", {{"b", 1}, {"a", nlohmann::json::array()}}}};
  note.children.push_back(ParagraphNode{"inside", "inj-0-p0"});
  note.node_id = "adm";
  s1.children.push_back(note);
  // A list item placed directly in a section, outside any list.
  s1.children.push_back(item("loose item", "li-x"));

  CoverNode cover_node;
  cover_node.layout = "hero";
  cover_node.node_id = "cov";
  s1.children.push_back(cover_node);
  // The second cover node reuses the first, so it differs only in layout, fields and node_id.
  cover_node.layout = "plain";
  cover_node.fields = {{"k", "v"}};
  cover_node.node_id = "cov2";
  s1.children.push_back(cover_node);
  d.children.push_back(s1);

  // A section with no children, a semantic_type and a false hint.
  SectionNode s2 = section("2.10", "Empty", 2, "sec-2.10");
  s2.semantic_type = "appendix";
  s2.render_hints = RenderHints{{"numbered", false}};
  d.children.push_back(s2);
  return d;
}

TEST(AstJsonTest, PrettyFormGolden) {
  const std::string pretty = to_pretty_json(every_kind());
  EXPECT_EQ(pretty, testing::golden("every_kind.pretty.json", pretty));
  // The pretty form ends at its closing brace, with no trailing line feed.
  EXPECT_NE(pretty.back(), '\n');
}

TEST(AstJsonTest, ValueFormGolden) {
  const std::string value = to_value_json(every_kind());
  EXPECT_EQ(value, testing::golden("every_kind.value.json", value));
  // The value form is the generic JSON value: parsing it back gives the same value.
  EXPECT_EQ(nlohmann::json::parse(value), to_value(every_kind()));
}

TEST(AstJsonTest, PrettyFormIsTwoSpaceJsonOfTheSameContent) {
  // Apart from member order, both forms carry the same members and values.
  EXPECT_EQ(nlohmann::json::parse(to_pretty_json(every_kind())), to_value(every_kind()));
}

TEST(AstJsonTest, StreamedPrettyFormEqualsTheWholeText) {
  // Enough sections to cross several pieces of the streaming writer.
  Document d = every_kind();
  // Twenty thousand sections, each with a 40-byte paragraph, make the text long enough to be
  // split.
  for (int i = 0; i < 20000; ++i) {
    SectionNode s = section("9", "A long enough title to fill the pieces quickly", 1, "sec-9");
    s.children.push_back(ParagraphNode{std::string(40, 'x'), "p-9-0"});
    d.children.push_back(std::move(s));
  }
  std::string streamed;
  std::size_t pieces = 0;
  write_pretty_json(d, [&](std::string_view piece) {
    ++pieces;
    streamed += piece;
  });
  // More than one callback shows the text was streamed in pieces rather than passed whole.
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(streamed, to_pretty_json(d));
}

// A chain of sections each holding a paragraph and the next section.
Document nested(int depth) {
  Document d;
  d.title = "Deep";
  SectionNode inner = section("1", "Inner", 4, "sec-inner");
  // Each step makes the chain built so far the middle child of a new outer section, so nested(60)
  // gives 61 section levels with an admonition at each outer level.
  for (int i = 0; i < depth; ++i) {
    SectionNode outer = section("1", "Outer", 3, "sec-outer");
    outer.children.push_back(ParagraphNode{"text " + std::to_string(i), "p"});
    outer.children.push_back(std::move(inner));
    AdmonitionNode note;
    note.level = "note";
    note.children.push_back(ParagraphNode{"aside", "p-aside"});
    note.node_id = "adm";
    outer.children.push_back(std::move(note));
    inner = std::move(outer);
  }
  d.children.push_back(std::move(inner));
  return d;
}

TEST(AstJsonTest, PlanPiecesJoinToThePrettyForm) {
  Document empty;
  empty.title = "T";
  Document one_empty_section = empty;
  one_empty_section.children.push_back(section("1", "Empty", 1, "sec-1"));
  Document flat = every_kind();
  // Three hundred copies of the first section make a wide, shallow document.
  for (int i = 0; i < 300; ++i) flat.children.push_back(every_kind().children.front());
  const std::pair<const char*, Document> documents[] = {{"empty", empty},
                                                        {"one empty section", one_empty_section},
                                                        {"every kind", every_kind()},
                                                        {"flat", flat},
                                                        {"nested", nested(60)}};
  for (const auto& [name, document] : documents) {
    const std::string whole = to_pretty_json(document);
    // Piece sizes range from one byte to 1 << 30, larger than any of these texts.
    for (std::size_t piece_bytes : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{1} << 30}) {
      SCOPED_TRACE(std::string(name) + ", pieces of " + std::to_string(piece_bytes));
      PrettyJsonPlan plan(document, piece_bytes);
      std::string joined;
      // Pieces are independent: written backwards into their own texts they still join up.
      std::vector<std::string> texts(plan.piece_count());
      // Counts i down from piece_count() - 1 to 0.
      for (std::size_t i = plan.piece_count(); i-- > 0;) plan.write_piece(i, texts[i]);
      for (const std::string& text : texts) joined += text;
      EXPECT_EQ(joined, whole);
      // At one byte per piece, any document with a section needs more than two pieces; the empty
      // document is not held to that.
      if (piece_bytes == 1 && !document.children.empty()) {
        EXPECT_GT(plan.piece_count(), 2u);
      }
      if (piece_bytes == (std::size_t{1} << 30)) {
        // With pieces larger than the text, the plan needs no more than three.
        EXPECT_LE(plan.piece_count(), 3u);
      }
    }
  }
}

TEST(AstJsonTest, MinimalDocument) {
  Document d;
  d.title = "T";
  // The pretty form keeps a fixed member order, type first and node_id last, while the value form
  // lists members sorted by name.
  EXPECT_EQ(to_pretty_json(d),
            "{\n  \"type\": \"document\",\n  \"title\": \"T\",\n  \"children\": [],\n"
            "  \"node_id\": \"doc\"\n}");
  EXPECT_EQ(to_value_json(d), R"({"children":[],"node_id":"doc","title":"T","type":"document"})");
}

TEST(AstJsonTest, CoverWithoutSubtitleDescriptionOrMetadata) {
  Document d;
  d.title = "T";
  d.cover.emplace().title = "T";
  // Unset subtitle, description and metadata are left out of the cover and the document rather
  // than written as null or empty.
  EXPECT_EQ(to_value_json(d),
            R"({"children":[],"cover":{"title":"T","type":"cover"},"node_id":"doc","title":"T","type":"document"})");
  d.description = "D";
  d.cover->description = "D";
  d.metadata = {{"Author", "A"}};
  d.cover->metadata = d.metadata;
  EXPECT_EQ(to_value_json(d),
            R"({"children":[],"cover":{"description":"D","metadata":{"Author":"A"},"title":"T","type":"cover"},)"
            R"("description":"D","metadata":{"Author":"A"},"node_id":"doc","title":"T","type":"document"})");
}

TEST(AstJsonTest, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"\\/", R"("\"\\/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xE2\x80\xA8", "\"\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80\xE2\x80\xA8\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    Document d;
    d.title = c.text;
    // The same escaping applies when the text is a document member.
    EXPECT_NE(to_value_json(d).find("\"title\":" + c.json), std::string::npos) << c.json;
  }
}

}  // namespace
}  // namespace velloric
