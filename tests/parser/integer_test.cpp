/*
 * Checks the value parse_u64 gives for each valid text and the exact message for each invalid one,
 * and that a failure never carries nested causes.
 */
#include "parser/integer.hpp"

#include <gtest/gtest.h>

namespace velloric::parser {
namespace {

// Leading zeros and a single '+' are accepted, and 18446744073709551615 (2^64 − 1) is the largest
// value. A non-ASCII digit, a sign alone or a minus is an invalid digit, and the empty string has
// its own message. The paired mixed cases show that the first fault in reading order wins: an
// overflow before a later bad digit, or a bad digit before a later overflow.
TEST(ParseU64Test, ValuesAndMessages) {
  struct Case {
    std::string text;
    std::uint64_t value;
    const char* error;  // nullptr: parses to `value`
  };
  const Case cases[] = {
      {"0", 0, nullptr},
      {"007", 7, nullptr},
      {"+5", 5, nullptr},
      {"18446744073709551615", 18446744073709551615ULL, nullptr},
      {"18446744073709551616", 0, kNumberTooLarge},
      {"99999999999999999999", 0, kNumberTooLarge},
      {"000000000000000000000000000001", 1, nullptr},
      {"\xD9\xA3", 0, kInvalidDigit},                        // Arabic-Indic three
      {"1\xEF\xBC\x92", 0, kInvalidDigit},                   // fullwidth two after a digit
      {"99999999999999999999\xD9\xA3", 0, kNumberTooLarge},  // the first fault wins
      {"1\xD9\xA3"
       "99999999999999999999",
       0, kInvalidDigit},
      {"-5", 0, kInvalidDigit},
      {"+", 0, kInvalidDigit},
      {"1.2", 0, kInvalidDigit},
      {"", 0, kEmptyNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_u64(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(*result, c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.error);
      EXPECT_TRUE(result.error().causes.empty());
    }
  }
}

}  // namespace
}  // namespace velloric::parser
