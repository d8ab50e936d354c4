#include "lsp/diagnostics.hpp"

#include <map>

#include "common/regex.hpp"
#include "inject/inject.hpp"
#include "lsp/lines.hpp"
#include "lsp/numbers.hpp"
#include "lsp/project.hpp"
#include "lsp/sidecar_lines.hpp"
#include "lsp/uri.hpp"
#include "parser/parser.hpp"
#include "yaml/tree.hpp"

namespace velloric::lsp {
namespace {

// Mapping keys whose string values are checked as file paths.
constexpr std::string_view kPathKeys[] = {
    "src",    "csv",    "logo",   "base",    "list",      "table",     "cover",      "reset",      "layout",
    "figure", "header", "blocks", "section", "paragraph", "variables", "code_block", "admonition",
};

// A fixed pattern that fails to compile matches nothing.
std::optional<Regex> compile_or_none(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

std::optional<Regex::Captures> error_line_match(std::string_view message) {
  // Compiled once on first use and reused by later calls.
  static const std::optional<Regex> pattern = compile_or_none("(?:Line|line) (\\d+)");
  if (!pattern) return std::nullopt;
  return pattern->captures(message);
}

std::optional<Regex::Captures> missing_section_match(std::string_view message) {
  static const std::optional<Regex> pattern = compile_or_none("target section not found: ([0-9.]+)");
  if (!pattern) return std::nullopt;
  return pattern->captures(message);
}

std::vector<Diagnostic> source_error_diagnostics(const Result<Document>& parsed) {
  if (parsed.ok()) return {};
  std::string message = join_chain(parsed.error());
  std::uint64_t line = source_error_line(message);
  return {diagnostic_at(line, std::move(message))};
}

// The 0-based line of a YAML reader's "error at line N, ..." message.
std::uint64_t yaml_error_line(std::string_view message) {
  constexpr std::string_view prefix = "error at line ";
  if (message.substr(0, prefix.size()) != prefix) return 0;
  std::string_view rest = message.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  auto n = parse_decimal(rest.substr(0, digits));
  return n && *n > 0 ? *n - 1 : 0;
}

std::uint64_t section_line(std::string_view sidecar_text, std::string_view section) {
  std::string_view bare = without_trailing_dots(section);
  auto lines = text_lines(sidecar_text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto value = yaml_scalar_for_key(lines[i], "section");
    if (value && (*value == bare || *value == section)) return i;
  }
  return 0;
}

std::vector<Diagnostic> sidecar_list(std::string_view sidecar_text, const Result<Document>* parsed,
                                     const std::filesystem::path& root) {
  auto tree = yaml::parse(sidecar_text);
  // A SIDECAR that is not valid YAML gets only this one diagnostic; neither the merge nor the path
  // checks run.
  if (!tree.ok()) {
    const std::string description = join_chain(tree.error());
    return {diagnostic_at(yaml_error_line(description), "invalid SIDECAR YAML: " + description)};
  }
  std::vector<Diagnostic> list;
  if (parsed == nullptr) {
    list.push_back(diagnostic_at(0, "project input.vlr cannot be read"));
  } else if (parsed->ok()) {
    auto merged = merge_basic_ast_and_sidecar_yaml(parsed->value(), sidecar_text, true, null_warning_sink());
    if (!merged.ok()) {
      std::string message = "SIDECAR/project validation: " + join_chain(merged.error());
      std::uint64_t line = 0;
      if (auto m = missing_section_match(message)) line = section_line(sidecar_text, m->group(1));
      list.push_back(diagnostic_at(line, std::move(message)));
    }
  }
  // Asset paths are checked whatever the merge result.
  validate_asset_paths(tree.value(), sidecar_text, root, list);
  return list;
}

// Keys and values count by kind whatever their tag (`!!str src` is "src").
bool is_path_key(const yaml::Value& key) {
  if (key.kind != yaml::Kind::String) return false;
  for (auto k : kPathKeys)
    if (key.text == k) return true;
  return false;
}

// One walk's memory: a path value used many times is looked up once.
struct WalkState {
  std::string_view text;
  const std::filesystem::path& root;
  std::vector<Diagnostic>& out;
  std::vector<std::string_view> lines;
  // A nullopt entry records a value whose file exists, so each distinct value touches the
  // filesystem once.
  std::map<std::string, std::optional<std::uint64_t>, std::less<>> missing;  // value -> line when missing
};

std::optional<std::uint64_t> missing_line(WalkState& state, const std::string& value) {
  auto it = state.missing.find(value);
  if (it != state.missing.end()) return it->second;
  std::optional<std::uint64_t> line;
  if (!path_exists(resolve_in_project(state.root, value))) {
    // The SIDECAR is split into lines only when the first missing file is found.
    if (state.lines.empty()) state.lines = text_lines(state.text);
    line = 0;
    for (std::size_t i = 0; i < state.lines.size(); ++i)
      if (state.lines[i].find(value) != std::string_view::npos) {
        line = i;
        break;
      }
  }
  state.missing.emplace(value, line);
  return line;
}

// Only untagged collections are walked; scalars and tagged collections are skipped.
bool is_entered(const yaml::Value& value) { return !value.is_scalar() && value.tag.empty(); }

// Depth first in document order, with a stack of the collections being
// walked and the next child of each.
void walk(const yaml::Value& root, WalkState& state) {
  if (!is_entered(root)) return;
  // An explicit stack instead of recursion keeps the walk's depth off the call stack.
  std::vector<std::pair<const yaml::Value*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const std::size_t count = node->is_sequence() ? node->items.size() : node->entries.size();
    if (next == count) {
      stack.pop_back();
      continue;
    }
    const std::size_t i = next++;
    if (node->is_sequence()) {
      const yaml::Value& item = node->items[i];
      if (is_entered(item)) stack.emplace_back(&item, 0);
      continue;
    }
    const yaml::Entry& entry = node->entries[i];
    const yaml::Value& v = entry.value;
    // Only mapping values under a path key are checked; strings inside sequences and the keys
    // themselves are not.
    if (is_path_key(entry.key) && v.kind == yaml::Kind::String && looks_like_asset_path(v.text)) {
      if (auto line = missing_line(state, v.text))
        state.out.push_back(diagnostic_at(*line, "referenced file does not exist: " + v.text));
    }
    if (is_entered(v)) stack.emplace_back(&v, 0);
  }
}

}  // namespace

std::uint64_t source_error_line(std::string_view message) {
  auto m = error_line_match(message);
  if (!m) return 0;
  auto n = parse_decimal(m->group(1));
  return n && *n > 0 ? *n - 1 : 0;
}

Diagnostic diagnostic_at(std::uint64_t line, std::string message) { return Diagnostic{line, std::move(message)}; }

nlohmann::json to_json(const Diagnostic& diagnostic) {
  // Severity 1 marks every diagnostic as an error, and the range spans the whole line.
  return {{"range", line_range(diagnostic.line, 0, kWholeLineEnd)},
          {"severity", 1},
          {"source", "velloric"},
          {"message", diagnostic.message}};
}

std::vector<Diagnostic> vlr_diagnostics(std::string_view source) {
  return source_error_diagnostics(parse_text(source));
}

std::vector<Diagnostic> sidecar_diagnostics(std::string_view sidecar_text, const std::optional<std::string>& source,
                                            const std::filesystem::path& root) {
  if (!source) return sidecar_list(sidecar_text, nullptr, root);
  auto parsed = parse_text(*source);
  return sidecar_list(sidecar_text, &parsed, root);
}

void validate_asset_paths(const yaml::Value& value, std::string_view sidecar_text, const std::filesystem::path& root,
                          std::vector<Diagnostic>& out) {
  WalkState state{sidecar_text, root, out, {}, {}};
  walk(value, state);
}

void project_diagnostics(const std::string& uri, const TextFor& text_for, const Publish& publish) {
  auto path = uri_to_path(uri);
  // A URI with no file path or no recognizable project publishes nothing.
  if (!path) return;
  auto project = project_files(*path);
  if (!project) return;
  auto input_uri = path_to_uri(project->input);
  std::optional<std::string> sidecar_uri;
  if (project->sidecar) sidecar_uri = path_to_uri(*project->sidecar);

  std::optional<std::string> input_text;
  if (input_uri) input_text = text_for(*input_uri);
  std::optional<std::string> sidecar_text;
  if (sidecar_uri) sidecar_text = text_for(*sidecar_uri);

  // One parse serves the input's list and the merge.
  std::optional<Result<Document>> parsed;
  if (input_text) parsed.emplace(parse_text(*input_text));

  // The input always gets a list, either its parse errors or an unreadable-file notice. The
  // SIDECAR gets one only when its text could be read.
  if (input_uri) {
    if (parsed) {
      publish(*input_uri, source_error_diagnostics(*parsed));
    } else {
      publish(*input_uri, {diagnostic_at(0, "project input.vlr cannot be read")});
    }
  }
  if (sidecar_uri && sidecar_text)
    publish(*sidecar_uri, sidecar_list(*sidecar_text, parsed ? &*parsed : nullptr, project->root));
}

}  // namespace velloric::lsp
