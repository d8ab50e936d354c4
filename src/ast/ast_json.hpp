// JSON forms of the document tree.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velloric {

// Members in declared order, two-space indentation, no final line feed.
std::string to_pretty_json(const Document& document);
// Receives consecutive pieces of a JSON text.
using JsonChunkSink = std::function<void(std::string_view piece)>;
// The pretty form handed to `sink` in pieces, for writing large trees
// without holding their whole text.
void write_pretty_json(const Document& document, const JsonChunkSink& sink);
// The generic value: objects keep members in byte order of their names.
nlohmann::json to_value(const Document& document);
// to_value written compactly (the same bytes as its compact dump), built
// without the intermediate value.
std::string to_value_json(const Document& document);
void append_value_json(std::string& out, const Document& document);

// Appends `text` as a JSON string (quoted, escaped as the tree's files need).
void append_json_string(std::string& out, std::string_view text);

}  // namespace velloric
