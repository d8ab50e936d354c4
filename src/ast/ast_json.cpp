/*
 * Turns a Document into three JSON texts: a pretty form whose members follow the records' declared
 * field order, a nlohmann value whose objects keep members in byte order of their names, and a
 * compact text of that value written by hand in the same order. PrettyWriter builds the pretty
 * form and keeps one flag per open container to place commas and indentation. The node writers
 * call its begin, key, element and end methods in nesting order. PrettyJsonPlan cuts the same
 * output into pieces by recording where large sections and admonitions open and close, so each
 * piece can rebuild the writer's state from a depth and a first flag. The two hand-written forms
 * escape every string through append_json_string.
 */
#include "ast/ast_json.hpp"

#include <cstdio>
#include <unordered_map>

namespace velloric {

// Copies the text in runs: bytes that need no escape are skipped, then appended in one call when
// the next escaped byte or the end is reached. Bytes 0x80 and above pass through unchanged, so
// UTF-8 is kept as it is; only bytes below 0x20, the quote and the backslash are escaped.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // For the text a"b, at i=1 the run "a" is flushed, run becomes 2, and the escaped quote is
    // written; the final append after the loop copies "b".
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  // Flushes whatever follows the last escaped byte; a text with no escapes is copied here in one
  // append.
  out.append(text, run, text.size() - run);
  out += '"';
}

namespace {

// Pretty writer: every member and element on its own line, two-space steps.
class PrettyWriter {
 public:
  // The text written so far; write_piece swaps a caller's buffer in and out of it so that pieces
  // append.
  std::string out;

  // A fresh writer has no open container, so its first call must open one: key, element and close
  // all read first_.back().
  PrettyWriter() = default;
  // A writer that continues a text already `depth` containers deep, whose
  // innermost container has no member yet when `first`.
  PrettyWriter(std::size_t depth, bool first) : first_(depth, false) {
    // Outer levels are marked as already holding a member, because continued text only adds after
    // earlier members there; e.g. (2, true) indents by four spaces and puts no comma before the
    // first element.
    if (depth > 0) first_.back() = first;
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name) {
    separate();
    append_json_string(out, name);
    out += ": ";
  }
  void element() { separate(); }
  void string(std::string_view text) { append_json_string(out, text); }
  void number(std::uint64_t n) { out += std::to_string(n); }

  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }

  // Writes an arbitrary hint value in the same layout; objects come out in nlohmann's iteration
  // order, and numbers, booleans and null use nlohmann's own dump text.
  void value(const nlohmann::json& v) {
    if (v.is_object()) {
      begin_object();
      for (const auto& [k, item] : v.items()) {
        key(k);
        value(item);
      }
      end_object();
    } else if (v.is_array()) {
      begin_array();
      for (const auto& item : v) {
        element();
        value(item);
      }
      end_array();
    } else if (v.is_string()) {
      string(v.get_ref<const std::string&>());
    } else {
      out += v.dump();
    }
  }

 private:
  // One flag per open container, innermost last, true until that container gets its first member
  // or element; its size is the nesting depth that sets the indentation.
  std::vector<bool> first_;

  void newline() {
    out += '\n';
    out.append(first_.size() * 2, ' ');
  }
  void open(char c) {
    out += c;
    first_.push_back(true);
  }
  // An empty container closes right after its opening bracket, giving {} or []. Otherwise the
  // closing bracket goes on its own line at the parent's indentation, because the flag is popped
  // before newline measures the depth.
  void close(char c) {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out += c;
  }
  // Runs before every key and element: a comma after any earlier sibling, then a line break
  // indented two spaces per open container.
  void separate() {
    if (!first_.back()) out += ',';
    first_.back() = false;
    newline();
  }
};

// TextMap is a std::map, so members come out in byte order of their keys.
void write_map(PrettyWriter& w, const TextMap& map) {
  w.begin_object();
  for (const auto& [k, v] : map) w.member(k, v);
  w.end_object();
}

// Absent hints write nothing, not even the key; present but empty hints give "render_hints": {}.
void write_hints(PrettyWriter& w, const std::optional<RenderHints>& hints) {
  if (!hints) return;
  w.key("render_hints");
  w.begin_object();
  for (const auto& [k, v] : *hints) {
    w.key(k);
    w.value(v);
  }
  w.end_object();
}

void write_optional(PrettyWriter& w, std::string_view name, const std::optional<std::string>& v) {
  if (v) w.member(name, *v);
}

void write_node(PrettyWriter& w, const Node& node);

// Used for the document, section and admonition bodies; an empty list prints as [].
void write_nodes(PrettyWriter& w, const std::vector<Node>& nodes) {
  w.begin_array();
  for (const auto& child : nodes) {
    w.element();
    write_node(w, child);
  }
  w.end_array();
}

// Declared ahead because write_items and write_item_fields call each other for nested list items.
void write_item_fields(PrettyWriter& w, const ListItemNode& item);

void write_items(PrettyWriter& w, const std::vector<ListItemNode>& items) {
  w.begin_array();
  for (const auto& item : items) {
    w.element();
    w.begin_object();
    write_item_fields(w, item);
    w.end_object();
  }
  w.end_array();
}

// The children key appears only when the item has nested items, as the field's rule requires.
void write_item_fields(PrettyWriter& w, const ListItemNode& item) {
  w.member("text", item.text);
  if (!item.children.empty()) {
    w.key("children");
    write_items(w, item.children);
  }
  w.member("node_id", item.node_id);
}

// The members before and after the children, for the two kinds that
// hold nodes; a plan may write the children in between separately.
void section_head(PrettyWriter& w, const SectionNode& n) {
  // Head and tail together must keep SectionNode's declared field order, since to_pretty_json and
  // the piece plan both build on them and must give the same text.
  w.member("number", n.number);
  w.member("title", n.title);
  w.key("level");
  w.number(n.level);
  w.key("children");
}

void section_tail(PrettyWriter& w, const SectionNode& n) {
  w.member("node_id", n.node_id);
  if (n.source) {
    w.key("source");
    w.begin_object();
    w.key("line");
    w.number(n.source->line);
    w.end_object();
  }
  write_optional(w, "semantic_type", n.semantic_type);
  write_hints(w, n.render_hints);
}

void admonition_head(PrettyWriter& w, const AdmonitionNode& n) {
  w.member("level", n.level);
  w.key("children");
}

// Hints come before node_id here because that is AdmonitionNode's declared field order.
void admonition_tail(PrettyWriter& w, const AdmonitionNode& n) {
  write_hints(w, n.render_hints);
  w.member("node_id", n.node_id);
}

// The visitor for write_node: each overload writes its kind's members after the type member that
// write_node has already written.
struct NodeFields {
  PrettyWriter& w;

  void operator()(const SectionNode& n) {
    section_head(w, n);
    write_nodes(w, n.children);
    section_tail(w, n);
  }
  void operator()(const ParagraphNode& n) {
    w.member("text", n.text);
    w.member("node_id", n.node_id);
  }
  void operator()(const BulletListNode& n) {
    w.key("items");
    write_items(w, n.items);
    w.member("node_id", n.node_id);
  }
  void operator()(const OrderedListNode& n) {
    w.key("items");
    write_items(w, n.items);
    w.member("node_id", n.node_id);
  }
  // A list item held directly as a node writes the same members as an item inside a list.
  void operator()(const ListItemNode& n) { write_item_fields(w, n); }
  void operator()(const CoverNode& n) {
    w.member("layout", n.layout);
    w.key("fields");
    write_map(w, n.fields);
    w.member("node_id", n.node_id);
  }
  void operator()(const FigureNode& n) {
    w.member("src", n.src);
    write_optional(w, "alt", n.alt);
    write_optional(w, "caption", n.caption);
    write_optional(w, "width", n.width);
    write_hints(w, n.render_hints);
    w.member("node_id", n.node_id);
  }
  void operator()(const CodeBlockNode& n) {
    write_optional(w, "language", n.language);
    w.member("content", n.content);
    write_optional(w, "caption", n.caption);
    write_hints(w, n.render_hints);
    w.member("node_id", n.node_id);
  }
  void operator()(const TableNode& n) {
    w.member("data_source", n.data_source);
    write_optional(w, "caption", n.caption);
    if (n.columns) {
      w.key("columns");
      w.begin_array();
      for (const auto& c : *n.columns) {
        w.element();
        w.string(c);
      }
      w.end_array();
    }
    write_hints(w, n.render_hints);
    w.member("node_id", n.node_id);
  }
  void operator()(const AdmonitionNode& n) {
    admonition_head(w, n);
    write_nodes(w, n.children);
    admonition_tail(w, n);
  }
};

void write_node(PrettyWriter& w, const Node& node) {
  w.begin_object();
  w.member("type", node_type_name(node));
  node.visit(NodeFields{w});
  w.end_object();
}

// ---- value form -----------------------------------------------------------

nlohmann::json map_value(const TextMap& map) {
  // nlohmann::json objects keep their members sorted by key, so this object and every one below
  // come out in byte order whatever order they are filled in.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [k, v] : map) out[k] = v;
  return out;
}

nlohmann::json node_value(const Node& node);

nlohmann::json nodes_value(const std::vector<Node>& nodes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& n : nodes) out.push_back(node_value(n));
  return out;
}

nlohmann::json item_value(const ListItemNode& item) {
  nlohmann::json out = nlohmann::json::object();
  out["text"] = item.text;
  if (!item.children.empty()) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& c : item.children) children.push_back(item_value(c));
    out["children"] = std::move(children);
  }
  out["node_id"] = item.node_id;
  return out;
}

nlohmann::json items_value(const std::vector<ListItemNode>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& i : items) out.push_back(item_value(i));
  return out;
}

void put_optional(nlohmann::json& out, const char* name, const std::optional<std::string>& v) {
  if (v) out[name] = *v;
}

void put_hints(nlohmann::json& out, const std::optional<RenderHints>& hints) {
  if (!hints) return;
  nlohmann::json h = nlohmann::json::object();
  for (const auto& [k, v] : *hints) h[k] = v;
  out["render_hints"] = std::move(h);
}

struct NodeValue {
  nlohmann::json& out;
  void operator()(const SectionNode& n) {
    out["number"] = n.number;
    out["title"] = n.title;
    out["level"] = n.level;
    out["children"] = nodes_value(n.children);
    out["node_id"] = n.node_id;
    if (n.source) out["source"] = nlohmann::json{{"line", n.source->line}};
    put_optional(out, "semantic_type", n.semantic_type);
    put_hints(out, n.render_hints);
  }
  void operator()(const ParagraphNode& n) {
    out["text"] = n.text;
    out["node_id"] = n.node_id;
  }
  void operator()(const BulletListNode& n) {
    out["items"] = items_value(n.items);
    out["node_id"] = n.node_id;
  }
  void operator()(const OrderedListNode& n) {
    out["items"] = items_value(n.items);
    out["node_id"] = n.node_id;
  }
  // Merges the item's members into the node object, which already holds the type member.
  void operator()(const ListItemNode& n) {
    nlohmann::json item = item_value(n);
    for (auto& [k, v] : item.items()) out[k] = v;
  }
  void operator()(const CoverNode& n) {
    out["layout"] = n.layout;
    out["fields"] = map_value(n.fields);
    out["node_id"] = n.node_id;
  }
  void operator()(const FigureNode& n) {
    out["src"] = n.src;
    put_optional(out, "alt", n.alt);
    put_optional(out, "caption", n.caption);
    put_optional(out, "width", n.width);
    put_hints(out, n.render_hints);
    out["node_id"] = n.node_id;
  }
  void operator()(const CodeBlockNode& n) {
    put_optional(out, "language", n.language);
    out["content"] = n.content;
    put_optional(out, "caption", n.caption);
    put_hints(out, n.render_hints);
    out["node_id"] = n.node_id;
  }
  void operator()(const TableNode& n) {
    out["data_source"] = n.data_source;
    put_optional(out, "caption", n.caption);
    if (n.columns) out["columns"] = *n.columns;
    put_hints(out, n.render_hints);
    out["node_id"] = n.node_id;
  }
  void operator()(const AdmonitionNode& n) {
    out["level"] = n.level;
    out["children"] = nodes_value(n.children);
    put_hints(out, n.render_hints);
    out["node_id"] = n.node_id;
  }
};

nlohmann::json node_value(const Node& node) {
  nlohmann::json out = nlohmann::json::object();
  out["type"] = node_type_name(node);
  node.visit(NodeValue{out});
  return out;
}

}  // namespace

namespace {

// Writes the document object up to its children key; document_tail adds node_id and the caller
// closes the object. The cover's subtitle and description are left out when empty, while the
// document's own are left out only when absent.
void document_head(PrettyWriter& w, const Document& d) {
  w.begin_object();
  w.member("type", d.type);
  if (d.cover) {
    const DocumentCover& c = *d.cover;
    w.key("cover");
    w.begin_object();
    w.member("type", c.type);
    w.member("title", c.title);
    if (!c.subtitle.empty()) w.member("subtitle", c.subtitle);
    if (!c.description.empty()) w.member("description", c.description);
    if (!c.metadata.empty()) {
      w.key("metadata");
      write_map(w, c.metadata);
    }
    w.end_object();
  }
  w.member("title", d.title);
  write_optional(w, "subtitle", d.subtitle);
  write_optional(w, "description", d.description);
  if (!d.metadata.empty()) {
    w.key("metadata");
    write_map(w, d.metadata);
  }
  w.key("children");
}

void document_tail(PrettyWriter& w, const Document& d) { w.member("node_id", d.node_id); }

void write_document(PrettyWriter& w, const Document& d) {
  document_head(w, d);
  write_nodes(w, d.children);
  document_tail(w, d);
  w.end_object();
}

}  // namespace

// Builds the whole text in one string; write_pretty_json produces the same bytes in pieces.
std::string to_pretty_json(const Document& document) {
  PrettyWriter w;
  write_document(w, document);
  return std::move(w.out);
}

void write_pretty_json(const Document& document, const JsonChunkSink& sink) {
  // Pieces of about 1 MiB, cut by the plan, so a large tree never sits in
  // memory as one text.
  PrettyJsonPlan plan(document, std::size_t{1} << 20);
  // One buffer is reused for every piece, so its capacity grows to the largest piece rather than
  // to the whole text.
  std::string piece;
  for (std::size_t i = 0; i < plan.piece_count(); ++i) {
    piece.clear();
    plan.write_piece(i, piece);
    // The sink is never called with an empty text.
    if (!piece.empty()) sink(piece);
  }
}

namespace {

// Rough size of a node's pretty JSON, enough to cut pieces of even size.
std::size_t items_weight(const std::vector<ListItemNode>& items) {
  std::size_t w = 0;
  // Each item adds a fixed 64 to its text and id lengths, plus its nested items counted the same
  // way.
  for (const ListItemNode& item : items) w += 64 + item.text.size() + item.node_id.size() + items_weight(item.children);
  return w;
}

// Walks one node array and appends pieces to the plan's list. Consecutive nodes are gathered into
// one Nodes piece until their weight reaches piece_bytes_. A heavier node that holds children is
// opened, planned recursively one array deeper, and closed.
class JsonPlanner {
 public:
  // A piece size of zero is taken as one, so every node ends its own piece and every node with
  // children is split.
  JsonPlanner(std::vector<PrettyJsonPlan::Piece>& pieces, std::size_t piece_bytes)
      : pieces_(pieces), piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes) {}

  void plan(const std::vector<Node>& nodes, std::uint32_t depth) {
    using Kind = PrettyJsonPlan::Piece::Kind;
    // begin is the first node not yet in a piece; gathered is the weight of nodes from begin up to
    // i.
    std::size_t begin = 0;
    std::size_t gathered = 0;
    // Pushes the pending range [begin, end) as one Nodes piece if it is not empty; the piece
    // counts as first in its array only when it starts at index 0.
    auto flush = [&](std::size_t end) {
      if (end > begin) pieces_.push_back({Kind::Nodes, begin == 0, depth, &nodes, begin, end, nullptr});
      begin = end;
      gathered = 0;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& node = nodes[i];
      std::size_t w = weight(node);
      const std::vector<Node>* children = children_of(node);
      // Only a section or admonition with children is split; a heavy leaf, or a heavy node whose
      // children array is empty, stays whole in a Nodes piece however large it is.
      if (w > piece_bytes_ && children != nullptr && !children->empty()) {
        flush(i);
        pieces_.push_back({Kind::NodeOpen, i == 0, depth, nullptr, 0, 0, &node});
        // The node's object and its children array add two containers around the child array.
        plan(*children, depth + 2);
        pieces_.push_back({Kind::NodeClose, false, depth, nullptr, 0, 0, &node});
        // The split node is covered by its open and close pieces, so the next range starts after
        // it.
        begin = i + 1;
        continue;
      }
      gathered += w;
      // E.g. with piece_bytes_ 100 and three leaves of weight 70: after the second leaf gathered
      // is 140, so nodes 0 and 1 form one piece, and the final flush writes node 2 alone.
      if (gathered >= piece_bytes_) flush(i + 1);
    }
    // Pushes the remainder; nothing is added for an empty array or when the last node already
    // ended a piece.
    flush(nodes.size());
  }

 private:
  static const std::vector<Node>* children_of(const Node& node) {
    if (const auto* section = node.as<SectionNode>()) return &section->children;
    if (const auto* admonition = node.as<AdmonitionNode>()) return &admonition->children;
    return nullptr;
  }

  // Subtree weights of nodes with children are remembered, so cutting a
  // deep chain of large sections stays linear.
  std::size_t weight(const Node& node) {
    const std::vector<Node>* children = children_of(node);
    if (children == nullptr) return leaf_weight(node);
    // plan asks for a node's weight again after its parent's weight has already summed it, so
    // without the memo each level of a chain would recount the whole subtree below it.
    if (auto it = memo_.find(&node); it != memo_.end()) return it->second;
    // A node with children counts a fixed 160 plus its id (a section also adds its title and
    // number), plus the weight of each child.
    std::size_t w = 160 + node_id_of(node).size();
    if (const auto* section = node.as<SectionNode>()) w += section->title.size() + section->number.size();
    for (const Node& child : *children) w += weight(child);
    memo_.emplace(&node, w);
    return w;
  }

  static std::size_t leaf_weight(const Node& node) {
    std::size_t w = 64 + node_id_of(node).size();
    if (const auto* p = node.as<ParagraphNode>()) return w + p->text.size();
    if (const auto* l = node.as<BulletListNode>()) return w + items_weight(l->items);
    if (const auto* l = node.as<OrderedListNode>()) return w + items_weight(l->items);
    if (const auto* item = node.as<ListItemNode>()) return w + item->text.size() + items_weight(item->children);
    if (const auto* c = node.as<CodeBlockNode>()) return w + c->content.size();
    if (const auto* t = node.as<TableNode>()) return w + t->data_source.size();
    // Cover and figure nodes add a flat 256.
    return w + 256;
  }

  std::vector<PrettyJsonPlan::Piece>& pieces_;
  std::size_t piece_bytes_;
  // Keyed by node address; the addresses stay valid because the document must outlive the plan
  // unchanged.
  std::unordered_map<const Node*, std::size_t> memo_;
};

// Writes the members that come before the children for the two kinds a plan splits; the template
// catch-all lets visit compile for every other kind, and those kinds never reach NodeOpen.
struct NodeHead {
  PrettyWriter& w;
  void operator()(const SectionNode& n) const { section_head(w, n); }
  void operator()(const AdmonitionNode& n) const { admonition_head(w, n); }
  template <class Other>
  void operator()(const Other&) const {}
};

struct NodeTail {
  PrettyWriter& w;
  void operator()(const SectionNode& n) const { section_tail(w, n); }
  void operator()(const AdmonitionNode& n) const { admonition_tail(w, n); }
  template <class Other>
  void operator()(const Other&) const {}
};

}  // namespace

// The document-level pieces bracket the planned ones; the children array sits at depth 2, inside
// the document object and its own array.
PrettyJsonPlan::PrettyJsonPlan(const Document& document, std::size_t piece_bytes) : document_(&document) {
  pieces_.push_back({Piece::Kind::DocumentOpen, true, 0, nullptr, 0, 0, nullptr});
  JsonPlanner(pieces_, piece_bytes).plan(document.children, 2);
  pieces_.push_back({Piece::Kind::DocumentClose, false, 0, nullptr, 0, 0, nullptr});
}

void PrettyJsonPlan::write_piece(std::size_t i, std::string& out) const {
  const Piece& piece = pieces_.at(i);
  // Rebuilds the writer state that piece i starts in. DocumentOpen starts fresh. DocumentClose
  // sits inside the children array, which has an element only if the document has children.
  // NodeClose sits inside the split node's children array, which is never empty. Nodes and
  // NodeOpen sit in their array with their own first flag.
  PrettyWriter w = piece.kind == Piece::Kind::DocumentOpen    ? PrettyWriter()
                   : piece.kind == Piece::Kind::DocumentClose ? PrettyWriter(2, document_->children.empty())
                   : piece.kind == Piece::Kind::NodeClose     ? PrettyWriter(piece.depth + 2, false)
                                                              : PrettyWriter(piece.depth, piece.first);
  // Swapping in the caller's buffer makes the piece append to whatever out already holds without
  // copying it; the swap at the end hands the grown text back.
  w.out.swap(out);
  switch (piece.kind) {
    case Piece::Kind::DocumentOpen:
      document_head(w, *document_);
      w.begin_array();
      break;
    case Piece::Kind::DocumentClose:
      // For a document with children, ] goes on a new line indented two spaces, and node_id then
      // gets a leading comma because the document object's flag was built as already holding
      // members.
      w.end_array();
      document_tail(w, *document_);
      w.end_object();
      break;
    case Piece::Kind::Nodes:
      for (std::size_t k = piece.begin; k < piece.end; ++k) {
        w.element();
        write_node(w, (*piece.nodes)[k]);
      }
      break;
    case Piece::Kind::NodeOpen:
      // The node object gets a comma unless it is first in its array, exactly as write_nodes would
      // write it.
      w.element();
      w.begin_object();
      w.member("type", node_type_name(*piece.node));
      piece.node->visit(NodeHead{w});
      w.begin_array();
      break;
    case Piece::Kind::NodeClose:
      // The array closes on a line indented (depth + 1) * 2 spaces, then come the tail members and
      // the object's brace at depth * 2 spaces, matching the unsplit text.
      w.end_array();
      piece.node->visit(NodeTail{w});
      w.end_object();
      break;
  }
  out.swap(w.out);
}

// Has the same members as the pretty form, but nlohmann's sorted objects reorder them by name;
// absent optionals and empty metadata are left out in both forms.
nlohmann::json to_value(const Document& d) {
  nlohmann::json out = nlohmann::json::object();
  out["type"] = d.type;
  if (d.cover) {
    const DocumentCover& c = *d.cover;
    nlohmann::json cover = nlohmann::json::object();
    cover["type"] = c.type;
    cover["title"] = c.title;
    if (!c.subtitle.empty()) cover["subtitle"] = c.subtitle;
    if (!c.description.empty()) cover["description"] = c.description;
    if (!c.metadata.empty()) cover["metadata"] = map_value(c.metadata);
    out["cover"] = std::move(cover);
  }
  out["title"] = d.title;
  put_optional(out, "subtitle", d.subtitle);
  put_optional(out, "description", d.description);
  if (!d.metadata.empty()) out["metadata"] = map_value(d.metadata);
  out["children"] = nodes_value(d.children);
  out["node_id"] = d.node_id;
  return out;
}

namespace {

// The value form written directly: every object's members in byte order
// of their names, written in that order by hand (the golden tests hold it
// equal to to_value's dump), so no intermediate tree is built.
class ValueWriter {
 public:
  // Appends to the caller's string. first_ tracks only objects, because arrays place their commas
  // by index.
  explicit ValueWriter(std::string& out) : out_(out) {}

  // Members are written in byte order of their names (children, cover, description, metadata,
  // node_id, subtitle, title, type). A new field must be called at its sorted position, or the
  // text stops matching to_value's dump.
  void document(const Document& d) {
    open();
    key("children");
    nodes(d.children);
    if (d.cover) {
      const DocumentCover& c = *d.cover;
      key("cover");
      open();
      if (!c.description.empty()) text_member("description", c.description);
      if (!c.metadata.empty()) {
        key("metadata");
        map(c.metadata);
      }
      if (!c.subtitle.empty()) text_member("subtitle", c.subtitle);
      text_member("title", c.title);
      text_member("type", c.type);
      close();
    }
    optional_member("description", d.description);
    if (!d.metadata.empty()) {
      key("metadata");
      map(d.metadata);
    }
    text_member("node_id", d.node_id);
    optional_member("subtitle", d.subtitle);
    text_member("title", d.title);
    text_member("type", d.type);
    close();
  }

  // nodes() opens each node's object, so every overload writes only members, including type at its
  // sorted place.
  void operator()(const SectionNode& n) {
    key("children");
    nodes(n.children);
    key("level");
    out_ += std::to_string(n.level);
    text_member("node_id", n.node_id);
    text_member("number", n.number);
    hints(n.render_hints);
    optional_member("semantic_type", n.semantic_type);
    if (n.source) {
      key("source");
      out_ += "{\"line\":";
      out_ += std::to_string(n.source->line);
      out_ += '}';
    }
    text_member("title", n.title);
    text_member("type", "section");
  }
  void operator()(const ParagraphNode& n) {
    text_member("node_id", n.node_id);
    text_member("text", n.text);
    text_member("type", "paragraph");
  }
  void operator()(const BulletListNode& n) { list(n.items, n.node_id, "bullet_list"); }
  void operator()(const OrderedListNode& n) { list(n.items, n.node_id, "ordered_list"); }
  void operator()(const ListItemNode& n) {
    item_members(n);
    text_member("type", "list_item");
  }
  void operator()(const CoverNode& n) {
    key("fields");
    map(n.fields);
    text_member("layout", n.layout);
    text_member("node_id", n.node_id);
    text_member("type", "cover");
  }
  void operator()(const FigureNode& n) {
    optional_member("alt", n.alt);
    optional_member("caption", n.caption);
    text_member("node_id", n.node_id);
    hints(n.render_hints);
    text_member("src", n.src);
    text_member("type", "figure");
    optional_member("width", n.width);
  }
  void operator()(const CodeBlockNode& n) {
    optional_member("caption", n.caption);
    text_member("content", n.content);
    optional_member("language", n.language);
    text_member("node_id", n.node_id);
    hints(n.render_hints);
    text_member("type", "code_block");
  }
  void operator()(const TableNode& n) {
    optional_member("caption", n.caption);
    if (n.columns) {
      key("columns");
      out_ += '[';
      for (std::size_t i = 0; i < n.columns->size(); ++i) {
        if (i > 0) out_ += ',';
        append_json_string(out_, (*n.columns)[i]);
      }
      out_ += ']';
    }
    text_member("data_source", n.data_source);
    text_member("node_id", n.node_id);
    hints(n.render_hints);
    text_member("type", "table");
  }
  void operator()(const AdmonitionNode& n) {
    key("children");
    nodes(n.children);
    text_member("level", n.level);
    text_member("node_id", n.node_id);
    hints(n.render_hints);
    text_member("type", "admonition");
  }

 private:
  std::string& out_;
  std::vector<bool> first_;

  void open() {
    out_ += '{';
    first_.push_back(true);
  }
  void close() {
    out_ += '}';
    first_.pop_back();
  }
  // Writes the name unescaped, so only fixed names from this class go through it; map and hint
  // keys use key_text, which escapes.
  void key(std::string_view name) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    out_ += '"';
    out_ += name;  // our own ASCII names
    out_ += "\":";
  }
  void text_member(std::string_view name, std::string_view text) {
    key(name);
    append_json_string(out_, text);
  }
  void optional_member(std::string_view name, const std::optional<std::string>& v) {
    if (v) text_member(name, *v);
  }
  void map(const TextMap& m) {
    open();
    for (const auto& [k, v] : m) {
      key_text(k);
      append_json_string(out_, v);
    }
    close();
  }
  void key_text(std::string_view name) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    append_json_string(out_, name);
    out_ += ':';
  }
  // The compact writer for hint values: object members follow nlohmann's iteration order, strings
  // go through append_json_string, and other scalars use nlohmann's dump.
  void json(const nlohmann::json& v) {
    if (v.is_object()) {
      open();
      for (const auto& [k, item] : v.items()) {
        key_text(k);
        json(item);
      }
      close();
    } else if (v.is_array()) {
      out_ += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out_ += ',';
        first = false;
        json(item);
      }
      out_ += ']';
    } else if (v.is_string()) {
      append_json_string(out_, v.get_ref<const std::string&>());
    } else {
      out_ += v.dump();
    }
  }
  void hints(const std::optional<RenderHints>& h) {
    if (!h) return;
    key("render_hints");
    open();
    for (const auto& [k, v] : *h) {
      key_text(k);
      json(v);
    }
    close();
  }
  // Each node becomes an object whose members come from visiting the record with this writer, so
  // the overloads above serve as the visitor.
  void nodes(const std::vector<Node>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      open();
      list[i].visit(*this);
      close();
    }
    out_ += ']';
  }
  void item_members(const ListItemNode& item) {
    if (!item.children.empty()) {
      key("children");
      items(item.children);
    }
    text_member("node_id", item.node_id);
    text_member("text", item.text);
  }
  void items(const std::vector<ListItemNode>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      open();
      item_members(list[i]);
      close();
    }
    out_ += ']';
  }
  void list(const std::vector<ListItemNode>& list_items, const std::string& node_id, std::string_view type) {
    key("items");
    items(list_items);
    text_member("node_id", node_id);
    text_member("type", type);
  }
};

}  // namespace

// Appends to out rather than replacing it; to_value_json starts from an empty string.
void append_value_json(std::string& out, const Document& document) { ValueWriter(out).document(document); }

std::string to_value_json(const Document& document) {
  std::string out;
  append_value_json(out, document);
  return out;
}

}  // namespace velloric
