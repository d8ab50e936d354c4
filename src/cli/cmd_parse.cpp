// "parse": source text to BASE AST JSON.
#include "cli/batch_heap.hpp"
#include "cli/build_plan.hpp"
#include "cli/commands.hpp"
#include "cli/tree_io.hpp"

namespace velloric::cli {

Result<void> run_parse(const std::string& input, const std::string& output) {
  // Checked before reading, so an output that names the input, even through a link, fails before
  // anything is read or written.
  if (auto apart = refuse_output_over_input(output, "output file", input, "input file"); !apart.ok()) return apart;
  auto document = read_and_parse(input);
  if (!document.ok()) return std::move(document).error();
  // The write result is held until the tree is released or kept, then returned.
  auto written = write_tree(document.value(), output, "output file");
  free_tree_or_keep_until_exit(std::move(document).value());
  return written;
}

}  // namespace velloric::cli
