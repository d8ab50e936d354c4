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
// The pretty form cut into pieces of about `piece_bytes` each that can be
// written independently, in any order and on several threads at once;
// concatenated in index order they are exactly `to_pretty_json`. Nodes are
// cut at any depth, so one huge section spreads as well as many small ones.
// The plan refers to the document, which must outlive it unchanged.
class PrettyJsonPlan {
 public:
  PrettyJsonPlan(const Document& document, std::size_t piece_bytes);
  std::size_t piece_count() const { return pieces_.size(); }
  // Appends piece `i` to `out`.
  void write_piece(std::size_t i, std::string& out) const;

  struct Piece {
    enum class Kind : std::uint8_t { DocumentOpen, DocumentClose, Nodes, NodeOpen, NodeClose };
    Kind kind;
    bool first;                      // Nodes, NodeOpen: nothing precedes it in its array
    std::uint32_t depth;             // containers around the node's array
    const std::vector<Node>* nodes;  // Nodes: the array
    std::size_t begin, end;          // Nodes: the range written
    const Node* node;                // NodeOpen, NodeClose
  };

 private:
  const Document* document_;
  std::vector<Piece> pieces_;
};

// The generic value: objects keep members in byte order of their names.
nlohmann::json to_value(const Document& document);
// to_value written compactly (the same bytes as its compact dump), built
// without the intermediate value.
std::string to_value_json(const Document& document);
void append_value_json(std::string& out, const Document& document);

// Appends `text` as a JSON string (quoted, escaped as the tree's files need).
void append_json_string(std::string& out, std::string_view text);

}  // namespace velloric
