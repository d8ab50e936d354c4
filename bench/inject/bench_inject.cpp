// Merge throughput: a large BASE AST with 100 injections of every kind, and
// the cost of reading a large SIDECAR.
//
// The 10 MB merge also reports the process's peak resident memory; run each
// case alone for that number to mean anything:
//   bench_inject --benchmark_filter=MergeTenMegabyteSidecar/1
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "inject/inject.hpp"

namespace {

using namespace velloric;

// `sections` sections of 20 paragraphs and 2 lists each.
Document large_document(int sections) {
  Document doc;
  doc.title = "Bench";
  for (int s = 1; s <= sections; ++s) {
    SectionNode section;
    section.number = std::to_string(s / 10 + 1) + "." + std::to_string(s % 10 + 1) + "." + std::to_string(s);
    section.node_id = "sec-" + section.number;
    section.level = 3;
    for (int p = 0; p < 20; ++p) {
      section.children.emplace_back(
          ParagraphNode{std::string(200, 'x'), "p-" + section.number + "-" + std::to_string(p)});
      if (p % 10 == 5) {
        section.children.emplace_back(
            BulletListNode{{ListItemNode{"item", {}, "li-" + std::to_string(p)}}, "bl-" + std::to_string(p)});
      }
    }
    doc.children.emplace_back(std::move(section));
  }
  return doc;
}

std::string section_number(int s) {
  return std::to_string(s / 10 + 1) + "." + std::to_string(s % 10 + 1) + "." + std::to_string(s);
}

std::string hundred_injections(int sections) {
  std::string out = "reclassify:\n";
  for (int i = 0; i < 10; ++i) {
    out += "  - {type: note, target: {section: \"" + section_number(1 + i * sections / 10) +
           "\", start_block: 2, end_block: 4}}\n";
  }
  out += "injections:\n";
  const char* kinds[] = {
      "{type: code, language: cpp, content: \"int x = 1;\", render_hints: {line_numbers: true}",
      "{type: table, csv: \"A  B\\n1  2\\n3  4\"",
      "{type: figure, src: a.png, alignment: center",
      "{type: tip, title: T, text: Tip",
      "{type: paragraph, text: Hello",
  };
  for (int i = 0; i < 100; ++i) {
    std::string target = "target: {section: \"" + section_number(1 + (i * 37) % sections) + "\", ";
    switch (i % 4) {
      case 0:
        target += "after_block: 3}";
        break;
      case 1:
        target += "after_paragraph: 7}";
        break;
      case 2:
        target += "position: start}";
        break;
      default:
        target += "after_list: 0}";
        break;
    }
    out += "  - " + std::string(kinds[i % 5]) + ", " + target + "}\n";
  }
  return out;
}

void BM_Merge100Injections(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const Document doc = large_document(sections);
  const std::string sidecar = hundred_injections(sections);
  for (auto _ : state) {
    auto r = merge_basic_ast_and_sidecar_yaml(doc, sidecar, true, null_warning_sink());
    if (!r.ok()) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["sections"] = sections;
}
BENCHMARK(BM_Merge100Injections)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReadLargeSidecar(benchmark::State& state) {
  const Document doc = large_document(10);
  std::string sidecar = "injections:\n";
  int n = 0;
  while (sidecar.size() < static_cast<std::size_t>(state.range(0))) {
    sidecar += "  - {type: paragraph, text: \"Paragraph " + std::to_string(n) + "\", target: {section: \"" +
               section_number(1 + n % 10) + "\"}}\n";
    ++n;
  }
  for (auto _ : state) {
    auto r = merge_basic_ast_and_sidecar_yaml(doc, sidecar, true, null_warning_sink());
    if (!r.ok()) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sidecar.size()));
}
BENCHMARK(BM_ReadLargeSidecar)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A SIDECAR in the block layout that people and the recovery write: render
// settings, then entries of every kind with multi-line code, tables, figures
// with render hints and notes, until it reaches `size` bytes.
std::string block_sidecar(std::size_t size, int sections) {
  std::string out =
      "metadata:\n  title: Bench\n  author: Someone\nrender:\n  header:\n    left: \"{metadata.author}\"\n"
      "  outline:\n    max_depth: 3\ninjections:\n";
  for (int n = 0; out.size() < size; ++n) {
    const std::string section = section_number(1 + n % sections);
    const std::string index = std::to_string(n);
    switch (n % 5) {
      case 0:
        out += "  - type: code_block\n    id: code-" + index +
               "\n    language: cpp\n    content: |\n      int main() {\n        return " + index +
               ";\n      }\n    render_hints:\n      line_numbers: true\n      highlight: [1, 3]\n";
        break;
      case 1:
        out += "  - type: table\n    caption: 'Table " + index +
               "'\n    columns: [Name, Value, Note]\n    data_source: \"a  1  x\\nb  2  y\\nc  3  z\"\n";
        break;
      case 2:
        out += "  - type: figure\n    src: SIDECAR/assets/imgs/figure-" + index + ".svg\n    alt: Figure " + index +
               "\n    width: 56%\n    alignment: center\n";
        break;
      case 3:
        out += "  - type: note\n    title: Note " + index +
               "\n    text: >-\n      A note that runs over two lines of the\n      SIDECAR file.\n";
        break;
      default:
        out += "  - type: paragraph\n    text: \"Paragraph " + index + " with \\\"quotes\\\" and a tab\\t\"\n";
        break;
    }
    out += "    target:\n      section: \"" + section + "\"\n      position: end\n";
  }
  return out;
}

// Peak resident set size of this process in MB (Linux), 0 elsewhere.
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// Argument: how many of the document's 100 sections the entries target. With
// one, the time is the SIDECAR's reading; with all, the section search of
// every entry adds its share.
void BM_MergeTenMegabyteSidecar(benchmark::State& state) {
  const Document doc = large_document(100);
  const std::string sidecar = block_sidecar(10u << 20, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = merge_basic_ast_and_sidecar_yaml(doc, sidecar, true, null_warning_sink());
    if (!r.ok()) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sidecar.size()));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_MergeTenMegabyteSidecar)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
