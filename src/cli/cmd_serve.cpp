/*
 * Hands the serve subcommand's port and no-browser choice straight to the server's run function.
 */
#include "cli/commands.hpp"
#include "server/server.hpp"

namespace velloric::cli {

Result<void> run_serve(std::uint16_t port, bool no_browser) { return velloric::server::run(port, no_browser); }

}  // namespace velloric::cli
