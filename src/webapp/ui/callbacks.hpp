// How script code calls back into the module: every C++ callback gets a
// number, and the script side gets a function that passes that number to the
// one exported entry `velloricDispatch`. Event listeners, timers and promise
// reactions all go through here, so every callback ends with the same
// after-dispatch hook (the shell redraws there).
#pragma once

#include <emscripten/val.h>

#include <functional>

namespace velloric::webapp::ui {

using Callback = std::function<void(const emscripten::val& argument)>;

// A callback that stays until dropped (event listeners).
int register_callback(Callback callback);
void replace_callback(int id, Callback callback);
void drop_callback(int id);

// The script function that runs callback `id` with its first argument.
emscripten::val script_function(int id);

// A function that runs `callback` once and then forgets it.
emscripten::val one_shot_function(Callback callback);
// Two functions of which only the first to run has an effect; both are then
// forgotten (a promise's fulfilment and rejection reactions).
std::pair<emscripten::val, emscripten::val> one_shot_pair(Callback first, Callback second);

// Runs after every dispatched callback, also when it failed.
void set_after_dispatch(std::function<void()> hook);

// The exported entry: runs callback `id`, reports a C++ failure to the
// console instead of letting it escape into the browser's event loop.
void dispatch_callback(int id, emscripten::val argument);

}  // namespace velloric::webapp::ui
