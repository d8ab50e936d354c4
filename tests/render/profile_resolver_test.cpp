/*
 * Tests how text becomes render choices and how asset paths are read: profile names, MIME types
 * from file endings, inlining images as data URIs through a resolver, and the rooted and plain
 * filesystem resolvers. The in-memory resolver records its reads, so a test can prove that some
 * sources are never looked up. The filesystem fixture writes real files into a temporary directory
 * before each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/fs.hpp"
#include "memory_resolver.hpp"
#include "render/asset_resolver.hpp"
#include "render/render.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace velloric {
namespace {

using test::MemoryResolver;

// Trimming covers Unicode whitespace such as the ideographic space and newlines, and matching
// ignores case. Print and pdf map to Pdf, while html and web map to Screen. Inner spaces, extra
// suffixes and trailing non-ASCII bytes all refuse the name.
TEST(RenderProfileTest, ParsesNamesTrimmedInAnyCase) {
  struct Case {
    const char* text;
    std::optional<RenderProfile::Value> expected;
  };
  const Case cases[] = {
      {" PRINT ", RenderProfile::Pdf},
      {"Pdf", RenderProfile::Pdf},
      {"pdf", RenderProfile::Pdf},
      {"Screen", RenderProfile::Screen},
      {"HTML", RenderProfile::Screen},
      {"web", RenderProfile::Screen},
      {"\u3000screen\n", RenderProfile::Screen},
      {"pdf-a", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"scr een", std::nullopt},
      {"SCREEN\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto profile = RenderProfile::parse(c.text);
    // Presence is asserted first, so *c.expected is only dereferenced when both sides hold a
    // value.
    ASSERT_EQ(profile.has_value(), c.expected.has_value());
    if (profile) {
      EXPECT_EQ(static_cast<RenderProfile::Value>(*profile), *c.expected);
    }
  }
}

// Only the final ending counts, compared in lower case. x.png.txt and a bare png without a dot get
// the octet-stream fallback, as do unknown endings such as bmp.
TEST(MimeTest, ByLowerCasedEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.png", "image/png"},
      {"IMG.PNG", "image/png"},
      {"x.jpg", "image/jpeg"},
      {"x.JPeG", "image/jpeg"},
      {"x.gif", "image/gif"},
      {"x.webp", "image/webp"},
      {"logo.svg", "image/svg+xml"},
      {"x.bmp", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"x.png.txt", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_STREQ(mime_from_path(path), mime) << path;
}

// Readable files become base64 data URIs typed by their ending, even when the file is empty. A
// source that cannot be read is returned unchanged.
TEST(MaybeEmbedSrcTest, EmbedsReadableFilesOnly) {
  MemoryResolver resolver;
  resolver.files["img/a.PNG"] = "abc";
  resolver.files["empty.svg"] = "";
  resolver.files["HTTP://x.org/y.png"] = "\x01\x02";
  EXPECT_EQ(maybe_embed_src(resolver, "img/a.PNG"), "data:image/png;base64,YWJj");
  EXPECT_EQ(maybe_embed_src(resolver, "empty.svg"), "data:image/svg+xml;base64,");
  // Upper-case schemes are file paths.
  EXPECT_EQ(maybe_embed_src(resolver, "HTTP://x.org/y.png"), "data:image/png;base64,AQI=");
  EXPECT_EQ(maybe_embed_src(resolver, "HTTPS://nowhere/z.jpg"), "HTTPS://nowhere/z.jpg");
  EXPECT_EQ(maybe_embed_src(resolver, "missing/file.jpg"), "missing/file.jpg");
  EXPECT_EQ(maybe_embed_src(resolver, ""), "");

  // The read log is cleared first, so the check below sees only lookups caused by these three
  // sources.
  resolver.reads.clear();
  for (const char* kept : {"data:image/png;base64,AA==", "http://a.org/x.png", "https://a.org/x.png"})
    EXPECT_EQ(maybe_embed_src(resolver, kept), kept);
  EXPECT_TRUE(resolver.reads.empty()) << "web addresses and data: URIs are never read";
}

// Builds a temporary tree with a nested css file and a file whose bytes are not valid UTF-8. root_
// must be declared after tmp_, because members are initialised in declaration order and root_
// reads tmp_.path().
class FileResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "SIDECAR/css");
    ASSERT_TRUE(write_file(root_ / "SIDECAR/css/reset.css", "body{}").ok());
    ASSERT_TRUE(write_file(root_ / "latin1.txt", "caf\xE9").ok());
  }
  test::TempDir tmp_;
  const std::filesystem::path root_ = tmp_.path();
};

// Relative paths are joined to the root. An absolute path is read as given, even by a resolver
// whose root does not exist.
TEST_F(FileResolverTest, RootedJoinsRelativeAndKeepsAbsolutePaths) {
  RootedAssetResolver rooted(root_);
  EXPECT_EQ(rooted.root(), root_);
  auto relative = rooted.read_text("SIDECAR/css/reset.css");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative.value(), "body{}");
  RootedAssetResolver elsewhere("/nonexistent-root");
  auto absolute = elsewhere.read_text((root_ / "SIDECAR/css/reset.css").string());
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute.value(), "body{}");
  EXPECT_FALSE(rooted.read_bytes("SIDECAR/css/none.css").ok());
  EXPECT_FALSE(rooted.read_bytes("").ok()) << "an empty path must not open the root itself";
  EXPECT_FALSE(rooted.read_text("SIDECAR").ok()) << "a directory is not a file";
}

// read_text validates UTF-8 and reports the decoder message, while read_bytes returns the raw
// bytes untouched.
TEST_F(FileResolverTest, TextMustBeUtf8ButBytesNeedNot) {
  RootedAssetResolver rooted(root_);
  auto text = rooted.read_text("latin1.txt");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
  auto bytes = rooted.read_bytes("latin1.txt");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), "caf\xE9");
}

// FsAssetResolver has no root. The missing-file error carries the system's error text, and an
// empty path fails.
TEST_F(FileResolverTest, FsResolverUsesPathsAsGiven) {
  FsAssetResolver fs;
  auto absolute = fs.read_bytes((root_ / "latin1.txt").string());
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute.value(), "caf\xE9");
  auto missing = fs.read_text((root_ / "nope.css").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(fs.read_text("").ok());
}

}  // namespace
}  // namespace velloric
