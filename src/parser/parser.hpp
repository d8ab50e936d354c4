// The TEXTv1.2 source parser.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "ast/document.hpp"
#include "common/error.hpp"

namespace velloric {

// Turns a whole source text into its BASE AST, or the first error (one
// message, no causes). Pure: no I/O, no state kept between calls; safe to
// call from several threads at once. Bytes that are not UTF-8 give
// "Line {}: Text is not valid UTF-8." for the line holding the first of them.
// Told, now and then, that the source before `offset` bytes will not be
// read again, so a caller holding a large source can give that memory back
// while the tree is built.
using SourceRelease = std::function<void(std::size_t offset)>;

Result<Document> parse_text(std::string_view source, const SourceRelease& release = {});

}  // namespace velloric
