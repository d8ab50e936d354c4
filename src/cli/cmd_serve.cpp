#include "cli/commands.hpp"

namespace velloric::cli {

Result<void> run_serve(std::uint16_t, bool) { return make_error("serve is not available in this build"); }

}  // namespace velloric::cli
