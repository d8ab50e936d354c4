// parse_text throughput on generated corpora: 10 MB of prose and the three
// pathological shapes at three sizes each (2, 20 and 100 MB; 34k, 340k and
// 1M sections, about 2.6, 26 and 76 MB, for the many-sections shape, whose size
// the generator sets by its section count), to show time and memory grow
// linearly: MB/s should stay about the same across sizes. Also the UTF-8
// check that every file read runs.
//
// Freed memory is kept in the heap (as the command line does), so the timed
// parses reuse the pages of the one before: the MB/s is the parser's own
// work. The first parse of each corpus runs on fresh pages and is reported
// as cold_MB/s; on virtual machines page faults dominate it.
//
// Corpora come from bench/corpus/generate.py (python3). They are written to
// $VELLORIC_BENCH_CORPUS/<name>/ when that variable is set (and reused when
// already there), else to a fresh temporary directory. $VELLORIC_BENCH_GEN
// overrides the generator's path.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/text.hpp"
#include "parser/parser.hpp"

namespace {

namespace fs = std::filesystem;

fs::path corpus_root() {
  static const fs::path root = [] {
    if (const char* dir = std::getenv("VELLORIC_BENCH_CORPUS"); dir != nullptr && *dir != '\0') return fs::path(dir);
    std::string pattern = (fs::temp_directory_path() / "velloric-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return fs::path();
    return fs::path(pattern);
  }();
  return root;
}

// Generates (once) and reads one corpus; empty on failure. `size` is in MB,
// or in thousands of sections for "manysections".
const std::string& corpus(const std::string& shape, int size) {
  static std::map<std::string, std::string> cache;
  const bool by_sections = shape == "manysections";
  const std::string name = shape + "-" + std::to_string(size) + (by_sections ? "k" : "");
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const fs::path dir = corpus_root() / name;
  const fs::path file = dir / "vlr" / "doc" / "input.vlr";
  if (!fs::exists(file)) {
    const char* gen = std::getenv("VELLORIC_BENCH_GEN");
    std::string command =
        "python3 '" + std::string(gen != nullptr ? gen : VELLORIC_BENCH_GEN) + "' --out '" + dir.string() + "'";
    command += by_sections ? " --sections " + std::to_string(size * 1000) : " --mb " + std::to_string(size);
    command += " --shape " + shape;
    command += " > /dev/null";
    if (std::system(command.c_str()) != 0) return cache[name];
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return cache[name] = text.str();
}

// Large blocks from the heap, and nothing handed back to the system between
// iterations.
const bool kHeapKept = [] {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 2047 << 20);
#endif
  return true;
}();

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ParseText(benchmark::State& state, const std::string& shape) {
  const std::string& text = corpus(shape, static_cast<int>(state.range(0)));
  if (text.empty()) {
    state.SkipWithError("corpus could not be generated (python3 and the generator needed)");
    return;
  }
  std::size_t sections = 0;
  double cold_seconds = 0;
  {
    const auto start = std::chrono::steady_clock::now();
    auto check = velloric::parse_text(text);
    cold_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!check) {
      state.SkipWithError(("corpus does not parse: " + check.error().message).c_str());
      return;
    }
    sections = check->children.size();
  }
  for (auto _ : state) {
    auto document = velloric::parse_text(text);
    benchmark::DoNotOptimize(document);
    // Only the parse is timed; freeing the tree is the caller's business.
    state.PauseTiming();
    document = velloric::Document{};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["sections"] = static_cast<double>(sections);
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["cold_MB/s"] = static_cast<double>(text.size()) / 1e6 / cold_seconds;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  benchmark::DoNotOptimize(kHeapKept);
}

void BM_ValidUtf8(benchmark::State& state) {
  const std::string& text = corpus("prose", 10);
  if (text.empty()) {
    state.SkipWithError("corpus could not be generated (python3 and the generator needed)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velloric::is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_ParseText, prose, std::string("prose"))->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseText, longlines, std::string("longlines"))
    ->Arg(2)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseText, deepnest, std::string("deepnest"))
    ->Arg(2)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseText, manysections, std::string("manysections"))
    ->Arg(34)
    ->Arg(340)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ValidUtf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
