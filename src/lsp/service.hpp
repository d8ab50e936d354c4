// The protocol service: lifecycle, dispatch, scheduling and output. It knows
// nothing of documents; the backend hands it a table of handlers.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "lsp/framing.hpp"

namespace velloric::lsp {

// Writes all of `bytes`; false when the output is gone.
using WriteFn = std::function<bool(std::string_view bytes)>;

// The server's own messages to the client. They go out only while the client
// is initialized or shut down; after "exit" they are dropped.
class Client {
 public:
  virtual ~Client() = default;
  // False when the message was dropped.
  virtual bool notify(std::string_view method, const nlohmann::json& params) = 0;
};

using Params = std::optional<nlohmann::json>;  // absent when left out or null

struct RequestHandler {
  // Runs on the reader in arrival order: the -32602 message when the
  // parameters do not fit the method, else none.
  std::function<std::optional<std::string>(const Params& params)> check;
  // Runs on a worker: the result, null included. Never an error.
  std::function<nlohmann::json(const Params& params)> run;
};

// Runs on the reader in arrival order and does only quick work there (store
// writes), so that the effects of notifications happen in the order sent. It
// returns the slow rest (publishing) for a worker, or an empty function.
using NotificationHandler = std::function<std::function<void()>(const Params& params)>;

struct ServiceTable {
  nlohmann::json initialize_result;
  std::map<std::string, RequestHandler, std::less<>> requests;
  std::map<std::string, NotificationHandler, std::less<>> notifications;
};

struct ServiceLimits {
  std::size_t max_in_handling = 4;   // worker threads
  std::size_t queue_capacity = 100;  // messages read and waiting; reading pauses when full
};

// Called once, when the service is built, with the client handle.
using ServiceFactory = std::function<ServiceTable(Client& client)>;

// Serves one client until its input ends, a message breaks the framing or is
// no JSON-RPC message (answered, then the service ends), or "exit" arrives.
// Every message read before the end is handled (after "exit": requests still
// waiting or running are answered -32800). Fails only when the worker threads
// cannot be started: "failed to start Velloric LSP runtime".
Result<void> serve(ReadFn read, WriteFn write, const ServiceFactory& factory, ServiceLimits limits = {});

}  // namespace velloric::lsp
