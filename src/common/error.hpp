// Error values with a chain of causes, and the Result type every fallible
// function returns. No exception crosses a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velloric {

struct Error {
  std::string message;              // outermost message
  std::vector<std::string> causes;  // outermost first; the OS text is usually last
};

Error make_error(std::string message);
Error make_error(std::string message, std::string cause);
// Wraps `inner` under a new outer message; the old message becomes the first cause.
Error context(Error inner, std::string outer);

// The command line's report: "Error: msg" plus "Caused by:" lines, final newline.
std::string format_report(const Error& error);
// The server's and language server's form: message and causes joined by ": ".
std::string join_chain(const Error& error);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace velloric
