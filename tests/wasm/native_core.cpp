// The native twin of the WebAssembly module: the same calls, on files, so the
// node check can compare both builds of the core byte for byte.
//   native_core parse SOURCE
//   native_core merge SOURCE SIDECAR strict|lenient
//   native_core render SOURCE SIDECAR strict|lenient PROFILE
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "common/fs.hpp"
#include "core_api.hpp"

namespace {

int usage() {
  std::cerr << "usage: native_core parse SOURCE | merge SOURCE SIDECAR strict|lenient"
               " | render SOURCE SIDECAR strict|lenient PROFILE\n";
  return 2;
}

bool read(const char* path, std::string& out) {
  auto bytes = velloric::read_file_bytes(path);
  if (!bytes) {
    std::cerr << path << ": " << bytes.error().message << '\n';
    return false;
  }
  out = std::move(*bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view call = argv[1];
  std::string source;
  if (call == "parse" && argc == 3) {
    if (!read(argv[2], source)) return 1;
    std::cout << velloric::wasm_check::parse_to_json(source);
    return 0;
  }
  std::string sidecar;
  const bool merge = call == "merge" && argc == 5;
  const bool render = call == "render" && argc == 6;
  if (merge || render) {
    const std::string_view mode = argv[4];
    if (mode != "strict" && mode != "lenient") return usage();
    if (!read(argv[2], source) || !read(argv[3], sidecar)) return 1;
    const bool strict = mode == "strict";
    if (merge) {
      std::cout << velloric::wasm_check::merge_to_json(source, sidecar, strict);
      return 0;
    }
    std::cout << velloric::wasm_check::render_to_json(source, sidecar, strict, argv[5]);
    return 0;
  }
  return usage();
}
