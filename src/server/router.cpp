/*
 * Turns one HTTP request that has already been read into exactly one reply. answer_request wraps
 * the stream in HeadOnly for HEAD, then route_request checks the signature where the route needs
 * one, answers GET routes inline, hands POST routes to post_route, and sends 404 for anything
 * unmatched. POST bodies are decoded into a record (400 on failure), the handler runs, and answer
 * turns its outcome into 200 or 422.
 */
#include "server/router.hpp"

#include "ast/ast_json.hpp"
#include "common/version.hpp"
#include "parser/parser.hpp"
#include "server/handlers.hpp"
#include "server/http.hpp"
#include "server/records.hpp"
#include "server/webapp_files.hpp"

namespace velloric::server {
namespace {

using Json = nlohmann::json;

// A handler's failure is reported as 422 with the whole error chain joined into one message, not
// just the outermost error.
Result<void> answer(Stream& stream, const Result<Json>& outcome) {
  if (outcome.ok()) return json_response(stream, 200, outcome.value());
  return json_error(stream, 422, join_chain(outcome.error()));
}

// Decodes the body with `decode` and answers with what `handle` returns.
template <class Decode, class Handle>
Result<void> route_record(Stream& stream, std::string_view body, Decode decode, Handle handle) {
  auto record = decode(body);
  // A body that fails to decode is the client's fault, so it gets 400 and the handler never runs.
  if (!record.ok()) return json_error(stream, 400, "invalid JSON request: " + record.error().message);
  return answer(stream, handle(record.value()));
}

// The exports, whose names are refused with 400 when they hold a character
// that is no part of a name (a control or a bidirectional override): the
// request itself is wrong, not the project.
template <class Decode, class Handle>
Result<void> route_export(Stream& stream, std::string_view body, Decode decode, Handle handle) {
  auto record = decode(body);
  if (!record.ok()) return json_error(stream, 400, "invalid JSON request: " + record.error().message);
  // The name check sits between decoding and the handler, so an export never starts with a bad
  // name. The record type must have a `filename` member.
  if (auto name = check_export_name_characters(record.value().filename); !name.ok()) {
    return json_error(stream, 400, name.error().message);
  }
  return answer(stream, handle(record.value()));
}

// "/api/parse" and "/api/validate": the BASE AST, or the parser's message.
Result<void> parse_route(Stream& stream, std::string_view body) {
  auto record = decode_text_request(body);
  if (!record.ok()) return json_error(stream, 400, "invalid JSON request: " + record.error().message);
  auto document = parse_text(record.value().text);
  // Unlike answer, only the parser's own message is sent here, with no chain.
  if (!document.ok()) return json_error(stream, 422, document.error().message);
  // {"document": BASE AST, "ok": true}, keys in byte order, written straight.
  std::string reply;
  // This only reserves capacity, guessing about four output bytes per input byte plus room for the
  // wrapper; a wrong guess costs nothing but a reallocation.
  reply.reserve(record.value().text.size() * 4 + 64);
  reply += "{\"document\":";
  append_value_json(reply, document.value());
  reply += ",\"ok\":true}";
  return bytes_response(stream, 200, "application/json; charset=utf-8", std::move(reply));
}

// HEAD is answered with the status and headers only: everything after the
// head's blank line is dropped. The head always goes out as one piece.
class HeadOnly : public Stream {
 public:
  explicit HeadOnly(Stream& out) : out_(out) {}
  // This wrapper is only ever used for writing, so reading reports the peer as closed.
  Result<std::size_t> receive(char*, std::size_t) override { return std::size_t{0}; }
  Result<void> send(std::string_view bytes) override { return send_owned(std::string(bytes)); }
  // Pieces before the blank line pass through unchanged. The piece that holds it is cut just after
  // "\r\n\r\n", so "...OK\r\n\r\n{...}" keeps only "...OK\r\n\r\n". Later sends are dropped and
  // still report success.
  Result<void> send_owned(std::string bytes) override {
    if (head_sent_) return {};
    if (std::size_t end = bytes.find("\r\n\r\n"); end != std::string::npos) {
      head_sent_ = true;
      bytes.resize(end + 4);
    }
    return out_.send_owned(std::move(bytes));
  }
  // Static bytes are copied into an owned string and go through the same cut, so embedded web
  // files are dropped too.
  Result<void> send_static(std::string_view bytes) override { return send(bytes); }

 private:
  Stream& out_;
  bool head_sent_ = false;
};

// Declared ahead so that answer_request, which lies outside this namespace block, can call it.
Result<void> route_request(const HttpRequest& request, Stream& stream, ApiAuth& auth,
                           std::span<const EmbeddedFileData> webapp);

Json version_reply() {
  Json reply = Json::object();
  reply["api_version"] = 1;
  reply["bind"] = "127.0.0.1";
  reply["interface"] = "local-server";
  reply["ok"] = true;
  reply["product"] = "Velloric";
  reply["version"] = kSystemVersion;
  return reply;
}

// `handled` is set first so that every matched branch returns with it true. It is cleared only
// when no route matched, and the result is then empty and must be ignored.
Result<void> post_route(Stream& stream, std::string_view route, const std::string& body, bool& handled) {
  handled = true;
  if (route == "/api/parse" || route == "/api/validate") return parse_route(stream, body);
  if (route == "/api/fs/list") {
    return route_record(stream, body, decode_directory_list_request,
                        [](const DirectoryListRequest& r) { return list_directories(r.path); });
  }
  if (route == "/api/project/open") {
    return route_record(stream, body, decode_project_request,
                        [](const ProjectRequest& r) { return open_project(r.project_path); });
  }
  if (route == "/api/project/file/read") {
    return route_record(stream, body, decode_project_file_request,
                        [](const ProjectFileRequest& r) { return read_project_file(r.project_path, r.path); });
  }
  if (route == "/api/project/file/write") {
    return route_record(stream, body, decode_project_file_write_request, [](const ProjectFileWriteRequest& r) {
      return write_project_text_file(r.project_path, r.path, r.text);
    });
  }
  // Both paths share the same decoder and handler.
  if (route == "/api/build" || route == "/api/project/build") {
    return route_record(stream, body, decode_build_request, [](const BuildRequest& r) { return build_project(r); });
  }
  if (route == "/api/project/export/html") {
    return route_export(stream, body, decode_export_html_request,
                        [](const ExportHtmlRequest& r) { return export_project_html(r); });
  }
  if (route == "/api/project/export/archive") {
    return route_export(stream, body, decode_export_project_request,
                        [](const ExportProjectRequest& r) { return export_project_archive(r); });
  }
  handled = false;
  return {};
}

}  // namespace

Result<void> handle_connection(Stream& stream, ApiAuth& auth) {
  return handle_connection(stream, auth, webapp_files());
}

Result<void> handle_connection(Stream& stream, ApiAuth& auth, std::span<const EmbeddedFileData> webapp) {
  auto read = read_request(stream);
  // A request that could not be read gets no reply; the read error is returned as it is.
  if (!read.ok()) return std::move(read).error();
  return answer_request(read.value(), stream, auth, webapp);
}

Result<void> answer_request(const HttpRequest& request, Stream& stream, ApiAuth& auth,
                            std::span<const EmbeddedFileData> webapp) {
  if (request.method == "HEAD") {
    HeadOnly head_only(stream);
    return route_request(request, head_only, auth, webapp);
  }
  return route_request(request, stream, auth, webapp);
}

namespace {

Result<void> route_request(const HttpRequest& request, Stream& stream, ApiAuth& auth,
                           std::span<const EmbeddedFileData> webapp) {
  std::string_view route = route_path(request.path);

  // The signature check runs before the method is looked at, so a signed route with a bad
  // signature gets 401 even for OPTIONS or an unknown method.
  if (requires_signature(route)) {
    if (auto checked = check_request(request, auth); !checked.ok()) {
      return json_error(stream, 401, "API authentication failed: " + checked.error().message);
    }
  }

  const std::string& method = request.method;
  // OPTIONS on any route that passed the check gets an empty 204.
  if (method == "OPTIONS") return bytes_response(stream, 204, "text/plain", "");
  if (method == "GET") {
    if (route == "/") return redirect(stream);
    if (route == "/webapp" || route.starts_with("/webapp/")) return serve_webapp(stream, route, webapp);
    if (route == "/api/health") {
      Json reply = Json::object();
      reply["ok"] = true;
      return json_response(stream, 200, reply);
    }
    if (route == "/api/version") return json_response(stream, 200, version_reply());
  }
  if (method == "POST") {
    bool handled = false;
    auto result = post_route(stream, route, request.body, handled);
    // An unmatched POST, like an unmatched GET or any other method, falls through to the shared
    // 404.
    if (handled) return result;
  }
  return json_error(stream, 404, "not found");
}

}  // namespace
}  // namespace velloric::server
