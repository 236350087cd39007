#pragma once
// Result<T, E>: a value or the error that stopped the computation. User errors travel as these values: a
// Diagnostic by default, or a plain message (E = std::string) where each caller wraps the text into a
// Diagnostic with its own code and position.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/model/diagnostic.hpp"

namespace quivane::core {

[[noreturn]] void invariant_failure(const char* file, int line, const char* message);

// A broken internal invariant: short report on standard error, then abort.
#define QV_ASSERT(cond, message)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::quivane::core::invariant_failure(__FILE__, __LINE__, message);                                 \
    } while (0)

// The error side of a Result, named explicitly. A Diagnostic converts to a failed Result by itself; any
// other error type goes through this tag, so that a Result<std::string, std::string> cannot take a
// message for a value or a value for a message: `return Err{"message"};`.
template <class E> struct Failure { E error; };
using Err = Failure<std::string>;

template <class T, class E> class Result;

namespace detail {
template <class R> struct is_result : std::false_type {};
template <class T, class E> struct is_result<Result<T, E>> : std::true_type {};
template <class E> struct is_failure : std::false_type {};
template <class E> struct is_failure<Failure<E>> : std::true_type {};
} // namespace detail

template <class T, class E = Diagnostic> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}
    Result(Diagnostic error) requires std::is_same_v<E, Diagnostic>
        : v_(std::in_place_index<1>, std::move(error)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Diagnostic> &&
             !detail::is_result<std::decay_t<U>>::value && !detail::is_failure<std::decay_t<U>>::value)
        Result(U&& value)
        : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return check(), std::get<0>(v_); }
    const T& value() const& { return check(), std::get<0>(v_); }
    T&& value() && { return check(), std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return check_failed(), std::get<1>(v_); }
    E&& error() && { return check_failed(), std::get<1>(std::move(v_)); }

private:
    void check() const { QV_ASSERT(ok(), "Result::value() on an error"); }
    void check_failed() const { QV_ASSERT(!ok(), "Result::error() on a value"); }
    std::variant<T, E> v_;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Failure<E> failure) : error_(std::move(failure.error)), failed_(true) {}
    Result(Diagnostic error) requires std::is_same_v<E, Diagnostic> : error_(std::move(error)),
                                                                      failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;
inline Status ok_status() {
    return {};
}

namespace detail {
// What QV_TRY returns for a failed Result: the Diagnostic itself, or the error wrapped in its Failure tag.
template <class R> decltype(auto) pass_failure(R&& result) {
    using E = std::decay_t<decltype(result.error())>;
    if constexpr (std::is_same_v<E, Diagnostic>)
        return std::move(result).error();
    else
        return Failure<E>{std::move(result).error()};
}
} // namespace detail

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(expr): return the error of a Result-valued expression, discarding its value.
#define QV_TRY(expr)                                                                                         \
    do {                                                                                                     \
        auto&& qv_try_result_ = (expr);                                                                      \
        if (!qv_try_result_.ok())                                                                            \
            return ::quivane::core::detail::pass_failure(std::move(qv_try_result_));                         \
    } while (0)

// QV_TRY_ASSIGN(decl, expr): `decl = value of expr`, or return its error.  QV_TRY_ASSIGN(auto x, f());
#define QV_TRY_ASSIGN(decl, expr) QV_TRY_ASSIGN_IMPL(QV_CONCAT(qv_try_tmp_, __LINE__), decl, expr)
#define QV_TRY_ASSIGN_IMPL(tmp, decl, expr)                                                                  \
    auto tmp = (expr);                                                                                       \
    if (!tmp.ok())                                                                                           \
        return ::quivane::core::detail::pass_failure(std::move(tmp));                                        \
    decl = std::move(tmp).value()

} // namespace quivane::core
