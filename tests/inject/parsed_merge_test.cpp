// The merge on trees made by the parser: the shipped sample project, and the
// placement of a node between a section's own blocks and its subsection.
#include <gtest/gtest.h>

#include "ast/ast_json.hpp"
#include "fixtures.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "temp_dir.hpp"

namespace velloric {
namespace {

// A parse failure is recorded and an empty Document is returned, so the assertions that follow
// report the failure.
Document parse(std::string_view source) {
  auto r = parse_text(source);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Document{};
}

// Both merges share one Warnings object, so an empty list means neither mode warned. The two
// results must be equal and must differ from the base.
TEST(InjectParsedMerge, SampleProjectMergesStrictlyWithoutWarnings) {
  const std::string sample = VELLORIC_SAMPLE_DIR;
  Document base = parse(test::read_all(sample + "/input.vlr"));
  const std::string sidecar = test::read_all(sample + "/SIDECAR/sidecar.yaml");
  ASSERT_FALSE(sidecar.empty());
  test::Warnings w;
  auto strict = merge_basic_ast_and_sidecar_yaml(base, sidecar, true, w.sink());
  ASSERT_TRUE(strict.ok()) << join_chain(strict.error());
  auto lenient = merge_basic_ast_and_sidecar_yaml(base, sidecar, false, w.sink());
  ASSERT_TRUE(lenient.ok());
  EXPECT_TRUE(w.lines.empty());
  EXPECT_EQ(to_pretty_json(strict.value()), to_pretty_json(lenient.value()));
  EXPECT_NE(to_pretty_json(strict.value()), to_pretty_json(base));
}

// The parser makes "1.", "1.1" and "2." siblings at the top level, and ids keep the heading as
// written, e.g. "p-1.-0". Section "1." therefore owns only 2 blocks. after_block 1 places the node
// after "Second." but before the subsection, and after_block 2 is out of range.
TEST(InjectParsedMerge, AfterBlockStaysBeforeTheSubsection) {
  const Document base = parse(
      "Title\n\n Author: A\n Version: v2026.01.02\n\n1. One\n\nFirst.\n\nSecond.\n\n1.1 Sub\n\nSub text.\n\n2. "
      "Three\n\nLast.\n");
  ASSERT_EQ(base.children.size(), 3u);
  struct Case {
    const char* selector;
    const char* ids;  // section 1 afterwards; nullptr: out of range
  };
  const Case cases[] = {
      {"after_block: 0", "p-1.-0 X p-1.-1"},
      {"after_block: 1", "p-1.-0 p-1.-1 X"},
      {"after_block: 2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto r = merge_basic_ast_and_sidecar_yaml(
        base,
        std::string("injections:\n  - {type: paragraph, id: X, text: t, target: {section: \"1\", ") + c.selector +
            "}}\n",
        true, null_warning_sink());
    if (c.ids == nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(join_chain(r.error()),
                "failed to apply injection #0 (paragraph): after_block=2 is out of range for section '1.' with 2 "
                "child blocks");
      continue;
    }
    ASSERT_TRUE(r.ok()) << join_chain(r.error());
    EXPECT_EQ(test::child_ids(r->children[0].as<SectionNode>()->children), c.ids);
    // The subsection's one block is left untouched in every case.
    EXPECT_TRUE(r->children[1].as<SectionNode>()->children.size() == 1);
  }
  // "2" finds the heading written "2.".
  auto r = merge_basic_ast_and_sidecar_yaml(
      base, "injections:\n  - {type: code, code: x, target: {section: \"2\", before_paragraph: 0}}\n", true,
      null_warning_sink());
  ASSERT_TRUE(r.ok()) << join_chain(r.error());
  // before_paragraph 0 puts the code block ahead of the section's first paragraph.
  EXPECT_EQ(test::child_ids(r->children[2].as<SectionNode>()->children), "inj-code-0 p-2.-0");
}

}  // namespace
}  // namespace velloric
