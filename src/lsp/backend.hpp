// The server's own state and message handlers: the open-document store, the
// reading of documents, the publication of diagnostics and the table of
// methods the protocol service dispatches to.
#pragma once

#include <cstdint>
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
  // Per published URI, the store generation its last sent list was computed
  // from: a list computed from older texts never replaces a newer one.
  std::mutex published_mutex_;
  std::unordered_map<std::string, std::uint64_t> published_;
};

// The result of "initialize".
nlohmann::json initialize_result();

}  // namespace velloric::lsp
