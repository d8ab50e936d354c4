#include "cli/tree_io.hpp"

#include "ast/ast_json.hpp"
#include "common/fs.hpp"
#include "parser/parser.hpp"

namespace velloric::cli {

Result<Document> read_and_parse(const std::filesystem::path& input) {
  auto text = read_file_text(input);
  if (!text.ok()) return context(std::move(text).error(), "failed to read input file: " + input.string());
  return parse_text(text.value());  // the text is freed on return, before the tree is used
}

Result<void> write_tree(const Document& document, const std::filesystem::path& path, const std::string& what) {
  auto written = replace_file_pieces(path, [&](const PieceSink& sink) { write_pretty_json(document, sink); });
  if (!written.ok()) return context(std::move(written).error(), "failed to write " + what + ": " + path.string());
  return {};
}

}  // namespace velloric::cli
