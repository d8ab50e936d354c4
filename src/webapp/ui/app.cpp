#include "webapp/ui/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "webapp/ui/demo_project.hpp"
#include "webapp/ui/js.hpp"
#include "webapp/ui/texts.hpp"

namespace velloric::webapp::ui {

using emscripten::val;

namespace {

// The count behind BusyCursorGuard.
std::uint32_t BUSY_ACTIONS = 0;

const std::string kEditorFonts =
    "'Noto Sans Mono CJK KR', 'Noto Sans CJK KR', 'Noto Sans KR', 'Nanum Gothic Coding', 'Nanum Gothic', "
    "'Malgun Gothic', 'Apple SD Gothic Neo', 'Noto Sans Mono', 'Noto Sans', 'DejaVu Sans Mono', 'DejaVu Sans', "
    "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace";

const std::string kEditorStyle =
    "position:relative; display:flex; height:100%; min-height:0; overflow:hidden; font-family: " + kEditorFonts +
    "; font-size: 13px; line-height: 1.45;";
const std::string kGutterStyle =
    "width: 56px; flex: 0 0 56px; overflow:hidden; text-align:right; border-right:1px solid #d1d5db; "
    "background:#f8fafc; user-select:none;";
const std::string kTextAreaStyle =
    "flex:1; min-width:0; border:0; outline:none; resize:none; font-family: " + kEditorFonts +
    "; font-size: 13px; line-height: 1.45; padding: 10px 12px; white-space: pre-wrap; "
    "overflow-wrap: anywhere; word-break: break-word;";
// The measuring mirror, as wide as the text area's text box once that is
// known (its padding counts in, its scroll bar does not).
std::string mirror_style(double width) {
  std::string extent = "right:0;";
  if (width >= 0) {
    char number[64];
    std::snprintf(number, sizeof number, "%.6f", width);
    std::string text = number;
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    extent = "width:" + text + "px;";
  }
  return "position:absolute; left:56px; " + extent +
         " top:0; visibility:hidden; pointer-events:none; box-sizing:border-box; padding:10px 12px; font-family: " +
         kEditorFonts +
         "; font-size: 13px; line-height: 1.45; white-space: pre-wrap; overflow-wrap: anywhere; word-break: "
         "break-word;";
}

// The smallest editor panel, the splitter and the smallest preview.
constexpr std::int64_t kMinEditor = 260;
constexpr std::int64_t kSplitter = 6;
constexpr std::int64_t kMinPreview = 320;

// A browser coordinate cut to a whole number (NaN as 0, saturating).
std::int64_t whole(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int64_t>(std::clamp(value, -limit - 1, limit));
}

// Layout keeps positions in 1/64 px: a measured offset goes back on that
// grid (far down, where the page's geometry is coarser, it is on it).
constexpr double kLayoutUnits = 64;
double on_layout_grid(double offset) { return std::round(offset * kLayoutUnits) / kLayoutUnits; }

// Offsets closer than this are the same place (a wobble, not a change).
constexpr double kWobble = 0.25;
// Rows kept across an edit that are this far from the mirror are wrong, not
// measured coarsely (far down, past 2M px, the page's geometry steps by a
// quarter pixel): then every line is measured anew.
constexpr double kKeptRowsSlack = 0.5;

// Where `count` mirror lines from line `from` are, as velloricMeasureLines
// gives them (count + 2 offsets on the layout grid), or nothing.
std::optional<std::vector<double>> measure_line_offsets(const ElementRef& mirror, std::size_t from, std::size_t count) {
  if (!mirror.present() || !mirror.get()["isConnected"].as<bool>()) return std::nullopt;
  std::vector<double> offsets = emscripten::convertJSArrayToNumberVector<double>(
      val::module_property("velloricMeasureLines")(mirror.get(), from, count));
  if (offsets.size() != count + 2) return std::nullopt;
  for (double& offset : offsets) offset = on_layout_grid(std::isfinite(offset) ? offset : 0);
  return offsets;
}

// Appends the heights of the lines whose tops are `offsets[0, count)` and
// whose last one ends at `offsets[count]`, the rows standing at `top` so
// far: each height reaches from where the rows stand to the next measured
// top, so a difference is taken up once and never carried on. A line that
// is not laid out (no height) gets one unwrapped line's height.
void append_heights(std::vector<double>& heights, const std::vector<double>& offsets, std::size_t count, double top) {
  for (std::size_t i = 0; i < count; ++i) {
    double height = offsets[i + 1] - top;
    if (!(height > 0)) height = kDefaultLineHeight;
    heights.push_back(height);
    top += height;
  }
}

}  // namespace

std::optional<std::vector<double>> measure_line_heights(const ElementRef& mirror) {
  if (!mirror.present()) return std::nullopt;
  const auto count = static_cast<std::size_t>(mirror.get()["childElementCount"].as<double>());
  if (count == 0) return std::vector<double>{kDefaultLineHeight};
  auto offsets = measure_line_offsets(mirror, 0, count);
  if (!offsets) return std::nullopt;
  std::vector<double> heights;
  heights.reserve(count);
  append_heights(heights, *offsets, count, (*offsets)[0]);
  return heights;
}

std::optional<std::vector<double>> measure_edited_line_heights(const ElementRef& mirror,
                                                               const std::vector<double>& stored, std::size_t first,
                                                               std::size_t removed, std::size_t added) {
  if (first > stored.size() || removed > stored.size() - first) return std::nullopt;
  auto offsets = measure_line_offsets(mirror, first, added);
  if (!offsets) return std::nullopt;
  const auto kept = stored.begin() + static_cast<std::ptrdiff_t>(first);
  const double top = std::accumulate(stored.begin(), kept, 0.0);
  if (!(std::abs(top - (*offsets)[0]) < kKeptRowsSlack)) return std::nullopt;
  std::vector<double> heights;
  heights.reserve(stored.size() - removed + added);
  heights.insert(heights.end(), stored.begin(), kept);
  append_heights(heights, *offsets, added, top);
  heights.insert(heights.end(), kept + static_cast<std::ptrdiff_t>(removed), stored.end());
  if (!(std::abs(std::accumulate(heights.begin(), heights.end(), 0.0) - offsets->back()) < kKeptRowsSlack))
    return std::nullopt;
  return heights;
}

bool line_heights_differ(const std::vector<double>& stored, const std::vector<double>& measured) {
  if (stored.size() != measured.size()) return true;
  // Both start at 0, so comparing every bottom compares every top too.
  double stored_bottom = 0;
  double measured_bottom = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored_bottom += stored[i];
    measured_bottom += measured[i];
    if (!(std::abs(stored_bottom - measured_bottom) < kWobble)) return true;
  }
  return false;
}

void render_line_number_rows(const ElementRef& rows, const std::vector<double>& heights, std::uint32_t caret_line) {
  if (!rows.present()) return;
  val::module_property("velloricGutterRows")(rows.get(), emscripten::typed_memory_view(heights.size(), heights.data()),
                                             caret_line);
}

std::uint32_t textarea_cursor_line(const val& textarea) {
  return static_cast<std::uint32_t>(val::module_property("velloricCaretLine")(textarea).as<double>());
}

void LineStarts::reset(std::string_view text) {
  starts_.assign(1, 0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

void LineStarts::splice(std::size_t first, std::size_t removed, std::string_view text, std::size_t replacement_size,
                        std::ptrdiff_t growth) {
  std::vector<std::size_t> added;
  const std::size_t from = starts_[first];
  for (std::size_t at = text.find('\n', from); at != std::string_view::npos && at < from + replacement_size;
       at = text.find('\n', at + 1)) {
    added.push_back(at + 1);
  }
  const auto begin = starts_.begin() + static_cast<std::ptrdiff_t>(first + 1);
  const auto after = starts_.erase(begin, begin + static_cast<std::ptrdiff_t>(removed - 1));
  for (auto it = after; it != starts_.end(); ++it)
    *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + growth);
  starts_.insert(after, added.begin(), added.end());
}

BusyCursorGuard::BusyCursorGuard() {
  if (BUSY_ACTIONS < std::numeric_limits<std::uint32_t>::max()) ++BUSY_ACTIONS;
  if (BUSY_ACTIONS == 1) {
    val body = val::global("document")["body"];
    if (!body.isNull()) body.call<void>("setAttribute", js_string("data-busy"), js_string("true"));
  }
}

BusyCursorGuard::~BusyCursorGuard() {
  if (BUSY_ACTIONS > 0) --BUSY_ACTIONS;
  if (BUSY_ACTIONS == 0) {
    val body = val::global("document")["body"];
    if (!body.isNull()) body.call<void>("removeAttribute", js_string("data-busy"));
  }
}

App::App(val body, bool demo_mode) : renderer_(std::move(body)) {
  if (demo_mode) {
    project_files_ = hosted_demo_project_files();
    project_name_.set(std::string(kDemoProjectName));
    source_.text.set(get_text_file(project_files_, "input.vlr").value_or(""));
    sidecar_.text.set(get_text_file(project_files_, "SIDECAR/sidecar.yaml").value_or(""));
    built_page_.set(std::string(kProjectLoadedPage));
    status_text_.set(demo_startup_status(kDemoProjectName));
  } else {
    project_name_.set(std::string(kNoProjectName));
    source_.text.set(std::string(kSourcePlaceholder));
    sidecar_.text.set(std::string(kSidecarPlaceholder));
    built_page_.set(std::string(kNoProjectPage));
    status_text_.set(std::string(kStartupStatus));
  }
  preview_page_.set(*built_page_);
  set_after_dispatch([this] { flush(); });
  val window = val::global("window");
  // A narrower window narrows the editors again (never below their least).
  window.call<void>("addEventListener", js_string("resize"), script_function(register_callback([this](const val&) {
                      fitted_workspace_width_ = -1;
                      source_.check_width = sidecar_.check_width = true;
                      dirty_ = true;
                    })));
  window.call<void>("addEventListener", js_string("beforeunload"),
                    script_function(register_callback([this](const val& event) { on_before_unload(event); })));
  // Lines wrap anew when a font arrives or a text area changes width for a
  // reason of its own (a scroll bar, a zoom): the next redraw measures.
  auto remeasure = [this](const val&) {
    source_.measure_all = source_.check_width = true;
    sidecar_.measure_all = sidecar_.check_width = true;
    dirty_ = true;
  };
  ScriptOutcome fonts = try_get(val::global("document"), "fonts");
  if (fonts.ok && !fonts.value.isUndefined() && !fonts.value.isNull()) {
    fonts.value.call<void>("addEventListener", js_string("loadingdone"), script_function(register_callback(remeasure)));
  }
  flush();
  if (!val::global("ResizeObserver").isUndefined()) {
    val observer = val::global("ResizeObserver").new_(script_function(register_callback([this](const val&) {
      source_.check_width = sidecar_.check_width = true;
      dirty_ = true;
    })));
    for (EditorPane* pane : {&source_, &sidecar_}) {
      if (pane->textarea.present()) observer.call<void>("observe", pane->textarea.get());
    }
  }
}

void App::on_before_unload(const val& event) {
  if (!unsaved()) return;
  // The browser asks whether to leave; the text of its question is its own.
  val leaving = event;
  leaving.call<void>("preventDefault");
  leaving.set("returnValue", js_string(""));
}

bool App::may_discard_edits() {
  if (!unsaved()) return true;
  // A page that cannot ask (no window.confirm) must still be able to open.
  auto confirm = window_function("confirm");
  if (!confirm) return true;
  ScriptOutcome answer = try_call(*confirm, val::global("window"), {js_string(kDiscardEditsQuestion)});
  return answer.ok && answer.value.isTrue();
}

void App::flush() {
  if (flushing_) return;  // an effect's own changes are picked up by the loop below
  flushing_ = true;
  // Measuring settles within a pass or two; the bound only guards against a
  // layout that never does.
  for (int pass = 0; dirty_ && pass < 8; ++pass) {
    dirty_ = false;
    renderer_.render(view());
    run_effects();
  }
  flushing_ = false;
}

VNode App::view() {
  return h("div")
      .cls("ide")
      .child(toolbar())
      .child(workspace())
      .child(h("div").cls("status").text_child(*status_text_));
}

VNode App::toolbar() {
  auto button = [](std::string label, std::function<void()> action) {
    return h("button").on("click", [action = std::move(action)](const val&) { action(); }).text_child(std::move(label));
  };
  return h("div")
      .cls("toolbar")
      .child(button("Open Project", [this] { open_project(); }))
      .child(button("Save", [this] { save(); }))
      .child(button("Validate", [this] { validate(); }))
      .child(button("Build", [this] { build(); }))
      .child(button("Export HTML", [this] { export_html(); }))
      .child(button("Export Project", [this] { export_project(); }))
      .child(h("div").cls("spacer"))
      .child(h("div").id("velloric-version-label").cls("version-label").text_child(std::string(kVersionLabel)))
      .child(h("div").cls("project-label").text_child("Project: " + *project_name_));
}

VNode App::workspace() {
  auto panel = [](std::string title, VNode content) {
    return h("div")
        .cls("panel")
        .child(h("div").cls("panel-title").text_child(std::move(title)))
        .child(h("div").cls("panel-body").child(std::move(content)));
  };
  auto splitter = [this](int which) {
    return h("div").cls("splitter").on("mousedown", [this, which](const val&) { set_dragged_splitter(which); });
  };
  const std::string columns = "grid-template-columns: " + std::to_string(*source_panel_width_) + "px 6px " +
                              std::to_string(*sidecar_panel_width_) + "px 6px minmax(320px, 1fr);";
  return h("div")
      .cls("workspace")
      .style(columns)
      .on("mousemove", [this](const val& event) { on_workspace_mouse_move(event); })
      .on("mouseup", [this](const val&) { set_dragged_splitter(0); })
      .on("mouseleave", [this](const val&) { set_dragged_splitter(0); })
      .bind(workspace_ref_)
      .child(panel("TEXTv1.2 / input.vlr", editor(source_)))
      .child(splitter(1))
      .child(panel("SIDECAR / sidecar.yaml", editor(sidecar_)))
      .child(splitter(2))
      .child(panel("Rendered HTML Preview", preview_frame()));
}

VNode App::editor(EditorPane& pane) {
  EditorPane* p = &pane;
  // The text area's value, the mirror's lines and the gutter's rows are
  // kept by update_editor, which touches only what an edit changed.
  return h("div")
      .style(kEditorStyle)
      .child(h("div")
                 .style(kGutterStyle)
                 .bind(pane.gutter)
                 .child(h("div").style("padding: 10px 0;").kept_children().bind(pane.gutter_rows)))
      .child(h("textarea")
                 .cls("editor")
                 .attr("spellcheck", "false")
                 .attr("wrap", "soft")
                 .style(kTextAreaStyle)
                 .on("input", [this, p](const val&) { on_editor_input(*p); })
                 .on("keyup", [this, p](const val&) { on_caret_event(*p); })
                 .on("mouseup", [this, p](const val&) { on_caret_event(*p); })
                 .on("select", [this, p](const val&) { on_caret_event(*p); })
                 .on("scroll",
                     [this, p](const val&) {
                       if (!p->textarea.present()) return;
                       assign(p->scroll_top,
                              static_cast<std::int32_t>(whole(p->textarea.get()["scrollTop"].as<double>())));
                     })
                 .bind(pane.textarea))
      .child(h("div")
                 .attr("aria-hidden", "true")
                 .style(mirror_style(pane.mirror_width))
                 .kept_children()
                 .bind(pane.mirror));
}

VNode App::preview_frame() {
  return h("iframe")
      .cls("preview-frame")
      // Scripts only: without allow-same-origin the page runs in an opaque
      // origin and cannot reach this page, its key or the server client.
      .attr("sandbox", "allow-scripts")
      .prop("srcdoc", *preview_page_, preview_page_.revision())
      .on("load",
          [this](const val&) {
            if (*preview_loads_ < std::numeric_limits<std::uint64_t>::max())
              assign(preview_loads_, *preview_loads_ + 1);
          })
      .bind(preview_ref_);
}

void App::on_editor_input(EditorPane& pane) {
  if (!pane.textarea.present() || !pane.mirror.present()) return;
  // The browser script compares the value with the text it last had from
  // this pane and hands over only the lines that changed.
  val change = val::module_property("velloricEditorInput")(pane.textarea.get(), pane.mirror.get());
  const auto first = static_cast<std::size_t>(change["first"].as<double>());
  const auto removed = static_cast<std::size_t>(change["removed"].as<double>());
  std::string replacement = change["text"].as<std::string>();
  const std::size_t lines_before = pane.lines.count();
  if (removed == 0 || first + removed > lines_before) {
    // Not a change of this text: take the whole value instead.
    std::string text = pane.textarea.get()["value"].as<std::string>();
    pane.lines.reset(text);
    pane.text.edit([&](std::string& value) { value = std::move(text); });
    pane.shown_text = std::nullopt;
  } else {
    pane.text.edit([&](std::string& text) {
      const std::size_t from = pane.lines.start(first);
      const std::size_t to = pane.lines.end(first + removed - 1, text);
      const auto growth = static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(to - from);
      text.replace(from, to - from, replacement);
      pane.lines.splice(first, removed, text, replacement.size(), growth);
    });
    pane.shown_text = pane.text.revision();
    // Lines before the change keep their place; later ones move with it.
    const std::size_t added = pane.lines.count() - (lines_before - removed);
    std::pair<std::size_t, std::size_t> changed{first, first + added};
    if (auto& pending = pane.measure_lines) {
      auto moved = [&](std::size_t line) {
        if (line <= first) return line;
        if (line >= first + removed) return line - removed + added;
        return first + added;
      };
      changed = {std::min(changed.first, moved(pending->first)), std::max(changed.second, moved(pending->second))};
    }
    pane.measure_lines = changed;
  }
  dirty_ = true;
  ++edits_;
  assign(pane.caret_line, textarea_cursor_line(pane.textarea.get()));
}

void App::on_caret_event(EditorPane& pane) {
  if (pane.textarea.present()) assign(pane.caret_line, textarea_cursor_line(pane.textarea.get()));
}

void App::set_dragged_splitter(int which) {
  dragged_splitter_ = which;
  // The preview frame has its own origin, so the pointer events over it go
  // to the frame, not to this page: while a splitter is dragged the
  // stylesheet lets them pass through the frame to the workspace.
  if (!workspace_ref_.present()) return;
  if (which != 0) {
    workspace_ref_.get().call<void>("setAttribute", js_string("data-dragging"), js_string("true"));
  } else {
    workspace_ref_.get().call<void>("removeAttribute", js_string("data-dragging"));
  }
}

void App::on_workspace_mouse_move(const val& event) {
  if (dragged_splitter_ == 0 || !workspace_ref_.present()) return;
  val rect = workspace_ref_.get().call<val>("getBoundingClientRect");
  const std::int64_t x = whole(event["clientX"].as<double>() - rect["left"].as<double>());
  const std::int64_t width = whole(rect["width"].as<double>());
  if (dragged_splitter_ == 1) {
    const std::int64_t most = std::max(width - (kMinEditor + 2 * kSplitter + kMinPreview), kMinEditor);
    assign(source_panel_width_, static_cast<std::int32_t>(std::clamp(x, kMinEditor, most)));
  } else {
    const std::int64_t source = *source_panel_width_;
    const std::int64_t most = std::max(width - source - (2 * kSplitter + kMinPreview), kMinEditor);
    assign(sidecar_panel_width_, static_cast<std::int32_t>(std::clamp(x - source - kSplitter, kMinEditor, most)));
  }
}

void App::fit_panels_to_workspace() {
  if (!workspace_ref_.present()) return;
  val rect = workspace_ref_.get().call<val>("getBoundingClientRect");
  const std::int64_t width = whole(rect["width"].as<double>());
  if (width <= 0 || width == fitted_workspace_width_) return;
  fitted_workspace_width_ = width;
  const std::int64_t source_most = std::max(width - (kMinEditor + 2 * kSplitter + kMinPreview), kMinEditor);
  const std::int64_t source = std::min<std::int64_t>(*source_panel_width_, source_most);
  assign(source_panel_width_, static_cast<std::int32_t>(source));
  const std::int64_t sidecar_most = std::max(width - source - (2 * kSplitter + kMinPreview), kMinEditor);
  assign(sidecar_panel_width_, static_cast<std::int32_t>(std::min<std::int64_t>(*sidecar_panel_width_, sidecar_most)));
}

void App::update_editor(EditorPane& pane) {
  if (!pane.textarea.present() || !pane.mirror.present()) return;
  const val textarea = pane.textarea.get();
  const bool new_text = pane.shown_text != pane.text.revision();
  const bool edited = pane.measure_lines.has_value();
  if (new_text) {
    // A text from elsewhere (start, Open): the one time it crosses whole.
    val::module_property("velloricEditorShow")(textarea, js_string(*pane.text));
    pane.lines.reset(*pane.text);
    pane.shown_text = pane.text.revision();
    pane.measure_all = true;
  }
  // The mirror lays its lines out as the text area does: as wide as the
  // text area's padding box without its scroll bar. The width is read
  // before a new text enters the mirror, so its lines are laid out once;
  // and only when something may have changed it, as reading it makes the
  // browser lay out whatever else changed since the last frame.
  if (new_text || edited || pane.check_width) {
    pane.check_width = false;
    const double scroll_bar = textarea["offsetWidth"].as<double>() - textarea["clientWidth"].as<double>();
    const double width = textarea.call<val>("getBoundingClientRect")["width"].as<double>() - scroll_bar;
    if (width != pane.mirror_width) {
      pane.mirror_width = width;
      pane.mirror.get().call<void>("setAttribute", js_string("style"), js_string(mirror_style(width)));
      pane.measure_all = true;
    }
  }
  if (new_text) val::module_property("velloricMirrorReset")(textarea, pane.mirror.get());
  if (pane.measure_all) {
    pane.measure_all = false;
    pane.measure_lines = std::nullopt;
    if (auto heights = measure_line_heights(pane.mirror)) {
      if (line_heights_differ(*pane.line_heights, *heights)) assign(pane.line_heights, std::move(*heights));
    }
  } else if (auto lines = pane.measure_lines) {
    pane.measure_lines = std::nullopt;
    // The other lines kept their text and their width, so their heights.
    const std::vector<double>& stored = *pane.line_heights;
    const std::size_t count = pane.lines.count();
    const std::size_t added = lines->second - lines->first;
    std::optional<std::vector<double>> heights;
    if (stored.size() + added >= count) {
      heights = measure_edited_line_heights(pane.mirror, stored, lines->first, stored.size() + added - count, added);
    }
    if (!heights || heights->size() != count) heights = measure_line_heights(pane.mirror);
    if (heights && line_heights_differ(stored, *heights)) assign(pane.line_heights, std::move(*heights));
  }
  // Typing can scroll the text area; the numbers follow in the same frame.
  // (Read before the rows change, while the layout is still clean.)
  if (new_text || edited) {
    assign(pane.scroll_top, static_cast<std::int32_t>(whole(textarea["scrollTop"].as<double>())));
  }
  const std::pair<std::uint64_t, std::uint32_t> rows{pane.line_heights.revision(), *pane.caret_line};
  if (pane.drawn_rows != rows) {
    pane.drawn_rows = rows;
    render_line_number_rows(pane.gutter_rows, *pane.line_heights, *pane.caret_line);
  }
}

void App::run_effects() {
  fit_panels_to_workspace();
  for (auto [pane, memo] : {std::pair{&source_, &source_effects_}, std::pair{&sidecar_, &sidecar_effects_}}) {
    const std::int32_t panel_width = pane == &source_ ? *source_panel_width_ : *sidecar_panel_width_;
    if (memo->panel_width != panel_width) {
      memo->panel_width = panel_width;
      pane->check_width = true;
    }
    update_editor(*pane);
    // The numbers scroll with the text.
    if (memo->scroll_top != pane->scroll_top.revision()) {
      memo->scroll_top = pane->scroll_top.revision();
      if (pane->gutter.present()) pane->gutter.get().set("scrollTop", *pane->scroll_top);
    }
  }

  if (sections_revision_ != final_ast_json_.revision()) {
    sections_revision_ = final_ast_json_.revision();
    sections_ = section_sync_entries(*final_ast_json_);
  }
  std::vector<std::uint64_t> sync_inputs{final_ast_json_.revision(), *source_.caret_line, source_.text.revision(),
                                         preview_page_.revision(), *preview_loads_};
  if (scroll_sync_inputs_ != sync_inputs) {
    scroll_sync_inputs_ = std::move(sync_inputs);
    // Lines as the scroll sync counts them: a trailing line feed adds none.
    const std::string& text = *source_.text;
    const std::uint64_t line_count = source_.lines.count() - (text.empty() || text.back() == '\n' ? 1 : 0);
    if (auto target = find_section_progress_target(sections_, *source_.caret_line, line_count)) {
      scroll_preview_to_section_progress(target->anchor, target->progress);
    }
  }
}

void App::scroll_preview_to_section_progress(const std::string& anchor, double progress) {
  if (!preview_ref_.present()) return;
  ScriptOutcome window = try_get(preview_ref_.get(), "contentWindow");
  if (!window.ok || window.value.isNull() || window.value.isUndefined()) return;
  // The frame's runtime scrolls itself on this message. Its origin is
  // opaque, so "*" is the only target that reaches it; the message carries
  // nothing but the anchor and the progress.
  val message = val::object();
  message.set("type", js_string("velloric-preview-scroll"));
  message.set("id", js_string(anchor));
  message.set("progress", val(progress));
  ScriptOutcome post = try_get(window.value, "postMessage");
  if (post.ok) (void)try_call(post.value, window.value, {message, js_string("*")});
}

std::string start_app() {
  val document = val::global("document");
  val body = document.isUndefined() || document.isNull() ? val::null() : document["body"];
  if (body.isNull() || body.isUndefined()) {
    console_error("no body node found");
    return "no body node found";
  }
  ScriptOutcome host = try_get(val::global("location"), "hostname");
  const bool demo = host.ok && host.value.isString() && is_demo_host(host.value.as<std::string>());
  // The shell lives as long as the page.
  static App* app = nullptr;
  if (app == nullptr) app = new App(body, demo);
  return "";
}

}  // namespace velloric::webapp::ui
