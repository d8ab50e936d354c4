// Inputs the fuzzers found, replayed the way the fuzz targets run them: the
// file is split at its first NUL into source and SIDECAR YAML (no NUL: no
// YAML at all, an empty view without data).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "yaml/tree.hpp"

namespace velloric {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(VELLORIC_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzRegressions, EmptyYamlWithoutDataParsesAsNull) {
  // libyaml asserted (and aborted) on a null input pointer.
  auto parsed = yaml::parse(std::string_view());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().kind, yaml::Kind::Null);
}

TEST(FuzzRegressions, SourcesWithoutSidecarMergeInBothModes) {
  for (const char* name : {"merge-no-sidecar.bin", "render-no-sidecar.bin"}) {
    SCOPED_TRACE(name);
    const std::string input = fixture(name);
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
