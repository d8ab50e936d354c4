// JSON-RPC 2.0 messages as the base protocol carries them: reading one body
// into a request, notification or response, and writing the server's bodies.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velloric::lsp {

namespace error_code {
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int server_not_initialized = -32002;
constexpr int request_cancelled = -32800;
}  // namespace error_code

struct Message {
  enum class Kind { request, notification, response };
  Kind kind = Kind::notification;
  nlohmann::json id;                     // requests and responses: integer, string or null
  std::string method;                    // requests and notifications
  std::optional<nlohmann::json> params;  // absent when left out or null
};

// One body -> one message, or the error code that answers it
// (parse_error: not UTF-8 JSON; invalid_request: JSON but no JSON-RPC message).
std::variant<Message, int> read_message(std::string_view body);

// A stable text key for an id: 1 and "1" differ.
std::string id_key(const nlohmann::json& id);

// Whether the protocol itself defines a client-to-server method of this name
// (an unknown one is named in the "data" of the -32601 answer).
bool is_protocol_method(std::string_view method);

std::string result_body(const nlohmann::json& id, const nlohmann::json& result);
std::string error_body(const nlohmann::json& id, int code, std::string_view message,
                       const std::optional<nlohmann::json>& data = std::nullopt);
std::string notification_body(std::string_view method, const nlohmann::json& params);

}  // namespace velloric::lsp
