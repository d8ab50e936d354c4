// Render throughput: a ~10 MB document built in code (prose with web
// addresses, domains, version numbers, lists, nested levels) rendered in
// both profiles, and the inline link scanner on long lines full of dotted
// tokens at growing lengths to show the work grows linearly.
//
// $VELLORIC_BENCH_RENDER_SOURCE may name a TEXTv1.2 file (for instance the
// input.vlr that bench/corpus/generate.py writes); it is parsed once and rendered as well.
//
// The generated 10 MB corpus (bench/corpus/generate.py, python3) is rendered
// whole by the reference renderer and by the fast path, and piece by piece
// through a PagePlan on one thread. It is written to
// $VELLORIC_BENCH_CORPUS/render-10/ when that variable is set (and reused),
// else to a fresh temporary directory; $VELLORIC_BENCH_GEN overrides the
// generator's path.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "common/fs.hpp"
#include "parser/parser.hpp"
#include "reference/reference.hpp"
#include "render/inline.hpp"
#include "render/page.hpp"
#include "render/page_plan.hpp"
#include "render/render.hpp"

namespace {

using namespace velloric;

// Renders without touching the disk: every file is missing.
class NoFiles final : public AssetResolver {
 public:
  Result<std::string> read_bytes(std::string_view) const override { return make_error("absent"); }
  Result<std::string> read_text(std::string_view) const override { return make_error("absent"); }
};

const char* const kWords[] = {"data",    "service", "request", "build",  "output",   "section", "parser",
                              "token",   "stream",  "buffer",  "v1.2.3", "docs.org", "e.g.",    "release",
                              "example", "queue",   "thread",  "worker", "10.0.0.1", "a_b.io",  "(see",
                              "it)",     "the",     "of",      "and",    "with",     "<tag>",   "&"};

std::string sentence(std::mt19937& rng, int words) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> url(0, 40);
  std::string out;
  for (int k = 0; k < words; ++k) {
    if (!out.empty()) out += ' ';
    out += url(rng) == 0 ? "https://docs.example.org/guide/page." : kWords[pick(rng)];
  }
  return out;
}

struct Corpus {
  Document document;
  std::size_t text_bytes = 0;
};

// About `target` bytes of text in sections of levels 1 to 3.
Corpus build_corpus(std::size_t target) {
  std::mt19937 rng(7);
  Corpus c;
  c.document.title = "Benchmark";
  c.document.metadata = {{"Author", "Bench"}, {"Version", "1"}};
  std::size_t n = 0;
  while (c.text_bytes < target) {
    ++n;
    SectionNode s;
    s.level = static_cast<std::uint8_t>(1 + n % 3);
    s.number = std::to_string(n);
    s.title = sentence(rng, 4);
    s.node_id = "sec-" + s.number;
    for (int p = 0; p < 4; ++p) {
      ParagraphNode para{sentence(rng, 40) + "\n" + sentence(rng, 30), "p-" + s.number + "-" + std::to_string(p)};
      c.text_bytes += para.text.size();
      s.children.push_back(std::move(para));
    }
    BulletListNode list;
    for (int i = 0; i < 3; ++i) {
      ListItemNode item{sentence(rng, 12), {ListItemNode{sentence(rng, 8), {}, "li"}}, "li"};
      c.text_bytes += item.text.size() + item.children[0].text.size();
      list.items.push_back(std::move(item));
    }
    s.children.push_back(std::move(list));
    c.text_bytes += s.title.size();
    c.document.children.push_back(std::move(s));
  }
  return c;
}

const Corpus& corpus() {
  static const Corpus c = build_corpus(10'000'000);
  return c;
}

void BM_RenderDocument(benchmark::State& state) {
  const Corpus& c = corpus();
  const RenderProfile profile = state.range(0) == 0 ? RenderProfile::Screen : RenderProfile::Pdf;
  NoFiles resolver;
  // One untimed render first, so the heap has grown before timing starts.
  std::size_t out_bytes = render_html_with_resolver_profile(c.document, resolver, profile).value().size();
  for (auto _ : state) {
    auto page = render_html_with_resolver_profile(c.document, resolver, profile);
    out_bytes = page.value().size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text_bytes));
  state.counters["text_MB"] = static_cast<double>(c.text_bytes) / 1e6;
  state.counters["html_MB"] = static_cast<double>(out_bytes) / 1e6;
  state.SetLabel(profile == RenderProfile::Screen ? "screen" : "pdf");
}
BENCHMARK(BM_RenderDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// One line of `length` characters: dotted tokens that are never domains, and
// one long token without any blank, the worst case for a rescanning scan.
void BM_InlineDottedLine(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::string spaced;
  while (spaced.size() < length) spaced += "a1.b2.c3.4 ";
  spaced.resize(length);
  std::string solid;
  while (solid.size() < length) solid += "ab.C1.";
  solid.resize(length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_inline_text(spaced));
    benchmark::DoNotOptimize(render_inline_text(solid));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * length));
}
BENCHMARK(BM_InlineDottedLine)->Arg(10'000)->Arg(100'000)->Arg(1'000'000);

void BM_RenderParsedSource(benchmark::State& state) {
  const char* path = std::getenv("VELLORIC_BENCH_RENDER_SOURCE");
  if (path == nullptr || *path == '\0') {
    state.SkipWithError("set VELLORIC_BENCH_RENDER_SOURCE to a TEXTv1.2 file");
    return;
  }
  auto text = read_file_text(path);
  if (!text.ok()) {
    state.SkipWithError(("cannot read the source: " + text.error().message).c_str());
    return;
  }
  auto document = parse_text(text.value());
  if (!document.ok()) {
    state.SkipWithError(("the source does not parse: " + document.error().message).c_str());
    return;
  }
  NoFiles resolver;
  const RenderProfile profile = state.range(0) == 0 ? RenderProfile::Screen : RenderProfile::Pdf;
  benchmark::DoNotOptimize(render_html_with_resolver_profile(document.value(), resolver, profile));
  for (auto _ : state) benchmark::DoNotOptimize(render_html_with_resolver_profile(document.value(), resolver, profile));
  state.SetLabel(profile == RenderProfile::Screen ? "screen" : "pdf");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.value().size()));
}
BENCHMARK(BM_RenderParsedSource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

struct GeneratedCorpus {
  std::string error;
  std::size_t source_bytes = 0;
  Document document;
};

const GeneratedCorpus& generated_corpus() {
  static const GeneratedCorpus corpus = [] {
    namespace fs = std::filesystem;
    // Freed pages stay in the heap, as in a build: the page faults of a
    // fresh 20 MB page would otherwise be most of what is timed here.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 2047 << 20);
    GeneratedCorpus c;
    fs::path dir;
    if (const char* root = std::getenv("VELLORIC_BENCH_CORPUS"); root != nullptr && *root != '\0') {
      dir = fs::path(root) / "render-10";
    } else {
      std::string pattern = (fs::temp_directory_path() / "velloric-render-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        c.error = "cannot make a temporary directory";
        return c;
      }
      dir = pattern;
    }
    const fs::path file = dir / "vlr" / "doc" / "input.vlr";
    if (!fs::exists(file)) {
      const char* gen = std::getenv("VELLORIC_BENCH_GEN");
      std::string command = "python3 '" + std::string(gen != nullptr ? gen : VELLORIC_BENCH_GEN) + "' --out '" +
                            dir.string() + "' --mb 10 --injections 100 > /dev/null";
      if (std::system(command.c_str()) != 0) {
        c.error = "corpus could not be generated (python3 and the generator needed)";
        return c;
      }
    }
    auto text = read_file_text(file);
    if (!text.ok()) {
      c.error = "cannot read the corpus: " + text.error().message;
      return c;
    }
    auto document = parse_text(text.value());
    if (!document.ok()) {
      c.error = "the corpus does not parse: " + document.error().message;
      return c;
    }
    c.source_bytes = text.value().size();
    c.document = std::move(document).value();
    return c;
  }();
  return corpus;
}

// Arg: 0 reference renderer (whole), 1 fast path (whole), 2 PagePlan pieces
// rendered one after another into one text on one thread.
void BM_RenderGeneratedCorpus(benchmark::State& state) {
  const GeneratedCorpus& c = generated_corpus();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  NoFiles resolver;
  const int mode = static_cast<int>(state.range(0));
  auto render = [&]() -> std::string {
    if (mode == 0) return reference::render_with_resolver(c.document, resolver, RenderProfile::Screen);
    if (mode == 1) return render_html_with_resolver_profile(c.document, resolver, RenderProfile::Screen).value();
    PagePlan plan = PagePlan::make(c.document, resolver, RenderProfile::Screen);
    std::string page;
    page.reserve(plan.size_estimate());
    for (std::size_t i = 0; i < plan.piece_count(); ++i)
      if (!plan.render_piece(i, page)) return plan.render_whole();
    return page;
  };
  std::size_t out_bytes = render().size();
  for (auto _ : state) {
    std::string page = render();
    out_bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.source_bytes));
  state.counters["html_MB"] = static_cast<double>(out_bytes) / 1e6;
  state.SetLabel(mode == 0 ? "reference whole" : mode == 1 ? "fast whole" : "pieces");
}
BENCHMARK(BM_RenderGeneratedCorpus)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
