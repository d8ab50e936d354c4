/*
 * Runs the language server and returns its result.
 */
#include "cli/commands.hpp"
#include "lsp/lsp.hpp"

namespace velloric::cli {

Result<void> run_lsp() { return velloric::lsp::run(); }

}  // namespace velloric::cli
