// The toolbar's actions: Open Project, Save, Validate, Build, Export HTML and
// Export Project. Browser-script functions are looked up by name at the
// moment of use; whatever they return is judged in one order (missing,
// throwing, not a promise, rejected) by `call_for_promise`.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "webapp/ui/app.hpp"
#include "webapp/ui/js.hpp"
#include "webapp/ui/texts.hpp"

namespace velloric::webapp::ui {

using emscripten::val;

namespace {

// The decoded project record that velloricOpenProject resolves with. project_path stays empty when
// the record has no such member or holds null; Save and both exports then take their browser-only
// paths.
struct OpenProjectResult {
  std::string project_name;
  std::optional<std::string> project_path;
  ProjectFiles files;
  std::vector<std::string> file_names;
};

// Returns the member's string or an error that starts with `where`; for example {"kind":3} read
// under path "a.txt" gives `files["a.txt"]: member "kind" is not a string`.
Result<std::string> text_member(const nlohmann::json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return make_error(where + "missing member \"" + key + "\"");
  if (!it->is_string()) return make_error(where + "member \"" + key + "\" is not a string");
  return it->get<std::string>();
}

// The "kind" member decides which other member is required: "text" needs "text" and "binary" needs
// "base64". The member that is not needed is never read, so {"kind":"binary","base64":"..."}
// yields a Binary file with empty text.
Result<ProjectFile> decode_project_file(const nlohmann::json& value, const std::string& path) {
  const std::string where = "files[\"" + path + "\"]: ";
  if (!value.is_object()) return make_error(where + "a project file is not an object");
  auto kind = text_member(value, "kind", where);
  if (!kind) return kind.error();
  ProjectFile file;
  if (*kind == "text") {
    auto text = text_member(value, "text", where);
    if (!text) return text.error();
    file.kind = ProjectFile::Kind::Text;
    file.text = std::move(*text);
  } else if (*kind == "binary") {
    auto base64 = text_member(value, "base64", where);
    if (!base64) return base64.error();
    file.kind = ProjectFile::Kind::Binary;
    file.base64 = std::move(*base64);
  } else {
    return make_error(where + "unknown kind \"" + *kind + "\", expected \"text\" or \"binary\"");
  }
  // "mime" may be missing (a browser that knows no type): then it is empty.
  if (auto mime = value.find("mime"); mime != value.end() && !mime->is_null()) {
    // A null "mime" counts as missing; any other value that is not a string rejects the file, and
    // with it the whole project record.
    if (!mime->is_string()) return make_error(where + "member \"mime\" is not a string");
    file.mime = mime->get<std::string>();
  }
  return file;
}

// The files the server's archive left out (the reply's "skipped"), as
// "WARN: " lines that each end in a line feed: in the reply's JSON text the
// list comes last and its names are hard to read (backslashes doubled).
std::string left_out_lines(const std::string& reply) {
  // Parsing without exceptions turns a reply that is not JSON into a discarded value, which is not
  // an object, so the caller gets an empty string and shows only the raw reply.
  const nlohmann::json root = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return {};
  auto skipped = root.find("skipped");
  if (skipped == root.end() || !skipped->is_array()) return {};
  std::string lines;
  std::size_t count = 0;
  for (const nlohmann::json& file : *skipped) {
    // Entries that are not objects or lack a string "path" are skipped and do not count toward the
    // total.
    if (!file.is_object()) continue;
    auto path = file.find("path");
    if (path == file.end() || !path->is_string()) continue;
    lines += "WARN: " + path->get<std::string>();
    if (auto reason = file.find("reason"); reason != file.end() && reason->is_string()) {
      lines += " (" + reason->get<std::string>() + ")";
    }
    lines += '\n';
    ++count;
  }
  // With no usable entry nothing is added, not even the header line, so the status goes straight
  // from the OK line to the INFO line.
  if (count == 0) return {};
  // Two usable entries, one with reason "r", give "WARN: 2 files left out of the archive:\nWARN: a
  // (r)\nWARN: b\n".
  return "WARN: " + std::to_string(count) + (count == 1 ? " file" : " files") + " left out of the archive:\n" + lines;
}

// Members are checked in order (project_name, project_path, files, file_names), and the first bad
// one ends decoding with its message; malformed JSON text throws, and the parser's message becomes
// the error.
Result<OpenProjectResult> decode_open_project_result(const std::string& text) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());
  }
  if (!root.is_object()) return make_error("the project record is not a JSON object");
  OpenProjectResult result;
  // An empty `where` means top-level messages carry no prefix.
  auto name = text_member(root, "project_name", "");
  if (!name) return name.error();
  result.project_name = std::move(*name);
  if (auto path = root.find("project_path"); path != root.end() && !path->is_null()) {
    if (!path->is_string()) return make_error("member \"project_path\" is not a string");
    result.project_path = path->get<std::string>();
  }
  auto files = root.find("files");
  if (files == root.end()) return make_error("missing member \"files\"");
  if (!files->is_object()) return make_error("member \"files\" is not an object");
  for (const auto& [path, value] : files->items()) {
    auto file = decode_project_file(value, path);
    if (!file) return file.error();
    // Paths are stored as the record gives them; get_text_file normalises only the path it is
    // asked for.
    result.files.insert_or_assign(path, std::move(*file));
  }
  auto names = root.find("file_names");
  if (names == root.end()) return make_error("missing member \"file_names\"");
  if (!names->is_array()) return make_error("member \"file_names\" is not an array");
  for (const auto& entry : *names) {
    if (!entry.is_string()) return make_error("member \"file_names\" holds a value that is not a string");
    result.file_names.push_back(entry.get<std::string>());
  }
  return result;
}

// Puts "\n" between lines with none at the end; an empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Appends "_vYYYY.MM.DD-HHMM.zip" to the name, with each field zero-padded to the width in the
// format.
std::string archive_name(std::string_view project_name, const LocalDateTime& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_v%04d.%02d.%02d-%02d%02d.zip", t.year, t.month, t.day, t.hour, t.minute);
  return std::string(project_name) + stamp;
}

// A download name that is one plain file name whatever the project is
// called: path separators, NUL and other control characters become "_", and
// leading dots go, and a name left empty becomes "project".
std::string plain_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 upward pass unchanged, so a UTF-8 project name keeps its letters.
    out += c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c;
  }
  // A leading dot would make a hidden file (browsers drop it anyway).
  out.erase(0, out.find_first_not_of('.'));
  // A name made only of dots, such as "...", loses every character when leading dots are erased
  // and ends up here. "../a/b" instead becomes ".._a_b" and then "_a_b".
  if (out.empty()) return "project";
  return out;
}

// Browser-mode Export HTML: the page as a download through a temporary
// object address and a hidden anchor.
Result<void> download_text(const std::string& text, const std::string& file_name) {
  // Each step depends on the one before it: build a Blob, create an object URL for it, create a
  // hidden anchor pointing at that URL, click it, then remove the anchor and revoke the URL. A
  // failing step returns an error that names it.
  val window = val::global("window");
  if (window.isUndefined() || window.isNull()) return make_error("window is not available");
  ScriptOutcome document = try_get(window, "document");
  if (!document.ok || document.value.isUndefined() || document.value.isNull()) {
    return make_error("document is not available");
  }
  val parts = val::array();
  parts.call<void>("push", js_string(text));
  val blob_arguments = val::array();
  blob_arguments.call<void>("push", parts);
  // The Blob constructor and its argument list, an array holding a one-element array with the page
  // text, are handed to velloricConstruct.
  ScriptOutcome blob =
      try_call(val::module_property("velloricConstruct"), val::undefined(), {val::global("Blob"), blob_arguments});
  if (!blob.ok) return make_error("failed to create Blob");
  val url_class = val::global("URL");
  ScriptOutcome url = try_call(url_class["createObjectURL"], url_class, {blob.value});
  if (!url.ok || !url.value.isString()) return make_error("failed to create object URL");
  ScriptOutcome anchor = try_call(document.value["createElement"], document.value, {js_string("a")});
  if (!anchor.ok) return make_error("failed to create anchor element");
  // The result of createElement is checked to be an anchor before href and download are set on it.
  if (!anchor.value.instanceof (val::global("HTMLAnchorElement"))) return make_error("failed to cast anchor element");
  ScriptOutcome styled =
      try_call(anchor.value["style"]["setProperty"], anchor.value["style"], {js_string("display"), js_string("none")});
  if (!styled.ok) return make_error("failed to set anchor style");
  anchor.value.set("href", url.value);
  anchor.value.set("download", js_string(file_name));
  val body = document.value["body"];
  if (body.isNull() || body.isUndefined()) return make_error("document body is not available");
  if (!try_call(body["appendChild"], body, {anchor.value}).ok) return make_error("failed to append anchor");
  anchor.value.call<void>("click");
  if (!try_call(body["removeChild"], body, {anchor.value}).ok) return make_error("failed to remove anchor");
  if (!try_call(url_class["revokeObjectURL"], url_class, {url.value}).ok) {
    return make_error("failed to revoke object URL");
  }
  return {};
}

}  // namespace

// A returned value is judged in a fixed order: missing function, throwing call, result that is not
// a promise, then fulfilment or rejection. Each early exit writes its status and returns;
// not_a_promise_text is shown verbatim, so each caller supplies its own prefix.
void App::call_for_promise(std::string_view name, std::initializer_list<val> arguments, std::string not_a_promise_text,
                           BusyHold busy, Callback fulfilled, std::function<void(const std::string& reason)> failed) {
  auto function = window_function(name);
  if (!function) {
    set_status("ERROR: " + function.error().message);
    return;
  }
  // The function is called with window as `this`.
  ScriptOutcome called = try_call(*function, val::global("window"), arguments);
  if (!called.ok) {
    set_status("ERROR: " + reason_text(called.value));
    return;
  }
  if (!is_promise(called.value)) {
    set_status(std::move(not_a_promise_text));
    return;
  }
  // The busy hold travels with the continuations and ends with them.
  promise_then(
      called.value, [busy, fulfilled = std::move(fulfilled)](const val& value) { fulfilled(value); },
      [busy, failed = std::move(failed)](const val& reason) { failed(reason_text(reason)); });
}

// No busy hold is passed, so the cursor stays normal while the browser's folder picker is open.
void App::open_project() {
  if (!may_discard_edits()) return;
  set_status("INFO: Open Project...");
  call_for_promise(
      "velloricOpenProject", {}, "ERROR: velloricOpenProject() did not return a Promise.", nullptr,
      [this](const val& result) { apply_opened_project(result); },
      [this](const std::string& reason) { set_status("ERROR: " + reason); });
}

// Nothing in the app changes until the whole record has decoded, so a bad record leaves the
// current project as it was.
void App::apply_opened_project(const val& result) {
  if (!result.isString()) {
    set_status("ERROR: Open Project returned non-string result.");
    return;
  }
  auto decoded = decode_open_project_result(result.as<std::string>());
  if (!decoded) {
    set_status("ERROR: failed to decode project JSON: " + decoded.error().message);
    return;
  }
  OpenProjectResult& project = *decoded;
  assign(project_name_, project.project_name);
  assign(project_path_, project.project_path);
  project_files_ = std::move(project.files);

  std::vector<std::string> lines{"OK: Opened project directory '" + *project_name_ + "'."};
  // An editor whose file the new project lacks starts from its placeholder:
  // keeping the previous project's text would let Save or an export write
  // it into this project.
  if (auto source = get_text_file(project_files_, "input.vlr")) {
    assign(source_.text, std::move(*source));
    lines.emplace_back("OK: Loaded input.vlr");
  } else {
    assign(source_.text, std::string(kSourcePlaceholder));
    lines.emplace_back("WARN: input.vlr not found.");
  }
  if (auto sidecar = get_text_file(project_files_, "SIDECAR/sidecar.yaml")) {
    assign(sidecar_.text, std::move(*sidecar));
    lines.emplace_back("OK: Loaded SIDECAR/sidecar.yaml");
  } else {
    assign(sidecar_.text, std::string(kSidecarPlaceholder));
    lines.emplace_back("WARN: SIDECAR/sidecar.yaml not found.");
  }
  // A page built earlier (by the command line or the server) shows at once.
  if (auto page = get_text_file(project_files_, *project_name_ + ".final_ast.html")) {
    // The preview gets the runtime added; built_page_ keeps the bare page for Export HTML.
    assign(preview_page_, inject_preview_runtime(*page));
    assign(built_page_, std::move(*page));
  } else {
    assign(preview_page_, inject_preview_runtime(kProjectLoadedPage));
    assign(built_page_, std::string(kProjectLoadedPage));
  }
  assign(source_.caret_line, 1u);
  assign(sidecar_.caret_line, 1u);
  // Export HTML still needs a fresh Build, even when a page built earlier is on show.
  build_ok_ = false;
  // The edit count so far becomes the saved mark, so the loaded texts start out with nothing to
  // save.
  saved_edits_ = edits_;
  set_status(join_lines(lines));
}

// Without a server path there is nowhere to write, so Save only reports that it is unavailable.
void App::save() {
  if (!project_path_->has_value()) {
    set_status("INFO: Save via server is available in Velloric Local mode.");
    return;
  }
  set_status("INFO: Save...");
  // Edits made while the save runs stay unsaved.
  const std::uint64_t edits = edits_;
  call_for_promise(
      "velloricSaveLocalProject", {js_string(**project_path_), js_string(*source_.text), js_string(*sidecar_.text)},
      "ERROR: Save did not return a Promise.", std::make_shared<BusyCursorGuard>(),
      [this, edits](const val&) {
        // The max keeps a slower save from lowering the mark. If save A captures 5 and save B
        // captures 8, and B resolves first, the mark is 8; when A resolves, max(8, 5) keeps it at
        // 8.
        saved_edits_ = std::max(saved_edits_, edits);
        set_status("OK: Saved input.vlr and SIDECAR/sidecar.yaml via Velloric server.");
      },
      [this](const std::string& reason) { set_status("ERROR: Save failed: " + reason); });
}

// Requires project_path_ to hold a value, because it is dereferenced without a check; both callers
// check it first. On failure `next` never runs and the status names the save.
void App::save_then(BusyHold busy, std::function<void()> next) {
  const std::uint64_t edits = edits_;
  call_for_promise(
      "velloricSaveLocalProject", {js_string(**project_path_), js_string(*source_.text), js_string(*sidecar_.text)},
      "ERROR: Save did not return a Promise.", busy,
      [this, edits, next = std::move(next)](const val&) {
        saved_edits_ = std::max(saved_edits_, edits);
        next();
      },
      [this](const std::string& reason) { set_status("ERROR: Save before export failed: " + reason); });
}

// Runs synchronously on the current texts; the busy cursor ends when this function returns.
void App::validate() {
  BusyCursorGuard busy;
  set_status("INFO: Validate...");
  set_status(join_lines(run_validate(*project_name_, project_files_, *source_.text, *sidecar_.text)));
}

void App::build() {
  set_status("INFO: Build...");
  auto busy = std::make_shared<BusyCursorGuard>();
  // The status and the busy cursor are drawn before the work starts; the
  // work uses the texts of this moment, as a second Build uses its own.
  set_timeout(
      [this, busy, name = *project_name_, files = project_files_, source = *source_.text,
       sidecar = *sidecar_.text](const val&) mutable {
        BuildOutcome outcome = run_browser_build(name, files, source, sidecar);
        // The AST texts change only when their step succeeded, so after a failed step the scroll
        // sync keeps the last good final AST. Both pages and build_ok_ are always replaced.
        if (outcome.base_ast_json) assign(base_ast_json_, std::move(*outcome.base_ast_json));
        if (outcome.final_ast_json) assign(final_ast_json_, std::move(*outcome.final_ast_json));
        assign(preview_page_, std::move(outcome.preview_page));
        assign(built_page_, std::move(outcome.built_page));
        build_ok_ = outcome.ok;
        set_status(join_lines(outcome.status_lines));
        // Releases this lambda's hold at once, rather than whenever the timer lets go of the
        // lambda.
        busy.reset();
      },
      25);
}

void App::export_html() {
  if (!build_ok_) {
    set_status("WARN: Nothing to export.\nINFO: Please run Build first.");
    return;
  }
  // The server is given the raw project name; the browser download below uses plain_file_name
  // instead.
  const std::string file_name = *project_name_ + ".html";
  if (project_path_->has_value()) {
    set_status("INFO: Save and Export HTML via server...");
    auto busy = std::make_shared<BusyCursorGuard>();
    const std::string path = **project_path_;
    // The same hold goes into the save and into the export that follows it, so the busy cursor
    // lasts until the export settles.
    save_then(busy, [this, busy, path, file_name] {
      call_for_promise(
          "velloricExportLocalHtml", {js_string(path), js_string(file_name)},
          "ERROR: Export HTML did not return a Promise.", busy,
          [this, file_name](const val& reply) {
            // Shows the server's reply when it is a string, otherwise the requested file name.
            set_status("OK: Export HTML completed via server.\nINFO: " +
                       (reply.isString() ? reply.as<std::string>() : file_name));
          },
          [this](const std::string& reason) { set_status("ERROR: Export HTML failed: " + reason); });
    });
    return;
  }
  BusyCursorGuard busy;
  set_status("INFO: Export HTML...");
  const std::string download_name = plain_file_name(*project_name_) + ".html";
  auto downloaded = download_text(*built_page_, download_name);
  set_status(downloaded ? "OK: Export HTML completed.\nINFO: File name: " + download_name
                        : "ERROR: Export HTML failed: " + downloaded.error().message);
}

void App::export_project() {
  if (project_path_->has_value()) {
    set_status("INFO: Save and Export Project via server...");
    auto busy = std::make_shared<BusyCursorGuard>();
    const std::string path = **project_path_;
    const std::string project_name = *project_name_;
    save_then(busy, [this, busy, path, project_name] {
      // The archive name is computed after the save has finished, from the local time at that
      // moment.
      const std::string name = archive_name(project_name, local_date_time());
      call_for_promise(
          "velloricExportLocalProject", {js_string(path), js_string(name)},
          "ERROR: Export Project did not return a Promise.", busy,
          [this, name](const val& reply) {
            if (!reply.isString()) {
              set_status("OK: Export Project completed via server.\nINFO: " + name);
              return;
            }
            // What was left out comes first, where it is seen without scrolling.
            const std::string text = reply.as<std::string>();
            set_status("OK: Export Project completed via server.\n" + left_out_lines(text) + "INFO: " + text);
          },
          [this](const std::string& reason) { set_status("ERROR: Export Project failed: " + reason); });
    });
    return;
  }
  BusyCursorGuard busy;
  set_status("INFO: Export Project...");
  val files = val::object();
  // The editors' current texts replace input.vlr and SIDECAR/sidecar.yaml, so the archive includes
  // unsaved edits. MIME types are not passed on.
  for (const auto& [path, file] : with_live_editor_files(project_files_, *source_.text, *sidecar_.text)) {
    val entry = val::object();
    if (file.kind == ProjectFile::Kind::Text) {
      entry.set("kind", js_string("text"));
      entry.set("text", js_string(file.text));
    } else {
      entry.set("kind", js_string("binary"));
      entry.set("base64", js_string(file.base64));
    }
    files.set(js_string(path), entry);
  }
  // In browser mode the name is made plain before the date part is appended; the server path at
  // 442 keeps the raw name.
  const std::string name = archive_name(plain_file_name(*project_name_), local_date_time());
  auto function = window_function("velloricSaveProjectZip");
  if (!function) {
    set_status("ERROR: " + function.error().message);
    return;
  }
  // Only a throwing call counts as a failure; whatever velloricSaveProjectZip returns is not
  // examined.
  ScriptOutcome saved = try_call(*function, val::global("window"), {js_string(name), files});
  set_status(saved.ok ? "OK: Export Project completed.\nINFO: File name: " + name
                      : "ERROR: Export Project failed: " + reason_text(saved.value));
}

}  // namespace velloric::webapp::ui
