/*
 * Keeps one table for the whole module that maps numbers to C++ callbacks, hands out ids counting
 * up from 1, and runs the matching callback when script code passes an id to dispatch_callback.
 * The one-shot helpers register callbacks that erase their own entry (or both entries of a pair)
 * before they run, so a later call with that id finds nothing. dispatch_callback runs a copy of
 * the callback, sends std::exception failures to the console, and then runs the after-dispatch
 * hook even when the id was unknown.
 */
#include "webapp/ui/callbacks.hpp"

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "webapp/ui/js.hpp"

namespace velloric::webapp::ui {

using emscripten::val;

namespace {

struct Registry {
  std::unordered_map<int, Callback> callbacks;
  int next_id = 1;
  std::function<void()> after_dispatch;
};

// Built on first use, so registering before any dispatch needs no setup step.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

// next_id only grows, so an id is never handed out twice, even after its callback was dropped.
int register_callback(Callback callback) {
  Registry& r = registry();
  const int id = r.next_id++;
  r.callbacks.emplace(id, std::move(callback));
  return id;
}

// An id that was never registered or was already dropped is ignored; no new entry is created.
void replace_callback(int id, Callback callback) {
  auto it = registry().callbacks.find(id);
  if (it != registry().callbacks.end()) it->second = std::move(callback);
}

void drop_callback(int id) { registry().callbacks.erase(id); }

val script_function(int id) { return val::module_property("velloricCallback")(id); }

val one_shot_function(Callback callback) {
  // The lambda needs its own id, which exists only after registering it, so the id lives in shared
  // storage that is filled in afterwards.
  auto id = std::make_shared<int>(0);
  *id = register_callback([id, callback = std::move(callback)](const val& argument) {
    drop_callback(*id);  // the lambda itself lives on in the dispatcher's copy
    callback(argument);
  });
  return script_function(*id);
}

std::pair<val, val> one_shot_pair(Callback first, Callback second) {
  auto ids = std::make_shared<std::pair<int, int>>(0, 0);
  // Whichever function runs first erases both ids; erasing an id that is already gone does
  // nothing, so the other function later finds no entry.
  auto forget = [ids] {
    drop_callback(ids->first);
    drop_callback(ids->second);
  };
  ids->first = register_callback([forget, callback = std::move(first)](const val& argument) {
    forget();
    callback(argument);
  });
  ids->second = register_callback([forget, callback = std::move(second)](const val& argument) {
    forget();
    callback(argument);
  });
  return {script_function(ids->first), script_function(ids->second)};
}

void set_after_dispatch(std::function<void()> hook) { registry().after_dispatch = std::move(hook); }

void dispatch_callback(int id, val argument) {
  Registry& r = registry();
  auto it = r.callbacks.find(id);
  if (it != r.callbacks.end()) {
    // A copy: the callback may drop or replace itself while it runs.
    Callback callback = it->second;
    try {
      callback(argument);
    } catch (const std::exception& e) {
      console_error(std::string("velloric: callback failed: ") + e.what());
    }
  }
  // Reached for unknown ids too, so a late call still ends with the hook.
  if (r.after_dispatch) {
    try {
      r.after_dispatch();
    } catch (const std::exception& e) {
      console_error(std::string("velloric: redraw failed: ") + e.what());
    }
  }
}

}  // namespace velloric::webapp::ui
