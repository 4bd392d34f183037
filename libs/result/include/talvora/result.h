#pragma once

#include <string>
#include <utility>
#include <variant>

namespace talvora {

// A failure described by one human-readable text. Errors travel up unchanged
// until the one edge that reports them.
struct Error {
  std::string message;
};

// Either a value or an Error. Used instead of exceptions across module borders.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const& { return std::get<1>(state_); }
  // Moves the message on rather than copying it: it may be long.
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// For operations that return nothing on success.
struct Ok {};
using VoidResult = Result<Ok>;

}  // namespace talvora
