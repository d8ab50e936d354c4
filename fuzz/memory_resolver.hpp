// Project files served from memory for the render fuzz targets: the SIDECAR
// and a few files a SIDECAR may name (an image, a template, a style sheet, a
// CSV table). Reads change nothing, so pieces may render on any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "render/asset_resolver.hpp"

class MemoryResolver final : public velloric::AssetResolver {
 public:
  explicit MemoryResolver(std::string_view sidecar) {
    files["SIDECAR/sidecar.yaml"] = std::string(sidecar);
    files["a.png"] = std::string("\x89PNG\r\n\x1a\n", 8);
    files["t.html"] = "<section>{TITLE}{CONTENT}</section>";
    files["s.css"] = "body{}";
    files["t.csv"] = "a,b\n1,2\n";
  }
  velloric::Result<std::string> read_bytes(std::string_view path) const override {
    auto it = files.find(path);
    if (it == files.end()) return velloric::make_error("No such file or directory");
    return it->second;
  }
  velloric::Result<std::string> read_text(std::string_view path) const override { return read_bytes(path); }

  std::map<std::string, std::string, std::less<>> files;
};
