// The Web IDE's files. Asset names are read with the strictest path rules
// any client could mean ("/" and "\" both separate, drive prefixes count),
// so nothing but a plain name inside the embedded table is ever served.
#include <cctype>
#include <string>
#include <vector>

#include "render/escape.hpp"
#include "server/http.hpp"
#include "server/router.hpp"
#include "server/webapp_files.hpp"

namespace velloric::server {
namespace {

constexpr std::string_view kPrefix = "/webapp/";

bool is_separator(char c) { return c == '/' || c == '\\'; }

struct AssetName {
  bool invalid = false;
  std::vector<std::string_view> components;
};

AssetName split_asset_name(std::string_view name) {
  AssetName out;
  if (!name.empty() && is_separator(name.front())) {
    out.invalid = true;  // a root, or a network-share prefix
    return out;
  }
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    out.invalid = true;  // a drive prefix
    return out;
  }
  std::size_t i = 0;
  bool first = true;
  while (i <= name.size()) {
    std::size_t end = i;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(i, end - i);
    i = end + 1;
    if (part == "..") {
      out.invalid = true;
      return out;
    }
    if (!part.empty() && !(part == "." && !first)) out.components.push_back(part);
    if (!part.empty()) first = false;
    if (end >= name.size()) break;
  }
  return out;
}

std::string_view content_type_for(std::string_view last_component) {
  std::size_t dot = last_component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view ext = last_component.substr(dot + 1);
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  if (ext == "json") return "application/json; charset=utf-8";
  return "application/octet-stream";
}

bool same_components(std::string_view file, const std::vector<std::string_view>& components) {
  std::size_t i = 0;
  for (std::string_view part : components) {
    std::size_t end = file.find('/', i);
    if (end == std::string_view::npos) end = file.size();
    if (i > file.size() || file.substr(i, end - i) != part) return false;
    i = end + 1;
  }
  return i == file.size() + 1;
}

// The page of a program built without the Web IDE. It answers 404, as the
// IDE really is missing and whatever checks the status must see that, while
// the browser still shows the person how to build it in.
std::string missing_webapp_page() {
  std::string page =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Velloric Web IDE not built in</title>\n</head>\n<body>\n"
      "<h1>The Web IDE is not built into this velloric</h1>\n"
      "<p>It was built without the Web IDE's WebAssembly module. To build the Web IDE in, run this in the "
      "Velloric source folder:</p>\n<pre>";
  append_escaped_html(page, kWebappBuildCommand);
  page += "</pre>\n<p>Then start <code>velloric serve</code> again.</p>\n</body>\n</html>\n";
  return page;
}

}  // namespace

Result<void> serve_webapp(Stream& stream, std::string_view route, std::span<const EmbeddedFileData> webapp) {
  std::string_view name;
  if (route == "/webapp" || route == "/webapp/") {
    name = "index.html";
  } else {
    name = route;
    while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  }
  AssetName asset = split_asset_name(name);
  if (asset.invalid) return json_error(stream, 400, "invalid web asset path");
  if (webapp.empty() && asset.components.size() == 1 && asset.components.front() == "index.html") {
    return bytes_response(stream, 404, "text/html; charset=utf-8", missing_webapp_page());
  }
  if (!asset.components.empty()) {
    for (const EmbeddedFileData& file : webapp) {
      if (same_components(file.path, asset.components)) {
        std::string_view bytes(reinterpret_cast<const char*>(file.data), file.size);
        return static_bytes_response(stream, 200, content_type_for(asset.components.back()), bytes);
      }
    }
  }
  return json_error(stream, 404, "web asset not found");
}

}  // namespace velloric::server
