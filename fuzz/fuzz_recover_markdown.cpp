// Markdown recovery on any bytes, and its JSON report read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recovery/recovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view markdown(reinterpret_cast<const char*>(data), size);
  auto recovered = velloric::recover_markdown(markdown, "Fuzz");
  if (!recovered.ok()) return 0;
  auto again = velloric::recovery_from_json(velloric::recovery_json_text(recovered.value()));
  if (!again.ok()) __builtin_trap();
  return 0;
}
