/*
 * Checks recover_markdown end to end on small inputs and on one golden corpus document, and checks
 * how the JSON report is written and read back. Most tests recover a text through recover_ok and
 * compare the recovered text, counts, notices, SIDECAR and images with fixed values. Expected
 * texts are built as the title, then kCover, then the numbered sections, each block ending with a
 * blank line.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "temp_dir.hpp"
#include "yaml/tree.hpp"

namespace velloric {
namespace {

// The cover that follows the title in every recovered text here. It begins with the blank line
// that ends the title paragraph, so each expectation reads title + kCover + body.
const std::string kCover =
    "\n\nRecovered from Markdown by Velloric.\n\n Author: Velloric Recovery\n Version: v2026.10.10-820\n"
    " Language: en\n Status: recovered\n\n";

std::string read_data(const std::string& name) {
  return test::read_all(std::filesystem::path(VELLORIC_TEST_DATA) / name);
}

// On an error it records a failure with the message and returns a default MarkdownRecovery, so the
// expectations after it fail instead of reading an error result.
MarkdownRecovery recover_ok(std::string_view md, std::string_view title = "Recovered document") {
  auto r = recover_markdown(md, title);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : MarkdownRecovery{};
}

TEST(RecoverMarkdown, EmptyText) {
  auto r = recover_ok("");
  // An empty text still gets the fallback title and exactly one section, "Recovered content", with
  // no lines, notices, SIDECAR or images.
  EXPECT_EQ(r.recovered_text, "Recovered document" + kCover + "1 Recovered content\n\n");
  EXPECT_EQ(r.sections, 1u);
  EXPECT_EQ(r.input_lines, 0u);
  EXPECT_TRUE(r.notices.empty());
  EXPECT_FALSE(r.recovered_sidecar.has_value());
  EXPECT_TRUE(r.recovered_images.empty());
}

TEST(RecoverMarkdown, TitleFromHeadingOrFallback) {
  // The first level-one heading becomes the title and leaves no section behind, so the fallback
  // section is added.
  EXPECT_EQ(recover_ok("# Only\n", "fb").recovered_text, "Only" + kCover + "1 Recovered content\n\n");
  // Without a level-one heading the fallback title is trimmed of white space ("  fb \t" gives
  // "fb"), and the level-two heading becomes section 1.
  EXPECT_EQ(recover_ok("## A\n", "  fb \t").recovered_text, "fb" + kCover + "1 A\n\n");
}

TEST(RecoverMarkdown, Errors) {
  struct Case {
    const char* name;
    std::string markdown;
    std::string fallback;
    std::string message;
  };
  // Every error here is a bare message with no causes. A carriage return is refused even inside a
  // fence, and a later level-one heading does not stand in for an empty first one.
  const Case cases[] = {
      {"carriage return", "# T\r\nx\n", "fb", recovery_text::kCrlfInput},
      {"carriage return in fence", "# T\n```\na\rb\n```\n", "fb", recovery_text::kCrlfInput},
      {"empty first h1 and blank fallback", "# \n# Later\n", " ", recovery_text::kNoTitle},
      {"no h1, blank fallback", "text\n", " \t ", recovery_text::kNoTitle},
      {"not UTF-8", "# T\n\xff\n", "fb", "Markdown recovery expects UTF-8 input."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = recover_markdown(c.markdown, c.fallback);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(r.error().causes.empty());
  }
}

TEST(RecoverMarkdown, InputLines) {
  struct Case {
    const char* text;
    std::size_t lines;
  };
  // A final line feed ends the last line rather than starting another: "a\nb\n" is 2 lines,
  // "a\nb\n\n" is 3, and "\n" alone is 1.
  const Case cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\nb\n\n", 3}, {"\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(recover_ok(c.text).input_lines, c.lines);
  }
}

TEST(RecoverMarkdown, NoticeOrderReaderThenWriter) {
  // The writer's block-quote notice (line 1) comes after the reader's list notice (line 3).
  auto r = recover_ok("> q\n\n1. a\n  2. b\n");
  ASSERT_EQ(r.notices.size(), 2u);
  EXPECT_EQ(r.notices[0], (RecoveryNotice{3, recovery_text::kMixedList}));
  EXPECT_EQ(r.notices[1], (RecoveryNotice{1, recovery_text::kBlockQuote}));
}

TEST(RecoverMarkdown, OnlyTextGivesNoSidecar) {
  auto r = recover_ok("# T\n\n## A\n\npara\n\n- a\n- b\n\n1. x\n");
  EXPECT_FALSE(r.recovered_sidecar.has_value());
  EXPECT_TRUE(r.recovered_images.empty());
  // The numbered item "1. x" is written as "1) x". Headings, paragraphs and lists alone need no
  // SIDECAR.
  EXPECT_EQ(r.recovered_text, "T" + kCover + "1 A\n\npara\n\n- a\n- b\n\n1) x\n\n");
}

// A varied document: the whole recovered text, SIDECAR and report are fixed.
TEST(RecoverMarkdown, GoldenCorpusDocument) {
  auto r = recover_ok(read_data("guide.md"), "guide");
  EXPECT_EQ(r.recovered_text, read_data("guide.vlr"));
  ASSERT_TRUE(r.recovered_sidecar.has_value());
  // The SIDECARs are compared as parsed YAML trees, so layout that parses to the same tree does
  // not fail the test.
  auto sidecar = yaml::parse(*r.recovered_sidecar);
  auto golden = yaml::parse(read_data("guide.sidecar.yaml"));
  ASSERT_TRUE(sidecar.ok());
  ASSERT_TRUE(golden.ok()) << golden.error().message;
  EXPECT_EQ(sidecar.value(), golden.value()) << *r.recovered_sidecar;
  EXPECT_EQ(recovery_json_text(r), read_data("guide.recovery.json"));
  // The images are compared as one list, so their order matters as well as their fields.
  std::vector<RecoveredImage> images{{"img/diagram.png", "Diagram", 23}, {"https://example.org/logo.png", "Logo", 25}};
  EXPECT_EQ(r.recovered_images, images);
}

TEST(RecoveryJson, FormAndReadBack) {
  MarkdownRecovery r;
  r.input_lines = 12;
  r.sections = 1;
  r.notices.push_back({4, "Block quote recovered as plain paragraph text."});
  // The report is written with two-space indentation and its keys in this fixed order.
  const char* expected =
      "{\n"
      "  \"format\": \"markdown\",\n"
      "  \"input_lines\": 12,\n"
      "  \"sections\": 1,\n"
      "  \"notices\": [\n"
      "    {\n"
      "      \"line\": 4,\n"
      "      \"message\": \"Block quote recovered as plain paragraph text.\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(recovery_json_text(r), expected);
  auto back = recovery_from_json(expected);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->format, "markdown");
  EXPECT_EQ(back->input_lines, 12u);
  EXPECT_EQ(back->sections, 1u);
  EXPECT_EQ(back->notices, r.notices);

  MarkdownRecovery empty;
  // With no notices, the list is written as [] on one line.
  EXPECT_EQ(recovery_json_text(empty),
            "{\n  \"format\": \"markdown\",\n  \"input_lines\": 0,\n  \"sections\": 0,\n  \"notices\": []\n}");
  // Reading back refuses a negative line count, as well as text that is not JSON.
  EXPECT_FALSE(recovery_from_json("{\"format\":\"markdown\",\"input_lines\":-1,\"sections\":0,\"notices\":[]}").ok());
  EXPECT_FALSE(recovery_from_json("not json").ok());
}

}  // namespace
}  // namespace velloric
