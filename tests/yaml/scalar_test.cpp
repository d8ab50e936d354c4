/*
 * Tests scalar resolution. Plain scalars follow the core schema: null and the booleans in only
 * three spellings, yes and on as strings, ints in decimal, 0o and 0x form, with no underscores or
 * binary, and a sign allowed only on decimal. Number payloads carry a sign, a magnitude, a fits
 * flag and a double. Tagged scalars are also tested: standard tags force a kind or reject the
 * text, and "!" or an unknown tag gives a string. kind_name turns a Kind into a short name, so the
 * tables can hold literal strings.
 */
#include "yaml/scalar.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velloric::yaml {
namespace {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::String:
      return "string";
    default:
      // Every other kind maps to "collection".
      return "collection";
  }
}

TEST(InjectScalar, PlainScalarsFollowTheCoreSchema) {
  struct Case {
    const char* text;
    const char* kind;
  };
  // Case matters only in part: "Null", "NULL" and "TRUE" are recognised, but "nULL" and "tRUE" are
  // strings. "-0x1" and "-.nan" are strings because those forms take no sign. "1." is a float,
  // while ".", "2.1." and any text with a blank around it are strings.
  const Case cases[] = {
      {"", "null"},        {"~", "null"},       {"null", "null"},     {"Null", "null"},   {"NULL", "null"},
      {"nULL", "string"},  {"true", "bool"},    {"True", "bool"},     {"TRUE", "bool"},   {"false", "bool"},
      {"FALSE", "bool"},   {"yes", "string"},   {"on", "string"},     {"tRUE", "string"}, {"0", "int"},
      {"1", "int"},        {"-12", "int"},      {"+7", "int"},        {"007", "int"},     {"0o17", "int"},
      {"0x1F", "int"},     {"0xg", "string"},   {"0o8", "string"},    {"-0x1", "string"}, {"0b101", "string"},
      {"1_000", "string"}, {"2.1", "float"},    {"1.", "float"},      {".5", "float"},    {"-.5", "float"},
      {"1e3", "float"},    {"1.5E-2", "float"}, {"+1.0e+3", "float"}, {"1e", "string"},   {".", "string"},
      {"-", "string"},     {".inf", "float"},   {"-.Inf", "float"},   {"+.INF", "float"}, {".nan", "float"},
      {".NaN", "float"},   {"-.nan", "string"}, {"1.2.3", "string"},  {"2.1.", "string"}, {"v1", "string"},
      {" 1", "string"},    {"1 ", "string"},    {"e3", "string"},     {"0x", "string"},   {"1e3.5", "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(kind_name(resolve_plain_scalar(c.text).kind), c.kind);
  }
}

TEST(InjectScalar, NumbersCarryTheirValues) {
  struct Case {
    const char* text;
    bool negative;
    std::uint64_t magnitude;
    bool fits;
  };
  // The magnitude is unsigned, with a separate negative flag, so "-0" is not negative. 2^64-1
  // still fits. 2^64 stays Int with int_fits false, and the magnitude is not compared for it.
  const Case ints[] = {
      {"0o17", false, 15, true},
      {"0x1F", false, 31, true},
      {"-12", true, 12, true},
      {"-0", false, 0, true},
      {"18446744073709551615", false, 18446744073709551615ULL, true},
      {"18446744073709551616", false, 0, false},
      {"-99999999999999999999999", true, 0, false},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    auto s = resolve_plain_scalar(c.text);
    ASSERT_EQ(s.kind, Kind::Int);
    EXPECT_EQ(s.negative, c.negative);
    EXPECT_EQ(s.int_fits, c.fits);
    if (c.fits) {
      EXPECT_EQ(s.magnitude, c.magnitude);
    }
  }
  // An int too large to fit still carries its value as a double.
  EXPECT_DOUBLE_EQ(resolve_plain_scalar("18446744073709551616").number, 18446744073709551616.0);
  EXPECT_DOUBLE_EQ(resolve_plain_scalar("2.5e1").number, 25.0);
  EXPECT_DOUBLE_EQ(resolve_plain_scalar("-.5").number, -0.5);
  // Exponents beyond the double range give infinity, or 0 when they are very negative.
  EXPECT_TRUE(std::isinf(resolve_plain_scalar("1e999").number));
  EXPECT_EQ(resolve_plain_scalar("1e-999").number, 0.0);
  EXPECT_TRUE(std::isinf(resolve_plain_scalar("-.inf").number));
  EXPECT_LT(resolve_plain_scalar("-.inf").number, 0);
  EXPECT_TRUE(std::isnan(resolve_plain_scalar(".nan").number));
  EXPECT_TRUE(resolve_plain_scalar("True").bool_value);
  EXPECT_FALSE(resolve_plain_scalar("false").bool_value);
}

TEST(InjectScalar, TaggedScalars) {
  struct Case {
    const char* tag;
    const char* text;
    const char* kind;  // nullptr: the text does not fit the tag
  };
  // The non-specific tag "!" and unknown tags give strings, even for "2.1" and "true". The float
  // tag accepts "1". The bool tag accepts "TRUE" but not "1". The binary tag keeps its text as a
  // string. nullptr marks text the tag rejects.
  const Case cases[] = {
      {"!", "2.1", "string"},
      {"!", "true", "string"},
      {"tag:yaml.org,2002:str", "1", "string"},
      {"tag:yaml.org,2002:int", "12", "int"},
      {"tag:yaml.org,2002:int", "abc", nullptr},
      {"tag:yaml.org,2002:float", "1", "float"},
      {"tag:yaml.org,2002:float", "x", nullptr},
      {"tag:yaml.org,2002:bool", "TRUE", "bool"},
      {"tag:yaml.org,2002:bool", "1", nullptr},
      {"tag:yaml.org,2002:null", "~", "null"},
      {"tag:yaml.org,2002:binary", "AAAA", "string"},
      {"!custom", "12", "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.text);
    auto s = resolve_tagged_scalar(c.tag, c.text);
    if (c.kind == nullptr) {
      // A rejected text gives an empty optional, not a fallback kind.
      EXPECT_FALSE(s.has_value());
    } else {
      ASSERT_TRUE(s.has_value());
      EXPECT_STREQ(kind_name(s->kind), c.kind);
    }
  }
}

}  // namespace
}  // namespace velloric::yaml
