// "build" and "build-pdf": source and SIDECAR to an HTML page, with the
// BASE and FINAL AST written on the way.
#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ast/ast_json.hpp"
#include "cli/batch_heap.hpp"
#include "cli/build_plan.hpp"
#include "cli/commands.hpp"
#include "cli/ordered_pieces.hpp"
#include "cli/pdf_polish.hpp"
#include "cli/tree_io.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"
#include "render/asset_resolver.hpp"
#include "render/page_plan.hpp"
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

// The steps up to the FINAL tree: read and parse the source, write the
// BASE AST, merge the SIDECAR. The merge reads no file of its own, and the
// SIDECAR's path is canonical, so none of this depends on the current
// directory.
Result<Document> final_tree(const BuildPlan& plan) {
  auto base = read_and_parse(plan.input);
  if (!base.ok()) return std::move(base).error();
  if (auto w = write_tree(base.value(), plan.base_json, "BASE AST JSON"); !w.ok()) return std::move(w).error();
  // Without a SIDECAR the FINAL AST equals the BASE AST; the BASE AST is
  // not needed any more, so it is moved rather than copied.
  if (!plan.sidecar) return std::move(base).value();
  auto yaml = read_file_text(*plan.sidecar);
  if (!yaml.ok()) {
    return context(std::move(yaml).error(), "failed to read SIDECAR file: " + plan.sidecar->string());
  }
  // The BASE AST is not needed after the merge: hand it over instead of copying it.
  return merge_basic_ast_and_sidecar_yaml(std::move(base).value(), yaml.value(), plan.strict, stderr_warning_sink());
}

// The FINAL AST file, written on a thread of its own while the page is
// rendered. It is committed (renamed into place) as soon as it is whole.
class FinalTreeWriter {
 public:
  FinalTreeWriter(const Document& document, const fs::path& path, unsigned threads) : path_(path) {
    auto file = create_output(path, kWhat);
    if (!file.ok()) {
      result_ = std::move(file).error();
      return;
    }
    file_.emplace(std::move(file).value());
    thread_ = std::thread([this, &document, threads] {
      try {
        write_tree_into(document, *file_, threads);
        result_ = commit_output(*file_, path_, kWhat);
      } catch (...) {
        error_ = std::current_exception();
      }
    });
  }
  static constexpr const char* kWhat = "FINAL AST JSON";
  FinalTreeWriter(const FinalTreeWriter&) = delete;
  FinalTreeWriter& operator=(const FinalTreeWriter&) = delete;
  ~FinalTreeWriter() {
    if (thread_.joinable()) thread_.join();
  }

  Result<void> wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return result_;
  }

 private:
  fs::path path_;
  std::optional<PendingFile> file_;
  std::thread thread_;
  Result<void> result_;
  std::exception_ptr error_;
};

// Renders the page into `file`, in pieces made on `threads` threads; a page
// that cannot be cut (or a piece that shows it) is rendered whole. The
// print polish works on the whole page. Templates, style sheets and images
// are named relative to the project and read below `work_dir`: the current
// directory belongs to the whole process, threads included, and stays put.
void render_page_into(const Document& document, const fs::path& work_dir, RenderProfile profile, bool polish,
                      PendingFile& file, unsigned threads) {
  // Small pieces keep little of the page in memory at once (the threads'
  // buffers are most of what a build needs beyond the tree); they come
  // out up to a fifth larger than planned.
  constexpr std::size_t kPagePieceBytes = 128 * 1024;
  constexpr std::size_t kPageBufferBytes = kPagePieceBytes + kPagePieceBytes / 2;
  const RootedAssetResolver resolver(work_dir);
  PagePlan plan = PagePlan::make(document, resolver, profile, kPagePieceBytes);
  if (!polish && plan.streamable()) {
    // The frame goes straight from the plan; the content pieces between
    // are made on the worker threads.
    for (std::string_view view : plan.frame_views(true)) file.write(view);
    bool streamed = make_pieces_in_order(
        plan.piece_count() - 2, threads,
        [&plan](std::size_t i, std::string& out) { return plan.render_piece(i + 1, out); },
        [&file](std::string_view piece) { file.write(piece); }, kPageBufferBytes);
    if (streamed) {
      for (std::string_view view : plan.frame_views(false)) file.write(view);
      return;
    }
    file.restart();
  }
  std::string page = plan.render_whole();
  if (polish) page = polish_pdf_ready_html(std::move(page));
  file.write(page);
}

// The outputs of the FINAL tree. The FINAL AST and the page do not depend on
// each other, so they are made at the same time; the page only appears
// once the FINAL AST is in place, as when they were written in turn, and
// a failure leaves no part of either behind.
Result<void> write_outputs(const BuildPlan& plan, const Document& final_ast, RenderProfile profile, bool polish) {
  const unsigned threads = worker_threads();
  std::optional<FinalTreeWriter> final_writer;
  const unsigned json_threads = std::max(1u, threads / 3);
  const unsigned page_threads =
      std::min(kMostWorkersPerOutput, plan.final_json ? std::max(1u, threads - json_threads) : threads);
  if (plan.final_json) final_writer.emplace(final_ast, *plan.final_json, json_threads);

  auto page_file = create_output(plan.output, "output HTML file");
  if (page_file.ok()) render_page_into(final_ast, plan.work_dir, profile, polish, page_file.value(), page_threads);
  if (final_writer) {
    if (auto written = final_writer->wait(); !written.ok()) return written;
  }
  if (!page_file.ok()) return std::move(page_file).error();
  return commit_output(page_file.value(), plan.output, "output HTML file");
}

Result<void> run_pipeline(const BuildPlan& plan, RenderProfile profile, bool polish) {
  auto tree = final_tree(plan);
  if (!tree.ok()) return std::move(tree).error();
  auto written = write_outputs(plan, tree.value(), profile, polish);
  free_tree_or_keep_until_exit(std::move(tree).value());
  return written;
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
  return run_pipeline(plan.value(), *profile, wants_polish(args.profile));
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
  return run_pipeline(plan.value(), RenderProfile::Pdf, true);
}

}  // namespace velloric::cli
