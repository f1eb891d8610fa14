// Failures of the native programs are values: an operation returns a Status
// (success, or an English error text) or a Result<T>.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavrix {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Fail(std::string error) {
    Status s;
    s.failed_ = true;
    s.error_ = std::move(error);
    return s;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}           // NOLINT: implicit by design
  Result(Status failure) : data_(std::move(failure)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(data_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(data_); }
  const T& value() const { return std::get<T>(data_); }
  const std::string& error() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<Status>(data_).error();
  }

 private:
  std::variant<T, Status> data_;
};

}  // namespace tavrix
