/*
 * Converts between "file:" URIs and absolute POSIX paths with uriparser. ParsedUri wraps the
 * parse, the normalization and the string output in one object per call and frees the parse on
 * scope exit. path_to_uri percent-encodes a path and then runs it through normalize_uri, so its
 * result takes the same form the server uses as a key.
 */
#include "lsp/uri.hpp"

#include <uriparser/Uri.h>

#include <cstring>
#include <vector>

namespace velloric::lsp {
namespace {

// Owns one parsed URI for the length of a call.
class ParsedUri {
 public:
  // text_ is declared before uri_, so it is already filled when the parser reads from it.
  explicit ParsedUri(std::string_view text) : text_(text) {
    const char* error_pos = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text_.data(), text_.data() + text_.size(), &error_pos) == URI_SUCCESS;
  }
  ~ParsedUri() {
    // The parsed members exist only after a successful parse.
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  // Copying is disabled because the parsed ranges point into this object's own text_ and the
  // members are freed once, in the destructor.
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const { return ok_; }
  UriUriA& get() { return uri_; }

  bool normalize() {
    return uriNormalizeSyntaxExA(&uri_, URI_NORMALIZE_SCHEME | URI_NORMALIZE_HOST | URI_NORMALIZE_PATH) == URI_SUCCESS;
  }

  std::optional<std::string> to_string() const {
    int chars = 0;
    // The required count leaves out the terminating NUL, hence the +1 when sizing the buffer.
    if (uriToStringCharsRequiredA(&uri_, &chars) != URI_SUCCESS) return std::nullopt;
    std::vector<char> buffer(static_cast<std::size_t>(chars) + 1);
    int written = 0;
    if (uriToStringA(buffer.data(), &uri_, chars + 1, &written) != URI_SUCCESS) return std::nullopt;
    return std::string(buffer.data());
  }

 private:
  std::string text_;  // the parser's ranges point into this copy
  UriUriA uri_{};
  bool ok_ = false;
};

std::string_view range_text(const UriTextRangeA& range) {
  // An unset range reads as empty, the same as a present but empty one.
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII letters; other bytes must match exactly.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Characters a path segment may carry as they are; everything else is
// percent-encoded (the set most editors use for file URIs).
bool keep_in_path(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The c != '\0' guard is needed because strchr also finds the string's terminator when asked for
  // 0.
  return std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr && c != '\0';
}

}  // namespace

std::optional<std::string> normalize_uri(std::string_view uri) {
  ParsedUri parsed(uri);
  if (!parsed.ok() || !parsed.normalize()) return std::nullopt;
  return parsed.to_string();
}

std::optional<std::filesystem::path> uri_to_path(std::string_view text) {
  ParsedUri parsed(text);
  if (!parsed.ok() || !parsed.normalize()) return std::nullopt;
  const UriUriA& uri = parsed.get();
  if (!equals_ignoring_ascii_case(range_text(uri.scheme), "file")) return std::nullopt;
  // A "file:" URI with user info or a port names no local path.
  if (!range_text(uri.userInfo).empty() || uri.portText.first != nullptr) return std::nullopt;
  std::string_view host = range_text(uri.hostText);
  if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
  // "file:rel/path" names no absolute path.
  if (uri.hostText.first == nullptr && !uri.absolutePath) return std::nullopt;

  std::string path;
  for (const UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
    std::string segment(range_text(seg->text));
    // Decodes percent escapes in place; "+" stays as it is and line breaks are left untouched.
    const char* end = uriUnescapeInPlaceExA(segment.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    segment.resize(static_cast<std::size_t>(end - segment.data()));
    // A decoded "%00" would cut the path short, so such a URI yields none.
    if (segment.find('\0') != std::string::npos) return std::nullopt;
    path += '/';
    path += segment;
  }
  if (path.empty()) return std::filesystem::path("/");
  return std::filesystem::path(std::move(path));
}

std::optional<std::string> path_to_uri(const std::filesystem::path& path) {
  const std::string& native = path.native();
  // Only absolute paths, those starting with "/", have a URI.
  if (native.empty() || native.front() != '/') return std::nullopt;
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : native) {
    if (keep_in_path(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // Each other byte becomes "%" and two upper-case hex digits: a space (0x20) becomes "%20".
      uri += hex[c >> 4];
      uri += hex[c & 0x0F];
    }
  }
  return normalize_uri(uri);
}

}  // namespace velloric::lsp
