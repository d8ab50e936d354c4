/*
 * Turns one frame body into a Message after checking UTF-8, JSON syntax and the JSON-RPC 2.0
 * envelope, and builds the server's bodies as compact JSON. read_message returns either the
 * Message or the error code that answers the body. id_key turns a kept id into a text key.
 * is_protocol_method searches a sorted table of the protocol's client-to-server methods.
 */
#include "lsp/jsonrpc.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "common/text.hpp"

namespace velloric::lsp {
namespace {

using nlohmann::json;

// Strings, null and integers within the int64 range pass; floats, booleans, arrays and objects
// fail. nlohmann stores a non-negative integer as unsigned, so an id like 5 reaches the last
// check, and 9223372036854775808 fails it.
bool valid_id(const json& id) {
  if (id.is_string() || id.is_null()) return true;
  if (id.is_number_integer() && !id.is_number_unsigned()) return true;
  if (id.is_number_unsigned())
    return id.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return false;
}

// Client-to-server requests and notifications of the protocol, sorted.
constexpr std::string_view kProtocolMethods[] = {
    "$/cancelRequest",
    "$/logTrace",
    "$/progress",
    "$/setTrace",
    "callHierarchy/incomingCalls",
    "callHierarchy/outgoingCalls",
    "codeAction/resolve",
    "codeLens/resolve",
    "completionItem/resolve",
    "documentLink/resolve",
    "exit",
    "initialize",
    "initialized",
    "inlayHint/resolve",
    "notebookDocument/didChange",
    "notebookDocument/didClose",
    "notebookDocument/didOpen",
    "notebookDocument/didSave",
    "shutdown",
    "textDocument/codeAction",
    "textDocument/codeLens",
    "textDocument/colorPresentation",
    "textDocument/completion",
    "textDocument/declaration",
    "textDocument/definition",
    "textDocument/diagnostic",
    "textDocument/didChange",
    "textDocument/didClose",
    "textDocument/didOpen",
    "textDocument/didSave",
    "textDocument/documentColor",
    "textDocument/documentHighlight",
    "textDocument/documentLink",
    "textDocument/documentSymbol",
    "textDocument/foldingRange",
    "textDocument/formatting",
    "textDocument/hover",
    "textDocument/implementation",
    "textDocument/inlayHint",
    "textDocument/inlineValue",
    "textDocument/linkedEditingRange",
    "textDocument/moniker",
    "textDocument/onTypeFormatting",
    "textDocument/prepareCallHierarchy",
    "textDocument/prepareRename",
    "textDocument/prepareTypeHierarchy",
    "textDocument/rangeFormatting",
    "textDocument/references",
    "textDocument/rename",
    "textDocument/selectionRange",
    "textDocument/semanticTokens/full",
    "textDocument/semanticTokens/full/delta",
    "textDocument/semanticTokens/range",
    "textDocument/signatureHelp",
    "textDocument/typeDefinition",
    "textDocument/willSave",
    "textDocument/willSaveWaitUntil",
    "typeHierarchy/subtypes",
    "typeHierarchy/supertypes",
    "window/workDoneProgress/cancel",
    "workspace/diagnostic",
    "workspace/didChangeConfiguration",
    "workspace/didChangeWatchedFiles",
    "workspace/didChangeWorkspaceFolders",
    "workspace/didCreateFiles",
    "workspace/didDeleteFiles",
    "workspace/didRenameFiles",
    "workspace/executeCommand",
    "workspace/symbol",
    "workspace/willCreateFiles",
    "workspace/willDeleteFiles",
    "workspace/willRenameFiles",
    "workspaceSymbol/resolve",
};

// binary_search in is_protocol_method needs the table sorted, so an entry added out of order fails
// compilation here.
static_assert(std::is_sorted(std::begin(kProtocolMethods), std::end(kProtocolMethods)));

}  // namespace

std::variant<Message, int> read_message(std::string_view body) {
  // The UTF-8 check runs before parsing, so such a body answers parse_error rather than reaching
  // the parser.
  if (!is_valid_utf8(body)) return error_code::parse_error;
  // With exceptions off, invalid JSON yields a discarded value instead of throwing.
  json value = json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return error_code::parse_error;
  if (!value.is_object()) return error_code::invalid_request;
  auto version = value.find("jsonrpc");
  // Only the string "2.0" passes; the number 2.0 or a missing member gives invalid_request.
  if (version == value.end() || *version != "2.0") return error_code::invalid_request;

  Message message;
  auto id = value.find("id");
  auto method = value.find("method");
  // An id of a wrong type rejects the whole message, whatever its other members.
  if (id != value.end() && !valid_id(*id)) return error_code::invalid_request;
  // A "method" member makes a request or notification even when "result" or "error" is also
  // present.
  if (method != value.end()) {
    if (!method->is_string()) return error_code::invalid_request;
    message.method = method->get<std::string>();
    auto params = value.find("params");
    // An explicit null counts as absent, so params is never a JSON null.
    if (params != value.end() && !params->is_null()) message.params = std::move(*params);
    // A present "id": null still makes a request, answered with a null id.
    if (id != value.end()) {
      message.kind = Message::Kind::request;
      message.id = *id;
    } else {
      message.kind = Message::Kind::notification;
    }
    return message;
  }
  // A response to a request of ours: an id and exactly one of result and error.
  bool has_result = value.contains("result");
  bool has_error = value.contains("error");
  // has_result == has_error rejects both together and neither; only the id of a response is kept.
  if (id == value.end() || has_result == has_error) return error_code::invalid_request;
  message.kind = Message::Kind::response;
  message.id = *id;
  return message;
}

// dump() keeps the JSON type visible: 1 gives the key 1, "1" gives the key "1" with its quotes.
std::string id_key(const json& id) { return id.dump(); }

bool is_protocol_method(std::string_view method) {
  return std::binary_search(std::begin(kProtocolMethods), std::end(kProtocolMethods), method);
}

std::string result_body(const json& id, const json& result) {
  // Compact output without ASCII escaping; invalid UTF-8 inside strings is replaced by U+FFFD
  // instead of throwing.
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string error_body(const json& id, int code, std::string_view message, const std::optional<json>& data) {
  json error{{"code", code}, {"message", message}};
  // "data" appears only when given.
  if (data) error["data"] = *data;
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}}.dump(-1, ' ', false,
                                                                                json::error_handler_t::replace);
}

std::string notification_body(std::string_view method, const json& params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump(-1, ' ', false,
                                                                               json::error_handler_t::replace);
}

}  // namespace velloric::lsp
