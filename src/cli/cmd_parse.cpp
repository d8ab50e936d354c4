// "parse": source text to BASE AST JSON.
#include "ast/ast_json.hpp"
#include "cli/commands.hpp"
#include "common/fs.hpp"
#include "parser/parser.hpp"

namespace velloric::cli {

Result<void> run_parse(const std::string& input, const std::string& output) {
  auto text = read_file_text(input);
  if (!text.ok()) return context(std::move(text).error(), "failed to read input file: " + input);
  auto document = parse_text(text.value());
  if (!document.ok()) return std::move(document).error();
  if (auto written = write_file(output, to_pretty_json(document.value())); !written.ok()) {
    return context(std::move(written).error(), "failed to write output file: " + output);
  }
  return {};
}

}  // namespace velloric::cli
