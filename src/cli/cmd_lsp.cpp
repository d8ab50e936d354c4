#include "cli/commands.hpp"

namespace velloric::cli {

Result<void> run_lsp() { return make_error("lsp is not available in this build"); }

}  // namespace velloric::cli
