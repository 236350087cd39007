#pragma once
// Result<T>: a value or the Diagnostic that stopped the computation. User errors travel as these values.

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/model/diagnostic.hpp"

namespace quivane::core {

[[noreturn]] void invariant_failure(const char* file, int line, const char* message);

// A broken internal invariant: short report on standard error, then abort.
#define QV_ASSERT(cond, message)                                                                            \
    do {                                                                                                    \
        if (!(cond)) ::quivane::core::invariant_failure(__FILE__, __LINE__, message);                      \
    } while (0)

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Diagnostic error) : v_(std::in_place_index<1>, std::move(error)) {}
    template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Diagnostic> &&
                                             !std::is_same_v<std::decay_t<U>, Result>,
                                         int> = 0>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return check(), std::get<0>(v_); }
    const T& value() const& { return check(), std::get<0>(v_); }
    T&& value() && { return check(), std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Diagnostic& error() const& { return std::get<1>(v_); }
    Diagnostic&& error() && { return std::get<1>(std::move(v_)); }

private:
    void check() const { QV_ASSERT(ok(), "Result::value() on an error"); }
    std::variant<T, Diagnostic> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Diagnostic error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Diagnostic& error() const& { return error_; }
    Diagnostic&& error() && { return std::move(error_); }

private:
    Diagnostic error_;
    bool failed_ = false;
};

using Status = Result<void>;
inline Status ok_status() { return {}; }

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(expr): return the error of a Result-valued expression, discarding its value.
#define QV_TRY(expr)                                                                                        \
    do {                                                                                                    \
        auto&& qv_try_result_ = (expr);                                                                     \
        if (!qv_try_result_.ok()) return std::move(qv_try_result_).error();                                \
    } while (0)

// QV_TRY_ASSIGN(decl, expr): `decl = value of expr`, or return its error.  QV_TRY_ASSIGN(auto x, f());
#define QV_TRY_ASSIGN(decl, expr) QV_TRY_ASSIGN_IMPL(QV_CONCAT(qv_try_tmp_, __LINE__), decl, expr)
#define QV_TRY_ASSIGN_IMPL(tmp, decl, expr)                                                                 \
    auto tmp = (expr);                                                                                      \
    if (!tmp.ok()) return std::move(tmp).error();                                                          \
    decl = std::move(tmp).value()

} // namespace quivane::core
