/*
 * Checks standard Base64 with '=' fill and the URL-safe form without fill, in both directions, and
 * that malformed text decodes to nullopt.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace velloric {
namespace {

TEST(Base64Test, StandardAlphabetWithFill) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFB\xFF\x00", 3), "+/8A"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
  // Refused: missing or extra fill, a character outside the alphabet, fill in the middle, URL-safe
  // characters in standard text, and "Zh==", whose unused low bits are not zero.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zh==", "Zm=v", "-_8A"})
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

TEST(Base64Test, UrlSafeWithoutFill) {
  // 32 bytes are 10 groups of 3 plus 2 left over, so 40 characters plus 3 gives 43 with no fill.
  const std::string key(32, '\xFF');
  const std::string text = base64url_encode_nopad(key);
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(base64url_decode_nopad(text), key);
  EXPECT_EQ(base64url_encode_nopad(std::string("\xFB\xFF", 2)), "-_8");
  for (const char* bad : {"A", "Zg==", "+/8A", "Zh"}) EXPECT_EQ(base64url_decode_nopad(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace velloric
