#include "cli/commands.hpp"

#ifdef VELLORIC_HAVE_LSP
#include "lsp/lsp.hpp"
#endif

namespace velloric::cli {

Result<void> run_lsp() {
#ifdef VELLORIC_HAVE_LSP
  return velloric::lsp::run();
#else
  return make_error("lsp is not available in this build");
#endif
}

}  // namespace velloric::cli
