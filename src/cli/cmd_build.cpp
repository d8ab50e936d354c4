// "build" and "build-pdf": source and SIDECAR to an HTML page, with the
// BASE and FINAL AST written on the way.
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ast/ast_json.hpp"
#include "cli/build_plan.hpp"
#include "cli/commands.hpp"
#include "cli/current_dir.hpp"
#include "cli/pdf_polish.hpp"
#include "cli/tree_io.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "render/render.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

BuildPlanArgs plan_args(const BuildArgs& args) {
  return BuildPlanArgs{args.input, args.sidecar, args.output, args.base_json, args.final_json, args.strict};
}

// Only the exact words get the polish; " pdf" still parses as the print
// profile but is rendered without it.
bool wants_polish(std::string_view profile_text) {
  std::string lower = to_lower_ascii(profile_text);
  return lower == "pdf" || lower == "print";
}

Result<void> write_tree(const Document& document, const std::optional<fs::path>& path, const char* what) {
  if (!path) return {};
  return cli::write_tree(document, *path, what);
}

// A build is one short job over large texts. Fresh pages are costly, so
// the heap grows in large steps and keeps what is freed (the source, the
// JSON pieces, per-section HTML) for reuse instead of mapping and unmapping
// every large buffer.
void tune_allocator_for_batch_job() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

// The steps both builds share: read and parse the source, write the BASE
// AST, merge the SIDECAR, write the FINAL AST and render. Outputs are
// written with the start directory current, so relative paths keep
// pointing where the user meant.
Result<std::string> run_pipeline(const BuildPlan& plan, RenderProfile profile) {
  tune_allocator_for_batch_job();
  Document final_ast;
  {
    auto base = read_and_parse(plan.input);
    if (!base.ok()) return std::move(base).error();
    if (auto w = write_tree(base.value(), plan.base_json, "BASE AST JSON"); !w.ok()) return std::move(w).error();
    auto merged = with_current_dir(plan.work_dir, [&]() -> Result<Document> {
      // Without a SIDECAR the FINAL AST equals the BASE AST; the BASE AST
      // is not needed any more, so it is moved rather than copied.
      if (!plan.sidecar) return std::move(base).value();
      auto yaml = read_file_text(*plan.sidecar);
      if (!yaml.ok()) {
        return context(std::move(yaml).error(), "failed to read SIDECAR file: " + plan.sidecar->string());
      }
      // The BASE AST is not needed after the merge: hand it over instead of copying it.
      return merge_basic_ast_and_sidecar_yaml(std::move(base).value(), yaml.value(), plan.strict,
                                              stderr_warning_sink());
    });
    if (!merged.ok()) return std::move(merged).error();
    final_ast = std::move(merged).value();
  }
  if (auto w = write_tree(final_ast, plan.final_json, "FINAL AST JSON"); !w.ok()) return std::move(w).error();
  return with_current_dir(plan.work_dir,
                          [&]() -> Result<std::string> { return render_html_profile(final_ast, profile); });
}

Result<void> write_page(const fs::path& output, const std::string& page) {
  if (auto written = replace_file(output, page); !written.ok()) {
    return context(std::move(written).error(), "failed to write output HTML file: " + output.string());
  }
  return {};
}

}  // namespace

Result<void> run_build(const BuildArgs& args) {
  auto plan = make_build_plan(plan_args(args));
  if (!plan.ok()) return std::move(plan).error();
  auto profile = RenderProfile::parse(args.profile);
  if (!profile) {
    return make_error("unknown render profile: " + args.profile + " (use screen/html or pdf/print)");
  }
  if (auto apart = refuse_outputs_over_inputs(plan.value()); !apart.ok()) return apart;
  auto page = run_pipeline(plan.value(), *profile);
  if (!page.ok()) return std::move(page).error();
  if (wants_polish(args.profile)) return write_page(plan->output, polish_pdf_ready_html(std::move(page).value()));
  return write_page(plan->output, page.value());
}

Result<void> run_build_pdf(const BuildArgs& args) {
  auto plan = make_build_plan(plan_args(args));
  if (!plan.ok()) return std::move(plan).error();
  if (!args.output) {
    auto name = last_component(plan->work_dir);
    if (!name) return make_error("invalid project directory name");
    plan->output = plan->work_dir / (*name + ".print.html");
  }
  if (auto apart = refuse_outputs_over_inputs(plan.value()); !apart.ok()) return apart;
  auto page = run_pipeline(plan.value(), RenderProfile::Pdf);
  if (!page.ok()) return std::move(page).error();
  return write_page(plan->output, polish_pdf_ready_html(std::move(page).value()));
}

}  // namespace velloric::cli
