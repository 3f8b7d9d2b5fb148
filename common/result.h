#pragma once
// A value or one error: how every fallible operation reports its outcome. The
// error is a text unless the caller needs more (a failing step, a system code):
// then it is a type of its own, Result<T, E>.

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace common {

// The failure of a Result whose error is a text.
struct Err {
    std::string text;
};

inline Err err(std::string text) { return Err{std::move(text)}; }

// The failure of a Result with any error type.
template <class E>
struct Error {
    E value;
};

template <class E>
Error<E> fail(E error) {
    return Error<E>{std::move(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using error_type = E;

    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Error<E> error) : held_(std::in_place_index<1>, std::move(error.value)) {}
    Result(Err error) requires std::same_as<E, std::string> : held_(std::in_place_index<1>, std::move(error.text)) {}

    bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(held_); }
    const T& value() const& { return std::get<0>(held_); }
    T&& value() && { return std::get<0>(std::move(held_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return std::get<1>(held_); }
    E&& error() && { return std::get<1>(std::move(held_)); }

private:
    std::variant<T, E> held_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using error_type = E;

    Result() = default;
    Result(Error<E> error) : error_(std::move(error.value)), failed_(true) {}
    Result(Err error) requires std::same_as<E, std::string> : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

// The error of a failed result, to be returned as the caller's own.
template <class T, class E>
Error<E> propagate(Result<T, E>&& failed) {
    return Error<E>{std::move(failed).error()};
}

}  // namespace common

// Propagation in one line, for callers that add nothing to the error; the
// enclosing function returns a Result of the same error type. Plain statements
// (no statement expressions), so every compiler of the project takes them.
//
//   KIRRIN_TRY(reader.finish());                     // any Result, value unused
//   KIRRIN_TRY_ASSIGN(const auto text, read(path));  // declares text = the value
#define KIRRIN_TRY(...)                                                   \
    do {                                                                  \
        if (auto kirrin_try_result = (__VA_ARGS__); !kirrin_try_result) { \
            return ::common::propagate(std::move(kirrin_try_result));     \
        }                                                                 \
    } while (false)

#define KIRRIN_TRY_ASSIGN(target, ...) \
    KIRRIN_TRY_ASSIGN_AS(KIRRIN_TRY_JOIN(kirrin_try_held_, __LINE__), target, __VA_ARGS__)
#define KIRRIN_TRY_ASSIGN_AS(held, target, ...)             \
    auto held = (__VA_ARGS__);                              \
    if (!held) return ::common::propagate(std::move(held)); \
    target = std::move(held).value()
#define KIRRIN_TRY_JOIN(a, b) KIRRIN_TRY_JOIN_NOW(a, b)
#define KIRRIN_TRY_JOIN_NOW(a, b) a##b
