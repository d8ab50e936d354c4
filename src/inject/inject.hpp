// The SIDECAR injector: applies "reclassify" and "injections" entries to a
// BASE AST and returns the FINAL AST.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "common/error.hpp"
#include "common/warnings.hpp"

namespace velloric {

// Never changes `base`; works on a copy. Strict: placement problems are
// errors. Lenient: they become "WARN: ...\n" lines written to `warn`.
Result<Document> merge_basic_ast_and_sidecar_yaml(const Document& base, std::string_view sidecar_yaml, bool strict,
                                                  const WarningSink& warn);
// Same, working on the given tree instead of a copy: for callers that no
// longer need the BASE AST (saves copying a large tree).
Result<Document> merge_basic_ast_and_sidecar_yaml(Document&& base, std::string_view sidecar_yaml, bool strict,
                                                  const WarningSink& warn);
// Same, with warnings on standard error.
Result<Document> merge_basic_ast_and_sidecar_yaml(const Document& base, std::string_view sidecar_yaml, bool strict);

}  // namespace velloric
