/*
 * Builds the hosted demo's project from the embedded sample files. Each path in a fixed list is
 * looked up in the sample, and every file found becomes a text project file with the MIME type
 * from the list. input.vlr also has some of its lines replaced with the demo's wording. A listed
 * path that is missing from the sample is skipped. is_demo_host checks a host name against the
 * demo host list by exact match.
 */
#include "webapp/ui/demo_project.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "webapp/ui/sample_files.hpp"

namespace velloric::webapp::ui {

namespace {

// path must match the sample's path byte for byte; mime is copied onto the project file.
struct DemoFile {
  std::string_view path;
  std::string_view mime;
};

// Every entry, the SVG images included, is stored as Kind::Text with its bytes as they are.
constexpr DemoFile kDemoFiles[] = {
    {"input.vlr", "text/plain"},
    {"SIDECAR/sidecar.yaml", "text/yaml"},
    {"SIDECAR/assets/example-table.csv", "text/csv"},
    {"SIDECAR/assets/example-table.table", "text/plain"},
    {"SIDECAR/assets/imgs/header.svg", "image/svg+xml"},
    {"SIDECAR/assets/imgs/sidecar-demo.svg", "image/svg+xml"},
    {"SIDECAR/css/blocks.css", "text/css"},
    {"SIDECAR/css/header.css", "text/css"},
    {"SIDECAR/css/layout.css", "text/css"},
    {"SIDECAR/css/print.css", "text/css"},
    {"SIDECAR/css/reset.css", "text/css"},
    {"SIDECAR/css/variables.css", "text/css"},
    {"SIDECAR/templates/admonition.html", "text/html"},
    {"SIDECAR/templates/cover.html", "text/html"},
    {"SIDECAR/templates/base.html", "text/html"},
    {"SIDECAR/templates/code_block.html", "text/html"},
    {"SIDECAR/templates/figure.html", "text/html"},
    {"SIDECAR/templates/header.html", "text/html"},
    {"SIDECAR/templates/layout.html", "text/html"},
    {"SIDECAR/templates/list.html", "text/html"},
    {"SIDECAR/templates/paragraph.html", "text/html"},
    {"SIDECAR/templates/section.html", "text/html"},
    {"SIDECAR/templates/table.html", "text/html"},
};

// The demo's source is the sample's with these lines (1-based) replaced.
constexpr std::pair<std::size_t, std::string_view> kDemoSourceLines[] = {
    {5, " Version: v2026.08.27"},
    {12,
     "This document demonstrates how SIDECAR can extend a clean TEXT source without mixing visual or rich-document "
     "details into the narrative text."},
    {14, "The source text stays simple. The richer behavior is delegated to the SIDECAR layer."},
    {18,
     "The SIDECAR layer can inject richer elements into selected sections while the TEXT source keeps only sections, "
     "paragraphs, and simple lists."},
    {26,
     "Section-relative placement uses position start or end when the injected element belongs naturally at a section "
     "boundary. Exact paragraph or block selectors remain available when precise placement is required."},
    {32, "2.1 Section-relative Placement"},
    {36, "The second paragraph is also plain source text."},
    {60, "A good demo keeps the TEXT source readable while SIDECAR shows how richer structure can be added around it."},
};

// Splits on '\n' and keeps empty pieces, so a trailing newline gives an empty last line and
// joining with '\n' brings it back: "a\nb\n" becomes ["a","b",""] and then "a\nb\n" again.
std::string demo_source(std::string_view sample) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = sample.find('\n', start);
    // When no '\n' is left, substr with npos takes the rest of the text as the last line.
    lines.emplace_back(sample.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (const auto& [number, text] : kDemoSourceLines) {
    // A replacement whose line number is past the sample's last line is dropped instead of adding
    // lines, so the output has exactly as many lines as the sample.
    if (number - 1 < lines.size()) lines[number - 1] = text;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

ProjectFiles hosted_demo_project_files() {
  ProjectFiles files;
  const auto sample = sample_project_files();
  for (const DemoFile& demo : kDemoFiles) {
    // A linear search per listed file; the result follows the list's order, not the sample's.
    auto it = std::find_if(sample.begin(), sample.end(),
                           [&](const EmbeddedFileData& f) { return std::string_view(f.path) == demo.path; });
    if (it == sample.end()) continue;  // the sample lost a file: the demo shows what is left
    // The embedded data is a byte array viewed as characters; it is copied only when stored in the
    // file.
    const std::string_view bytes(reinterpret_cast<const char*>(it->data), it->size);
    ProjectFile file;
    file.kind = ProjectFile::Kind::Text;
    // Only the source file gets its lines replaced; every other file keeps the sample's bytes.
    file.text = demo.path == "input.vlr" ? demo_source(bytes) : std::string(bytes);
    file.mime = std::string(demo.mime);
    files.emplace(std::string(demo.path), std::move(file));
  }
  return files;
}

// Exact, case-sensitive comparison against each listed host name.
bool is_demo_host(std::string_view host_name) {
  const auto& hosts = demo_host_names();
  return std::find(hosts.begin(), hosts.end(), host_name) != hosts.end();
}

}  // namespace velloric::webapp::ui
