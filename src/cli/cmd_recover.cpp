#include "cli/commands.hpp"

namespace velloric::cli {

Result<void> handle_recover_markdown(const std::string&, const std::optional<std::string>&, bool) {
  return make_error("recover is not available in this build");
}

}  // namespace velloric::cli
