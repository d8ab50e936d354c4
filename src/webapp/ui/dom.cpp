/*
 * Builds VNode trees through rvalue builder steps and turns them into live document nodes.
 * Renderer::render creates the tree on its first call and patches it in place on later calls.
 * create draws an element (attributes, then properties, listeners and children) and records what
 * it drew in a Mounted mirror. patch compares each new VNode with that mirror, writes only what
 * changed, and recurses by position through patch_children. Whenever a Mounted is discarded,
 * release must run on it, so its callback ids are dropped and ElementRefs that still point at its
 * nodes are cleared.
 */
#include "webapp/ui/dom.hpp"

#include <algorithm>

#include "webapp/ui/js.hpp"

namespace velloric::webapp::ui {

using emscripten::val;

namespace {

// Linear scan by pair.first that returns end() when nothing matches; with a repeated name, only
// the first occurrence is ever found.
template <class Pairs>
auto find_key(Pairs& pairs, const std::string& key) {
  return std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
}

}  // namespace

// Each step works on a temporary and passes it on by rvalue reference, so
// h("div").cls("x").child(...) forms a single expression; a repeated name is appended, not
// replaced.
VNode&& VNode::attr(std::string name, std::string value) && {
  attributes.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

// Only the address of value is stored, so the string must outlive the render that consumes this
// node; the revision, not the text, decides whether patch writes it again.
VNode&& VNode::prop(std::string name, const std::string& value, std::uint64_t revision) && {
  properties.push_back(PropertyRef{std::move(name), &value, revision});
  return std::move(*this);
}

VNode&& VNode::kept_children() && {
  keep_children = true;
  return std::move(*this);
}

VNode&& VNode::on(std::string event, Callback handler) && {
  handlers.emplace_back(std::move(event), std::move(handler));
  return std::move(*this);
}

VNode&& VNode::child(VNode node) && {
  children.push_back(std::move(node));
  return std::move(*this);
}

VNode&& VNode::children_from(std::vector<VNode> nodes) && {
  for (VNode& node : nodes) children.push_back(std::move(node));
  return std::move(*this);
}

VNode&& VNode::text_child(std::string text) && { return std::move(*this).child(text_node(std::move(text))); }

// create or patch later points the ref at the live node.
VNode&& VNode::bind(ElementRef& element) && {
  ref = &element;
  return std::move(*this);
}

VNode h(std::string tag) {
  VNode node;
  node.tag = std::move(tag);
  return node;
}

VNode text_node(std::string text) {
  VNode node;
  node.text = std::move(text);
  return node;
}

// Emptying the container here means the first render's appendChild leaves it holding only this
// tree.
Renderer::Renderer(val container) : document_(val::global("document")), container_(std::move(container)) {
  container_.set("textContent", js_string(""));
}

// Only callback ids and refs are released; the drawn nodes stay in the container.
Renderer::~Renderer() {
  for (Mounted& m : root_) release(m);
}

// Later calls patch the one root in place; a root whose tag changed is swapped through its
// parentNode, which is container_.
void Renderer::render(VNode root) {
  if (root_.empty()) {
    root_.push_back(create(root));
    container_.call<void>("appendChild", root_.front().node);
  } else {
    patch(root_.front(), root);
  }
}

// node is non-const because its handlers move into the callback registry and its attributes move
// into the mirror, so the VNode is spent afterwards.
Renderer::Mounted Renderer::create(VNode& node) {
  Mounted m;
  m.tag = node.tag;
  if (node.tag.empty()) {
    m.text = node.text;
    m.node = document_.call<val>("createTextNode", js_string(node.text));
    return m;
  }
  m.node = document_.call<val>("createElement", js_string(node.tag));
  // Attributes before properties and before the element joins the page: a
  // frame's sandbox must be in place before its srcdoc first loads.
  for (const auto& [name, value] : node.attributes) {
    m.node.call<void>("setAttribute", js_string(name), js_string(value));
  }
  for (const PropertyRef& property : node.properties) {
    m.node.set(js_string(property.name), js_string(*property.value));
    m.properties.emplace_back(property.name, property.revision);
  }
  // The script function is kept next to its id, because removeEventListener needs the very same
  // function object.
  for (auto& [type, handler] : node.handlers) {
    const int id = register_callback(std::move(handler));
    val function = script_function(id);
    m.node.call<void>("addEventListener", js_string(type), function);
    m.listeners.emplace_back(type, id);
    m.listener_functions.push_back(function);
  }
  for (VNode& child : node.children) {
    m.children.push_back(create(child));
    m.node.call<void>("appendChild", m.children.back().node);
  }
  m.attributes = std::move(node.attributes);
  if (node.ref != nullptr) {
    node.ref->node_ = m.node;
    m.ref = node.ref;
  }
  return m;
}

// A different tag, including element versus text, means build fresh, swap it into the document if
// attached, release the old subtree, then take its place in the mirror.
void Renderer::patch(Mounted& m, VNode& node) {
  if (m.tag != node.tag) {
    Mounted fresh = create(node);
    val parent = m.node["parentNode"];
    if (!parent.isNull()) parent.call<void>("replaceChild", fresh.node, m.node);
    release(m);
    m = std::move(fresh);
    return;
  }
  if (node.tag.empty()) {
    if (m.text != node.text) {
      m.node.set("nodeValue", js_string(node.text));
      m.text = std::move(node.text);
    }
    return;
  }

  // Two passes. For example, old {class=a, id=x} and new {class=b} give setAttribute("class","b")
  // and removeAttribute("id").
  for (const auto& [name, value] : node.attributes) {
    auto old = find_key(m.attributes, name);
    if (old == m.attributes.end() || old->second != value) {
      m.node.call<void>("setAttribute", js_string(name), js_string(value));
    }
  }
  for (const auto& [name, value] : m.attributes) {
    if (find_key(node.attributes, name) == node.attributes.end()) {
      m.node.call<void>("removeAttribute", js_string(name));
    }
  }
  m.attributes = std::move(node.attributes);

  // A property is written when its name is new or its revision differs; with an equal revision
  // *value is not read. Properties the new node omits are neither cleared nor forgotten.
  for (const PropertyRef& property : node.properties) {
    auto old = find_key(m.properties, property.name);
    if (old != m.properties.end() && old->second == property.revision) continue;
    m.node.set(js_string(property.name), js_string(*property.value));
    if (old != m.properties.end()) {
      old->second = property.revision;
    } else {
      m.properties.emplace_back(property.name, property.revision);
    }
  }

  // An existing listener keeps its script function and id; only the handler behind the id is
  // replaced, so the document sees no remove or add.
  for (auto& [type, handler] : node.handlers) {
    auto old = find_key(m.listeners, type);
    if (old != m.listeners.end()) {
      replace_callback(old->second, std::move(handler));
      continue;
    }
    const int id = register_callback(std::move(handler));
    val function = script_function(id);
    m.node.call<void>("addEventListener", js_string(type), function);
    m.listeners.emplace_back(type, id);
    m.listener_functions.push_back(function);
  }
  // Walking backwards keeps the indices still to visit valid after an erase; both vectors are
  // erased together so they stay parallel.
  for (std::size_t i = m.listeners.size(); i-- > 0;) {
    if (find_key(node.handlers, m.listeners[i].first) != node.handlers.end()) continue;
    m.node.call<void>("removeEventListener", js_string(m.listeners[i].first), m.listener_functions[i]);
    drop_callback(m.listeners[i].second);
    m.listeners.erase(m.listeners.begin() + static_cast<std::ptrdiff_t>(i));
    m.listener_functions.erase(m.listener_functions.begin() + static_cast<std::ptrdiff_t>(i));
  }

  if (!node.keep_children) patch_children(m, node.children);

  // The old ref is cleared only if it still holds this node, since another element may have
  // claimed it earlier in this pass.
  if (m.ref != nullptr && m.ref != node.ref && m.ref->node_.strictlyEquals(m.node)) m.ref->node_ = val::null();
  m.ref = node.ref;
  if (node.ref != nullptr) node.ref->node_ = m.node;
}

// Pairs children by index. If an item is inserted at the front, every later child is patched into
// its neighbour's shape rather than moved.
void Renderer::patch_children(Mounted& m, std::vector<VNode>& children) {
  const std::size_t common = std::min(m.children.size(), children.size());
  for (std::size_t i = 0; i < common; ++i) patch(m.children[i], children[i]);
  for (std::size_t i = common; i < children.size(); ++i) {
    m.children.push_back(create(children[i]));
    m.node.call<void>("appendChild", m.children.back().node);
  }
  while (m.children.size() > children.size()) {
    Mounted& last = m.children.back();
    // remove() rather than removeChild: another script may have moved it.
    last.node.call<void>("remove");
    release(last);
    m.children.pop_back();
  }
}

// Does not detach m.node; the caller removes or replaces it. The recursion drops callback ids in
// every descendant.
void Renderer::release(Mounted& m) {
  for (const auto& [type, id] : m.listeners) drop_callback(id);
  m.listeners.clear();
  m.listener_functions.clear();
  if (m.ref != nullptr && m.ref->node_.strictlyEquals(m.node)) m.ref->node_ = val::null();
  for (Mounted& child : m.children) release(child);
}

}  // namespace velloric::webapp::ui
