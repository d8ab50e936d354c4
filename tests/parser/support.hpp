// Shared pieces of the parser tests.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "parser/patterns.hpp"

namespace velloric::parser {

inline const Patterns& test_patterns() {
  auto compiled = source_patterns();
  EXPECT_TRUE(compiled.ok());
  return **compiled;
}

// A text and the one message reading it must fail with.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string error;
};

// Runs `read` on each case's text and checks for exactly its message, no causes.
template <class Read>
void expect_errors(std::span<const ErrorCase> cases, Read read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_TRUE(result.error().causes.empty());
  }
}

}  // namespace velloric::parser
