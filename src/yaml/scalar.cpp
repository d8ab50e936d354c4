/*
 * Types the text of a YAML scalar under the core schema. resolve_plain_scalar tries null, bool,
 * int and float in that order and falls back to a string. resolve_tagged_scalar runs the same
 * resolution and keeps the result only when it fits a core tag. Integers carry an exact 64-bit
 * magnitude with a separate sign, plus a double. A flag records when the magnitude overflowed,
 * leaving only the double.
 */
#include "yaml/scalar.hpp"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace velloric::yaml {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only called on characters already accepted by is_digit or is_hex, so anything that is neither a
// digit nor a lowercase letter is taken as an uppercase hex letter.
int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
  // An empty run fails every class, so "0x" with nothing after it, or a lone sign, is never read
  // as a number.
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_null_text(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }

std::optional<bool> bool_text(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

// Independent of the process locale; a value out of range becomes an
// infinity or zero as the exponent's sign says.
double parse_float(std::string_view t) {
  std::istringstream in{std::string(t)};
  in.imbue(std::locale::classic());
  double v = 0.0;
  in >> v;
  // A value out of range sets failbit, so the text's sign and exponent decide instead: "-1e999"
  // gives negative infinity and "1e-999" gives zero.
  if (!in.fail()) return v;
  bool negative = !t.empty() && t[0] == '-';
  bool tiny = t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
  double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  return negative ? -magnitude : magnitude;
}

Scalar make_int(bool negative, std::string_view digits, int base) {
  Scalar s;
  s.kind = Kind::Int;
  s.negative = negative;
  double approx = 0.0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(digit_value(c));
    approx = approx * base + static_cast<double>(d);
    if (s.int_fits) {
      // Checks magnitude * base + d <= UINT64_MAX without overflowing. For "18446744073709551616"
      // the magnitude before the last digit is 1844674407370955161, above (UINT64_MAX - 6) / 10 =
      // 1844674407370955160, so int_fits turns false. With a final 5 the bound is
      // 1844674407370955161 and the value still fits.
      if (s.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / static_cast<std::uint64_t>(base)) {
        s.int_fits = false;
      } else {
        s.magnitude = s.magnitude * static_cast<std::uint64_t>(base) + d;
      }
    }
  }
  if (s.int_fits) {
    approx = static_cast<double>(s.magnitude);
  } else if (base == 10) {
    approx = parse_float(digits);  // correctly rounded, unlike the running sum
  }
  s.number = negative ? -approx : approx;
  if (negative && s.int_fits && s.magnitude == 0) s.negative = false;  // "-0" is zero
  return s;
}

std::optional<Scalar> int_text(std::string_view t) {
  // The prefixes are lowercase only and take no sign. "0o" or "0x" alone drops through to the
  // decimal check, which fails on the letter.
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o' && all_of(t.substr(2), is_octal))
    return make_int(false, t.substr(2), 8);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x' && all_of(t.substr(2), is_hex))
    return make_int(false, t.substr(2), 16);
  bool negative = false;
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!all_of(digits, is_digit)) return std::nullopt;
  return make_int(negative, digits, 10);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool matches_float_grammar(std::string_view t) {
  // digits() advances i over a run of digits and returns its length, so each branch can demand at
  // least one digit. This accepts "1.", ".5" and "1e5" but not ".", "1e" or "e5".
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i - start;
  };
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < t.size() && t[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

std::optional<Scalar> float_text(std::string_view t) {
  Scalar s;
  s.kind = Kind::Float;
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The sign is stripped first, so "-.inf" and "+.Inf" give infinities.
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    s.number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return s;
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    s.number = std::numeric_limits<double>::quiet_NaN();
    return s;
  }
  // Everything other than .inf and .nan must match the grammar before conversion, so "1_000" and
  // "0x1p3" stay strings.
  if (!matches_float_grammar(t)) return std::nullopt;
  s.number = parse_float(t);
  return s;
}

Scalar string_scalar() { return Scalar{}; }

}  // namespace

// The order matters because the float grammar also matches "12"; trying int first makes it an int.
Scalar resolve_plain_scalar(std::string_view text) {
  if (is_null_text(text)) {
    Scalar s;
    s.kind = Kind::Null;
    return s;
  }
  if (auto b = bool_text(text)) {
    Scalar s;
    s.kind = Kind::Bool;
    s.bool_value = *b;
    return s;
  }
  if (auto i = int_text(text)) return *i;
  if (auto f = float_text(text)) return *f;
  return string_scalar();
}

std::optional<Scalar> resolve_tagged_scalar(std::string_view tag, std::string_view text) {
  constexpr std::string_view core = "tag:yaml.org,2002:";
  // A tag outside the core prefix, including the non-specific "!", always gives a string whatever
  // the text.
  if (tag.substr(0, core.size()) != core) return string_scalar();
  std::string_view name = tag.substr(core.size());
  if (name == "str") return string_scalar();
  Scalar s = resolve_plain_scalar(text);
  if (name == "null" && s.kind == Kind::Null) return s;
  if (name == "bool" && s.kind == Kind::Bool) return s;
  if (name == "int" && s.kind == Kind::Int) return s;
  if (name == "float") {
    if (s.kind == Kind::Float) return s;
    // A float tag also takes integer text: "!!float 3" keeps the 3.0 that make_int stored and only
    // changes the kind.
    if (s.kind == Kind::Int) {
      s.kind = Kind::Float;
      return s;
    }
  }
  // A core null, bool, int or float tag whose text resolved to another kind gives nothing, as with
  // "!!int 1.5".
  if (name == "null" || name == "bool" || name == "int" || name == "float") return std::nullopt;
  return string_scalar();  // other core tags (binary, timestamp, ...) stay text
}

}  // namespace velloric::yaml
