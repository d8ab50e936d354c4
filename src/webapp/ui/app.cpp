#include "webapp/ui/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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
const std::string kMirrorStyle =
    "position:absolute; left:56px; right:0; top:0; visibility:hidden; pointer-events:none; box-sizing:border-box; "
    "padding:10px 12px; font-family: " +
    kEditorFonts +
    "; font-size: 13px; line-height: 1.45; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word;";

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

}  // namespace

std::vector<std::string_view> editor_logical_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::optional<std::vector<double>> measure_line_heights(const ElementRef& mirror) {
  if (!mirror.present() || !mirror.get()["isConnected"].as<bool>()) return std::nullopt;
  val children = mirror.get()["children"];
  const int count = children["length"].as<int>();
  std::vector<double> heights;
  heights.reserve(static_cast<std::size_t>(std::max(count, 1)));
  for (int i = 0; i < count; ++i) {
    const double height = children[i].call<val>("getBoundingClientRect")["height"].as<double>();
    heights.push_back(height > 0 ? height : kDefaultLineHeight);
  }
  if (heights.empty()) heights.push_back(kDefaultLineHeight);
  return heights;
}

bool line_heights_differ(const std::vector<double>& stored, const std::vector<double>& measured) {
  if (stored.size() != measured.size()) return true;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (!(std::abs(stored[i] - measured[i]) < 0.5)) return true;
  }
  return false;
}

std::vector<VNode> render_line_number_rows(const std::vector<double>& heights, std::uint32_t caret_line) {
  std::vector<VNode> rows;
  rows.reserve(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i) {
    char height[64];
    std::snprintf(height, sizeof height, "%.2f", heights[i]);
    const bool caret = i + 1 == caret_line;
    std::string style = std::string("height: ") + height + "px; padding: 0 8px; " +
                        (caret ? "color: #111827; background: #e5e7eb; " : "color: #6b7280; ") +
                        "box-sizing: border-box;";
    rows.push_back(h("div").style(std::move(style)).text_child(std::to_string(i + 1)));
  }
  return rows;
}

std::uint32_t textarea_cursor_line(const val& textarea) {
  const std::string text = textarea["value"].as<std::string>();
  val start = textarea["selectionStart"];
  // No selection start reported: the caret stands at the end of the text.
  double caret = std::numeric_limits<double>::infinity();
  if (start.isNumber()) caret = start.as<double>();
  std::uint32_t line = 1;
  double units = 0;  // UTF-16 units before position i
  for (std::size_t i = 0; i < text.size() && units < caret;) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (lead == '\n') ++line;
    units += length == 4 ? 2 : 1;  // outside the Basic Multilingual Plane: a surrogate pair
    i += length;
  }
  return line;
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
  // A narrower window narrows the editors again (never below their least).
  val::global("window").call<void>("addEventListener", js_string("resize"),
                                   script_function(register_callback([this](const val&) {
                                     fitted_workspace_width_ = -1;
                                     dirty_ = true;
                                   })));
  flush();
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
  std::vector<VNode> mirror_lines;
  for (std::string_view line : editor_logical_lines(*pane.text)) {
    mirror_lines.push_back(
        h("div").style("box-sizing:border-box;").text_child(line.empty() ? "\u00A0" : std::string(line)));
  }
  EditorPane* p = &pane;
  return h("div")
      .style(kEditorStyle)
      .child(h("div")
                 .style(kGutterStyle)
                 .bind(pane.gutter)
                 .child(h("div")
                            .style("padding: 10px 0;")
                            .children_from(render_line_number_rows(*pane.line_heights, *pane.caret_line))))
      .child(h("textarea")
                 .cls("editor")
                 .attr("spellcheck", "false")
                 .attr("wrap", "soft")
                 .style(kTextAreaStyle)
                 .prop("value", *pane.text)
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
                 .style(kMirrorStyle)
                 .bind(pane.mirror)
                 .children_from(std::move(mirror_lines)));
}

VNode App::preview_frame() {
  return h("iframe")
      .cls("preview-frame")
      // Scripts only: without allow-same-origin the page runs in an opaque
      // origin and cannot reach this page, its key or the server client.
      .attr("sandbox", "allow-scripts")
      .prop("srcdoc", *preview_page_)
      .on("load",
          [this](const val&) {
            if (*preview_loads_ < std::numeric_limits<std::uint64_t>::max())
              assign(preview_loads_, *preview_loads_ + 1);
          })
      .bind(preview_ref_);
}

void App::on_editor_input(EditorPane& pane) {
  if (!pane.textarea.present()) return;
  assign(pane.text, pane.textarea.get()["value"].as<std::string>());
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

void App::run_effects() {
  fit_panels_to_workspace();
  for (auto [pane, memo] : {std::pair{&source_, &source_effects_}, std::pair{&sidecar_, &sidecar_effects_}}) {
    // The numbers scroll with the text.
    if (memo->scroll_top != pane->scroll_top.revision()) {
      memo->scroll_top = pane->scroll_top.revision();
      if (pane->gutter.present()) pane->gutter.get().set("scrollTop", *pane->scroll_top);
    }
    // New text or a new panel width can rewrap every line.
    const std::int32_t width = pane == &source_ ? *source_panel_width_ : *sidecar_panel_width_;
    const std::pair<std::uint64_t, std::int32_t> text_and_width{pane->text.revision(), width};
    if (memo->text_and_width != text_and_width) {
      memo->text_and_width = text_and_width;
      if (auto heights = measure_line_heights(pane->mirror)) {
        if (line_heights_differ(*pane->line_heights, *heights)) assign(pane->line_heights, std::move(*heights));
      }
    }
  }

  std::vector<std::uint64_t> sync_inputs{final_ast_json_.revision(), *source_.caret_line, source_.text.revision(),
                                         preview_page_.revision(), *preview_loads_};
  if (scroll_sync_inputs_ != sync_inputs) {
    scroll_sync_inputs_ = std::move(sync_inputs);
    if (auto target = find_section_progress_target(*final_ast_json_, *source_.caret_line, *source_.text)) {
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
