#pragma once
// A value or the plain message text that explains why it could not be made. Colour and colormap
// operations report this way; each caller wraps the text into a Diagnostic with its own code.

#include <string>
#include <utility>
#include <variant>

#include "core/model/result.hpp"

namespace quivane::core {

// Tag to build a failed TextResult: `return TextError{"..."};`
struct TextError {
    std::string message;
};

template <class T> class [[nodiscard]] TextResult {
public:
    TextResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    TextResult(TextError error) : v_(std::in_place_index<1>, std::move(error.message)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return check(), std::get<0>(v_); }
    const T &value() const & { return check(), std::get<0>(v_); }
    T &&value() && { return check(), std::get<0>(std::move(v_)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    // The message of a failure (empty for a success).
    const std::string &message() const {
        static const std::string empty;
        return ok() ? empty : std::get<1>(v_);
    }

private:
    void check() const { QV_ASSERT(ok(), "TextResult::value() on a failure"); }
    std::variant<T, std::string> v_;
};

} // namespace quivane::core
