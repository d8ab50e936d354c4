// One function per subcommand; main only parses arguments and dispatches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace velloric::cli {

Result<void> run_parse(const std::string& input, const std::string& output);

struct BuildArgs {
  std::string input;
  std::optional<std::string> sidecar;
  std::optional<std::string> output;
  std::string profile = "screen";
  std::optional<std::string> base_json;
  std::optional<std::string> final_json;
  bool strict = true;
};
Result<void> run_build(const BuildArgs& args);      // "build"
Result<void> run_build_pdf(const BuildArgs& args);  // "build-pdf": print profile, profile ignored

Result<void> handle_init(const std::string& path, bool force);
Result<void> handle_recover_markdown(const std::string& input, const std::optional<std::string>& output, bool force);
Result<void> run_lsp();
Result<void> run_serve(std::uint16_t port, bool no_browser);

}  // namespace velloric::cli
