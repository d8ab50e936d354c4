// The renderer as it was before the compiled-template, appending fast path:
// kept as the reference the fast path is tested against byte for byte.
#include "render/reference.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/table_cells.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "render/print.hpp"

namespace velloric::reference {

// A node of the screen outline tree. build_outline_tree fills children from a flat list whose
// levels have already passed through outline_level.
struct OutlineItem {
  std::string label;
  std::string anchor;
  std::uint8_t level = 1;
  std::vector<OutlineItem> children;
};

// One row of the PDF table of contents, gathered depth-first by collect_flat_sections.
struct FlatSectionItem {
  std::string number;
  std::string title;
  std::string anchor;
  std::uint8_t level = 1;
};

// The result of one build_outline_tree call: the items taken at one level, and the index in the
// flat list where the caller resumes.
struct OutlineLevel {
  std::vector<OutlineItem> items;
  std::size_t next = 0;
};

// Both parts are views into the token passed in, so they are valid only while that text lives.
struct UrlPunctuationSplit {
  std::string_view core;
  std::string_view trailing;
};

// These are declared ahead because the renderers below call them before their definitions.
std::string render_list_item(const ListItemNode& item, bool bold);
std::string section_anchor(const SectionNode& section);
std::string admonition_title(const AdmonitionNode& admonition);
OutlineLevel build_outline_tree(const std::vector<OutlineItem>& flat, std::uint32_t level, std::size_t start);
std::string render_outline_items(const std::vector<OutlineItem>& items, std::uint32_t open_depth);
void collect_flat_sections(const std::vector<Node>& nodes, std::vector<FlatSectionItem>& out);
std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates);
std::string render_code_block(const CodeBlockNode& block, const Templates& templates);
std::string render_table(const TableNode& table, const Templates& templates);
std::string css_tag(const AssetResolver& resolver, std::string_view path);

// ---- escape

void append_escaped_html(std::string& out, std::string_view text) {
  // plain marks the first byte not yet copied. Each run of ordinary bytes goes out in one append
  // when a special character or the end is reached. For example, "a<b" appends "a", then "&lt;",
  // then "b". All other bytes, non-ASCII ones included, pass through unchanged.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        // An ordinary byte only extends the pending run.
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

std::string escape_html(std::string_view text) {
  std::string out;
  // Leaves room for some entities up front; text that needs more simply grows the string.
  out.reserve(text.size() + text.size() / 8);
  append_escaped_html(out, text);
  return out;
}

// Keeps ASCII letters (lowercased), digits and '_'. '-', '.' and whitespace each become a dash,
// and runs of them collapse to one. Every other character, non-ASCII letters included, is dropped.
// For example, "-A.-b" gives "a-b": the first dash is skipped while out is empty, and ".-"
// collapses to one dash.
std::string sanitize_id(std::string_view text) {
  std::string out;
  auto dash = [&] {
    if (!out.empty() && out.back() != '-') out += '-';  // collapses runs, none at the start
  };
  for (std::size_t pos = 0; pos < text.size();) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      char c = static_cast<char>(byte);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
        out += c;
      else if (c >= 'A' && c <= 'Z')
        out += static_cast<char>(c - 'A' + 'a');
      else if (c == '-' || c == '.' || is_unicode_space(byte))
        dash();
      continue;
    }
    // Takes the sequence length from the lead byte. A continuation byte (0x80 to 0xBF) gives 1 and
    // falls into the stray-byte case below. So does a sequence cut off by the end of the text.
    std::size_t len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (pos + len > text.size() || len == 1) {  // stray byte: dropped like any other character
      ++pos;
      continue;
    }
    std::size_t next = pos;
    // decode_utf8 works on the copy next, so pos moves by the len computed here.
    if (is_unicode_space(decode_utf8(text, next))) dash();
    pos += len;
  }
  // Runs are collapsed, so at most one trailing dash exists. The result may be empty when nothing
  // usable remains.
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// ---- inline

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_host_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }
bool is_sentence_punctuation(char c) { return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?'; }
char opener_of(char c) { return c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : '\0'; }

// Bytes of the character at `pos`; a stray byte counts as one character.
std::size_t char_length(std::string_view text, std::size_t pos) {
  // A multibyte length is returned only when the whole sequence fits in the text and every
  // following byte has the 10xxxxxx form; otherwise the byte counts as 1. Any lead byte from 0xF0
  // up counts as 4.
  auto b = static_cast<unsigned char>(text[pos]);
  std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (pos + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 1;
  return len;
}

bool is_terminator(std::string_view text, std::size_t pos, std::size_t len) {
  auto b = static_cast<unsigned char>(text[pos]);
  // Whitespace, quotes and angle brackets end a run of possible link text. A stray non-ASCII byte
  // never does, and a multibyte character ends a run only when it decodes to whitespace.
  if (b < 0x80) return is_unicode_space(b) || b == '"' || b == '\'' || b == '<' || b == '>';
  if (len == 1) return false;
  std::size_t p = pos;
  return is_unicode_space(decode_utf8(text, p));
}

bool starts_with_scheme(std::string_view rest) {
  return rest.starts_with("https://") || rest.starts_with("http://") || rest.starts_with("mailto:");
}

void append_link(std::string& out, std::string_view href_prefix, std::string_view core) {
  out += "<a href=\"";
  out += href_prefix;
  append_escaped_html(out, core);
  out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
  append_escaped_html(out, core);
  out += "</a>";
}

// Answers "where does the trimmed token end" and "is the core a bare domain"
// for any start inside one run of non-terminators in O(1), from tables built
// once per run. Offsets are relative to the run's start; a token started at
// offset a is always the run's rest [a, L).
class RunIndex {
 public:
  // Must run once per run before core_end or is_bare_domain. Every table is rebuilt and every
  // pointer re-aimed, because storage_.assign may move the buffer.
  void build(std::string_view run) {
    run_ = run;
    const auto n = static_cast<std::uint32_t>(run.size());
    // One buffer for all sixteen tables, reused from run to run.
    storage_.assign(static_cast<std::size_t>(kTables) * (n + 1), 0);
    std::uint32_t* base = storage_.data();
    // Each pointer gets its own slice of n + 1 entries. The list names kTables tables, which is
    // the count that sizes storage_.
    for (std::uint32_t** table :
         {&prev_paren_, &prev_bracket_, &prev_brace_, &slash_run_start_, &lower_run_start_, &prev_dot_, &next_at_,
          &next_sep_, &next_slash_, &next_dot_, &next_bad_host_, &next_dot_dot_, &next_dot_dash_, &next_dash_dot_,
          &next_letter_, &next_non_version_}) {
      *table = base;
      base += n + 1;
    }

    // Forward: facts about [0, k). prev_* hold position + 1, 0 for none.
    for (std::uint32_t k = 0; k < n; ++k) {
      char c = run[k];
      prev_paren_[k + 1] = c == '(' ? k + 1 : prev_paren_[k];
      prev_bracket_[k + 1] = c == '[' ? k + 1 : prev_bracket_[k];
      prev_brace_[k + 1] = c == '{' ? k + 1 : prev_brace_[k];
      prev_dot_[k + 1] = c == '.' ? k + 1 : prev_dot_[k];
      slash_run_start_[k + 1] = c == '/' ? slash_run_start_[k] : k + 1;
      lower_run_start_[k + 1] = is_lower_letter(c) ? lower_run_start_[k] : k + 1;
    }
    // Backward: first position >= k with a property, n for none.
    for (std::uint32_t* table : {next_at_, next_sep_, next_slash_, next_dot_, next_bad_host_, next_dot_dot_,
                                 next_dot_dash_, next_dash_dot_, next_letter_, next_non_version_})
      table[n] = n;
    // Scanning from the end lets each entry copy the answer for k + 1 unless position k itself
    // qualifies. next_sep_ points at the ':' of "://". next_dot_dot_, next_dot_dash_ and
    // next_dash_dot_ point at the first character of their pair.
    for (std::uint32_t k = n; k-- > 0;) {
      char c = run[k];
      char d = k + 1 < n ? run[k + 1] : '\0';
      auto pick = [&](std::uint32_t* table, bool here) { table[k] = here ? k : table[k + 1]; };
      pick(next_at_, c == '@');
      pick(next_sep_, c == ':' && run.substr(k, 3) == "://");
      pick(next_slash_, c == '/');
      pick(next_dot_, c == '.');
      pick(next_bad_host_, !is_host_char(c));
      pick(next_dot_dot_, c == '.' && d == '.');
      pick(next_dot_dash_, c == '.' && d == '-');
      pick(next_dash_dot_, c == '-' && d == '.');
      pick(next_letter_, is_ascii_letter(c));
      pick(next_non_version_, !is_ascii_digit(c) && c != '.');
    }
    // Resets the trimming memo so that core_end starts from the end of the new run.
    trim_end_ = n;
  }

  // End of the core of the token that starts at `a`. Starts must be asked in
  // increasing order within a run: a later start trims at least as far.
  std::uint32_t core_end(std::uint32_t a) {
    // The token's core drops trailing sentence punctuation, and drops a closing bracket unless its
    // opener lies inside [a, pos - 1). Starting from the previous answer works because a later
    // start can only lose openers. Example: in run "f(x).", start 1 keeps "(x)", since '(' is at
    // 1. Start 2 loses that opener, so the core is "x".
    std::uint32_t pos = trim_end_ > a ? trim_end_ : a;
    while (pos > a) {
      char c = run_[pos - 1];
      if (is_sentence_punctuation(c)) {
        --pos;
        continue;
      }
      char opener = opener_of(c);
      if (opener == '\0') break;
      const std::uint32_t* prev = opener == '(' ? prev_paren_ : opener == '[' ? prev_bracket_ : prev_brace_;
      if (prev[pos - 1] > a) break;  // an opener inside [a, pos - 1) keeps the closer
      --pos;
    }
    trim_end_ = pos;
    return pos;
  }

  // Decides from table lookups alone whether the core [a, t) reads as a domain with an optional
  // path. Callers pass a start holding an ASCII letter or digit, and t from core_end. Example:
  // "example.com/path." from 0 has t = 16, host [0, 11) and last label "com", so it links.
  bool is_bare_domain(std::uint32_t a, std::uint32_t t) const {
    if (t <= a) return false;
    // Rejects a core that holds '@' anywhere, or a complete "://" inside it.
    if (next_at_[a] < t || next_sep_[a] + 3 <= t) return false;
    // The core is trimmed of "/" at both ends; it starts with a letter or digit.
    std::uint32_t end = slash_run_start_[t] > a ? slash_run_start_[t] : a;
    if (end == a) return false;
    // A core such as "v1.2" or "1.2.3" counts as a version number, not a domain: only digits and
    // dots follow an optional v, and at least one dot is present.
    std::uint32_t version = (run_[a] == 'v' || run_[a] == 'V') ? a + 1 : a;
    if (next_dot_[version] < end && next_non_version_[version] >= end) return false;
    // The host ends at the first '/' or at end, whichever comes first.
    std::uint32_t host_end = next_slash_[a] < end ? next_slash_[a] : end;
    std::uint32_t first_dot = next_dot_[a];
    if (first_dot >= host_end) return false;            // fewer than two labels
    if (next_bad_host_[a] < host_end) return false;     // only letters, digits, "-" and "."
    if (next_dot_dot_[a] + 1 < host_end) return false;  // an empty label
    if (next_dot_dash_[a] + 1 < host_end || next_dash_dot_[a] + 1 < host_end) return false;
    if (next_letter_[a] >= first_dot) return false;  // first label needs a letter
    // prev_dot_[host_end] is one past the host's last dot. The last label must be at least two
    // lowercase ASCII letters, which holds when its lowercase run starts no later than the label
    // does.
    std::uint32_t last_label = prev_dot_[host_end];  // position after the last dot
    if (host_end - last_label < 2 || lower_run_start_[host_end] > last_label) return false;
    return true;
  }

 private:
  // Six forward tables plus ten backward tables.
  static constexpr int kTables = 16;
  std::string_view run_;
  // The last answer of core_end, reused as the starting point of the next call within the same
  // run.
  std::uint32_t trim_end_ = 0;
  std::vector<std::uint32_t> storage_;
  // Forward tables: facts about [0, k).
  std::uint32_t *prev_paren_ = nullptr, *prev_bracket_ = nullptr, *prev_brace_ = nullptr, *slash_run_start_ = nullptr,
                *lower_run_start_ = nullptr, *prev_dot_ = nullptr;
  // Backward tables: the first position >= k with a property.
  std::uint32_t *next_at_ = nullptr, *next_sep_ = nullptr, *next_slash_ = nullptr, *next_dot_ = nullptr,
                *next_bad_host_ = nullptr, *next_dot_dot_ = nullptr, *next_dot_dash_ = nullptr,
                *next_dash_dot_ = nullptr, *next_letter_ = nullptr, *next_non_version_ = nullptr;
};

// One run of non-terminators: each start is tried in turn, and a link takes
// the rest of the run.
// True when no token inside `run` can become a link: a scheme needs a ':',
// and a bare domain needs a '.' that survives the trimming of trailing
// punctuation. Most words of prose are like this and are copied at once.
bool cannot_link(std::string_view run) {
  if (run.find(':') != std::string_view::npos) return false;
  std::size_t end = run.size();
  while (end > 0 && is_sentence_punctuation(run[end - 1])) --end;
  return run.substr(0, end).find('.') == std::string_view::npos;
}

void render_run(std::string& out, std::string_view run, RunIndex& index) {
  if (cannot_link(run)) {
    append_escaped_html(out, run);
    return;
  }
  bool indexed = false;
  bool may_hold_domain = run.find('.') != std::string_view::npos;
  // The index is built at most once per run, and only when a candidate start appears.
  auto ensure_index = [&] {
    if (!indexed) index.build(run);
    indexed = true;
  };
  for (std::size_t i = 0; i < run.size();) {
    std::string_view rest = run.substr(i);
    bool scheme = starts_with_scheme(rest);
    if (scheme || (may_hold_domain && is_ascii_alnum(run[i]))) {
      ensure_index();
      auto a = static_cast<std::uint32_t>(i);
      std::uint32_t t = index.core_end(a);
      bool link = scheme ? t > a : index.is_bare_domain(a, t);
      if (link) {
        append_link(out, scheme ? "" : "https://", run.substr(a, t - a));
        append_escaped_html(out, run.substr(t));
        return;
      }
    }
    std::size_t len = char_length(run, i);
    append_escaped_html(out, run.substr(i, len));
    i += len;
  }
}

}  // namespace

// Cuts the text into runs between terminators and hands each run to render_run. A newline
// terminator becomes "<br/>\n"; other terminators are escaped. One RunIndex serves all runs, so
// its buffer is reused.
std::string render_inline_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  RunIndex index;
  std::size_t run_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = char_length(text, pos);
    if (!is_terminator(text, pos, len)) {
      pos += len;
      continue;
    }
    // Flushes the run before the terminator. Right after another terminator run_start equals pos,
    // so empty runs are skipped.
    if (run_start < pos) render_run(out, text.substr(run_start, pos - run_start), index);
    if (text[pos] == '\n')
      out += "<br/>\n";
    else
      append_escaped_html(out, text.substr(pos, len));
    pos += len;
    run_start = pos;
  }
  // The text may end inside a run.
  if (run_start < text.size()) render_run(out, text.substr(run_start), index);
  return out;
}

// Drops trailing sentence punctuation, and any closing bracket whose opener does not appear
// earlier in the token. It stops at the first character that stays. Example: "(x)." splits into
// "(x)" and ".", while "x)." splits into "x" and ").".
UrlPunctuationSplit trim_trailing_url_punctuation(std::string_view token) {
  std::size_t end = token.size();
  while (end > 0) {
    char c = token[end - 1];
    if (is_sentence_punctuation(c)) {
      --end;
      continue;
    }
    char opener = opener_of(c);
    if (opener == '\0' || token.substr(0, end - 1).find(opener) != std::string_view::npos) break;
    --end;
  }
  return {token.substr(0, end), token.substr(end)};
}

// A core is a bare domain when it holds no '@' or "://", is not a version number, and has a host
// of at least two dot-separated labels. The host is the part before the first '/' once slashes are
// stripped from both ends. Each label must be non-empty ASCII letters, digits and inner '-'. The
// first label must hold a letter and the last must be two or more lowercase letters. Example:
// "docs.example.org/x" passes; "v2.0", "a..com" and "site.C" do not.
bool looks_like_bare_domain(std::string_view core) {
  if (core.empty()) return false;
  if (core.find('@') != std::string_view::npos || core.find("://") != std::string_view::npos) return false;
  std::string_view trimmed = core;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);

  std::string_view version = trimmed;
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
  bool only_version_chars = true;
  for (char c : version) only_version_chars = only_version_chars && (is_ascii_digit(c) || c == '.');
  // The version check looks at the whole trimmed core, path included.
  if (only_version_chars && version.find('.') != std::string_view::npos) return false;

  if (trimmed.find('.') == std::string_view::npos) return false;
  std::string_view host = trimmed.substr(0, trimmed.find('/'));
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    std::size_t dot = host.find('.', start);
    // Splits the host at every dot, so a leading, trailing or doubled dot leaves an empty label.
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return false;
  std::string_view last = labels.back();
  if (last.size() < 2) return false;
  for (char c : last)
    if (!is_lower_letter(c)) return false;
  bool letter = false;
  for (char c : labels.front()) letter = letter || is_ascii_letter(c);
  if (!letter) return false;
  for (std::string_view label : labels) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

// ---- blocks

namespace {

// A text whose first line is set apart: bold, or followed by a line break.
std::string first_line_body(std::string_view text, bool bold) {
  // Only the first newline splits the text. Later newlines reach render_inline_text and become
  // line breaks there. Without bold, the first line is only followed by a break.
  std::size_t nl = text.find('\n');
  std::string out;
  if (nl == std::string_view::npos) {
    if (bold) out += "<strong>";
    out += render_inline_text(text);
    if (bold) out += "</strong>";
    return out;
  }
  if (bold) out += "<strong>";
  out += render_inline_text(text.substr(0, nl));
  out += bold ? "</strong><br/>\n" : "<br/>\n";
  out += render_inline_text(text.substr(nl + 1));
  return out;
}

std::string render_children(const std::vector<Node>& children, const Templates& templates,
                            const SidecarRenderHints& settings, const AssetResolver& resolver) {
  // Concatenates the children in order; a child that renders nothing adds nothing.
  std::string out;
  for (const Node& child : children) out += render_node(child, templates, settings, resolver);
  return out;
}

std::string render_list(const std::vector<ListItemNode>& items, bool bullet, const Templates& templates,
                        const SidecarRenderHints& settings) {
  // Items are rendered only when the list_item component is on; otherwise the list template is
  // filled with no items. Only bullet items that have children set their first line in bold, and
  // ordered items never do.
  std::string rendered;
  if (is_component_enabled(settings, "list_item")) {
    for (const ListItemNode& item : items) rendered += render_list_item(item, bullet && !item.children.empty());
  }
  return tpl(templates.list, {{"{TAG}", bullet ? "ul" : "ol"},
                              {"{LIST_CLASS}", bullet ? "vlr-bullet-list" : "vlr-ordered-list"},
                              {"{ITEMS}", rendered},
                              {"{CONTENT}", ""}});
}

std::string render_section(const SectionNode& section, const Templates& templates, const SidecarRenderHints& settings,
                           const AssetResolver& resolver) {
  // Children are rendered first. With the section component off, the content still appears, just
  // without the section wrapper and heading.
  std::string content = render_children(section.children, templates, settings, resolver);
  if (!is_component_enabled(settings, "section")) return content;
  std::string level = std::to_string(section.level);
  // Levels 1 to 4 map to h2 to h5, while level 0 and levels above 4 use h6. For example, level 2
  // gives h3.
  std::string heading = std::to_string(section.level >= 1 && section.level <= 4 ? section.level + 1 : 6);
  std::string anchor = escape_html(section_anchor(section));
  std::string number = escape_html(section.number);
  std::string title = escape_html(section.title);
  return tpl(templates.section, {{"{LEVEL}", level},
                                 {"{ANCHOR}", anchor},
                                 {"{HLEVEL}", heading},
                                 {"{SECNUM}", number},
                                 {"{TITLE}", title},
                                 {"{CONTENT}", content}});
}

std::string render_figure(const FigureNode& figure, const Templates& templates, const AssetResolver& resolver) {
  // The source goes through maybe_embed_src before escaping. The width becomes an inline max-width
  // only when set. A caption element appears whenever a caption exists, even an empty one. The
  // FIGURE_ placeholders get the same source and alt, and the bare caption text.
  std::string src = escape_html(maybe_embed_src(resolver, figure.src));
  std::string alt = escape_html(figure.alt.value_or(""));
  std::string width;
  if (figure.width) width = " style=\"max-width:" + escape_html(*figure.width) + ";\"";
  std::string caption_text = escape_html(figure.caption.value_or(""));
  std::string caption;
  if (figure.caption) caption = "<figcaption class=\"vlr-figure-caption\">" + caption_text + "</figcaption>";
  return tpl(templates.figure, {{"{SRC}", src},
                                {"{ALT}", alt},
                                {"{WIDTH_ATTR}", width},
                                {"{CAPTION}", caption},
                                {"{FIGURE_SRC}", src},
                                {"{FIGURE_ALT}", alt},
                                {"{FIGURE_CAPTION}", caption_text}});
}

std::string render_admonition(const AdmonitionNode& admonition, const Templates& templates,
                              const SidecarRenderHints& settings, const AssetResolver& resolver) {
  // Children render first. The level is lowercased for the template, while the title keeps its
  // case.
  std::string content = render_children(admonition.children, templates, settings, resolver);
  std::string level = escape_html(to_lower_unicode(admonition.level));
  std::string title = escape_html(admonition_title(admonition));
  return tpl(templates.admonition, {{"{LEVEL}", level}, {"{CONTENT}", content}, {"{TITLE}", title}});
}

}  // namespace

std::string section_anchor(const SectionNode& section) {
  // node_id wins. Otherwise number and title are joined by '-' and sanitized, so number "2.1" and
  // title "Scope" give "2-1-scope".
  if (!section.node_id.empty()) return sanitize_id(section.node_id);
  return sanitize_id(section.number + "-" + section.title);
}

std::string render_paragraph(const ParagraphNode& paragraph, const Templates& templates) {
  // Only a paragraph of several lines sets its first line in bold.
  bool several_lines = paragraph.text.find('\n') != std::string::npos;
  std::string text = several_lines ? first_line_body(paragraph.text, true) : render_inline_text(paragraph.text);
  return tpl(templates.paragraph, {{"{TEXT}", text}});
}

std::string render_list_item(const ListItemNode& item, bool bold) {
  std::string out = "<li>";
  out += first_line_body(item.text, bold);
  // Nested children always form a bullet list with plain first lines, whatever kind of list holds
  // the parent.
  if (!item.children.empty()) {
    out += "\n<ul class=\"vlr-list vlr-bullet-list\">\n";
    for (const ListItemNode& child : item.children) out += render_list_item(child, false);
    out += "</ul>\n";
  }
  out += "</li>\n";
  return out;
}

std::string render_code_block(const CodeBlockNode& block, const Templates& templates) {
  std::string caption;
  if (block.caption) caption = "<div class=\"vlr-codeblock-caption\">" + escape_html(*block.caption) + "</div>";
  // An unset language becomes "plain". The escaped content fills both {CONTENT} and {CODE}.
  std::string language = block.language ? escape_html(*block.language) : "plain";
  std::string content = escape_html(block.content);
  return tpl(templates.code_block,
             {{"{CAPTION}", caption}, {"{LANGUAGE}", language}, {"{CONTENT}", content}, {"{CODE}", content}});
}

std::string render_table(const TableNode& table, const Templates& templates) {
  std::string caption;
  if (table.caption) caption = "<div class=\"vlr-table-caption\">" + escape_html(*table.caption) + "</div>";

  // Each trimmed line of data_source becomes one row of cells; blank lines are skipped.
  std::vector<std::vector<std::string_view>> rows;
  for (std::string_view line : split_lines(table.data_source)) {
    line = trim(line);
    if (!line.empty()) rows.push_back(split_table_cells(line));
  }

  std::string html = "<table class=\"vlr-table-inner\">";
  // Each row gets exactly width cells: missing cells are empty and extra cells are dropped. For
  // example, under three columns a two-cell row gets one empty cell, and a four-cell row loses its
  // fourth.
  auto append_row = [&html](const std::vector<std::string_view>& cells, std::size_t width) {
    html += "<tr>";
    for (std::size_t k = 0; k < width; ++k) {
      html += "<td>";
      if (k < cells.size()) append_escaped_html(html, cells[k]);
      html += "</td>";
    }
    html += "</tr>";
  };
  if (table.columns) {
    const auto& columns = *table.columns;
    html += "<thead><tr>";
    for (const std::string& name : columns) html += "<th>" + escape_html(name) + "</th>";
    html += "</tr></thead><tbody>";
    for (const auto& row : rows) append_row(row, columns.size());
    // An empty table still gets one row, whose single cell spans all columns, and at least one.
    if (rows.empty())
      html += "<tr><td colspan=\"" + std::to_string(std::max<std::size_t>(columns.size(), 1)) + "\"></td></tr>";
  } else {
    html += "<tbody>";
    // Without column names the widest row sets the width. With no rows, a single empty cell is
    // written.
    std::size_t width = 1;
    if (!rows.empty()) {
      width = 0;
      for (const auto& row : rows) width = std::max(width, row.size());
    }
    for (const auto& row : rows) append_row(row, width);
    if (rows.empty()) html += "<tr><td></td></tr>";
  }
  html += "</tbody></table>";

  return tpl(templates.table,
             {{"{CAPTION}", caption}, {"{TABLE}", html}, {"{DATA_SOURCE}", escape_html(table.data_source)}});
}

std::string admonition_title(const AdmonitionNode& admonition) {
  // A "title" render hint wins when it is a string that is not blank after trimming, and the
  // trimmed text is returned. Otherwise the admonition's level serves as the title, with its case
  // kept.
  if (admonition.render_hints) {
    auto it = admonition.render_hints->find("title");
    if (it != admonition.render_hints->end() && it->second.is_string()) {
      std::string_view title = trim(it->second.get_ref<const std::string&>());
      if (!title.empty()) return std::string(title);
    }
  }
  return admonition.level;
}

std::string render_node(const Node& node, const Templates& templates, const SidecarRenderHints& settings,
                        const AssetResolver& resolver) {
  // Dispatches on the node's type. Every type except sections checks its component switch here. A
  // disabled component renders nothing, its children included. A standalone list item is rendered
  // with its first line bold.
  auto enabled = [&](const char* name) { return is_component_enabled(settings, name); };
  if (const auto* section = node.as<SectionNode>()) return render_section(*section, templates, settings, resolver);
  if (const auto* paragraph = node.as<ParagraphNode>())
    return enabled("paragraph") ? render_paragraph(*paragraph, templates) : std::string();
  if (const auto* list = node.as<BulletListNode>())
    return enabled("bullet_list") ? render_list(list->items, true, templates, settings) : std::string();
  if (const auto* list = node.as<OrderedListNode>())
    return enabled("ordered_list") ? render_list(list->items, false, templates, settings) : std::string();
  if (const auto* item = node.as<ListItemNode>())
    return enabled("list_item") ? render_list_item(*item, true) : std::string();
  if (const auto* figure = node.as<FigureNode>())
    return enabled("figure") ? render_figure(*figure, templates, resolver) : std::string();
  if (const auto* block = node.as<CodeBlockNode>())
    return enabled("code_block") ? render_code_block(*block, templates) : std::string();
  if (const auto* table = node.as<TableNode>())
    return enabled("table") ? render_table(*table, templates) : std::string();
  if (const auto* admonition = node.as<AdmonitionNode>())
    return enabled("admonition") ? render_admonition(*admonition, templates, settings, resolver) : std::string();
  return {};  // cover nodes render nothing
}

// ---- outline

namespace {

// Level 0 counts as 1, so such a section still lands at the top level of the outline and table of
// contents.
std::uint8_t outline_level(std::uint8_t level) { return level == 0 ? 1 : level; }

}  // namespace

// Takes the items at exactly this level from start on, each with the deeper items that follow it
// as children, and stops at the first shallower item. An item more than one level below its parent
// is dropped. Example: levels 1, 3, 2, 1 give the first item with the level-2 item as its child,
// then the last item; the level-3 item is left out.
OutlineLevel build_outline_tree(const std::vector<OutlineItem>& flat, std::uint32_t level, std::size_t start) {
  // Recursion goes one level deeper per call, and levels stop at 255.
  OutlineLevel result;
  std::size_t i = start;
  while (i < flat.size()) {
    const OutlineItem& item = flat[i];
    if (item.level < level) break;
    if (item.level > level) {  // skips a level: left out
      ++i;
      continue;
    }
    OutlineItem taken{item.label, item.anchor, item.level, {}};
    // The recursive call consumes the children and reports where this level resumes.
    OutlineLevel below = build_outline_tree(flat, level + 1, i + 1);
    taken.children = std::move(below.items);
    result.items.push_back(std::move(taken));
    i = below.next;
  }
  result.next = i;
  return result;
}

std::string render_outline_items(const std::vector<OutlineItem>& items, std::uint32_t open_depth) {
  std::string out;
  // A leaf row gets a spacer. A parent row gets a details toggle that starts open when its level
  // is below open_depth. For example, with open_depth 2, level-1 parents start open and level-2
  // parents start closed.
  for (const OutlineItem& item : items) {
    std::string link =
        "<a class=\"vlr-outline-link\" href=\"#" + escape_html(item.anchor) + "\">" + escape_html(item.label) + "</a>";
    if (item.children.empty()) {
      out += "<li><div class=\"vlr-outline-row\"><span class=\"vlr-outline-spacer\" aria-hidden=\"true\"></span>";
      out += link;
      out += "</div></li>";
      continue;
    }
    out += "<li><details";
    if (item.level < open_depth) out += " open";
    out += "><summary><div class=\"vlr-outline-row\"><span class=\"vlr-outline-toggle\" aria-hidden=\"true\"></span>";
    out += link;
    out += "</div></summary><ul>";
    out += render_outline_items(item.children, open_depth);
    out += "</ul></details></li>";
  }
  return out;
}

std::string render_outline(const std::vector<Node>& children, std::optional<std::uint8_t> max_depth) {
  std::vector<OutlineItem> flat;
  // Only the document's top-level nodes are read, so nested sections do not appear in this
  // outline. max_depth sets how deep rows start open, not how deep the tree goes: unset gives 2,
  // and 0 or 1 give 1.
  for (const Node& node : children) {
    if (const auto* section = node.as<SectionNode>())
      flat.push_back(
          {section->number + " " + section->title, section_anchor(*section), outline_level(section->level), {}});
  }
  std::uint32_t open_depth = !max_depth ? 2 : *max_depth <= 1 ? 1 : *max_depth;
  return "<ul class=\"vlr-outline-tree\">" + render_outline_items(build_outline_tree(flat, 1, 0).items, open_depth) +
         "</ul>";
}

void collect_flat_sections(const std::vector<Node>& nodes, std::vector<FlatSectionItem>& out) {
  // Pre-order walk that descends only into sections, so a section inside another kind of node is
  // not collected.
  for (const Node& node : nodes) {
    const auto* section = node.as<SectionNode>();
    if (section == nullptr) continue;
    out.push_back({section->number, section->title, section_anchor(*section), outline_level(section->level)});
    collect_flat_sections(section->children, out);
  }
}

std::string render_pdf_toc(const std::vector<Node>& children, const SidecarRenderHints& settings) {
  const PdfRenderHints& pdf = settings.pdf;
  // The table of contents is on unless explicitly false. Depth defaults to 3, 0 counts as 1, and
  // the title defaults to "Contents".
  if (pdf.toc_enabled == false) return {};
  unsigned depth = !pdf.toc_max_depth ? 3 : *pdf.toc_max_depth == 0 ? 1 : *pdf.toc_max_depth;
  std::string title = pdf.toc_title.empty() ? std::string("Contents") : pdf.toc_title;

  std::string out = "<nav class=\"vlr-pdf-toc vlr-print-page-break-after\" id=\"contents\" data-vlr-block=\"toc\">";
  out += "<h1 class=\"vlr-pdf-toc-title\">" + escape_html(title) + "</h1>";
  out += "<ul class=\"vlr-pdf-toc-list\">";
  std::vector<FlatSectionItem> sections;
  collect_flat_sections(children, sections);
  for (const FlatSectionItem& item : sections) {
    // Sections deeper than the depth are left out; the rest keep their document order.
    if (item.level > depth) continue;
    std::string level = std::to_string(item.level);
    std::string anchor = escape_html(item.anchor);
    out += "<li class=\"vlr-pdf-toc-item lvl-" + level + "\" data-vlr-level=\"" + level + "\" data-vlr-anchor=\"" +
           anchor + "\"><a class=\"vlr-pdf-toc-link\" href=\"#" + anchor + "\"><span class=\"vlr-pdf-toc-secnum\">" +
           escape_html(item.number) + "</span> <span class=\"vlr-pdf-toc-text\">" + escape_html(item.title) +
           "</span></a></li>";
  }
  out += "</ul></nav>";
  return out;
}

std::string render_document_intro(const Document& document) {
  std::string out = "<section class=\"vlr-doc-intro\"><h1>" + escape_html(document.title) + "</h1>";
  // The description is escaped before newlines become <br/>, so the inserted tags are not escaped
  // themselves. Metadata rows follow the map's iteration order.
  if (document.subtitle)
    out += "<p class=\"cover-subtitle\" style=\"color:#5a6676;\">" + escape_html(*document.subtitle) + "</p>";
  if (document.description)
    out += "<p class=\"vlr-paragraph\">" + replace_all(escape_html(*document.description), "\n", "<br/>\n") + "</p>";
  if (!document.metadata.empty()) {
    out += "<ul class=\"vlr-doc-meta\">";
    for (const auto& [key, value] : document.metadata)
      out += "<li><strong>" + escape_html(key) + "</strong>: " + escape_html(value) + "</li>";
    out += "</ul>";
  }
  out += "</section>";
  return out;
}

// ---- page

namespace {

constexpr std::string_view kSidecarPath = "SIDECAR/sidecar.yaml";

// Which page parts render_html_from_templates includes.
struct PageSwitches {
  bool header = false;
  bool outline = false;
  bool intro = false;
  bool cover = false;
};

PageSwitches page_switches(const SidecarRenderHints& settings, RenderProfile profile) {
  // An unset switch counts as on. In the PDF profile, the header and outline also need their PDF
  // option set to true. The intro appears only on screen and the cover only in PDF, and both
  // depend on cover_enabled.
  auto not_false = [](const std::optional<bool>& v) { return v != false; };
  auto component = [&](const char* name) { return is_component_enabled(settings, name); };
  bool pdf = profile == RenderProfile::Pdf;
  PageSwitches s;
  s.header =
      not_false(settings.header_enabled) && component("header") && (!pdf || settings.pdf.options_sticky_header == true);
  s.outline =
      not_false(settings.outline_enabled) && component("outline") && (!pdf || settings.pdf.options_outline == true);
  s.intro = !pdf && not_false(settings.cover_enabled) && component("document_intro");
  s.cover = pdf && not_false(settings.cover_enabled) && component("cover");
  return s;
}

const std::string* find_entry(const TextMap& map, const char* key) {
  // Returns a pointer into the map, or null when the key is absent; the pointer is valid while the
  // map lives.
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::string render_header(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                          const AssetResolver& resolver) {
  // Each text comes from its setting, resolved for placeholders, when that setting is non-empty.
  // Otherwise it comes from the metadata entry if present, even an empty one, and then from a
  // fallback. The center falls back to a non-empty cover title, else the document title. The right
  // falls back to the Version entry, and the left has none. Metadata values are used without
  // resolution. The header is left out only when all three texts and the logo are empty.
  const TextMap& meta = page_metadata(document);
  auto setting = [&](const std::string& value) { return resolve_placeholder(value, settings, document); };
  auto entry = [&](const char* key) {
    const std::string* v = find_entry(meta, key);
    return v ? *v : std::string();
  };
  // A set header text wins even when its placeholders resolve to nothing.
  std::string left = !settings.header_left.empty() ? setting(settings.header_left) : entry("HeaderLeft");
  std::string center;
  if (!settings.header_center.empty())
    center = setting(settings.header_center);
  else if (const std::string* v = find_entry(meta, "HeaderCenter"))
    center = *v;
  else
    center = document.cover && !document.cover->title.empty() ? document.cover->title : document.title;
  std::string right;
  if (!settings.header_right.empty())
    right = setting(settings.header_right);
  else if (const std::string* v = find_entry(meta, "HeaderRight"))
    right = *v;
  else
    right = entry("Version");
  std::string logo = settings.header_logo.empty() ? entry("HeaderSvgSrc") : settings.header_logo;
  if (left.empty() && center.empty() && right.empty() && logo.empty()) return {};

  return tpl(templates.header, {{"{HEADER_SVG_SRC}", escape_html(maybe_embed_src(resolver, logo))},
                                {"{HEADER_LEFT}", escape_html(left)},
                                {"{HEADER_CENTER}", escape_html(center)},
                                {"{HEADER_RIGHT}", escape_html(right)}});
}

std::string render_cover_page(const Document& document, const Templates& templates, const SidecarRenderHints& settings,
                              const AssetResolver& resolver) {
  // Empty cover settings fall back to metadata placeholders, and each text is resolved against the
  // settings and document before escaping.
  auto text = [&](const std::string& value, const char* fallback) {
    return resolve_placeholder(value.empty() ? std::string_view(fallback) : std::string_view(value), settings,
                               document);
  };
  // Image paths default to the sidecar's cover assets and pass through maybe_embed_src.
  auto path = [](const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : value;
  };
  std::string title = escape_html(text(settings.cover_title, "{metadata.title}"));
  std::string subtitle = escape_html(text(settings.cover_subtitle, "{metadata.subtitle}"));
  std::string description =
      replace_all(escape_html(text(settings.cover_description, "{metadata.description}")), "\n", "<br/>\n");
  std::string date = escape_html(text(settings.cover_date, "{metadata.date}"));
  std::string product =
      escape_html(maybe_embed_src(resolver, path(settings.cover_product_image, "SIDECAR/assets/imgs/product.jpg")));
  std::string background =
      escape_html(maybe_embed_src(resolver, path(settings.cover_background_image, "SIDECAR/assets/imgs/cover-bg.svg")));
  std::string filled = tpl(templates.cover, {{"{TITLE}", title},
                                             {"{SUBTITLE}", subtitle},
                                             {"{DESCRIPTION}", description},
                                             {"{DATE}", date},
                                             {"{COVER_PRODUCT_SRC}", product},
                                             {"{COVER_BG_SRC}", background}});
  // A project's cover template may hold metadata placeholders of its own.
  return resolve_placeholder(filled, settings, document);
}

std::string render_print_css(const Document& document, const SidecarRenderHints& settings,
                             const AssetResolver& resolver) {
  // pdf.css_print overrides css.print. When both are empty nothing is returned, so section breaks
  // and margin boxes are left out as well.
  const std::string& path = settings.pdf.css_print.empty() ? settings.css.print : settings.pdf.css_print;
  if (path.empty()) return {};
  std::string out = css_tag(resolver, path);
  if (settings.pdf.section_break_level) out += render_section_break_css(*settings.pdf.section_break_level);
  out += render_pdf_margin_boxes_css(document, settings);
  return out;
}

}  // namespace

std::string css_tag(const AssetResolver& resolver, std::string_view path) {
  // Reads the file through the resolver. An empty path or a failed read gives the empty string.
  if (path.empty()) return {};
  auto text = resolver.read_text(path);
  if (!text.ok()) return {};
  return "<style>\n" + text.value() + "\n</style>";
}

std::string render_html_from_templates(const Document& document, const Templates& templates,
                                       const SidecarRenderHints& settings, const AssetResolver& resolver,
                                       RenderProfile profile) {
  // Renders every part on its own, then fills the base template in one pass. The parts are the
  // content blocks (wrapped in the outline layout when the outline is on), the header and the
  // stylesheets. In the PDF profile they also include the print CSS, cover, table of contents and
  // runtime script.
  const bool pdf = profile == RenderProfile::Pdf;
  const PageSwitches on = page_switches(settings, profile);

  // The page is held as pieces until the very end, so the body (most of
  // the page) is copied once instead of once per placeholder.
  std::vector<std::string> blocks;
  blocks.reserve(document.children.size() + 1);
  if (on.intro) blocks.push_back(render_document_intro(document));
  for (const Node& node : document.children) blocks.push_back(render_node(node, templates, settings, resolver));
  Pieces content(blocks.begin(), blocks.end());

  std::string outline;
  Pieces body;
  if (on.outline) {
    outline = render_outline(document.children, settings.outline_max_depth);
    std::string_view title =
        settings.outline_title.empty() ? std::string_view("Outline") : std::string_view(settings.outline_title);
    // The layout gets the outline title (default "Outline"), the outline and the content pieces,
    // and any {BODY} in it is emptied.
    body = tpl_pieces(Pieces{templates.layout},
                      {{"{OUTLINE_TITLE}", {title}}, {"{OUTLINE}", {outline}}, {"{CONTENT}", content}, {"{BODY}", {}}});
  } else {
    body = std::move(content);
  }

  std::string header = on.header ? render_header(document, templates, settings, resolver) : std::string();

  const CssPaths& css = settings.css;
  std::string css_reset = css_tag(resolver, css.reset);
  std::string css_variables = css_tag(resolver, css.variables);
  std::string css_layout = css_tag(resolver, css.layout);
  std::string css_blocks = css_tag(resolver, css.blocks);
  std::string css_header = css_tag(resolver, css.header);
  std::string css_cover = css.cover.empty() ? std::string() : css_tag(resolver, css.cover);
  std::string css_print = pdf ? render_print_css(document, settings, resolver) : std::string();

  std::string base = templates.base;
  // A base template lacking {CSS_PRINT} gets it inserted before </head>, so the print CSS has a
  // place.
  if (base.find("{CSS_PRINT}") == std::string::npos) base = replace_all(base, "</head>", "  {CSS_PRINT}\n</head>");

  std::string cover;
  if (pdf) {
    if (on.cover) cover = render_cover_page(document, templates, settings, resolver);
    // The table of contents follows the cover and appears even when the cover is switched off.
    cover += render_pdf_toc(document.children, settings);
  }
  std::string_view scripts = pdf ? std::string_view(render_print_runtime_script()) : std::string_view();

  std::string title = escape_html(document.title);
  std::string_view profile_class = pdf ? "vlr-profile-pdf" : "vlr-profile-screen";
  // Placeholders given no value are emptied from the page. In the screen profile the cover, print
  // CSS and scripts stay empty.
  return join_pieces(tpl_pieces(Pieces{base}, {{"{TITLE}", {title}},
                                               {"{HEADER}", {header}},
                                               {"{BODY}", body},
                                               {"{PDF_HEADER}", {}},
                                               {"{PDF_FOOTER}", {}},
                                               {"{COVER}", {cover}},
                                               {"{CSS_RESET}", {css_reset}},
                                               {"{CSS_VARIABLES}", {css_variables}},
                                               {"{CSS_LAYOUT}", {css_layout}},
                                               {"{CSS_BLOCKS}", {css_blocks}},
                                               {"{CSS_HEADER}", {css_header}},
                                               {"{CSS_COVER}", {css_cover}},
                                               {"{CSS_PRINT}", {css_print}},
                                               {"{PROFILE_CLASS}", {profile_class}},
                                               {"{CSS}", {}},
                                               {"{HEADER_SVG_CSS}", {}},
                                               {"{LAYOUT_CSS}", {}},
                                               {"{COVER_CSS}", {}},
                                               {"{SECTION_CSS}", {}},
                                               {"{PARAGRAPH_CSS}", {}},
                                               {"{LIST_CSS}", {}},
                                               {"{FIGURE_CSS}", {}},
                                               {"{CODE_BLOCK_CSS}", {}},
                                               {"{ADMONITION_CSS}", {}},
                                               {"{TABLE_CSS}", {}},
                                               {"{SCRIPTS}", {scripts}}}));
}

std::string render_with_resolver(const Document& document, const AssetResolver& resolver, RenderProfile profile) {
  // Settings come from the sidecar file when it can be read, and from settings_without_sidecar
  // otherwise. Templates are loaded with those settings before rendering.
  auto sidecar = resolver.read_text(kSidecarPath);
  SidecarRenderHints settings = sidecar.ok() ? parse_sidecar_render_hints(sidecar.value()) : settings_without_sidecar();
  Templates templates = Templates::load_with_resolver(resolver, settings);
  return render_html_from_templates(document, templates, settings, resolver, profile);
}

}  // namespace velloric::reference
