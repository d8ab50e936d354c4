#include "cli/batch_heap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velloric::cli {

std::optional<std::filesystem::path> batch_job_source(const Invocation& invocation) {
  if (invocation.command.size() != 1) return std::nullopt;
  const std::string& name = invocation.command.front();
  if (name != "build" && name != "build-pdf" && name != "parse") return std::nullopt;
  auto input = invocation.values.find("input");
  if (input == invocation.values.end()) return std::nullopt;
  std::filesystem::path source = input->second;
  std::error_code ec;
  if (name != "parse" && std::filesystem::is_directory(source, ec)) source /= "input.vlr";
  return source;
}

void prepare_heap_for_batch_job(const std::filesystem::path& source) {
#if defined(__GLIBC__)
  // Every fresh 4 KiB page costs a fault, and on virtual machines a fault
  // costs more than building the page's content: they were most of a
  // build's time. So the heap is grown once, by about what the job will
  // use (the tree and the pieces in flight take a few times the source),
  // and that range is given huge pages, one fault per 2 MiB.
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(source, ec);
  if (ec) size = 0;
  constexpr std::uintmax_t kMiB = 1 << 20;
  const std::uintmax_t pad = std::clamp<std::uintmax_t>(size * 6, 64 * kMiB, 1024 * kMiB);
  // Large blocks come from the heap too (the source text, the JSON and page
  // pieces), and what is freed stays there for reuse instead of going back
  // to the system page by page.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(pad));
  mallopt(M_TRIM_THRESHOLD, 2047 << 20);
  // Worker threads share the main heap, so what the parse freed (the
  // source text) is reused for their pieces instead of fresh pages.
  mallopt(M_ARENA_MAX, 1);

  auto* before = static_cast<char*>(::sbrk(0));
  if (void* probe = std::malloc(1 << 20)) std::free(probe);
  auto* after = static_cast<char*>(::sbrk(0));
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) & ~(kHuge - 1);
  auto end = reinterpret_cast<std::uintptr_t>(after) & ~(kHuge - 1);
  if (before != reinterpret_cast<char*>(-1) && end > begin) {
    // A kernel without transparent huge pages refuses; small pages then.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)source;
#endif
}

namespace {
bool g_keep_trees_until_exit = false;
// Reachable to the end, so leak checkers see memory in use, not lost.
std::vector<Document>* g_kept_until_exit = nullptr;
}  // namespace

void keep_trees_until_exit() { g_keep_trees_until_exit = true; }

void free_tree_or_keep_until_exit(Document&& document) {
  if (!g_keep_trees_until_exit) {
    Document gone = std::move(document);
    return;
  }
  if (g_kept_until_exit == nullptr) g_kept_until_exit = new std::vector<Document>();
  g_kept_until_exit->push_back(std::move(document));
}

}  // namespace velloric::cli
