#include "render/templates.hpp"

#include "common/text.hpp"

namespace velloric {
namespace {

constexpr std::string_view kMetadataOpen = "{metadata.";

std::string metadata_placeholder(std::string_view key) {
  std::string out(kMetadataOpen);
  out += key;
  out += '}';
  return out;
}

}  // namespace

std::string read_template(const AssetResolver& resolver, std::string_view configured_path,
                          std::string_view default_path, std::string_view builtin,
                          std::string_view extra_path) {
  for (std::string_view path : {configured_path, default_path, extra_path}) {
    if (path.empty()) continue;
    auto text = resolver.read_text(path);
    if (text.ok()) return std::move(text).value();
  }
  return std::string(builtin);
}

Templates Templates::load_with_resolver(const AssetResolver& resolver, const SidecarRenderHints& settings) {
  const Templates fallback = builtin();
  const TemplatePaths defaults = default_template_paths();
  const TemplatePaths& paths = settings.templates;
  Templates t;
  struct Slot {
    std::string Templates::*text;
    std::string TemplatePaths::*path;
  };
  static constexpr Slot kSlots[] = {
      {&Templates::base, &TemplatePaths::base},
      {&Templates::layout, &TemplatePaths::layout},
      {&Templates::header, &TemplatePaths::header},
      {&Templates::cover, &TemplatePaths::cover},
      {&Templates::section, &TemplatePaths::section},
      {&Templates::paragraph, &TemplatePaths::paragraph},
      {&Templates::list, &TemplatePaths::list},
      {&Templates::figure, &TemplatePaths::figure},
      {&Templates::code_block, &TemplatePaths::code_block},
      {&Templates::admonition, &TemplatePaths::admonition},
      {&Templates::table, &TemplatePaths::table},
  };
  for (const Slot& slot : kSlots) {
    std::string_view extra =
        slot.text == &Templates::code_block ? "SIDECAR/templates/code-block.html" : "";
    t.*slot.text = read_template(resolver, paths.*slot.path, defaults.*slot.path, fallback.*slot.text, extra);
  }
  return t;
}

std::string tpl(std::string_view text, const Placeholders& pairs) {
  std::string current(text);
  for (const auto& [key, value] : pairs) {
    if (key.empty()) continue;
    std::size_t hit = current.find(key);
    if (hit == std::string::npos) continue;  // no copy when nothing changes
    std::string next;
    next.reserve(current.size() + value.size());
    std::size_t pos = 0;
    while (hit != std::string::npos) {
      next.append(current, pos, hit - pos);
      next += value;
      pos = hit + key.size();
      hit = current.find(key, pos);
    }
    next.append(current, pos);
    current = std::move(next);
  }
  return current;
}

const std::string* sidecar_metadata_value(const SidecarRenderHints& settings, std::string_view key) {
  auto it = settings.metadata.find(to_lower_ascii(key));
  return it == settings.metadata.end() ? nullptr : &it->second;
}

const TextMap& page_metadata(const Document& document) {
  if (document.cover && !document.cover->metadata.empty()) return document.cover->metadata;
  return document.metadata;
}

std::string resolve_placeholder(std::string_view text, const SidecarRenderHints& settings,
                                const Document& document) {
  // Values are only ever inserted in place of a placeholder, so a text
  // without one comes back unchanged.
  if (text.find(kMetadataOpen) == std::string_view::npos) return std::string(text);

  std::vector<std::pair<std::string, std::string>> owned;
  std::string title;
  if (const std::string* v = sidecar_metadata_value(settings, "title"); v && !v->empty())
    title = *v;
  else if (document.cover && !document.cover->title.empty())
    title = document.cover->title;
  else
    title = document.title;
  owned.emplace_back("{metadata.title}", title);

  auto sidecar_or_document = [&](const char* key, const std::optional<std::string>& own) {
    if (const std::string* v = sidecar_metadata_value(settings, key)) return *v;
    return own.value_or(std::string());
  };
  owned.emplace_back("{metadata.subtitle}", sidecar_or_document("subtitle", document.subtitle));
  owned.emplace_back("{metadata.description}", sidecar_or_document("description", document.description));

  for (const auto& [key, value] : settings.metadata) owned.emplace_back(metadata_placeholder(key), value);

  for (const auto& [key, value] : page_metadata(document)) {
    std::string lower = to_lower_ascii(key);
    if (settings.metadata.count(lower) != 0) continue;
    owned.emplace_back(metadata_placeholder(key), value);
    owned.emplace_back(metadata_placeholder(lower), value);
  }

  Placeholders pairs;
  pairs.reserve(owned.size());
  for (const auto& [key, value] : owned) pairs.emplace_back(key, value);
  return tpl(text, pairs);
}

}  // namespace velloric
