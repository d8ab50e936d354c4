// Parse, lenient merge and render in both profiles, with the SIDECAR and a
// few project files served from memory. The input is split at its first
// NUL byte into the source and the SIDECAR YAML.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "nul_split.hpp"
#include "parser/parser.hpp"
#include "project_files.hpp"
#include "render/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [source, yaml] = split_at_first_nul(data, size);
  auto base = velloric::parse_text(source);
  if (!base.ok()) return 0;
  auto merged = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, false, velloric::null_warning_sink());
  if (!merged.ok()) return 0;
  // The YAML merged, so it is UTF-8 and read_text serves it as it is.
  const auto resolver = project_files(yaml);
  for (auto profile : {velloric::RenderProfile::Screen, velloric::RenderProfile::Pdf}) {
    auto page = velloric::render_html_with_resolver_profile(merged.value(), resolver, profile);
    if (page.ok() && page.value().empty()) __builtin_trap();
  }
  return 0;
}
