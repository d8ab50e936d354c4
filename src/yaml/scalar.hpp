// Typing of YAML scalars by the YAML 1.2 core schema. libyaml hands plain
// scalars over untyped, so "2.1", "true" and "~" would otherwise all be text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloric::yaml {

enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping };

struct Scalar {
  Kind kind = Kind::String;
  bool bool_value = false;
  // Int: sign and magnitude; `int_fits` is false when the magnitude needs more
  // than 64 bits (the value is then only known as `number`).
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool int_fits = true;
  // Int and Float: the value as a double (infinite or NaN for .inf / .nan).
  double number = 0.0;
};

// Resolves a plain (unquoted, untagged) scalar: null, bool, int (decimal,
// 0o octal, 0x hex), float (incl. .inf and .nan), else string.
Scalar resolve_plain_scalar(std::string_view text);

// Resolves a scalar written with an explicit tag. Core tags force their type
// and give nothing when the text does not fit it; "!" (quoted) and any other
// tag give a string.
std::optional<Scalar> resolve_tagged_scalar(std::string_view tag, std::string_view text);

}  // namespace velloric::yaml
