// Parse and SIDECAR merge. The input is split at its first NUL byte into the
// source and the SIDECAR YAML. Both modes run; a merge that succeeds when
// strict must succeed when lenient too (lenient only turns errors into
// warnings).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "nul_split.hpp"
#include "parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [source, yaml] = split_at_first_nul(data, size);
  auto base = velloric::parse_text(source);
  if (!base.ok()) return 0;
  auto strict = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, true, velloric::null_warning_sink());
  auto lenient = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, false, velloric::null_warning_sink());
  if (strict.ok() && !lenient.ok()) __builtin_trap();
  return 0;
}
