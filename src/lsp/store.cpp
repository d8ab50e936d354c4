/*
 * Each mutating call takes the exclusive lock and bumps generation_ inside the same critical
 * section, so a generation never runs ahead of the map it describes.
 */
#include "lsp/store.hpp"

#include <mutex>

namespace velloric::lsp {

void DocumentStore::insert(const std::string& uri, std::string text) {
  std::unique_lock lock(mutex_);
  texts_[uri] = std::move(text);
  ++generation_;
}

void DocumentStore::remove(const std::string& uri) {
  std::unique_lock lock(mutex_);
  texts_.erase(uri);
  ++generation_;
}

std::optional<std::string> DocumentStore::get(const std::string& uri) const {
  std::shared_lock lock(mutex_);
  auto it = texts_.find(uri);
  if (it == texts_.end()) return std::nullopt;
  // Returns a copy, so the caller keeps no reference into the map once the shared lock is
  // released.
  return it->second;
}

std::uint64_t DocumentStore::generation() const {
  std::shared_lock lock(mutex_);
  return generation_;
}

}  // namespace velloric::lsp
