// The server's own state and message handlers: the open-document store, the
// reading of documents, the publication of diagnostics and the table of
// methods the protocol service dispatches to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lsp/diagnostics.hpp"
#include "lsp/service.hpp"
#include "lsp/store.hpp"

namespace velloric::lsp {

inline constexpr const char* kServerName = "Velloric LSP";

// Publications of one URI may finish out of order. The gate lets a list
// through unless a list computed from a newer store generation has already
// been sent for that URI, so the client never ends up showing stale results.
class PublicationGate {
 public:
  // Runs `send` under the gate's lock when admitted; false when dropped.
  bool pass(const std::string& uri, std::uint64_t generation, const std::function<void()>& send);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint64_t> sent_;
};

class Backend {
 public:
  explicit Backend(Client& client);

  // The open copy from the store, else the file on disk (regular files only,
  // UTF-8 only); none when neither can be had.
  std::optional<std::string> text_for(const std::string& uri) const;

  // Recomputes and publishes the diagnostics of the project of `uri`.
  void publish_project_diagnostics(const std::string& uri);

  // The methods this server implements, bound to this backend.
  ServiceTable service_table();

  const DocumentStore& documents() const { return *documents_; }

 private:
  void publish(const std::string& uri, const std::vector<Diagnostic>& list, std::uint64_t generation);

  Client& client_;
  std::shared_ptr<DocumentStore> documents_;
  PublicationGate gate_;
};

// The result of "initialize".
nlohmann::json initialize_result();

}  // namespace velloric::lsp
