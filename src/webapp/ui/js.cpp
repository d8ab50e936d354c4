/*
 * Wraps script calls and property reads that may throw into ScriptOutcome records, going through
 * the module's velloricTryCall and velloricTryGet. On top of these it builds value descriptions
 * for messages, window function lookup and a local clock read. Promise handlers and timers are
 * handed over as one-shot callbacks.
 */
#include "webapp/ui/js.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace velloric::webapp::ui {

using emscripten::val;

namespace {

ScriptOutcome outcome_of(const val& record) {
  ScriptOutcome out;
  out.ok = record["ok"].as<bool>();
  out.value = record["value"];
  return out;
}

// String(value) without letting a throwing toString escape.
std::string plain_string(const val& value) {
  ScriptOutcome text = try_call(val::global("String"), val::undefined(), {value});
  if (text.ok && text.value.isString()) return text.value.as<std::string>();
  return "[unprintable value]";
}

// A missing, null or unreadable member gives empty text, so an Error without a stack yields "name:
// message" and a bare line break.
std::string text_member(const val& object, std::string_view key) {
  ScriptOutcome member = try_get(object, key);
  if (!member.ok) return "";
  if (member.value.isString()) return member.value.as<std::string>();
  if (member.value.isUndefined() || member.value.isNull()) return "";
  return plain_string(member.value);
}

// An invalid Date gives NaN, which becomes 0 instead of being cast to int.
int number_of(const val& date, const char* method) {
  const double n = date.call<double>(method);
  return std::isfinite(n) ? static_cast<int>(n) : 0;
}

}  // namespace

val js_string(std::string_view text) { return val(std::string(text)); }

void console_error(const std::string& message) {
  val console = val::global("console");
  if (!console.isUndefined()) console.call<void>("error", js_string(message));
}

ScriptOutcome try_call(const val& function, const val& self, std::initializer_list<val> arguments) {
  // The arguments travel to the module helper as one script array.
  val list = val::array();
  for (const val& argument : arguments) list.call<void>("push", argument);
  return outcome_of(val::module_property("velloricTryCall")(function, self, list));
}

ScriptOutcome try_get(const val& object, std::string_view key) {
  return outcome_of(val::module_property("velloricTryGet")(object, js_string(key)));
}

std::string describe_script_value(const val& value) {
  std::string body;
  // Errors show name, message and stack. Other objects try JSON.stringify, which throws on cycles
  // or BigInt, and then fall back to String. For example, {a:1} gives ScriptValue({"a":1}).
  if (value.instanceof (val::global("Error"))) {
    body = text_member(value, "name") + ": " + text_member(value, "message") + "\n" + text_member(value, "stack");
  } else if (value.typeOf().as<std::string>() == "object" && !value.isNull()) {
    ScriptOutcome json = try_call(val::global("JSON")["stringify"], val::undefined(), {value});
    body = json.ok && json.value.isString() ? json.value.as<std::string>() : plain_string(value);
  } else {
    body = plain_string(value);
  }
  return "ScriptValue(" + body + ")";
}

std::string reason_text(const val& value) {
  if (value.isString()) return value.as<std::string>();
  return describe_script_value(value);
}

Result<val> window_function(std::string_view name) {
  val window = val::global("window");
  // Each failure has its own message, and the checks run in this order.
  if (window.isUndefined() || window.isNull()) return make_error("window is not available");
  ScriptOutcome member = try_get(window, name);
  if (!member.ok) return make_error("failed to access window." + std::string(name));
  if (member.value.typeOf().as<std::string>() != "function") {
    return make_error("window." + std::string(name) + " is not a function");
  }
  return member.value;
}

bool is_promise(const val& value) {
  val promise = val::global("Promise");
  // With no Promise global, nothing counts as a promise, and instanceof is never reached.
  return !promise.isUndefined() && value.instanceof (promise);
}

void promise_then(const val& promise, Callback on_fulfilled, Callback on_rejected) {
  // Both handlers are registered together as a one-shot pair; the promise that then returns is
  // discarded.
  auto [fulfilled, rejected] = one_shot_pair(std::move(on_fulfilled), std::move(on_rejected));
  promise.call<val>("then", fulfilled, rejected);
}

void set_timeout(Callback callback, int milliseconds) {
  val::global("setTimeout")(one_shot_function(std::move(callback)), milliseconds);
}

LocalDateTime local_date_time() {
  val now = val::global("Date").new_();
  LocalDateTime t;
  t.year = number_of(now, "getFullYear");
  // getMonth counts from 0, so January's 0 becomes 1; the values are in the browser's local time
  // zone.
  t.month = number_of(now, "getMonth") + 1;
  t.day = number_of(now, "getDate");
  t.hour = number_of(now, "getHours");
  t.minute = number_of(now, "getMinutes");
  return t;
}

}  // namespace velloric::webapp::ui
