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
  // The cover title; empty when neither the Markdown nor the fallback gives one.
  std::string title;
  // The title would read as a section heading: the cover's recovery note
  // follows it as a subtitle, so that the title line is no heading line.
  bool title_subtitle_note = false;
  std::string body;          // sections, paragraphs and lists; every piece ends with an empty line
  std::size_t sections = 0;  // section lines written, the default section included
  std::vector<SidecarInjection> injections;
  std::vector<RecoveredImage> images;
};

// The first level-1 heading's text as read, else the front matter's title,
// else `fallback` (both trimmed; may be empty); write_blocks makes it fit for
// the cover.
std::string choose_title(const std::vector<markdown::Block>& blocks, std::string_view fallback);

// Writes the body and chooses the cover title (the first level-1 heading, made
// fit for the cover, else the front matter's title or `fallback_title`),
// raising the writer's notices. `check_image` judges local image sources.
WrittenBody write_blocks(const std::vector<markdown::Block>& blocks, std::vector<RecoveryNotice>& notices,
                         std::string_view fallback_title = {}, const LocalImageCheck& check_image = {});

}  // namespace velloric::recovery
