// Inputs the fuzzers found, replayed the way the fuzz targets run them: the
// file is split at its first NUL into source and SIDECAR YAML (no NUL: no
// YAML at all, an empty view without data). The YAML reader's own case is
// in tests/yaml.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "temp_dir.hpp"

namespace velloric {
namespace {

TEST(FuzzRegressions, SourcesWithoutSidecarMergeInBothModes) {
  for (const char* name : {"merge-no-sidecar.bin", "render-no-sidecar.bin"}) {
    SCOPED_TRACE(name);
    const std::string input = test::read_all(std::filesystem::path(VELLORIC_TEST_DATA) / name);
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(input.find('\0'), std::string::npos);
    auto base = parse_text(input);
    ASSERT_TRUE(base.ok()) << join_chain(base.error());
    for (bool strict : {true, false}) {
      auto merged = merge_basic_ast_and_sidecar_yaml(base.value(), std::string_view(), strict, null_warning_sink());
      EXPECT_TRUE(merged.ok()) << join_chain(merged.error());
    }
  }
}

}  // namespace
}  // namespace velloric
