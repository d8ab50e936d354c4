/*
 * Holds the server's protocol handlers and the path from client notifications to published
 * diagnostics. Notifications write the shared DocumentStore in arrival order and return deferred
 * work that recomputes project diagnostics. text_for supplies document text, preferring the
 * store's open copy over disk. Each published list carries the store generation read before its
 * texts were read, and PublicationGate drops a list once a newer one for the same URI has been
 * sent. Request handlers are paired with a parameter check, and the handler indexes the params
 * directly, relying on that check.
 */
#include "lsp/backend.hpp"

#include <system_error>

#include "common/fs.hpp"
#include "common/version.hpp"
#include "lsp/navigation.hpp"
#include "lsp/uri.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;

const json* member(const json& object, const char* name) {
  // A non-object parent or an absent key both give nullptr, so callers test one condition.
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The store's key for a document URI sent by the client; none when it is no URI.
std::optional<std::string> document_key(const Params& params) {
  if (!params) return std::nullopt;
  const json* doc = member(*params, "textDocument");
  const json* uri = doc ? member(*doc, "uri") : nullptr;
  if (uri == nullptr || !uri->is_string()) return std::nullopt;
  return normalize_uri(uri->get<std::string>());
}

bool is_unsigned_integer(const json* value) {
  if (value == nullptr || !value->is_number_integer()) return false;
  // Accepts 0 through 4,294,967,295; a negative value such as -1 is stored as signed and fails the
  // lower bound.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() <= 0xFFFFFFFFu;
  return value->get<std::int64_t>() >= 0 && value->get<std::int64_t>() <= 0xFFFFFFFF;
}

// The -32602 message for a request about a document (and a position).
std::optional<std::string> check_document_params(const Params& params, bool with_position) {
  if (!params) return "Missing params field";
  const json* doc = member(*params, "textDocument");
  if (doc == nullptr) return "Invalid params: missing field `textDocument`";
  const json* uri = member(*doc, "uri");
  if (uri == nullptr) return "Invalid params: missing field `uri`";
  // A string that normalize_uri rejects gets the same message as a non-string.
  if (!uri->is_string() || !normalize_uri(uri->get<std::string>())) return "Invalid params: `uri` is not a valid URI";
  if (!with_position) return std::nullopt;
  const json* position = member(*params, "position");
  if (position == nullptr) return "Invalid params: missing field `position`";
  if (!is_unsigned_integer(member(*position, "line")) || !is_unsigned_integer(member(*position, "character")))
    return "Invalid params: `position` needs unsigned integers `line` and `character`";
  return std::nullopt;
}

// Reads the position without checks, so it depends on check_document_params(p, true) having
// accepted these params.
std::uint64_t position_line(const Params& params) { return (*params)["position"]["line"].get<std::uint64_t>(); }

// Only ordinary files are read: a device or pipe named by a URI must not
// block or flood the server.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = read_file_text(path);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

json initialize_result() {
  // textDocumentSync 1 asks for full-text sync, which the didChange handler relies on when it
  // stores the last change as the whole document.
  return {{"capabilities",
           {{"textDocumentSync", 1},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"documentSymbolProvider", true},
            {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}}},
          {"serverInfo", {{"name", kServerName}, {"version", kSystemVersion}}}};
}

Backend::Backend(Client& client) : client_(client), documents_(std::make_shared<DocumentStore>()) {}

std::optional<std::string> Backend::text_for(const std::string& uri) const {
  auto key = normalize_uri(uri);
  // The store is keyed by the normalized URI, so differently spelled URIs for one file find the
  // same open copy.
  if (!key) return std::nullopt;
  if (auto open = documents_->get(*key)) {
    // An editor may keep a byte order mark at the start; it is no part of
    // the text (a read from disk drops it the same way).
    drop_utf8_bom(*open);
    return open;
  }
  auto path = uri_to_path(*key);
  if (!path) return std::nullopt;
  return read_regular_file(*path);
}

void Backend::publish_project_diagnostics(const std::string& uri) {
  // Taken before any text is read: every text read below is at least this new.
  const std::uint64_t generation = documents_->generation();
  project_diagnostics(
      uri, [this](const std::string& u) { return text_for(u); },
      [&](const std::string& target, const std::vector<Diagnostic>& list) { publish(target, list, generation); });
}

bool PublicationGate::pass(const std::string& uri, std::uint64_t generation, const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  // The first list for a URI always passes. After generation 5 has been sent, a list from
  // generation 4 is dropped, while another from 5 is sent again.
  auto [it, inserted] = sent_.emplace(uri, generation);
  if (!inserted) {
    if (generation < it->second) return false;
    it->second = generation;
  }
  // Sending under the lock keeps the record and the notification order in step when several
  // workers publish the same URI.
  send();
  return true;
}

void Backend::publish(const std::string& uri, const std::vector<Diagnostic>& list, std::uint64_t generation) {
  // An empty list is still sent as an empty array, which clears the client's earlier diagnostics
  // for that URI.
  json params{{"uri", uri}, {"diagnostics", json::array()}};
  for (const auto& d : list) params["diagnostics"].push_back(to_json(d));
  gate_.pass(uri, generation, [&] { client_.notify("textDocument/publishDiagnostics", params); });
}

ServiceTable Backend::service_table() {
  ServiceTable table;
  table.initialize_result = initialize_result();
  auto text_for_fn = [this](const std::string& u) { return text_for(u); };

  table.requests["textDocument/documentSymbol"] = {[](const Params& p) { return check_document_params(p, false); },
                                                   [text_for_fn](const Params& p) {
                                                     return document_symbols(
                                                         (*p)["textDocument"]["uri"].get<std::string>(), text_for_fn);
                                                   }};
  table.requests["textDocument/hover"] = {[](const Params& p) { return check_document_params(p, true); },
                                          [text_for_fn](const Params& p) {
                                            return hover((*p)["textDocument"]["uri"].get<std::string>(),
                                                         position_line(p), text_for_fn);
                                          }};
  table.requests["textDocument/definition"] = {[](const Params& p) { return check_document_params(p, true); },
                                               [text_for_fn](const Params& p) {
                                                 return definition((*p)["textDocument"]["uri"].get<std::string>(),
                                                                   position_line(p), text_for_fn);
                                               }};

  // Notification handlers return the work to run later; an empty function means there is nothing
  // to do.
  table.notifications["initialized"] = [this](const Params&) -> std::function<void()> {
    return [this] {
      client_.notify("window/logMessage",
                     {{"type", 3}, {"message", std::string(kServerName) + " v" + kSystemVersion + " initialized"}});
    };
  };

  // The store is written here, on the reader, in the order the client sent
  // its changes; publishing (parse, merge, disk) is left to a worker.
  auto publish_later = [this](std::string key) -> std::function<void()> {
    return [this, key = std::move(key)] { publish_project_diagnostics(key); };
  };
  table.notifications["textDocument/didOpen"] = [this, publish_later](const Params& p) -> std::function<void()> {
    auto key = document_key(p);
    const json* text = key ? member((*p)["textDocument"], "text") : nullptr;
    // Without a URI key or a string text, the open document is neither stored nor published.
    if (text == nullptr || !text->is_string()) return {};
    documents_->insert(*key, text->get<std::string>());
    return publish_later(*key);
  };
  table.notifications["textDocument/didChange"] = [this, publish_later](const Params& p) -> std::function<void()> {
    auto key = document_key(p);
    const json* changes = key ? member(*p, "contentChanges") : nullptr;
    if (changes == nullptr || !changes->is_array()) return {};
    // An empty contentChanges array leaves the store unchanged but still republishes.
    if (!changes->empty()) {
      const json* text = member(changes->back(), "text");
      if (text == nullptr || !text->is_string()) return {};
      // Full synchronisation: the last change is the whole document.
      documents_->insert(*key, text->get<std::string>());
    }
    return publish_later(*key);
  };
  table.notifications["textDocument/didSave"] = [this, publish_later](const Params& p) -> std::function<void()> {
    auto key = document_key(p);
    if (!key) return {};
    const json* text = member(*p, "text");
    // An absent or null text keeps the stored copy; only a string text replaces it.
    if (text != nullptr && !text->is_null()) {
      if (!text->is_string()) return {};
      documents_->insert(*key, text->get<std::string>());
    }
    return publish_later(*key);
  };
  table.notifications["textDocument/didClose"] = [this, publish_later](const Params& p) -> std::function<void()> {
    auto key = document_key(p);
    if (!key) return {};
    // After removal, text_for falls back to the file on disk, so the republished diagnostics
    // describe the saved file.
    documents_->remove(*key);
    return publish_later(*key);
  };
  return table;
}

}  // namespace velloric::lsp
