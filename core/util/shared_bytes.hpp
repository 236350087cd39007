#pragma once
// Read-only bytes shared by everyone who holds them, whatever keeps them: a string in memory, or a mapping
// of a file (an installed font runs to megabytes, and copying it out of its mapping cost a text in several
// scripts more than laying it out). Dereferences as a std::string_view; empty (null) when default made.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quivane::util {

class SharedBytes {
public:
    SharedBytes() = default;
    // Shares the string itself (null stays null).
    SharedBytes(std::shared_ptr<const std::string> text) // NOLINT(google-explicit-constructor)
        : view_(text ? std::string_view(*text) : std::string_view()), owner_(std::move(text)) {}
    // `view` lies in memory that `owner` keeps alive.
    SharedBytes(std::shared_ptr<const void> owner, std::string_view view)
        : view_(view), owner_(std::move(owner)) {}

    explicit operator bool() const { return owner_ != nullptr; }
    std::string_view view() const { return view_; }
    std::string_view operator*() const { return view_; }
    const std::string_view* operator->() const { return &view_; }
    // Whoever keeps the bytes alive (for a holder that needs only that, as a HarfBuzz blob does).
    const std::shared_ptr<const void>& owner() const { return owner_; }

private:
    std::string_view view_;
    std::shared_ptr<const void> owner_;
};

// Bytes of a string of their own.
inline SharedBytes share_text(std::string text) {
    return SharedBytes(std::make_shared<const std::string>(std::move(text)));
}

} // namespace quivane::util
