// Result<T>: the value of an operation that can fail on outside input (files, packages,
// the network, the host). A failure carries a human-readable message that names what
// failed and why; callers test the result with `if (result)` and read `value()` or
// `error()`. Calling `value()` on a failure is a contract violation (asserts).
//
// Bugs are assertions; bad input is a Result. Nothing here throws.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmo {

struct Error {
    std::string message;
};

// Builds an Error from pieces: fail("cannot open ", path, ": ", reason).
template <class... Pieces>
Error fail(const Pieces&... pieces) {
    std::string message;
    (message.append(pieces), ...);
    return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool ok() const { return state_.index() == 0; }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(state_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> state_;
};

// Status: a Result with no value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    bool ok() const { return !failed_; }
    const Error& error() const { assert(failed_); return error_; }
    const std::string& message() const { return error().message; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace velmo
