// The page three ways: rendered whole, cut into pieces by a PagePlan at
// several piece sizes (as `velloric build` writes large pages), and by the
// reference renderer. All must give the same bytes, in both profiles.
//
// The input is the source, the SIDECAR YAML and then the project's
// templates, separated by NUL bytes. The templates fill the files of
// kTemplateFiles in order; an empty part leaves that template built in.
// The tree is the parse and lenient merge of the source and the SIDECAR.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "nul_split.hpp"
#include "parser/parser.hpp"
#include "project_files.hpp"
#include "reference/reference.hpp"
#include "render/page_plan.hpp"
#include "render/render.hpp"

namespace {

constexpr const char* kTemplateFiles[] = {
    "SIDECAR/templates/base.html",      "SIDECAR/templates/layout.html",     "SIDECAR/templates/section.html",
    "SIDECAR/templates/paragraph.html", "SIDECAR/templates/list.html",       "SIDECAR/templates/admonition.html",
    "SIDECAR/templates/table.html",     "SIDECAR/templates/code_block.html", "SIDECAR/templates/figure.html",
    "SIDECAR/templates/header.html",    "SIDECAR/templates/cover.html",
};

// From one byte per piece (every node apart) to one piece for the content.
constexpr std::size_t kPieceBytes[] = {1, 64, 4096, 256 * 1024};

// Stops the run with the first difference shown.
void require_same(const char* what, std::size_t piece_bytes, const std::string& got, const std::string& want) {
  if (got == want) return;
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  std::fprintf(stderr, "%s (piece size %zu) differs from the reference page at byte %zu of %zu/%zu\n", what,
               piece_bytes, at, got.size(), want.size());
  std::fprintf(stderr, "--- got\n%s\n--- reference\n%s\n", got.substr(from, 240).c_str(),
               want.substr(from, 240).c_str());
  __builtin_trap();
}

// The pieces joined; false when a piece refuses (the page must be rendered whole).
bool join_pieces(const velloric::PagePlan& plan, std::string& page) {
  for (std::size_t i = 0; i < plan.piece_count(); ++i) {
    std::string piece;
    if (!plan.render_piece(i, piece)) {
      if (!piece.empty()) __builtin_trap();  // a refusing piece leaves nothing behind
      return false;
    }
    if (i == 0 || i + 1 == plan.piece_count()) {
      std::string viewed;
      for (std::string_view view : plan.frame_views(i == 0)) viewed += view;
      if (viewed != piece) __builtin_trap();
    }
    page += piece;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = split_at_nuls(data, size, 2 + std::size(kTemplateFiles));
  const std::string_view source = parts[0];
  const std::string_view yaml = parts.size() > 1 ? parts[1] : std::string_view();
  auto base = velloric::parse_text(source);
  if (!base.ok()) return 0;
  auto merged = velloric::merge_basic_ast_and_sidecar_yaml(base.value(), yaml, false, velloric::null_warning_sink());
  if (!merged.ok()) return 0;
  const velloric::Document& document = merged.value();

  auto resolver = project_files(yaml);
  for (std::size_t i = 2; i < parts.size(); ++i)
    if (!parts[i].empty()) resolver.files[kTemplateFiles[i - 2]] = std::string(parts[i]);

  for (auto profile : {velloric::RenderProfile::Screen, velloric::RenderProfile::Pdf}) {
    const std::string want = velloric::reference::render_with_resolver(document, resolver, profile);
    auto whole = velloric::render_html_with_resolver_profile(document, resolver, profile);
    if (!whole.ok()) __builtin_trap();  // the renderer never fails
    require_same("the whole page", 0, whole.value(), want);
    for (std::size_t piece_bytes : kPieceBytes) {
      const auto plan = velloric::PagePlan::make(document, resolver, profile, piece_bytes);
      require_same("PagePlan::render_whole", piece_bytes, plan.render_whole(), want);
      std::string joined;
      if (plan.streamable() && join_pieces(plan, joined)) require_same("the joined pieces", piece_bytes, joined, want);
    }
  }
  return 0;
}
