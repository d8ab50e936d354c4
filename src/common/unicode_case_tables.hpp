// Case tables behind unicode_case.cpp (generated data, internal).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloric::unicode_case_detail {

// Code points first..last, every `stride`-th one, map to code point + delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunCount;
extern const CodeRange kCasedRanges[];
extern const std::size_t kCasedRangeCount;
extern const CodeRange kCaseIgnorableRanges[];
extern const std::size_t kCaseIgnorableRangeCount;

}  // namespace velloric::unicode_case_detail
