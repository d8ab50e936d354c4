// Placement cost: many injections into one section. Each case should grow
// linearly with the number of injections ("position: start" used to move
// every earlier child on each insert).
#include <benchmark/benchmark.h>

#include <string>

#include "inject/inject.hpp"

namespace {

using namespace velloric;

// Builds the BASE AST: a single section numbered "1" with ten paragraphs, p-0 to p-9, so every
// injection lands in the same child list and that list grows by one entry per injection.
Document one_section_document() {
  Document doc;
  doc.title = "Bench";
  SectionNode section;
  section.number = "1";
  section.node_id = "sec-1";
  section.level = 1;
  for (int p = 0; p < 10; ++p) section.children.emplace_back(ParagraphNode{"text", "p-" + std::to_string(p)});
  doc.children.emplace_back(std::move(section));
  return doc;
}

// Emits `count` flow-style paragraph entries, P0 to P(count-1), all aimed at section "1". `target`
// is pasted as-is inside the target mapping, so it must be a "key: value" fragment. The reserve of
// 80 bytes per entry roughly covers one line, so the string rarely reallocates.
std::string injections(int count, const char* target) {
  std::string out = "injections:\n";
  out.reserve(static_cast<std::size_t>(count) * 80);
  for (int i = 0; i < count; ++i) {
    out += "  - {type: paragraph, text: P";
    out += std::to_string(i);
    out += ", target: {section: \"1\", ";
    out += target;
    out += "}}\n";
  }
  return out;
}

// The BASE and the YAML are built once, outside the timed loop. Items processed are iterations
// times entries, so the per-item time stays flat only if placement is linear in the number of
// injections.
void run(benchmark::State& state, const char* target) {
  const Document base = one_section_document();
  const std::string yaml = injections(static_cast<int>(state.range(0)), target);
  for (auto _ : state) {
    auto merged = merge_basic_ast_and_sidecar_yaml(base, yaml, true, null_warning_sink());
    if (!merged.ok()) state.SkipWithError("merge failed");
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PlaceAtSectionStart(benchmark::State& state) { run(state, "position: start"); }
void PlaceAtSectionEnd(benchmark::State& state) { run(state, "position: end"); }
void PlaceWithPrepend(benchmark::State& state) { run(state, "prepend: true"); }

// Start and end run at 10,000 and 100,000 entries for a tenfold comparison; prepend runs only at
// the larger size.
BENCHMARK(PlaceAtSectionStart)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaceAtSectionEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaceWithPrepend)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
