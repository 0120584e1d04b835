// Error values and ErrorOr<T, E>, the result type of everything that can fail.
//
// An `Error` carries what went wrong in two forms: the localized description a user (or the
// script bundle) is shown, and a debug description for logs. `ErrorOr<T, E>` holds either a
// value or an error of type E (an Error unless another is named) and uses std::expected's member
// names. Values of both are plain and thread-safe to copy; an ErrorOr must be looked at
// ([[nodiscard]]).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace foundation {

// The code of an error within its domain. It is made only from a value of the domain's code enum
// (each domain names its codes in one enum), never from a bare number.
class ErrorCode {
 public:
  template <typename Code, typename = std::enable_if_t<std::is_enum_v<Code>>>
  constexpr ErrorCode(Code code) : value_(static_cast<int>(code)) {}
  constexpr int value() const { return value_; }

 private:
  int value_;
};

class Error {
 public:
  Error() = default;
  Error(std::string domain, ErrorCode code, std::string localizedDescription,
        std::string debugDescription = {})
      : domain_(std::move(domain)),
        code_(code.value()),
        localizedDescription_(std::move(localizedDescription)),
        debugDescription_(std::move(debugDescription)) {}

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  template <typename Code, typename = std::enable_if_t<std::is_enum_v<Code>>>
  bool hasCode(Code code) const {
    return code_ == static_cast<int>(code);
  }
  const std::string& localizedDescription() const { return localizedDescription_; }
  // Falls back to the localized description when no separate debug text was given.
  const std::string& debugDescription() const {
    return debugDescription_.empty() ? localizedDescription_ : debugDescription_;
  }

 private:
  std::string domain_;
  int code_ = 0;
  std::string localizedDescription_;
  std::string debugDescription_;
};

template <typename T, typename E = Error>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(E error) : storage_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return storage_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(storage_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    assert(!has_value());
    return std::get<1>(storage_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(storage_));
  }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> storage_;
};

template <typename E>
class [[nodiscard]] ErrorOr<void, E> {
 public:
  ErrorOr() = default;
  ErrorOr(E error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  const E& error() const& {
    assert(!has_value());
    return *error_;
  }
  E&& error() && {
    assert(!has_value());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace foundation

// Evaluates an ErrorOr expression; on failure returns its error from the enclosing function,
// otherwise yields the value. (Statement expressions: both compilers we build with take them.)
#define TRY(expression)                      \
  ({                                         \
    auto _try_result = (expression);         \
    if (!_try_result.has_value()) {          \
      return std::move(_try_result).error(); \
    }                                        \
    std::move(_try_result).value();          \
  })
