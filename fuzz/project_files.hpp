// Project files the render fuzz targets serve from memory: the SIDECAR and a
// few files a SIDECAR may name (an image, a template, a style sheet, a CSV
// table).
#pragma once

#include <string>
#include <string_view>

#include "memory_resolver.hpp"

inline velloric::test::MemoryResolver project_files(std::string_view sidecar) {
  velloric::test::MemoryResolver files;
  files.files = {{"SIDECAR/sidecar.yaml", std::string(sidecar)},
                 {"a.png", std::string("\x89PNG\r\n\x1a\n", 8)},
                 {"t.html", "<section>{TITLE}{CONTENT}</section>"},
                 {"s.css", "body{}"},
                 {"t.csv", "a,b\n1,2\n"}};
  return files;
}
