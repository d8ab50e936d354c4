// Second pass of a recovery: blocks to TEXTv1.2 body text, SIDECAR
// injections, images to copy and the writer's notices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recovery/markdown_blocks.hpp"
#include "recovery/recovery.hpp"
#include "recovery/sidecar_entries.hpp"

namespace velloric::recovery {

struct WrittenBody {
  std::string body;          // sections, paragraphs and lists; every piece ends with an empty line
  std::size_t sections = 0;  // section lines written, the default section included
  std::vector<SidecarInjection> injections;
  std::vector<RecoveredImage> images;
};

// The first level-1 heading's text, else `fallback` trimmed (may be empty).
std::string choose_title(const std::vector<markdown::Block>& blocks, std::string_view fallback);

WrittenBody write_blocks(const std::vector<markdown::Block>& blocks, std::vector<RecoveryNotice>& notices);

}  // namespace velloric::recovery
