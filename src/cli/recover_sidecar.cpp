/*
 * Rewrites the SIDECAR/sidecar.yaml that init placed in the output project so that it describes a
 * recovered Markdown project. The file is read, parsed, edited as a YAML tree and written back in
 * one go, so a read, parse or shape error stops the merge before anything is written. The old
 * reclassify and injections keys are dropped and fixed metadata is set. Injections come back only
 * from the recovery's own sidecar.
 */
#include "cli/recover_sidecar.hpp"

#include "common/fs.hpp"
#include "recovery/notices.hpp"
#include "yaml/tree.hpp"

namespace velloric::cli {

using yaml::Value;

Result<void> merge_recovered_sidecar(const std::filesystem::path& output_dir, const MarkdownRecovery& recovery,
                                     const std::string& title) {
  const auto path = output_dir / "SIDECAR" / "sidecar.yaml";
  auto text = read_file_text(path);
  if (!text.ok()) return std::move(text).error();
  auto parsed = yaml::parse(text.value());
  if (!parsed.ok()) return context(std::move(parsed).error(), "invalid initialized SIDECAR");
  Value root = std::move(parsed).value();
  if (!root.is_mapping()) return make_error("SIDECAR root is not a map");

  // Removal moves the last key into the freed place; the order that gives is kept on purpose.
  root.swap_remove("reclassify");
  // The injections key is removed even when the recovery has none, so the output never keeps the
  // initialized injections.
  root.swap_remove("injections");

  // A missing metadata map is created so the fields below always have a place. An existing
  // metadata value that is not a map is an error.
  if (root.find("metadata") == nullptr) root.set("metadata", Value::mapping());
  Value& metadata = *root.find("metadata");
  if (!metadata.is_mapping()) return make_error("SIDECAR metadata is not a map");
  metadata.set("project", Value::string(title));
  metadata.set("sample_type", Value::string("markdown-recovery"));
  metadata.set("source_format", Value::string("Markdown"));
  metadata.set("version", Value::string(recovery_text::kRecoveredVersion));
  metadata.set("status", Value::string("recovered"));
  // The author entry is removed and not replaced.
  metadata.swap_remove("author");

  // A recovered sidecar must parse and hold an injections sequence. Otherwise the merge fails and
  // the file stays as it was.
  if (recovery.recovered_sidecar) {
    auto recovered = yaml::parse(*recovery.recovered_sidecar);
    if (!recovered.ok()) return context(std::move(recovered).error(), "invalid recovered SIDECAR");
    const Value* injections = recovered->is_mapping() ? recovered->find("injections") : nullptr;
    if (injections == nullptr || !injections->is_sequence())
      return make_error("recovered SIDECAR lacks injections sequence");
    // The injections are copied from the recovered tree into root, which is written out next.
    root.set("injections", *injections);
  }

  auto merged = yaml::emit(root);
  if (!merged.ok()) return context(std::move(merged).error(), "failed to write merged SIDECAR");
  auto written = write_file(path, merged.value());
  if (!written.ok()) return context(std::move(written).error(), "failed to write merged SIDECAR");
  return {};
}

}  // namespace velloric::cli
