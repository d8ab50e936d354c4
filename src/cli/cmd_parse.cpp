// "parse": source text to BASE AST JSON.
#include "cli/commands.hpp"
#include "cli/tree_io.hpp"

namespace velloric::cli {

Result<void> run_parse(const std::string& input, const std::string& output) {
  auto document = read_and_parse(input);
  if (!document.ok()) return std::move(document).error();
  return write_tree(document.value(), output, "output file");
}

}  // namespace velloric::cli
