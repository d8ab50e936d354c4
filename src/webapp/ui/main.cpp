// The Web IDE module's two entries: the page's loader calls velloricStart
// once the module is ready; every script-side callback comes back through
// velloricDispatch.
#include <emscripten/bind.h>

#include <cstdlib>
#include <exception>

#include "webapp/ui/app.hpp"
#include "webapp/ui/callbacks.hpp"
#include "webapp/ui/js.hpp"

namespace {

std::string start() {
  // A fatal error ends the module; say so where a developer looks.
  std::set_terminate([] {
    velloric::webapp::ui::console_error("velloric: fatal error in the Web IDE module");
    std::abort();
  });
  return velloric::webapp::ui::start_app();
}

}  // namespace

EMSCRIPTEN_BINDINGS(velloric_webapp) {
  emscripten::function("velloricStart", &start);
  emscripten::function("velloricDispatch", &velloric::webapp::ui::dispatch_callback);
}
