// The Web IDE's files. Asset names are read with the strictest path rules
// any client could mean ("/" and "\" both separate, drive prefixes count),
// so nothing but a plain name inside the embedded table is ever served.
#include <cctype>
#include <string>
#include <vector>

#include "server/http.hpp"
#include "server/router.hpp"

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
