#include "cli/tree_io.hpp"

#include "ast/ast_json.hpp"
#include "cli/ordered_pieces.hpp"
#include "parser/parser.hpp"

namespace velloric::cli {

// Large enough that a piece is one write, small enough to spread a 20 MB
// tree over every thread and keep little of it in memory at once.
constexpr std::size_t kJsonPieceBytes = 256 * 1024;

Result<Document> read_and_parse(const std::filesystem::path& input) {
  auto text = read_file_text(input);
  if (!text.ok()) return context(std::move(text).error(), "failed to read input file: " + input.string());
  return parse_text(text.value());  // the text is freed on return, before the tree is used
}

void write_tree_into(const Document& document, PendingFile& file, unsigned threads) {
  PrettyJsonPlan plan(document, kJsonPieceBytes);
  make_pieces_in_order(
      plan.piece_count(), threads,
      [&plan](std::size_t i, std::string& out) {
        plan.write_piece(i, out);
        return true;
      },
      [&file](std::string_view piece) { file.write(piece); });
}

Result<void> write_tree(const Document& document, const std::filesystem::path& path, const std::string& what) {
  auto failed = [&](Error error) {
    return context(std::move(error), "failed to write " + what + ": " + path.string());
  };
  auto file = PendingFile::create(path, PendingFile::Durability::Regenerable);
  if (!file.ok()) return failed(std::move(file).error());
  write_tree_into(document, file.value(), worker_threads());
  if (auto committed = file.value().commit(); !committed.ok()) return failed(std::move(committed).error());
  return {};
}

}  // namespace velloric::cli
