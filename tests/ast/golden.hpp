// Reads a golden file of this folder's data directory; with
// VELLORIC_UPDATE_GOLDEN=1 in the environment, writes `actual` there first.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace velloric::testing {

inline std::string golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VELLORIC_TEST_DATA) + "/" + name;
  if (const char* update = std::getenv("VELLORIC_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velloric::testing
