/*
 * Builds and prints chained errors. context moves the current message to the front of causes, so
 * causes stay outermost first. format_report renders that chain for the command line, and
 * join_chain renders it as one colon-joined line.
 */
#include "common/error.hpp"

#include <cstdio>

namespace velloric {

Error make_error(std::string message) { return Error{std::move(message), {}}; }

Error make_error(std::string message, std::string cause) { return Error{std::move(message), {std::move(cause)}}; }

Error context(Error inner, std::string outer) {
  inner.causes.insert(inner.causes.begin(), std::move(inner.message));
  inner.message = std::move(outer);
  return inner;
}

namespace {

// Writes `text` after `first_prefix`; lines after a line break get `indent`.
void append_indented(std::string& out, const std::string& first_prefix, const std::string& text,
                     const std::string& indent) {
  out += first_prefix;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  out += '\n';
}

}  // namespace

std::string format_report(const Error& error) {
  std::string out = "Error: " + error.message + "\n";
  if (error.causes.empty()) return out;
  out += "\nCaused by:\n";
  // A single cause is not numbered. With several, each cause is numbered from 0 in a five-wide
  // field such as "    0: ", and its continuation lines are indented seven spaces to sit under its
  // text.
  if (error.causes.size() == 1) {
    append_indented(out, "    ", error.causes.front(), "    ");
    return out;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu: ", i);
    append_indented(out, number, error.causes[i], "       ");
  }
  return out;
}

std::string join_chain(const Error& error) {
  std::string out = error.message;
  for (const auto& cause : error.causes) {
    out += ": ";
    out += cause;
  }
  return out;
}

}  // namespace velloric
