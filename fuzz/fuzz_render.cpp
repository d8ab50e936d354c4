// Parse, lenient merge and render in both profiles, with the SIDECAR and a
// few project files served from memory. The input is split at its first
// NUL byte into the source and the SIDECAR YAML.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "nul_split.hpp"
#include "parser/parser.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"

namespace {

class MemoryResolver final : public velloric::AssetResolver {
 public:
  explicit MemoryResolver(std::string_view sidecar) {
    files_["SIDECAR/sidecar.yaml"] = std::string(sidecar);
    files_["a.png"] = std::string("\x89PNG\r\n\x1a\n", 8);
    files_["t.html"] = "<section>{TITLE}{CONTENT}</section>";
    files_["s.css"] = "body{}";
    files_["t.csv"] = "a,b\n1,2\n";
  }
  velloric::Result<std::string> read_bytes(std::string_view path) const override {
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return velloric::make_error("No such file or directory");
    return it->second;
  }
  velloric::Result<std::string> read_text(std::string_view path) const override { return read_bytes(path); }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [source, yaml] = split_at_first_nul(data, size);
  auto base = velloric::parse_text(source);
  if (!base.ok()) return 0;
  auto merged = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, false, velloric::null_warning_sink());
  if (!merged.ok()) return 0;
  MemoryResolver resolver(yaml);
  for (auto profile : {velloric::RenderProfile::Screen, velloric::RenderProfile::Pdf}) {
    auto page = velloric::render_html_with_resolver_profile(merged.value(), resolver, profile);
    if (page.ok() && page.value().empty()) __builtin_trap();
  }
  return 0;
}
