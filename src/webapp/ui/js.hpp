// Small, failure-aware helpers over emscripten::val: calling script code that
// may throw, describing script values for the status area, finding the
// browser script's window functions, promises, timers and the local clock.
#pragma once

#include <emscripten/val.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "webapp/ui/callbacks.hpp"

namespace velloric::webapp::ui {

// A script string from UTF-8. (val's own const char* constructor reads
// Latin-1, which would garble every non-ASCII text.)
emscripten::val js_string(std::string_view text);

void console_error(const std::string& message);

// The value a call or property read produced, or what it threw.
struct ScriptOutcome {
  bool ok = false;
  emscripten::val value = emscripten::val::undefined();  // result, or the thrown value
};
ScriptOutcome try_call(const emscripten::val& function, const emscripten::val& self,
                       std::initializer_list<emscripten::val> arguments);
ScriptOutcome try_get(const emscripten::val& object, std::string_view key);

// A diagnostic description of any script value, enclosed in the marker
// "ScriptValue(...)": for an error object its name, ": ", its message, a
// line break and its stack trace.
std::string describe_script_value(const emscripten::val& value);
// A text is shown unchanged; anything else by its description.
std::string reason_text(const emscripten::val& value);

// The function published on the window under `name`, or one of
// "window is not available", "failed to access window.<name>",
// "window.<name> is not a function".
Result<emscripten::val> window_function(std::string_view name);

bool is_promise(const emscripten::val& value);
void promise_then(const emscripten::val& promise, Callback on_fulfilled, Callback on_rejected);

void set_timeout(Callback callback, int milliseconds);

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // month 1..12, hour 0..23
};
LocalDateTime local_date_time();

}  // namespace velloric::webapp::ui
