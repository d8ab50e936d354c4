// Small readers of parsed YAML values for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "yaml/tree.hpp"

namespace velloric::yaml {

// A mapping's keys, in their order.
inline std::vector<std::string> keys_of(const Value& mapping) {
  std::vector<std::string> keys;
  for (const auto& e : mapping.entries) keys.push_back(e.key.text);
  return keys;
}

// The parsed value; a parse error fails the test and gives an empty value.
inline Value parse_ok(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message);
  return v.ok() ? v.value() : Value{};
}

}  // namespace velloric::yaml
