// Parse and SIDECAR merge. The input is split at its first NUL byte into the
// source and the SIDECAR YAML. Both modes run; a merge that succeeds when
// strict must succeed when lenient too (lenient only turns errors into
// warnings).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view source = input.substr(0, nul);
  std::string_view yaml = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  auto base = velloric::parse_text(source);
  if (!base.ok()) return 0;
  auto strict = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, true, velloric::null_warning_sink());
  auto lenient = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, false, velloric::null_warning_sink());
  if (strict.ok() && !lenient.ok()) __builtin_trap();
  return 0;
}
