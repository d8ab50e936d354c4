// The open-document store: URI -> full text of every document the client has
// open. Each call holds the reader-writer lock for one map operation only, so
// no lock is ever held across a disk read, a parse or a send.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace velloric::lsp {

class DocumentStore {
 public:
  // Inserts or replaces the URI's text.
  void insert(const std::string& uri, std::string text);
  // Removes the URI's entry; nothing happens when there is none.
  void remove(const std::string& uri);
  // A copy of the URI's text, or none.
  std::optional<std::string> get(const std::string& uri) const;
  // Counts every insert and remove: a reader that saw generation g has seen
  // every change up to g.
  std::uint64_t generation() const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::string> texts_;
  std::uint64_t generation_ = 0;
};

}  // namespace velloric::lsp
