/*
 * Resolves the local image paths of a Markdown recovery and copies the images into the output
 * project. find_image_file percent-decodes a source, joins it to the canonical Markdown folder and
 * resolves links. It accepts the result only if it stays inside the folder, is a regular file and
 * starts with image bytes as judged by looks_like_image. copy_recovered_images skips web sources
 * and looks each remaining image up again through copy_one, so a file that was removed or changed
 * in the meantime is reported instead of copied. Each copy keeps its position relative to the
 * folder, below the output directory.
 */
#include "cli/recover_images.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include "common/text.hpp"

namespace velloric::cli {
namespace fs = std::filesystem;
namespace {

// The first bytes of `file`, enough to tell an image by; empty when unreadable.
std::string file_head(const fs::path& file) {
  // 4096 bytes covers every signature below and leaves room for an SVG prolog before the root tag.
  // A shorter or unreadable file yields only the bytes actually read.
  std::array<char, 4096> buffer{};
  std::ifstream in(file, std::ios::binary);
  in.read(buffer.data(), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(in.gcount()));
}

Result<void> copy_one(const fs::path& folder, const fs::path& output_dir, const RecoveredImage& image) {
  const ImageFile found = find_image_file(folder, image.source_path);
  // A Missing image is reported with its Markdown line and the system's reason. Refused covers
  // paths that escape the folder, non-regular files and non-images.
  if (found.status == LocalImage::Status::Missing) {
    return make_error(
        "image asset missing (Markdown line " + std::to_string(image.markdown_line) + "): " + found.joined.string(),
        found.error.message());
  }
  if (found.status == LocalImage::Status::Refused)
    return make_error("image asset is not a regular file within Markdown source directory: " + found.joined.string());
  // The copy's place below output_dir mirrors the canonical file's place below folder. For folder
  // /p/doc and file /p/doc/img/a.png, the copy goes to output_dir/img/a.png.
  const fs::path destination = output_dir / found.file.lexically_relative(folder);
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return make_error(ec.message());
  // An existing copy is overwritten, so rerunning into the same output replaces it.
  fs::copy_file(found.file, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return make_error("failed to copy recovered image: " + found.joined.string(), ec.message());
  return {};
}

}  // namespace

bool path_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  // Walks both paths one component at a time. A path shorter than the folder fails at p == end, so
  // /a is not within /a/b. Components compare whole, so /ab is not within /a.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing empty element of "dir/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

Result<fs::path> markdown_folder(const fs::path& markdown_path) {
  fs::path parent = markdown_path.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::path folder = fs::canonical(parent, ec);
  if (ec) return make_error(ec.message());
  return folder;
}

std::string percent_decoded(std::string_view source) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Decodes only when two characters follow the "%": "%41" becomes "A", while "%4" and "%zz" are
    // kept as written.
    const int high = source[i] == '%' && i + 2 < source.size() ? hex_digit_value(source[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(source[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += source[i];
    }
  }
  return out;
}

bool looks_like_image(std::string_view head) {
  using namespace std::string_view_literals;
  constexpr std::string_view signatures[] = {"\x89PNG\r\n\x1a\n"sv, "\xFF\xD8\xFF"sv, "GIF87a"sv, "GIF89a"sv, "BM"sv,
                                             "\0\0\1\0"sv,          "II*\0"sv,        "MM\0*"sv};
  for (std::string_view signature : signatures)
    if (starts_with(head, signature)) return true;
  // A WebP file is a RIFF file with "WEBP" at bytes 8 to 11.
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP") return true;
  // These files carry "ftyp" at offset 4 and a brand at offset 8. Only the listed brands count as
  // images.
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    constexpr std::string_view brands[] = {"avif", "avis", "heic", "heix", "mif1", "msf1"};
    for (std::string_view brand : brands)
      if (head.substr(8, 4) == brand) return true;
  }
  // SVG: an XML text (a declaration, comments or a doctype may come first).
  std::string_view text = head;
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  text = trim_start(text);
  // Accepts any text that starts with a tag and contains "<svg" somewhere within the bytes read.
  return starts_with(text, "<") && text.find("<svg") != std::string_view::npos;
}

ImageFile find_image_file(const fs::path& folder, std::string_view source) {
  ImageFile found;
  const std::string decoded = percent_decoded(source);
  found.joined = folder / decoded;
  // A NUL byte, which decoding can produce from "%00", is refused before the path reaches the file
  // system.
  if (decoded.find('\0') != std::string::npos) {
    found.status = LocalImage::Status::Refused;
    return found;
  }
  std::error_code ec;
  const fs::path file = fs::canonical(found.joined, ec);
  if (ec) {
    // Only these two errors mean nothing is there. Any other error, such as a permission error or
    // a link loop, makes the source Refused.
    const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    found.status = missing ? LocalImage::Status::Missing : LocalImage::Status::Refused;
    found.error = ec;
    return found;
  }
  // The check runs on the canonical path, so a link or ".." that leads outside the folder is
  // refused even when the joined path looks as if it is inside.
  if (!path_within(file, folder) || !fs::is_regular_file(file, ec) || !looks_like_image(file_head(file))) {
    found.status = LocalImage::Status::Refused;
    return found;
  }
  found.status = LocalImage::Status::Found;
  found.file = file;
  // Keeps the source as written unless decoding changed it.
  found.src = decoded == source ? std::string(source) : decoded;
  return found;
}

Result<void> copy_recovered_images(const fs::path& folder, const fs::path& output_dir,
                                   const std::vector<RecoveredImage>& images) {
  for (const auto& image : images) {
    // Only http and https sources are skipped; every other source is treated as a local file.
    if (starts_with(image.source_path, "https://") || starts_with(image.source_path, "http://")) continue;
    auto copied = copy_one(folder, output_dir, image);
    if (!copied.ok()) return copied;
  }
  return {};
}

}  // namespace velloric::cli
