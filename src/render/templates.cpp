/*
 * Loads the eleven HTML templates through an AssetResolver and fills placeholders in them. Each
 * template comes from its configured path, then its default path, then, for code_block only, a
 * hyphenated name, and otherwise from built-in text. Substitution works on lists of string views.
 * tpl_pieces applies each pair to the output of the pairs before it and finds keys even where they
 * straddle piece boundaries; join_pieces concatenates the result. resolve_placeholder builds the
 * "{metadata.*}" pairs from the SIDECAR settings and the document and runs them through tpl.
 */
#include "render/templates.hpp"

#include <algorithm>
#include <optional>

#include "common/text.hpp"

namespace velloric {
namespace {

constexpr std::string_view kMetadataOpen = "{metadata.";

// A position in a list of non-empty pieces; {pieces.size(), 0} is the end.
struct Cursor {
  // Except at the end, offset stays below the piece's size, because pieces are non-empty and both
  // advance and matches_at move to {piece + 1, 0} at a piece's end.
  std::size_t piece;
  std::size_t offset;
};

// A key that runs past the last piece is a mismatch.
bool matches_at(const Pieces& pieces, Cursor at, std::string_view key) {
  for (char c : key) {
    if (at.piece >= pieces.size() || pieces[at.piece][at.offset] != c) return false;
    if (++at.offset == pieces[at.piece].size()) at = {at.piece + 1, 0};
  }
  return true;
}

Cursor advance(const Pieces& pieces, Cursor at, std::size_t n) {
  while (n > 0 && at.piece < pieces.size()) {
    std::size_t step = std::min(n, pieces[at.piece].size() - at.offset);
    at.offset += step;
    n -= step;
    if (at.offset == pieces[at.piece].size()) at = {at.piece + 1, 0};
  }
  return at;
}

// The first match at or after `from`, whether inside one piece or running
// over the end of a piece into the next ones.
std::optional<Cursor> find_in_pieces(const Pieces& pieces, std::string_view key, Cursor from) {
  // key must be non-empty, since key.front() is read; tpl_pieces skips empty keys.
  for (std::size_t i = from.piece; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    std::size_t start = i == from.piece ? from.offset : 0;
    std::size_t inside = piece.find(key, start);
    // Starts whose match would run past this piece's end.
    std::size_t tail = piece.size() >= key.size() ? piece.size() - key.size() + 1 : 0;
    // An in-piece match always starts before tail, so when one exists [first, last) is empty and
    // it is returned. Pieces "ab{met" and "adata.x}" with key "{metadata.x}" give tail 0, last 6
    // and a match at {0, 2}.
    std::size_t first = std::max(start, tail);
    std::size_t last = inside == std::string_view::npos ? piece.size() : std::min(inside, piece.size());
    for (std::size_t c = first; c < last; ++c)
      if (piece[c] == key.front() && matches_at(pieces, Cursor{i, c}, key)) return Cursor{i, c};
    if (inside != std::string_view::npos) return Cursor{i, inside};
  }
  return std::nullopt;
}

// Takes sub-views of [from, to) without copying characters and drops empty ones; to =
// {pieces.size(), 0} runs through the last piece.
void append_range(const Pieces& pieces, Cursor from, Cursor to, Pieces& out) {
  auto push = [&out](std::string_view part) {
    if (!part.empty()) out.push_back(part);
  };
  if (from.piece >= pieces.size()) return;
  if (from.piece == to.piece) {
    push(pieces[from.piece].substr(from.offset, to.offset - from.offset));
    return;
  }
  push(pieces[from.piece].substr(from.offset));
  for (std::size_t i = from.piece + 1; i < to.piece && i < pieces.size(); ++i) push(pieces[i]);
  if (to.piece < pieces.size()) push(pieces[to.piece].substr(0, to.offset));
}

std::string metadata_placeholder(std::string_view key) {
  std::string out(kMetadataOpen);
  out += key;
  out += '}';
  return out;
}

}  // namespace

// The first path the resolver reads wins, and empty paths are skipped; if every read fails the
// built-in text is returned, so loading cannot fail.
std::string read_template(const AssetResolver& resolver, std::string_view configured_path,
                          std::string_view default_path, std::string_view builtin, std::string_view extra_path) {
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
    // The other templates pass an empty path here, which read_template skips.
    std::string_view extra = slot.text == &Templates::code_block ? "SIDECAR/templates/code-block.html" : "";
    t.*slot.text = read_template(resolver, paths.*slot.path, defaults.*slot.path, fallback.*slot.text, extra);
  }
  return t;
}

// The result holds views into the input pieces and the values, which must outlive it.
Pieces tpl_pieces(Pieces text, const PiecePlaceholders& pairs) {
  // Matches are searched in the pieces' concatenation, across piece
  // boundaries too, exactly as in one string.
  Pieces pieces;
  for (std::string_view piece : text)
    if (!piece.empty()) pieces.push_back(piece);
  Pieces next;
  for (const auto& [key, value] : pairs) {
    if (key.empty()) continue;
    next.clear();
    Cursor copied{0, 0};
    Cursor at{0, 0};
    bool changed = false;
    // A later pair also matches inside values inserted by earlier pairs, but within one pair the
    // search resumes after the replaced key. {"Hi {na", "me}!"} with "{name}" → {"World"} gives
    // {"Hi ", "World", "!"}.
    while (auto hit = find_in_pieces(pieces, key, at)) {
      append_range(pieces, copied, *hit, next);
      for (std::string_view piece : value)
        if (!piece.empty()) next.push_back(piece);
      at = advance(pieces, *hit, key.size());
      copied = at;
      changed = true;
    }
    // With no match, pieces stays as it was and next is discarded.
    if (!changed) continue;
    append_range(pieces, copied, Cursor{pieces.size(), 0}, next);
    pieces.swap(next);
  }
  return pieces;
}

std::string join_pieces(const Pieces& pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces) out += piece;
  return out;
}

std::string tpl(std::string_view text, const Placeholders& pairs) {
  PiecePlaceholders piece_pairs;
  piece_pairs.reserve(pairs.size());
  // The joined string is built before the views into text and pairs go out of scope.
  for (const auto& [key, value] : pairs) piece_pairs.emplace_back(key, Pieces{value});
  return join_pieces(tpl_pieces(Pieces{text}, piece_pairs));
}

const std::string* sidecar_metadata_value(const SidecarRenderHints& settings, std::string_view key) {
  // Lower-casing matches the parser's lower-cased keys, so "Title" finds a "title" entry.
  auto it = settings.metadata.find(to_lower_ascii(key));
  return it == settings.metadata.end() ? nullptr : &it->second;
}

const TextMap& page_metadata(const Document& document) {
  // Non-empty cover metadata replaces the document's metadata entirely; the two are not merged.
  if (document.cover && !document.cover->metadata.empty()) return document.cover->metadata;
  return document.metadata;
}

std::string resolve_placeholder(std::string_view text, const SidecarRenderHints& settings, const Document& document) {
  // Values are only ever inserted in place of a placeholder, so a text
  // without one comes back unchanged.
  if (text.find(kMetadataOpen) == std::string_view::npos) return std::string(text);

  std::vector<std::pair<std::string, std::string>> owned;
  // Non-empty sidecar title first, then non-empty cover title, then document.title even if empty.
  std::string title;
  if (const std::string* v = sidecar_metadata_value(settings, "title"); v && !v->empty())
    title = *v;
  else if (document.cover && !document.cover->title.empty())
    title = document.cover->title;
  else
    title = document.title;
  owned.emplace_back("{metadata.title}", title);

  // A sidecar entry wins here even when empty, and a missing document value inserts an empty
  // string.
  auto sidecar_or_document = [&](const char* key, const std::optional<std::string>& own) {
    if (const std::string* v = sidecar_metadata_value(settings, key)) return *v;
    return own.value_or(std::string());
  };
  owned.emplace_back("{metadata.subtitle}", sidecar_or_document("subtitle", document.subtitle));
  owned.emplace_back("{metadata.description}", sidecar_or_document("description", document.description));

  // The first pair to match a key replaces it, so the computed title above beats a sidecar "title"
  // entry. Sidecar keys are lower-case, so they fill only lower-case placeholders.
  for (const auto& [key, value] : settings.metadata) owned.emplace_back(metadata_placeholder(key), value);

  // Keys the sidecar already has (compared lower-cased) are skipped. Others are added both as
  // written and lower-cased, so "Author" fills "{metadata.Author}" and "{metadata.author}".
  for (const auto& [key, value] : page_metadata(document)) {
    std::string lower = to_lower_ascii(key);
    if (settings.metadata.count(lower) != 0) continue;
    owned.emplace_back(metadata_placeholder(key), value);
    owned.emplace_back(metadata_placeholder(lower), value);
  }

  // pairs views into owned, which is complete before they are taken, so no reallocation moves
  // them.
  Placeholders pairs;
  pairs.reserve(owned.size());
  for (const auto& [key, value] : owned) pairs.emplace_back(key, value);
  return tpl(text, pairs);
}

}  // namespace velloric
