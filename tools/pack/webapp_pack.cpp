// webapp_pack: turns the Web IDE's sources (page template, stylesheet,
// browser script) and the WebAssembly loader and module into the five files
// the program embeds. Every asset name carries a tag derived from its content,
// so a browser never mixes old and new files, and the page pins each asset
// with a SHA-384 integrity digest.
//
//   webapp_pack --page index.html.in --style style.css --script fs.js
//               --loader velloric_webapp.js --module velloric_webapp.wasm
//               --out <folder> [--stamp <file>]
//
// The output folder ends up holding exactly the five files; stale files of
// earlier tags are removed. Files are rewritten only when their bytes change,
// and the stamp (names and digests) only when the set changes, so the
// embedding step downstream runs only when something really changed.
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/base64.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"

namespace {

namespace fs = std::filesystem;
using velloric::Error;
using velloric::make_error;
using velloric::Result;

struct Inputs {
  fs::path page, style, script, loader, module, out, stamp;
};

struct OutputFile {
  std::string name;
  std::string bytes;
};

std::string digest(const EVP_MD* md, std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// 16 lower-case hex digits: the first 8 bytes of a SHA-256 digest.
std::string tag_of(std::string_view bytes) { return to_hex(digest(EVP_sha256(), bytes)).substr(0, 16); }

std::string integrity_of(std::string_view bytes) {
  return "sha384-" + velloric::base64_encode(digest(EVP_sha384(), bytes));
}

// Fills every "@NAME@" of the template. Each value must be used, and no
// placeholder may stay behind: a drifting template fails the build instead
// of shipping a page that loads nothing.
Result<std::string> fill_template(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string marker = "@" + name + "@";
    std::size_t at = text.find(marker);
    if (at == std::string::npos) return make_error("page template has no placeholder " + marker);
    while (at != std::string::npos) {
      text.replace(at, marker.size(), value);
      at = text.find(marker, at + value.size());
    }
  }
  // Any "@NAME@" left (upper-case letters, digits, "_") is a placeholder
  // the pack does not know.
  auto is_name = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && is_name(text[end])) ++end;
    if (end > at + 1 && end < text.size() && text[end] == '@') {
      return make_error("page template has an unknown placeholder " + text.substr(at, end - at + 1));
    }
  }
  return text;
}

Result<std::vector<OutputFile>> pack(const Inputs& in) {
  struct Source {
    const fs::path* path;
    std::string bytes;
  };
  std::array<Source, 5> sources{
      {{&in.page, {}}, {&in.style, {}}, {&in.script, {}}, {&in.loader, {}}, {&in.module, {}}}};
  for (auto& source : sources) {
    auto bytes = velloric::read_file_bytes(*source.path);
    if (!bytes) return velloric::context(std::move(bytes).error(), "cannot read " + source.path->string());
    source.bytes = std::move(bytes).value();
  }
  const std::string& page = sources[0].bytes;
  const std::string& style = sources[1].bytes;
  const std::string& script = sources[2].bytes;
  const std::string& loader = sources[3].bytes;
  const std::string& module = sources[4].bytes;
  if (module.size() < 8 || module.compare(0, 4, std::string_view("\0asm", 4)) != 0) {
    return make_error(in.module.string() + " is not a WebAssembly module");
  }

  // The loader and the module travel together: one tag over both digests.
  const std::string webapp_tag = tag_of(digest(EVP_sha256(), loader) + digest(EVP_sha256(), module));
  const std::string style_name = "style-" + tag_of(style) + ".css";
  const std::string script_name = "fs-" + tag_of(script) + ".js";
  const std::string loader_name = "velloric-webapp-" + webapp_tag + ".js";
  const std::string module_name = "velloric-webapp-" + webapp_tag + "_bg.wasm";

  auto html = fill_template(page, {
                                      {"STYLE_HREF", "/webapp/" + style_name},
                                      {"STYLE_INTEGRITY", integrity_of(style)},
                                      {"SCRIPT_SRC", "/webapp/" + script_name},
                                      {"SCRIPT_INTEGRITY", integrity_of(script)},
                                      {"LOADER_SRC", "/webapp/" + loader_name},
                                      {"LOADER_INTEGRITY", integrity_of(loader)},
                                      {"MODULE_SRC", "/webapp/" + module_name},
                                      {"MODULE_INTEGRITY", integrity_of(module)},
                                  });
  if (!html) return velloric::context(std::move(html).error(), "cannot fill " + in.page.string());

  return std::vector<OutputFile>{
      {"index.html", std::move(html).value()},
      {style_name, style},
      {script_name, script},
      {loader_name, loader},
      {module_name, module},
  };
}

// Writes `bytes` unless the file already holds exactly them. The new content
// goes to a temporary file first, so a failed write never leaves a half file.
Result<void> write_if_changed(const fs::path& path, std::string_view bytes) {
  if (auto old = velloric::read_file_bytes(path); old && old.value() == bytes) return {};
  fs::path temporary = path;
  temporary += ".tmp";
  if (auto written = velloric::write_file(temporary, bytes); !written) {
    return velloric::context(std::move(written).error(), "cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return make_error("cannot write " + path.string(), ec.message());
  }
  return {};
}

Result<void> write_output(const Inputs& in, const std::vector<OutputFile>& files) {
  std::error_code ec;
  fs::create_directories(in.out, ec);
  if (ec) return make_error("cannot create " + in.out.string(), ec.message());
  // Earlier tags' files would otherwise be embedded as well.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(in.out, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool keep = false;
    for (const auto& file : files) keep = keep || file.name == name;
    if (!keep) stale.push_back(it->path());
  }
  if (ec) return make_error("cannot list " + in.out.string(), ec.message());
  for (const auto& path : stale) {
    fs::remove_all(path, ec);
    if (ec) return make_error("cannot remove " + path.string(), ec.message());
  }
  std::string stamp;
  for (const auto& file : files) {
    if (auto written = write_if_changed(in.out / file.name, file.bytes); !written) return written;
    stamp += file.name + " " + to_hex(digest(EVP_sha256(), file.bytes)) + "\n";
  }
  if (!in.stamp.empty()) return write_if_changed(in.stamp, stamp);
  return {};
}

Result<Inputs> parse_arguments(int argc, char** argv) {
  Inputs in;
  const std::map<std::string_view, fs::path*> options = {
      {"--page", &in.page},     {"--style", &in.style}, {"--script", &in.script}, {"--loader", &in.loader},
      {"--module", &in.module}, {"--out", &in.out},     {"--stamp", &in.stamp},
  };
  for (int i = 1; i < argc; i += 2) {
    auto option = options.find(argv[i]);
    if (option == options.end()) return make_error(std::string("unknown option ") + argv[i]);
    if (i + 1 >= argc) return make_error(std::string("option ") + argv[i] + " needs a value");
    *option->second = argv[i + 1];
  }
  for (const auto& [name, path] : options) {
    if (path->empty() && name != "--stamp") return make_error("missing option " + std::string(name));
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  auto fail = [](const Error& error) {
    std::fprintf(stderr, "webapp_pack: %s\n", velloric::join_chain(error).c_str());
    return 1;
  };
  auto in = parse_arguments(argc, argv);
  if (!in) return fail(in.error());
  auto files = pack(in.value());
  if (!files) return fail(files.error());
  if (auto written = write_output(in.value(), files.value()); !written) return fail(written.error());
  return 0;
}
