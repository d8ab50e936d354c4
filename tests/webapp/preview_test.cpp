/*
 * Tests inject_preview_runtime, which adds a marked style block and script block to a page for an
 * embedded preview, and the section-sync helpers that turn an editor caret line into a section
 * anchor and a scroll progress. The sync tests build JSON trees of section nodes that carry
 * node_id and source.line. collect_section_sync_entries gathers these nodes,
 * extract_section_sync_entries orders them and removes repeats, and find_section_progress_target
 * takes JSON text, a caret line and the source text and returns an optional target.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "webapp/core/preview_sync.hpp"
#include "webapp/core/web_core.hpp"

namespace velloric::webapp {
namespace {

using testing::contains;

// Resuming one character after each hit also counts overlapping matches: "aaa" holds "aa" twice.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WebPreviewRuntime, PlacedBeforeHeadEndOnce) {
  // A second "</head>" sits inside the body; only the first one may receive the runtime.
  const std::string page = "<html><head><title>x</title></head><body></head></body></html>";
  std::string out = inject_preview_runtime(page);
  std::size_t runtime = out.find("<style data-velloric-preview-runtime=\"1\">");
  ASSERT_NE(runtime, std::string::npos);
  // Everything before the first </head> is unchanged, and the style element starts right there.
  EXPECT_EQ(out.substr(0, runtime), "<html><head><title>x</title>");
  EXPECT_LT(out.find("<script data-velloric-preview-runtime=\"1\">"), out.find("</head>"));
  const std::string rest = page.substr(page.find("</head>"));
  // The text from the first </head> onward, the stray one included, is kept as it was.
  EXPECT_EQ(out.substr(out.size() - rest.size()), rest);
  EXPECT_EQ(count(out, "data-velloric-preview-runtime=\"1\""), 2u);
  // The marker attribute appears on exactly two elements, and running the function again on its
  // own output changes nothing.
  EXPECT_EQ(inject_preview_runtime(out), out);  // a second call adds nothing
}

TEST(WebPreviewRuntime, WrapsPageWithoutHead) {
  // The uppercase "</HEAD>" is not taken as a head end, so the whole input is wrapped as the body
  // of a new document whose head holds a charset meta tag and the runtime.
  std::string out = inject_preview_runtime("<p>x</p></HEAD>");
  EXPECT_EQ(out.rfind("<!doctype html><html><head><meta charset=\"utf-8\"><style data-velloric-preview-runtime", 0),
            0u);
  EXPECT_TRUE(contains(out, "</script>\n</head><body><p>x</p></HEAD></body></html>"));
}

TEST(WebPreviewRuntime, ScriptAndStyleParts) {
  std::string out = inject_preview_runtime("<head></head>");
  // These are exact fragments of the runtime. It re-enables vertical scrolling, blocks pointer
  // events and clicks in the capture phase, and clamps scroll progress to 0..1. It also accepts
  // messages only from the parent window with exactly the keys id, progress and type. Any
  // reformatting of the runtime text breaks this check.
  for (const char* part : {
           "html, body { overflow-y: auto; }",
           "body, body * { pointer-events: none !important; }",
           "a, area { pointer-events: none !important; cursor: default !important; }",
           "document.addEventListener('click', function (event) {",
           "event.preventDefault();",
           "event.stopPropagation();",
           "}, true);",
           "window.velloricPreviewScrollToSectionProgress = function (id, progress) {",
           "text.split('.').join('-')",
           "if (!isFinite(p)) p = 0;",
           "p = Math.min(1, Math.max(0, p));",
           "document.scrollingElement || document.documentElement || document.body",
           "Math.max(0, element.scrollHeight - Math.max(80, window.innerHeight * 0.35))",
           "scroller.scrollTop = Math.max(0, top + p * span);",
           "} catch (error) {",
           "window.addEventListener('message', function (event) {",
           "if (event.source !== window.parent) return;",
           "if (keys.join(',') !== 'id,progress,type' || data.type !== 'velloric-preview-scroll') return;",
           "if (typeof data.id !== 'string' || typeof data.progress !== 'number') return;",
       }) {
    EXPECT_TRUE(contains(out, part)) << part;
  }
}

// Builds one section node with a string node_id and an integer source.line.
std::string section_json(const char* node_id, std::uint64_t line) {
  return std::string("{\"type\":\"section\",\"node_id\":\"") + node_id +
         "\",\"source\":{\"line\":" + std::to_string(line) + "}}";
}

TEST(WebPreviewSync, CollectsSectionsDepthFirst) {
  // Only sections with a string node_id and a non-negative integer line are kept. A missing line,
  // -1, 1.5, a numeric id and a paragraph node are all skipped. A section nested in an admonition
  // is still found, in document order.
  const std::string json = "{\"type\":\"document\",\"children\":[" + section_json("sec-1", 3) +
                           ",{\"type\":\"admonition\",\"children\":[" + section_json("sec-in", 9) +
                           "]},{\"type\":\"section\",\"node_id\":\"no-line\",\"source\":{}},"
                           "{\"type\":\"section\",\"node_id\":\"neg\",\"source\":{\"line\":-1}},"
                           "{\"type\":\"section\",\"node_id\":\"frac\",\"source\":{\"line\":1.5}},"
                           "{\"type\":\"section\",\"node_id\":7,\"source\":{\"line\":2}},"
                           "{\"type\":\"paragraph\",\"node_id\":\"p\",\"source\":{\"line\":4}}," +
                           section_json("sec-2", 1) + "]}";
  std::vector<SectionSyncEntry> entries;
  collect_section_sync_entries(nlohmann::ordered_json::parse(json), entries);
  std::vector<SectionSyncEntry> expected{{"sec-1", 3}, {"sec-in", 9}, {"sec-2", 1}};
  EXPECT_EQ(entries, expected);
}

TEST(WebPreviewSync, SortsStablyAndDropsRepeats) {
  std::vector<SectionSyncEntry> entries{{"b", 5}, {"a", 2}, {"x", 5}, {"b", 5}, {"a", 2}, {"c", 1}};
  // The stable sort by line gives c1, a2, a2, b5, x5, b5. Only the adjacent a2 repeat is dropped,
  // so both b5 entries survive around x5.
  std::vector<SectionSyncEntry> expected{{"c", 1}, {"a", 2}, {"b", 5}, {"x", 5}, {"b", 5}};
  EXPECT_EQ(extract_section_sync_entries(entries), expected);
}

TEST(WebPreviewSync, Targets) {
  // Headings on lines 12, 20 and 30 of a 40-line source.
  const std::string json =
      "[" + section_json("sec-1", 12) + "," + section_json("sec-1.2", 20) + "," + section_json("sec-2", 30) + "]";
  std::string source;
  // Forty lines, each ending in a line feed, give a 40-line source.
  for (int i = 0; i < 40; ++i) source += "line\n";
  struct Case {
    const char* name;
    std::uint64_t caret;
    std::string anchor;
    std::uint64_t first, last;
    double progress;
  };
  // A section runs from its heading to the line before the next heading; the last one ends at the
  // source's last line. Progress is (caret - first) / (last - first), so caret 16 gives (16 - 12)
  // / (19 - 12) = 4/7. Carets before the first heading map to it with 0, and carets past the end
  // clamp to 1.
  const Case cases[] = {
      {"before every section", 1, "sec-1", 12, 19, 0.0},
      {"on the heading", 12, "sec-1", 12, 19, 0.0},
      {"inside", 16, "sec-1", 12, 19, 4.0 / 7.0},
      {"dots become dashes", 20, "sec-1-2", 20, 29, 0.0},
      {"last line of the last section", 40, "sec-2", 30, 40, 1.0},
      {"past the end", 99, "sec-2", 30, 40, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = find_section_progress_target(json, c.caret, source);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->anchor, c.anchor);
    EXPECT_EQ(target->first_line, c.first);
    EXPECT_EQ(target->last_line, c.last);
    EXPECT_DOUBLE_EQ(target->progress, c.progress);
  }
}

TEST(WebPreviewSync, EdgeCases) {
  // Same line, different ids: both stay and the later is chosen.
  auto same_line = find_section_progress_target("[" + section_json("a", 3) + "," + section_json("b", 3) + "]", 3, "");
  ASSERT_TRUE(same_line);
  EXPECT_EQ(same_line->anchor, "b");
  EXPECT_EQ(same_line->first_line, 3u);
  EXPECT_EQ(same_line->last_line, 3u);  // the source has no lines: at least the first line

  // Next heading on the same line as this one: last line never goes below the first.
  auto next_same = find_section_progress_target("[" + section_json("a", 3) + "," + section_json("b", 3) + "]", 1, "");
  ASSERT_TRUE(next_same);
  EXPECT_EQ(next_same->anchor, "a");
  EXPECT_EQ(next_same->last_line, 3u);
  EXPECT_EQ(next_same->progress, 0.0);

  // Line 0 counts as line 1; a trailing line feed adds no line; a last line without one counts.
  auto zero = find_section_progress_target("[" + section_json("z", 0) + "]", 2, "a\nb\nc\n");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->first_line, 1u);
  EXPECT_EQ(zero->last_line, 3u);
  EXPECT_DOUBLE_EQ(zero->progress, 0.5);
  EXPECT_EQ(find_section_progress_target("[" + section_json("z", 1) + "]", 1, "a\nb\nc")->last_line, 3u);

  // Empty text, invalid JSON and a tree without sections all yield no target.
  EXPECT_FALSE(find_section_progress_target("", 1, "x"));
  EXPECT_FALSE(find_section_progress_target("{not json", 1, "x"));
  EXPECT_FALSE(find_section_progress_target("{\"type\":\"document\",\"children\":[]}", 1, "x"));
}

TEST(WebPreviewSync, DeepNestingDoesNotExhaustTheStack) {
  // The section sits under 200000 nested arrays; it must still be found, so neither parsing nor
  // collecting may fail at that depth.
  std::string json(200000, '[');
  json += section_json("deep", 2);
  json += std::string(200000, ']');
  auto target = find_section_progress_target(json, 2, "a\nb\n");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->anchor, "deep");
}

}  // namespace
}  // namespace velloric::webapp
