// The TEXTv1.2 parser on any bytes: an error or a tree, never a crash, and
// every tree it returns can be written as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/ast_json.hpp"
#include "parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = velloric::parse_text(text);
  if (document.ok()) {
    std::size_t bytes = 0;
    velloric::write_pretty_json(document.value(), [&](std::string_view piece) { bytes += piece.size(); });
    if (bytes == 0) __builtin_trap();
  }
  return 0;
}
