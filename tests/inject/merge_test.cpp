/*
 * Exercises merge_basic_ast_and_sidecar_yaml against a hand-built four-section document, in both
 * strict and lenient mode. The `merge` helper runs one sidecar text on a base and captures the
 * result together with any warning lines. Sidecars that fail to parse or read fail the same way in
 * both modes and warn nothing. Entry failures fail in strict mode; in lenient mode some of them
 * become a warning and the entry is skipped or appended. Other cases check entry order and ids, a
 * golden JSON file, the nesting limit and a ten-megabyte input.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ast/ast_json.hpp"
#include "fixtures.hpp"
#include "inject/inject.hpp"
#include "temp_dir.hpp"

namespace velloric {
namespace {

using test::admonition;
using test::bullets;
using test::child_ids;
using test::ordered;
using test::para;
using test::section;
using test::Warnings;

// The shape the parser gives: every section a direct child of the document.
Document base_document() {
  // Child counts are 3, 2, 4 and 0, and the last number is written "3." with a trailing dot.
  // TenMegabyteSidecar relies on these counts.
  return test::document({
      section("1", {para("p-1-0", "Intro."), bullets("bl-1-1"), para("p-1-2", "More.")}, 5),
      section("1.1", {para("p-1.1-0", "Sub."), para("p-1.1-1", "Sub two.")}, 10),
      section("2", {para("p-2-0", "Two."), ordered("ol-2-1"), para("p-2-2", "Three."), para("p-2-3", "Four.")}, 14),
      section("3.", {}, 20),
  });
}

// The match is on the exact number string, so a trailing dot has to be given ("3."). A throw turns
// a missing section into a test failure.
const SectionNode& section_of(const Document& d, std::string_view number) {
  for (const auto& c : d.children) {
    if (const auto* s = c.as<SectionNode>(); s && s->number == number) return *s;
  }
  throw std::runtime_error("no section " + std::string(number));
}

struct Outcome {
  Result<Document> result;
  std::vector<std::string> warnings;
};

// Without a base argument, each call builds a fresh base_document.
Outcome merge(std::string_view sidecar, bool strict, const Document& base = base_document()) {
  Warnings w;
  auto r = merge_basic_ast_and_sidecar_yaml(base, sidecar, strict, w.sink());
  return {std::move(r), w.lines};
}

TEST(InjectMerge, NoEntriesGiveAnUnchangedCopy) {
  const Document base = base_document();
  const std::string before = to_pretty_json(base);
  for (const char* text :
       {"", "metadata:\n  title: X\nrender:\n  theme: dark\n", "injections: []\nreclassify: ~\n", "# nothing\n"}) {
    SCOPED_TRACE(text);
    auto out = merge(text, true, base);
    ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
    EXPECT_EQ(to_pretty_json(out.result.value()), before);
    EXPECT_TRUE(out.warnings.empty());
  }
}

TEST(InjectMerge, InputTreeIsNeverChanged) {
  const Document base = base_document();
  const std::string before = to_pretty_json(base);
  const char* sidecars[] = {
      "reclassify:\n  - {type: tip, target: {section: \"1\", start_block: 0, end_block: 1}}\n"
      "injections:\n  - {type: paragraph, text: x, target: {section: \"2\", position: start}}\n",
      "injections:\n  - {type: paragraph, text: x, target: {section: \"2\"}}\n  - {type: table, target: {section: "
      "\"2\"}}\n",
  };
  // Both modes run on one shared base. The second sidecar fails on its table entry, yet the base
  // must still read the same afterwards.
  for (const char* text : sidecars) {
    (void)merge(text, true, base);
    (void)merge(text, false, base);
    EXPECT_EQ(to_pretty_json(base), before);
  }
}

TEST(InjectMerge, ParseAndReadFailures) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
    const char* cause;  // exact, or a prefix when it ends in "*"
  };
  const Case cases[] = {
      {"not YAML", "injections: [\n", "failed to parse sidecar YAML", "error at line *"},
      {"two documents", "a: 1\n---\nb: 2\n", "failed to parse sidecar YAML",
       "error at line 2, column 1: more than one YAML document"},
      {"duplicate key", "injections:\n  - type: note\n    type: tip\n", "failed to parse sidecar YAML",
       "error at line 3, column 5: duplicate mapping key \"type\""},
      // An unterminated quote must not swallow the rest of the text as its value.
      {"unterminated quote at the end", "injections:\n  - type: \"note\n", "failed to parse sidecar YAML",
       "error at line 2, column 11: found unexpected end of stream while scanning a quoted scalar"},
      {"unterminated quote before more keys", "injections:\n  - type: 'note\n    target: {section: \"1\"}\n",
       "failed to parse sidecar YAML",
       "error at line 2, column 11: found unexpected end of stream while scanning a quoted scalar"},
      {"scalar left in a block mapping", "injections: []\nreclassify\n", "failed to parse sidecar YAML",
       "error at line 2, column 1: could not find expected ':' while scanning a simple key"},
      {"missing type", "injections:\n  - target: {section: \"1\"}\n", "failed to extract injections from sidecar YAML",
       "missing field `type`"},
      {"reclassify fault", "reclassify:\n  - {type: tip}\n", "failed to extract injections from sidecar YAML",
       "missing field `target`"},
      {"injections fault reported first", "reclassify: 1\ninjections:\n  - {type: 2}\n",
       "failed to extract injections from sidecar YAML", "invalid type: integer `2`, expected a string"},
      {"plain number section", "injections:\n  - {type: note, target: {section: 2.1}}\n",
       "failed to extract injections from sidecar YAML", "invalid type: floating point `2.1`, expected a string"},
  };
  // Read and parse errors do not depend on the strict flag, so every case is checked in both
  // modes.
  for (bool strict : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto out = merge(c.text, strict);
      ASSERT_FALSE(out.result.ok());
      const Error& e = out.result.error();
      EXPECT_EQ(e.message, c.message);
      ASSERT_EQ(e.causes.size(), 1u);
      std::string cause = c.cause;
      // A cause ending in "*" is compared as a prefix, using rfind at position 0.
      if (cause.back() == '*') {
        EXPECT_EQ(e.causes[0].rfind(cause.substr(0, cause.size() - 1), 0), 0u) << e.causes[0];
      } else {
        EXPECT_EQ(e.causes[0], cause);
      }
      EXPECT_TRUE(out.warnings.empty());
    }
  }
}

// Every failure of an entry: its context, its cause, and what lenient mode does.
TEST(InjectMerge, EntryFailures) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    const char* cause;
    const char* lenient_warning;  // nullptr: lenient fails the same way
  };
  // Putting the "ok" entry first shows that the number in the message is the zero-based index of
  // the failing entry, e.g. #1 or #2.
  auto inj = [](const std::string& entries) { return "injections:\n" + entries; };
  const std::string ok = "  - {type: paragraph, text: fine, target: {section: \"1\"}}\n";
  // An out-of-range after_block or a missing list still applies in lenient mode by appending. Key,
  // section and type faults warn and skip. A missing pair, bad content or a reversed range fails
  // in both modes.
  const Case cases[] = {
      {"bad position", inj(ok + "  - {type: code, code: x, target: {section: \"1\", position: middle}}\n"),
       "failed to validate target keys for injection #1 (code)",
       "unsupported target position 'middle'; expected 'start' or 'end'", nullptr},
      {"bad position in reclassify",
       "reclassify:\n  - {type: note, target: {section: \"1\", position: End, start_block: 0, end_block: 0}}\n",
       "failed to validate target keys for reclassify #0 (note)",
       "unsupported target position 'End'; expected 'start' or 'end'", nullptr},
      {"unsupported keys", inj("  - {type: note, target: {section: \"1\", zeta: 1, alpha: 2}}\n"),
       "failed to validate target keys for injection #0 (note)", "unsupported target selector key(s): alpha, zeta",
       "WARN: unsupported target selector key(s): alpha, zeta\n"},
      {"unsupported keys in reclassify",
       "reclassify:\n  - {type: note, target: {section: \"1\", start_block: 0, end_block: 0, before_block: 1}}\n",
       "failed to validate target keys for reclassify #0 (note)", "unsupported target selector key(s): before_block",
       "WARN: unsupported target selector key(s): before_block\n"},
      {"no such section", inj(ok + ok + "  - {type: note, target: {section: \"9.9\"}}\n"),
       "failed to apply injection #2 (note)", "target section not found: 9.9", "WARN: target section not found: 9.9\n"},
      {"no such section in reclassify",
       "reclassify:\n  - {type: note, target: {section: \"7.\", start_block: 0, end_block: 0}}\n",
       "failed to apply reclassify #0 (note)", "target section not found: 7.", "WARN: target section not found: 7.\n"},
      {"unsupported reclassify type", "reclassify:\n  - {type: code, target: {section: \"1\"}}\n",
       "failed to apply reclassify #0 (code)", "unsupported reclassify type: code",
       "WARN: unsupported reclassify type: code\n"},
      {"unsupported injection type", inj("  - {type: Note, text: x, target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (Note)", "unsupported injection type: Note",
       "WARN: unsupported injection type: Note\n"},
      {"reclassify without pair", "reclassify:\n  - {type: tip, target: {section: \"1\", start_block: 0}}\n",
       "failed to apply reclassify #0 (tip)",
       "reclassify admonition requires start/end block selectors (start_block/end_block, from_block/to_block, "
       "start_node/end_node, or from_node/to_node)",
       nullptr},
      {"code without content", inj("  - {type: codeblock, language: c, target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (codeblock)", "code_block injection requires content or code", nullptr},
      {"table without data", inj("  - {type: table, headers: [A], target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (table)", "table injection requires data_source, csv, or headers+rows", nullptr},
      {"blank csv", inj("  - {type: table, csv: \"\\n  \\n\", target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (table)", "inline table data is empty", nullptr},
      {"figure without src", inj("  - {type: figure, alt: A, target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (figure)", "figure injection requires src", nullptr},
      {"paragraph without text", inj("  - {type: paragraph, target: {section: \"1\"}}\n"),
       "failed to apply injection #0 (paragraph)", "paragraph injection requires text", nullptr},
      {"after_block out of range", inj("  - {type: code, code: x, target: {section: \"1.1\", after_block: 2}}\n"),
       "failed to apply injection #0 (code)", "after_block=2 is out of range for section '1.1' with 2 child blocks",
       "WARN: after_block=2 is out of range for section '1.1' with 2 child blocks; appending\n"},
      {"missing list", inj("  - {type: figure, src: a.png, target: {section: \"2\", after_list: 1}}\n"),
       "failed to apply injection #0 (figure)", "target list #1 not found in section 2",
       "WARN: target list #1 not found in section 2; appending\n"},
      {"wrap beyond children", "reclassify:\n  - {type: warning, target: {section: \"1\", from_node: 1, to_node: 3}}\n",
       "failed to apply reclassify #0 (warning)", "admonition block range [1..=3] exceeds section '1' child count 3",
       "WARN: admonition block range [1..=3] exceeds section '1' child count 3\n"},
      {"wrap reversed", inj("  - {type: tip, target: {section: \"1\", from_block: 2, to_block: 1}}\n"),
       "failed to apply injection #0 (tip)", "invalid admonition block range: start_block > end_block", nullptr},
      {"wrap empty section", inj("  - {type: tip, target: {section: \"3\", start_node: 0, end_node: 0}}\n"),
       "failed to apply injection #0 (tip)", "section 3. has no child blocks",
       "WARN: section 3. has no child blocks\n"},
  };
  const std::string before = to_pretty_json(base_document());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strict = merge(c.text, true);
    ASSERT_FALSE(strict.result.ok());
    EXPECT_EQ(strict.result.error().message, c.message);
    EXPECT_EQ(strict.result.error().causes, std::vector<std::string>{c.cause});
    EXPECT_TRUE(strict.warnings.empty());

    // In lenient mode a case either fails with exactly the same message and cause as in strict
    // mode, or succeeds with exactly one warning.
    auto lenient = merge(c.text, false);
    if (c.lenient_warning == nullptr) {
      ASSERT_FALSE(lenient.result.ok());
      EXPECT_EQ(lenient.result.error().message, c.message);
      EXPECT_EQ(lenient.result.error().causes, std::vector<std::string>{c.cause});
    } else {
      ASSERT_TRUE(lenient.result.ok()) << join_chain(lenient.result.error());
      EXPECT_EQ(lenient.warnings, std::vector<std::string>{c.lenient_warning});
    }
  }
}

// The first two entries are skipped with warnings. The third has after_block 10 against 3 blocks,
// so it is appended. Its id still uses entry index 2, because skipped entries keep their place in
// the count.
TEST(InjectMerge, LenientSkipsAndAppends) {
  auto out = merge(
      "injections:\n"
      "  - {type: note, text: lost, target: {section: \"8\"}}\n"
      "  - {type: caution, text: lost, target: {section: \"1\"}}\n"
      "  - {type: paragraph, text: kept, target: {section: \"1\", after_block: 10}}\n",
      false);
  ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
  EXPECT_EQ(out.warnings, (std::vector<std::string>{
                              "WARN: target section not found: 8\n",
                              "WARN: unsupported injection type: caution\n",
                              "WARN: after_block=10 is out of range for section '1' with 3 child blocks; appending\n",
                          }));
  const Document& d = out.result.value();
  EXPECT_EQ(child_ids(section_of(d, "1").children), "p-1-0 bl-1-1 p-1-2 inj-paragraph-2");
  // Sections that no entry reached keep their original children.
  for (const char* n : {"1.1", "2", "3."})
    EXPECT_EQ(child_ids(section_of(d, n).children), child_ids(section_of(base_document(), n).children));
}

// prepend puts the paragraph first in the section, and the unknown keys only produce a warning.
// The warning lists them sorted: alpha, zeta.
TEST(InjectMerge, LenientUnsupportedKeysStillApply) {
  auto out = merge(
      "injections:\n  - {type: paragraph, text: t, target: {section: \"1.1\", prepend: true, zeta: 1, alpha: 0}}\n",
      false);
  ASSERT_TRUE(out.result.ok());
  EXPECT_EQ(out.warnings, std::vector<std::string>{"WARN: unsupported target selector key(s): alpha, zeta\n"});
  EXPECT_EQ(child_ids(section_of(out.result.value(), "1.1").children), "inj-paragraph-0 p-1.1-0 p-1.1-1");
}

// Entry #1 fails first, so the bad section in entry #2 is never reported.
TEST(InjectMerge, StrictStopsAtTheFirstFailingEntry) {
  auto out = merge(
      "injections:\n"
      "  - {type: paragraph, text: a, target: {section: \"1\"}}\n"
      "  - {type: paragraph, target: {section: \"1\"}}\n"
      "  - {type: paragraph, text: c, target: {section: \"nowhere\"}}\n",
      true);
  ASSERT_FALSE(out.result.ok());
  EXPECT_EQ(join_chain(out.result.error()),
            "failed to apply injection #1 (paragraph): paragraph injection requires text");
}

// Traced: reclassify wraps blocks 0..1 into inj-tip-0 before any injection runs. after_block 1
// counts the paragraph that was just inserted. A new admonition uses after_block and ignores
// position, while code uses position end. A full range replaces blocks 1..2 by one admonition, but
// half a range gives a new admonition at the end. "3.." and "3" both reach "3.". Entries nested
// under structure are read too.
TEST(InjectMerge, EntriesSeeTheTreeAsEarlierEntriesLeftIt) {
  struct Case {
    const char* name;
    const char* text;
    const char* section;
    const char* ids;
  };
  const Case cases[] = {
      {"reclassify runs first",
       "injections:\n  - {type: code, code: x, target: {section: \"1\", after_block: 0}}\n"
       "reclassify:\n  - {type: tip, target: {section: \"1\", start_block: 0, end_block: 1}}\n",
       "1", "inj-tip-0 inj-code-0 p-1-2"},
      {"two starts end up reversed",
       "injections:\n  - {type: paragraph, text: a, target: {section: \"2\", position: start}}\n"
       "  - {type: paragraph, text: b, target: {section: \"2\", position: start}}\n",
       "2", "inj-paragraph-1 inj-paragraph-0 p-2-0 ol-2-1 p-2-2 p-2-3"},
      {"insertions shift later counts",
       "injections:\n  - {type: paragraph, text: a, target: {section: \"2\", after_block: 0}}\n"
       "  - {type: paragraph, text: b, target: {section: \"2\", after_block: 1}}\n",
       "2", "p-2-0 inj-paragraph-0 inj-paragraph-1 ol-2-1 p-2-2 p-2-3"},
      {"after_block wins for a new admonition only",
       "injections:\n  - {type: note, target: {section: \"2\", after_block: 0, position: end}}\n"
       "  - {type: code, code: x, target: {section: \"2\", after_block: 0, position: end}}\n"
       "  - {type: tip, target: {section: \"2\", after_block: 0, prepend: true}}\n",
       "2", "p-2-0 inj-tip-2 inj-note-0 ol-2-1 p-2-2 p-2-3 inj-code-1"},
      {"admonition with a range wraps",
       "injections:\n  - {type: example, text: unused, target: {section: \"2\", start_block: 1, end_block: 2}}\n", "2",
       "p-2-0 inj-example-0 p-2-3"},
      {"admonition with half a range is new",
       "injections:\n  - {type: example, text: t, target: {section: \"2\", start_block: 1}}\n", "2",
       "p-2-0 ol-2-1 p-2-2 p-2-3 inj-example-0"},
      {"trailing dots on both sides",
       "injections:\n  - {type: paragraph, text: t, target: {section: \"3..\"}}\n"
       "  - {type: paragraph, text: t, target: {section: \"3\"}}\n",
       "3.", "inj-paragraph-0 inj-paragraph-1"},
      {"injections under structure",
       "structure:\n  injections:\n    - {type: paragraph, text: t, target: {section: \"1.1\", before_paragraph: 1}}\n",
       "1.1", "p-1.1-0 inj-paragraph-0 p-1.1-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge(c.text, true);
    ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
    EXPECT_EQ(child_ids(section_of(out.result.value(), c.section).children), c.ids);
  }
}

// The admonition type gets level "NOTE". Section 2 ends with 4 original blocks plus 3 new ones. A
// text body becomes one paragraph whose id is built from the entry index, e.g. "inj-1-p0". An
// explicit id or level is kept as written.
TEST(InjectMerge, AdmonitionIdsAndLevels) {
  auto out = merge(
      "reclassify:\n  - {type: admonition, target: {section: \"1\", start_block: 0, end_block: 0}}\n"
      "injections:\n"
      "  - {type: admonition, target: {section: \"2\"}}\n"
      "  - {type: note, text: Body, target: {section: \"2\"}}\n"
      "  - {type: note, id: custom, level: info, text: Body, target: {section: \"2\"}}\n",
      true);
  ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
  const Document& d = out.result.value();
  // Reclassify and injection lists count separately, so ids can repeat.
  const auto* wrapped = section_of(d, "1").children[0].as<AdmonitionNode>();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->node_id, "inj-admonition-0");
  EXPECT_EQ(wrapped->level, "NOTE");
  const auto& two = section_of(d, "2").children;
  ASSERT_EQ(two.size(), 7u);
  const auto* fresh = two[4].as<AdmonitionNode>();
  EXPECT_EQ(fresh->node_id, "inj-admonition-0");
  EXPECT_TRUE(fresh->children.empty());
  const auto* note = two[5].as<AdmonitionNode>();
  EXPECT_EQ(note->level, "NOTE");
  EXPECT_EQ(child_ids(note->children), "inj-1-p0");
  const auto* info = two[6].as<AdmonitionNode>();
  EXPECT_EQ(info->node_id, "custom");
  EXPECT_EQ(info->level, "info");
  EXPECT_EQ(child_ids(info->children), "inj-2-p0");
}

// One SIDECAR that uses every entry kind and most selectors, checked against
// the FINAL AST's pretty JSON.
TEST(InjectMerge, RichSidecarGolden) {
  // Setting VELLORIC_UPDATE_GOLDEN rewrites the expected file from the current output before the
  // comparison, so the check passes on that run.
  const std::string data = VELLORIC_TEST_DATA;
  auto out = merge(test::read_all(data + "/rich_sidecar.yaml"), true);
  ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
  EXPECT_TRUE(out.warnings.empty());
  std::string json = to_pretty_json(out.result.value());
  if (std::getenv("VELLORIC_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(data + "/rich_final_ast.json", std::ios::binary) << json;
  }
  EXPECT_EQ(json, test::read_all(data + "/rich_final_ast.json"));
}

// The three-argument overload takes no sink and writes warnings to standard error.
TEST(InjectMerge, DefaultOverloadWritesWarningsToStandardError) {
  testing::internal::CaptureStderr();
  auto r = merge_basic_ast_and_sidecar_yaml(base_document(),
                                            "injections:\n  - {type: nope, target: {section: \"1\"}}\n", false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(err, "WARN: unsupported injection type: nope\n");
}

TEST(InjectMerge, DeepYamlIsRefused) {
  // The depth limit is hit at parse time in each of three places: at the top level, under
  // injections, and inside render_hints.
  for (const std::string& text : {std::string(100000, '[') + std::string(100000, ']'),
                                  "injections: " + std::string(100000, '[') + std::string(100000, ']') + "\n",
                                  "injections:\n  - {type: note, render_hints: " + std::string(100000, '{') + "}\n"}) {
    auto out = merge(text, true);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error().message, "failed to parse sidecar YAML");
    ASSERT_EQ(out.result.error().causes.size(), 1u);
    EXPECT_NE(out.result.error().causes[0].find("collections nested deeper than 256 levels"), std::string::npos)
        << out.result.error().causes[0];
  }
}

// Each code line is 97 bytes, so about 41,000 of them fill the first four megabytes. Short
// paragraph entries then rotate over the sections "1", "1.1" and "2" until the text passes ten
// megabytes.
TEST(InjectMerge, TenMegabyteSidecar) {
  // Many ordinary entries plus one large code block: must simply work.
  std::string text = "metadata:\n  title: Big\ninjections:\n";
  text += "  - type: code\n    language: text\n    content: |\n";
  const std::string code_line = "      " + std::string(90, 'c') + "\n";
  while (text.size() < 4'000'000) text += code_line;
  text += "    target: {section: \"1\"}\n";
  std::size_t n = 0;
  const char* sections[] = {"1", "1.1", "2"};
  while (text.size() < 10'000'000) {
    text += "  - {type: paragraph, text: \"Paragraph number " + std::to_string(n) +
            " with some words to make it longer than a few bytes.\", render_hints: {a: 1}, target: {section: \"" +
            sections[n % 3] + "\"}}\n";
    ++n;
  }
  auto out = merge(text, true);
  ASSERT_TRUE(out.result.ok()) << join_chain(out.result.error());
  std::size_t total = 0;
  // Every top-level child of the base is a section, so the result of as<SectionNode>() is
  // dereferenced without a null check.
  for (const auto& c : out.result.value().children) total += c.as<SectionNode>()->children.size();
  // The expected total is the base counts 3+2+4+0, plus one code block, plus the n paragraphs.
  EXPECT_EQ(total, 3 + 2 + 4 + 0 + 1 + n);
}

}  // namespace
}  // namespace velloric
