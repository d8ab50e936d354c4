// The shell's redraw layer: the view is a tree of plain `VNode` values built
// anew on every redraw; `Renderer` compares it with the tree it drew last
// time and changes only what differs in the live document (attributes,
// properties such as value and srcdoc, texts, children, listeners). Children
// are matched by position, which suits a shell whose shape never changes.
// Large values (a page for a frame) are passed by reference with a revision,
// and long lists (an editor's lines) are left to their owner: an element
// marked `keep_children` is drawn empty and its children are never touched.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "webapp/ui/callbacks.hpp"

namespace velloric::webapp::ui {

// The live element that a VNode became, for effects that measure or scroll.
class ElementRef {
 public:
  // The element, or null when it is not drawn.
  emscripten::val get() const { return node_; }
  bool present() const { return !node_.isNull(); }

 private:
  friend class Renderer;
  emscripten::val node_ = emscripten::val::null();
};

// A script property ("srcdoc") set from a value that outlives the redraw;
// it is written again only when its revision changes.
struct PropertyRef {
  std::string name;
  const std::string* value = nullptr;
  std::uint64_t revision = 0;
};

struct VNode {
  std::string tag;                                              // empty: a text node
  std::string text;                                             // a text node's text
  std::vector<std::pair<std::string, std::string>> attributes;  // in the order given
  std::vector<PropertyRef> properties;
  std::vector<std::pair<std::string, Callback>> handlers;  // event type -> handler
  std::vector<VNode> children;
  bool keep_children = false;  // the children belong to whoever binds the element
  ElementRef* ref = nullptr;

  // Builder steps, for views written as one expression.
  VNode&& attr(std::string name, std::string value) &&;
  VNode&& id(std::string value) && { return std::move(*this).attr("id", std::move(value)); }
  VNode&& cls(std::string value) && { return std::move(*this).attr("class", std::move(value)); }
  VNode&& style(std::string value) && { return std::move(*this).attr("style", std::move(value)); }
  VNode&& prop(std::string name, const std::string& value, std::uint64_t revision) &&;
  VNode&& kept_children() &&;
  VNode&& on(std::string event, Callback handler) &&;
  VNode&& child(VNode node) &&;
  VNode&& children_from(std::vector<VNode> nodes) &&;
  VNode&& text_child(std::string text) &&;
  VNode&& bind(ElementRef& element) &&;
};

VNode h(std::string tag);
VNode text_node(std::string text);

class Renderer {
 public:
  // Draws into `container`, replacing whatever it holds.
  explicit Renderer(emscripten::val container);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void render(VNode root);

 private:
  struct Mounted {
    emscripten::val node = emscripten::val::null();
    std::string tag;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::uint64_t>> properties;  // name -> revision drawn
    std::vector<std::pair<std::string, int>> listeners;             // event type -> callback id
    std::vector<emscripten::val> listener_functions;                // parallel to listeners
    std::vector<Mounted> children;
    ElementRef* ref = nullptr;
  };

  Mounted create(VNode& node);
  void patch(Mounted& mounted, VNode& node);
  void patch_children(Mounted& mounted, std::vector<VNode>& children);
  void release(Mounted& mounted);

  emscripten::val document_;
  emscripten::val container_;
  std::vector<Mounted> root_;  // zero or one element
};

}  // namespace velloric::webapp::ui
