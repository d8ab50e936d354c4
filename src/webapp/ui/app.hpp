// `App`, the Web IDE's editor shell: the whole state of the page, the
// element tree drawn from it, the effects that run after a redraw, and the
// toolbar's actions (actions.cpp).
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webapp/core/web_core.hpp"
#include "webapp/ui/dom.hpp"

namespace velloric::webapp::ui {

// 13px times a line height of 1.45: one unwrapped line.
inline constexpr double kDefaultLineHeight = 18.85;

// The on-screen height of each line of the measuring mirror; nothing when
// the mirror is not on the page. Each height is the difference of two
// measured line tops put on layout's 1/64 px grid, so that rows drawn with
// these heights stand exactly at the measured tops: the sum of the first i
// heights is line i's top.
std::optional<std::vector<double>> measure_line_heights(const ElementRef& mirror);
// After an edit replaced `removed` of the `stored` heights from 0-based line
// `first` with `added` lines of the mirror: the heights with those lines
// measured and the others kept. The first new line takes up any difference
// between the rows above it and its measured top, so its rows end where the
// mirror's do. Nothing when the mirror is not on the page, when the edit
// does not fit the heights, or when the rows above the edit or the rows'
// total are half a pixel or more from the mirror (then all lines are to be
// measured).
std::optional<std::vector<double>> measure_edited_line_heights(const ElementRef& mirror,
                                                               const std::vector<double>& stored, std::size_t first,
                                                               std::size_t removed, std::size_t added);
// Whether a new measurement should replace the stored one: another count,
// or any line's top or bottom a quarter pixel or more apart (the sums of
// the heights, not each height alone, so no wobble that is kept can add up
// to a drift). Smaller wobbles are ignored so measuring cannot redraw
// forever.
bool line_heights_differ(const std::vector<double>& stored, const std::vector<double>& measured);
// Draws one gutter row per height into `rows`, the caret's row highlighted;
// rows that already show their height and highlight are left alone.
void render_line_number_rows(const ElementRef& rows, const std::vector<double>& heights, std::uint32_t caret_line);
// 1 + the line feeds before the caret, counted in the browser's UTF-16 units.
std::uint32_t textarea_cursor_line(const emscripten::val& textarea);

// Holds the page's progress cursor (data-busy="true" on the body) while at
// least one action runs.
class BusyCursorGuard {
 public:
  BusyCursorGuard();
  ~BusyCursorGuard();
  BusyCursorGuard(const BusyCursorGuard&) = delete;
  BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;
};
using BusyHold = std::shared_ptr<BusyCursorGuard>;  // shared by an action's continuations

// A value with a revision that moves only when the value really changes, so
// effects can tell what changed without keeping copies of large texts.
template <class T>
class Tracked {
 public:
  explicit Tracked(T value = T()) : value_(std::move(value)) {}
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  std::uint64_t revision() const { return revision_; }
  bool set(T value) {
    if (value == value_) return false;
    value_ = std::move(value);
    ++revision_;
    return true;
  }
  // Changes the value in place; the caller knows it changed.
  template <class Change>
  void edit(Change&& change) {
    change(value_);
    ++revision_;
  }

 private:
  T value_;
  std::uint64_t revision_ = 0;
};

// Where each logical line of a text starts, so an edit of a few lines can
// be applied to the text without scanning it.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text = {}) { reset(text); }
  void reset(std::string_view text);
  std::size_t count() const { return starts_.size(); }
  std::size_t start(std::size_t line) const { return starts_[line]; }
  // One past the line's last character (its "\n" or the end of `text`).
  std::size_t end(std::size_t line, std::string_view text) const {
    return line + 1 < starts_.size() ? starts_[line + 1] - 1 : text.size();
  }
  // `text` lines from `first` replaced `removed` lines: records the lines of
  // `text[starts_[first] ...]` up to `replacement_size` bytes, and moves the
  // later starts by how much the text grew or shrank.
  void splice(std::size_t first, std::size_t removed, std::string_view text, std::size_t replacement_size,
              std::ptrdiff_t growth);

 private:
  std::vector<std::size_t> starts_;
};

struct EditorPane {
  Tracked<std::string> text;
  Tracked<std::uint32_t> caret_line{1};
  Tracked<std::int32_t> scroll_top{0};
  Tracked<std::vector<double>> line_heights{std::vector<double>{kDefaultLineHeight}};
  ElementRef gutter, gutter_rows, textarea, mirror;

  LineStarts lines;
  // What the page shows: the text's revision in the text area and mirror,
  // the mirror's width, and the heights and caret in the gutter.
  std::optional<std::uint64_t> shown_text;
  double mirror_width = -1;
  bool check_width = true;  // the text area's width may have changed
  std::optional<std::pair<std::uint64_t, std::uint32_t>> drawn_rows;
  // Mirror lines to measure again: all of them, or [from, to).
  bool measure_all = true;
  std::optional<std::pair<std::size_t, std::size_t>> measure_lines;
};

class App {
 public:
  App(emscripten::val body, bool demo_mode);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Redraws and runs the effects until the state stops changing.
  void flush();

 private:
  template <class T, class V>
  void assign(Tracked<T>& item, V&& value) {
    if (item.set(T(std::forward<V>(value)))) dirty_ = true;
  }
  void set_status(std::string text) { assign(status_text_, std::move(text)); }

  // The element tree.
  VNode view();
  VNode toolbar();
  VNode workspace();
  VNode editor(EditorPane& pane);
  VNode preview_frame();

  // Events.
  void on_editor_input(EditorPane& pane);
  void on_caret_event(EditorPane& pane);
  // Shows the pane's text, keeps the mirror as wide as the text area's text,
  // measures what changed and draws the gutter.
  void update_editor(EditorPane& pane);
  void on_before_unload(const emscripten::val& event);
  // Asks before unsaved edits would be replaced; true to go on.
  bool may_discard_edits();
  void on_workspace_mouse_move(const emscripten::val& event);
  void set_dragged_splitter(int which);
  // Narrows the two editor panels, by the splitters' own rules, so that the
  // preview keeps its smallest width in a narrow window.
  void fit_panels_to_workspace();
  void run_effects();
  void scroll_preview_to_section_progress(const std::string& anchor, double progress);

  // Actions (actions.cpp).
  void open_project();
  void apply_opened_project(const emscripten::val& result);
  void save();
  void validate();
  void build();
  void export_html();
  void export_project();
  // Calls the window function `name` and judges it: missing, throwing and
  // non-promise results end the action here with their status texts; the
  // promise's outcome goes to `fulfilled` or, as a reason text, to `failed`.
  void call_for_promise(std::string_view name, std::initializer_list<emscripten::val> arguments,
                        std::string not_a_promise_text, BusyHold busy, Callback fulfilled,
                        std::function<void(const std::string& reason)> failed);
  // The server-mode save that both exports make first, then `next`.
  void save_then(BusyHold busy, std::function<void()> next);

  // State (each item redraws the page when it changes).
  Tracked<std::string> project_name_;
  Tracked<std::optional<std::string>> project_path_;
  ProjectFiles project_files_;
  EditorPane source_;
  EditorPane sidecar_;
  Tracked<std::string> built_page_;
  Tracked<std::string> preview_page_;
  Tracked<std::string> base_ast_json_;
  Tracked<std::string> final_ast_json_;
  Tracked<std::string> status_text_;
  bool build_ok_ = false;
  Tracked<std::int32_t> source_panel_width_{520};
  Tracked<std::int32_t> sidecar_panel_width_{420};
  int dragged_splitter_ = 0;  // 0 none, 1 first, 2 second
  std::int64_t fitted_workspace_width_ = -1;
  Tracked<std::uint64_t> preview_loads_{0};
  // Edits not yet saved: a count of edits, and the count a Save last wrote.
  std::uint64_t edits_ = 0;
  std::uint64_t saved_edits_ = 0;
  bool unsaved() const { return edits_ != saved_edits_; }
  // The sections of the FINAL AST, read once per build for the scroll sync.
  std::vector<SectionSyncEntry> sections_;
  std::optional<std::uint64_t> sections_revision_;

  ElementRef workspace_ref_;
  ElementRef preview_ref_;

  // What the effects last ran on (revisions; unset before the first run).
  struct EffectInputs {
    std::optional<std::uint64_t> scroll_top;
    std::optional<std::int32_t> panel_width;
  };
  EffectInputs source_effects_, sidecar_effects_;
  std::optional<std::vector<std::uint64_t>> scroll_sync_inputs_;

  Renderer renderer_;
  bool dirty_ = true;
  bool flushing_ = false;
};

// The shell of this page, created once by the module's start.
std::string start_app();

}  // namespace velloric::webapp::ui
