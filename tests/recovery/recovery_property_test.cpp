// Property: every generated Markdown text recovers to a project that a strict
// build accepts. VELLORIC_RECOVERY_CASES and VELLORIC_RECOVERY_SEED widen or
// move the run (the default is a few thousand cases, fast enough for CI).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "markdown_gen.hpp"
#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "recovery/recovery_check.hpp"

namespace velloric {
namespace {

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

TEST(RecoveryProperty, GeneratedMarkdownRecoversToAStrictProject) {
  const std::uint64_t cases = env_number("VELLORIC_RECOVERY_CASES", 3000);
  const std::uint64_t first_seed = env_number("VELLORIC_RECOVERY_SEED", 20261010);
  std::uint64_t recovered = 0;
  std::size_t reported = 0;
  std::set<std::string> seen;
  for (std::uint64_t seed = first_seed; seed < first_seed + cases; ++seed) {
    // Every other case is a generated text with a few random edits.
    std::string markdown = test::generate_markdown(seed);
    if (seed % 2 == 1) markdown = test::mutate_markdown(std::move(markdown), seed);
    auto recovery = recover_markdown(markdown, "generated");
    Result<void> checked = recovery.ok() ? check_recovery(recovery.value()) : Result<void>(recovery.error());
    if (checked.ok()) {
      ++recovered;
      for (const auto& notice : recovery->notices) {
        seen.insert(notice.message);
        EXPECT_GE(notice.line, 1u) << "seed " << seed;
        EXPECT_LE(notice.line, std::max<std::size_t>(recovery->input_lines, 1)) << "seed " << seed;
      }
      continue;
    }
    if (++reported <= 5) ADD_FAILURE() << "seed " << seed << ": " << join_chain(checked.error());
  }
  std::printf("recovered %llu of %llu generated Markdown texts\n", static_cast<unsigned long long>(recovered),
              static_cast<unsigned long long>(cases));
  EXPECT_EQ(recovered, cases);
  // The generator reaches every change the writer makes to fit TEXTv1.2.
  if (cases >= 1000) {
    using namespace recovery_text;
    for (const char* message :
         {kParagraphToSidecar, kLongParagraph, kLongParagraphToSidecar, kEmptyParagraph, kEmptyListItem, kListLevels,
          kLongListItem, kTabs, kEmptyHeading, kLongHeading, kTitleSpaces, kEmptyTitle, kTitleReadsAsHeading}) {
      EXPECT_TRUE(seen.count(message)) << message;
    }
  }
}

}  // namespace
}  // namespace velloric
