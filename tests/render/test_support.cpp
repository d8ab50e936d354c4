/*
 * Implements the renderer test helpers. They locate and read test data files, compare output
 * against golden files with an opt-in rewrite mode, and build document nodes and a fixed sample
 * document by hand. Problems are reported as gtest failures instead of exceptions.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/fs.hpp"

namespace velloric::testing {

// VELLORIC_TEST_DATA is a macro that the build must define as the data directory path.
std::filesystem::path data_dir() { return VELLORIC_TEST_DATA; }

std::string read_data_file(const std::string& relative) {
  auto text = read_file_bytes(data_dir() / relative);
  if (!text.ok()) {
    ADD_FAILURE() << "cannot read " << relative << ": " << text.error().message;
    // A failed read records a non-fatal failure and returns empty text, so the calling test keeps
    // running and then fails its own comparison.
    return {};
  }
  return text.value();
}

void expect_golden(const std::string& name, const std::string& actual) {
  auto path = data_dir() / "golden" / name;
  const char* update = std::getenv("VELLORIC_UPDATE_GOLDEN");
  // Only the exact value 1 switches to rewrite mode, which writes the actual output and skips the
  // comparison.
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path, actual).ok());
    return;
  }
  auto expected = read_file_bytes(path);
  ASSERT_TRUE(expected.ok()) << "missing golden file " << path;
  EXPECT_EQ(actual, expected.value()) << "golden file " << name << " differs";
}

// The node id drops one trailing dot from the number, so 1. and 1 both give sec-1.
SectionNode make_section(std::string number, std::string title, std::uint8_t level, std::vector<Node> children) {
  SectionNode s;
  std::string bare = number;
  if (!bare.empty() && bare.back() == '.') bare.pop_back();
  s.node_id = "sec-" + bare;
  s.number = std::move(number);
  s.title = std::move(title);
  s.level = level;
  s.children = std::move(children);
  return s;
}

ParagraphNode make_paragraph(std::string text, std::string id) { return ParagraphNode{std::move(text), std::move(id)}; }

ListItemNode make_item(std::string text, std::vector<ListItemNode> children) {
  ListItemNode item;
  item.text = std::move(text);
  item.children = std::move(children);
  // Every item gets the same id, li.
  item.node_id = "li";
  return item;
}

// The cover repeats the document's title, subtitle, description and metadata. The first paragraph
// holds a newline, a web address followed by a period, and an HTML tag.
Document sample_document() {
  Document doc;
  doc.title = "Field Guide";
  doc.subtitle = "Notes & Tips";
  doc.description = "First line\nSecond line";
  doc.metadata = {{"Author", "Ilvar Marn"}, {"Version", "1.4"}};
  DocumentCover cover;
  cover.title = doc.title;
  cover.subtitle = *doc.subtitle;
  cover.description = *doc.description;
  cover.metadata = doc.metadata;
  doc.cover = cover;

  BulletListNode bullets;
  bullets.node_id = "bl-1-1";
  bullets.items = {make_item("Parent", {make_item("child one"), make_item("child two")}), make_item("Plain")};
  OrderedListNode ordered;
  ordered.node_id = "ol-2-0";
  ordered.items = {make_item("First"), make_item("Second\nmore")};

  doc.children.push_back(make_section(
      "1", "Start", 1, {make_paragraph("Intro line\nsee https://docs.example.org/guide. and <b>", "p-1-0"), bullets}));
  doc.children.push_back(make_section("1.1", "Details & more", 2, {make_paragraph("Plain text.", "p-1.1-0")}));
  doc.children.push_back(make_section("2", "Steps", 1, {ordered}));
  return doc;
}

}  // namespace velloric::testing
