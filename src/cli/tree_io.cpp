#include "cli/tree_io.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "ast/ast_json.hpp"
#include "cli/ordered_pieces.hpp"
#include "parser/parser.hpp"

namespace velloric::cli {

// Large enough that a piece is one write, small enough to spread a 20 MB
// tree over every thread and keep little of it in memory at once.
constexpr std::size_t kJsonPieceBytes = 64 * 1024;
// The JSON of a piece: the planned text plus keys and indentation.
constexpr std::size_t kJsonBufferBytes = 2 * kJsonPieceBytes;

namespace {

// Gives the pages of a large source back to the system as the parser
// leaves them behind, so the source and the finished tree are never both
// held whole: the peak of a build is otherwise exactly that sum. Whole
// 2 MiB steps keep the heap's huge pages whole.
class SourceReleaser {
 public:
  explicit SourceReleaser(std::string& source) : begin_(reinterpret_cast<std::uintptr_t>(source.data())) {}

  void operator()(std::size_t offset) {
#if defined(__linux__)
    constexpr std::uintptr_t kStep = std::uintptr_t{2} << 20;
    std::uintptr_t from = std::max(released_, (begin_ + kStep - 1) & ~(kStep - 1));
    std::uintptr_t to = (begin_ + offset) & ~(kStep - 1);
    if (to <= from) return;
    // The bytes are never read again; the heap block keeps its bounds and
    // reads back as zeros, which the heap does not mind once it is freed.
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return;
    // What the heap puts there later (small buffers, scattered) then costs
    // only the pages it touches, not a whole huge page each.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
    released_ = to;
#else
    (void)offset;
#endif
  }

 private:
  std::uintptr_t begin_;
  std::uintptr_t released_ = 0;
};

}  // namespace

Result<Document> read_and_parse(const std::filesystem::path& input) {
  auto text = read_file_text(input);
  if (!text.ok()) return context(std::move(text).error(), "failed to read input file: " + input.string());
  SourceReleaser releaser(text.value());
  // The text is freed on return, before the tree is used.
  return parse_text(text.value(), [&releaser](std::size_t offset) { releaser(offset); });
}

void write_tree_into(const Document& document, PendingFile& file, unsigned threads) {
  PrettyJsonPlan plan(document, kJsonPieceBytes);
  make_pieces_in_order(
      plan.piece_count(), threads,
      [&plan](std::size_t i, std::string& out) {
        plan.write_piece(i, out);
        return true;
      },
      [&file](std::string_view piece) { file.write(piece); }, kJsonBufferBytes);
}

namespace {
Error write_failure(Error error, const std::string& what, const std::filesystem::path& path) {
  return context(std::move(error), "failed to write " + what + ": " + path.string());
}
}  // namespace

Result<PendingFile> create_output(const std::filesystem::path& path, const std::string& what) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return write_failure(make_error(ec.message()), what, path);
  auto file = PendingFile::create(absolute, PendingFile::Durability::Regenerable);
  if (!file.ok()) return write_failure(std::move(file).error(), what, path);
  return file;
}

Result<void> commit_output(PendingFile& file, const std::filesystem::path& path, const std::string& what) {
  if (auto committed = file.commit(); !committed.ok()) return write_failure(std::move(committed).error(), what, path);
  return {};
}

Result<void> write_tree(const Document& document, const std::filesystem::path& path, const std::string& what) {
  auto file = create_output(path, what);
  if (!file.ok()) return std::move(file).error();
  write_tree_into(document, file.value(), std::min(worker_threads(), kMostWorkersPerOutput));
  return commit_output(file.value(), path, what);
}

}  // namespace velloric::cli
