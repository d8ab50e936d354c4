/*
 * Checks a recovery's output by reading it back: the recovered text must parse, must have exactly
 * as many top-level children as the writer wrote sections, and any SIDECAR must merge into that
 * parsed document in strict mode. Each failure is returned with the "invalid VLR" context.
 */
#include "recovery/recovery_check.hpp"

#include <string>

#include "common/warnings.hpp"
#include "inject/inject.hpp"
#include "parser/parser.hpp"

namespace velloric {
namespace {

constexpr const char* kInvalid = "Markdown recovery produced invalid VLR";

}  // namespace

Result<void> check_recovery(const MarkdownRecovery& recovery) {
  auto document = parse_text(recovery.recovered_text);
  if (!document.ok()) return context(std::move(document).error(), kInvalid);
  // A paragraph such as "2 apples" would parse, as one section too many.
  if (document->children.size() != recovery.sections) {
    return make_error(kInvalid, "the recovered text reads as " + std::to_string(document->children.size()) +
                                    " sections where " + std::to_string(recovery.sections) + " were written");
  }
  if (recovery.recovered_sidecar) {
    auto merged =
        merge_basic_ast_and_sidecar_yaml(document.value(), *recovery.recovered_sidecar, true, null_warning_sink());
    if (!merged.ok()) return context(std::move(merged).error(), kInvalid);
  }
  return {};
}

}  // namespace velloric
