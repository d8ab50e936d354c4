/*
 * Turns each SIDECAR injection into a YAML mapping whose "type" names the kind, followed by that
 * kind's fields and a "target", and emits all of them in order under one "injections" key.
 */
#include "recovery/sidecar_entries.hpp"

#include "yaml/tree.hpp"

namespace velloric::recovery {
namespace {

using yaml::Value;

// With no after_block the entry goes to the section start; otherwise after that zero-based block,
// so the writer's third block in a section is placed after block 1.
Value target_value(const TableTarget& target) {
  Value v = Value::mapping();
  v.set("section", Value::string(target.section));
  // Written as an integer value from its decimal text.
  if (target.after_block)
    v.set("after_block", Value::integer(std::to_string(*target.after_block)));
  else
    v.set("position", Value::string("start"));
  return v;
}

Value strings(const std::vector<std::string>& texts) {
  Value v = Value::sequence();
  for (const auto& t : texts) v.items.push_back(Value::string(t));
  return v;
}

Value entry_value(const TableEntry& e) {
  Value v = Value::mapping();
  v.set("type", Value::string("table"));
  v.set("columns", strings(e.columns));
  v.set("data_source", Value::string(e.data_source));
  v.set("target", target_value(e.target));
  return v;
}

Value entry_value(const FigureEntry& e) {
  Value v = Value::mapping();
  v.set("type", Value::string("figure"));
  v.set("src", Value::string(e.src));
  v.set("alt", Value::string(e.alt));
  v.set("target", target_value(e.target));
  return v;
}

Value entry_value(const CodeEntry& e) {
  Value v = Value::mapping();
  v.set("type", Value::string("code_block"));
  v.set("content", Value::string(e.content));
  // A code block without a language gets no "language" key.
  if (e.language) v.set("language", Value::string(*e.language));
  v.set("target", target_value(e.target));
  return v;
}

Value entry_value(const ParagraphEntry& e) {
  Value v = Value::mapping();
  v.set("type", Value::string("paragraph"));
  v.set("text", Value::string(e.text));
  v.set("target", target_value(e.target));
  return v;
}

}  // namespace

Result<std::string> write_recovered_sidecar(const std::vector<SidecarInjection>& injections) {
  Value list = Value::sequence();
  for (const auto& injection : injections)
    list.items.push_back(std::visit([](const auto& e) { return entry_value(e); }, injection));
  Value root = Value::mapping();
  root.set("injections", std::move(list));
  // An emit failure is returned as this call's error.
  return yaml::emit(root);
}

}  // namespace velloric::recovery
