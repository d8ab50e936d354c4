// Turns an invocation into exactly one subcommand call and its exit status.
#include <functional>
#include <new>
#include <optional>
#include <ostream>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"

namespace velloric::cli {
namespace {

// Holds either a closure to run or a usage error; run_invocation checks usage_error before calling
// run.
struct Operation {
  std::function<Result<void>()> run;
  std::string usage_error;  // set when the invocation names no runnable command
};

// Reads an invocation's values by argument id. Only the first missing required id is remembered,
// so callers check missing() after all their reads.
class Reader {
 public:
  explicit Reader(const Invocation& inv) : inv_(inv) {}

  std::optional<std::string> value(const std::string& id) const {
    auto it = inv_.values.find(id);
    if (it == inv_.values.end()) return std::nullopt;
    return it->second;
  }
  // A required value; a missing one is remembered as the usage error.
  std::string required(const std::string& id) {
    auto v = value(id);
    if (!v && missing_.empty()) missing_ = "the following required argument was not provided: " + id;
    // Returns "" so the closure can still be built; to_operation discards it once missing() is
    // set.
    return v.value_or("");
  }
  bool flag(const std::string& id) const { return inv_.flags.count(id) > 0; }
  const std::string& missing() const { return missing_; }

 private:
  const Invocation& inv_;
  std::string missing_;
};

// The parser has already checked the text; this only converts it.
std::optional<std::uint16_t> to_port(const std::string& text) {
  std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  if (start == text.size() || text.size() - start > 16) return std::nullopt;
  unsigned long value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

BuildArgs build_args(Reader& r, bool with_profile) {
  BuildArgs args;
  args.input = r.required("input");
  args.sidecar = r.value("sidecar");
  args.output = r.value("o");
  if (with_profile) args.profile = r.required("profile");
  args.base_json = r.value("base_json");
  args.final_json = r.value("final_json");
  args.strict = !r.flag("no_strict");
  return args;
}

Operation to_operation(const Invocation& inv) {
  // An empty command list has no name to dispatch on.
  if (inv.command.empty()) return {{}, "a subcommand is required but one was not provided"};
  Reader r(inv);
  Operation op;
  const std::string& name = inv.command.front();
  if (name == "parse") {
    // The init-captures run now, while the closure is built, so any missing id is recorded before
    // the check below.
    op.run = [input = r.required("input"), output = r.required("o")] { return run_parse(input, output); };
  } else if (name == "build") {
    op.run = [args = build_args(r, true)] { return run_build(args); };
  } else if (name == "build-pdf") {
    op.run = [args = build_args(r, false)] { return run_build_pdf(args); };
  } else if (name == "init") {
    op.run = [path = r.required("path"), force = r.flag("force")] { return handle_init(path, force); };
  } else if (name == "recover") {
    if (inv.command.size() < 2) return {{}, "a subcommand is required but one was not provided"};
    if (inv.command[1] != "markdown") return {{}, "the subcommand '" + inv.command[1] + "' wasn't recognized"};
    op.run = [input = r.required("input"), output = r.value("o"), force = r.flag("force")] {
      return handle_recover_markdown(input, output, force);
    };
  } else if (name == "lsp") {
    op.run = [] { return run_lsp(); };
  } else if (name == "serve") {
    auto port = to_port(r.required("port"));
    // A missing port is left to the missing() check below; only text that is present but cannot be
    // converted gets this message.
    if (!port && r.missing().empty()) return {{}, "invalid value for '--port <PORT>'"};
    // Port 0 stands in only when the port is missing, and in that case the operation is dropped at
    // the missing() check.
    op.run = [port = port.value_or(0), no_browser = r.flag("no_browser")] { return run_serve(port, no_browser); };
  } else {
    return {{}, "the subcommand '" + name + "' wasn't recognized"};
  }
  if (!r.missing().empty()) return {{}, r.missing()};
  return op;
}

}  // namespace

// Exit status 2 for a usage error, 1 for a failed or out-of-memory run, 0 for success.
int run_invocation(const Invocation& invocation, std::ostream& err) {
  Operation op = to_operation(invocation);
  if (!op.usage_error.empty()) {
    err << "error: " << op.usage_error << "\n" << std::flush;
    return 2;
  }
  Result<void> result;
  try {
    result = op.run();
  } catch (const std::bad_alloc&) {
    // Whatever failed to allocate is gone again, so there is room to say so.
    err << "Error: out of memory\n" << std::flush;
    return 1;
  }
  if (!result.ok()) {
    err << format_report(result.error()) << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace velloric::cli
