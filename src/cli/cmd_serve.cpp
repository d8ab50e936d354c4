#include "cli/commands.hpp"

#ifdef VELLORIC_HAVE_SERVER
#include "server/server.hpp"
#endif

namespace velloric::cli {

Result<void> run_serve(std::uint16_t port, bool no_browser) {
#ifdef VELLORIC_HAVE_SERVER
  return velloric::server::run(port, no_browser);
#else
  (void)port;
  (void)no_browser;
  return make_error("serve is not available in this build");
#endif
}

}  // namespace velloric::cli
