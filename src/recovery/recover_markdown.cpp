/*
 * Turns a Markdown text into a recovered VLR source: after refusing carriage returns and invalid
 * UTF-8, it splits the text at line feeds, reads the lines into blocks, writes those blocks as a
 * section body and, when the writer made injections, emits them as a SIDECAR. Parser and writer
 * append to the same notice list, so parse notices come before write notices. The cover with the
 * title is put in front of the body last. The JSON form carries only format, line count, section
 * count and notices, and reads back the same way.
 */
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.hpp"
#include "recovery/markdown_blocks.hpp"
#include "recovery/notices.hpp"
#include "recovery/recovery.hpp"
#include "recovery/vlr_writer.hpp"

namespace velloric {
namespace {

// Lines at every line feed; a final line feed starts no further line.
std::vector<std::string_view> markdown_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // "a\n" gives one line "a", "a\n\n" gives "a" and "", and an empty text gives no lines.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// With `subtitle_note` the note is the title paragraph's second line (the
// title would otherwise be read as the first section heading).
std::string cover_and_body(const std::string& title, bool subtitle_note, const std::string& body) {
  std::string text = title;
  // One line feed keeps the note in the title's paragraph; two make it a paragraph of its own.
  text += subtitle_note ? "\n" : "\n\n";
  text += "Recovered from Markdown by Velloric.\n\n Author: Velloric Recovery\n Version: ";
  text += recovery_text::kRecoveredVersion;
  text += "\n Language: en\n Status: recovered\n\n";
  text += body;
  return text;
}

}  // namespace

Result<MarkdownRecovery> recover_markdown(std::string_view markdown, std::string_view fallback_title,
                                          const LocalImageCheck& check_image) {
  if (markdown.find('\r') != std::string_view::npos) return make_error(recovery_text::kCrlfInput);
  // Everything below walks the text code point by code point.
  if (!is_valid_utf8(markdown) || !is_valid_utf8(fallback_title))
    return make_error("Markdown recovery expects UTF-8 input.");

  MarkdownRecovery result;
  const auto lines = markdown_lines(markdown);
  auto blocks = markdown::parse_markdown_blocks(lines, result.notices);

  auto written = recovery::write_blocks(blocks, result.notices, fallback_title, check_image);
  if (written.title.empty()) return make_error(recovery_text::kNoTitle);
  if (!written.injections.empty()) {
    auto sidecar = recovery::write_recovered_sidecar(written.injections);
    // A SIDECAR that cannot be emitted fails the whole recovery with its own error.
    if (!sidecar.ok()) return std::move(sidecar).error();
    result.recovered_sidecar = std::move(sidecar).value();
  }
  result.recovered_text = cover_and_body(written.title, written.title_subtitle_note, written.body);
  result.sections = written.sections;
  result.recovered_images = std::move(written.images);
  // Counts the split lines, so a final line feed adds none.
  result.input_lines = lines.size();
  return result;
}

nlohmann::ordered_json recovery_to_json(const MarkdownRecovery& recovery) {
  nlohmann::ordered_json notices = nlohmann::ordered_json::array();
  for (const auto& n : recovery.notices) {
    nlohmann::ordered_json item;
    item["line"] = n.line;
    item["message"] = n.message;
    notices.push_back(std::move(item));
  }
  nlohmann::ordered_json out;
  out["format"] = recovery.format;
  out["input_lines"] = recovery.input_lines;
  out["sections"] = recovery.sections;
  out["notices"] = std::move(notices);
  return out;
}

std::string recovery_json_text(const MarkdownRecovery& recovery) { return recovery_to_json(recovery).dump(2); }

namespace {

std::size_t count_member(const nlohmann::json& object, const char* name) {
  const auto& v = object.at(name);
  // Refuses negative, fractional and non-number values; a missing member makes at() throw, which
  // the caller's catch turns into an error.
  if (!v.is_number_unsigned())
    throw std::invalid_argument(std::string("\"") + name + "\" must be a non-negative integer");
  return v.get<std::size_t>();
}

}  // namespace

Result<MarkdownRecovery> recovery_from_json(std::string_view text) {
  try {
    // Malformed JSON throws here and ends up as the error message; the format value is taken
    // without a check.
    auto json = nlohmann::json::parse(text);
    MarkdownRecovery out;
    out.format = json.at("format").get<std::string>();
    out.input_lines = count_member(json, "input_lines");
    out.sections = count_member(json, "sections");
    for (const auto& n : json.at("notices"))
      out.notices.push_back(RecoveryNotice{count_member(n, "line"), n.at("message").get<std::string>()});
    return out;
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace velloric
