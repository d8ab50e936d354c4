// Which section of the preview follows the source editor's caret, read from
// the FINAL AST JSON text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "webapp/core/web_core.hpp"

namespace velloric::webapp {

// Every section object found depth first (a "type" "section" with a text
// "node_id" and a whole non-negative "source"."line"), appended in walk order.
void collect_section_sync_entries(const nlohmann::ordered_json& value, std::vector<SectionSyncEntry>& entries);
// Stable by line; an entry equal to the one before it (line and id) is dropped.
std::vector<SectionSyncEntry> extract_section_sync_entries(std::vector<SectionSyncEntry> entries);

}  // namespace velloric::webapp
