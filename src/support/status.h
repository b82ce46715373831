/*
 * Status holds either nothing or an error message, and Expected<T> holds either a T or such a
 * message in one variant. Values convert implicitly into Expected, but errors must go through
 * failure(), so an Expected<std::string> never mistakes a value for an error.
 */
#pragma once
// Success or a message text: the error shape every operation of the product
// uses. No numeric codes and no exceptions cross module boundaries.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velnor {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status{}; }
  static Status failure(std::string message) {
    Status s;
    s.error_ = std::move(message);
    return s;
  }
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Precondition is !ok(); on a success the optional is empty and dereferencing it is undefined.
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  static Expected failure(std::string message) { return Expected(Err{std::move(message)}); }
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // std::get throws std::bad_variant_access when this is called on a failure, as error() does on a
  // success.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  struct Err {
    std::string message;
  };
  explicit Expected(Err e) : v_(std::move(e)) {}
  std::variant<T, Err> v_;
};

}  // namespace velnor
