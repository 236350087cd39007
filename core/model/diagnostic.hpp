#pragma once
// Source positions and the one error/warning record of the system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quivane::core {

// A position in a source text. `column` counts UTF-16 code units from the start of the line. Texts are at
// most 256 MiB (kMaxFileBytes), so 32 bits hold every field; a syntax tree holds one per node.
struct Loc {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::uint32_t offset = 0;

    friend bool operator==(const Loc&, const Loc&) = default;
};

// An error (code "E_...") or a warning (code "W_...") with the file and position it refers to.
struct Diagnostic {
    std::string code;
    std::string message;
    std::string file;
    Loc loc;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

Diagnostic new_diagnostic(std::string_view code, std::string_view message, std::string_view file, Loc loc);
Diagnostic new_diagnostic_owned(std::string_view code, std::string&& message, std::string_view file, Loc loc);

// "{file}:{line}:{column}: {code}: {message}", no line end.
std::string format_diagnostic(const Diagnostic& d);

// Defined in result.hpp, which builds on this header.
template <class T, class E> class Result;

// Reads a Loc from {"line","column","offset"} or [line, column, offset]. The error text is never shown to
// users; callers keep a fallback position.
Result<Loc, std::string> loc_from_json(const nlohmann::json& value);

// The object form {"column","line","offset"} written wherever a Loc travels in JSON.
nlohmann::json loc_to_json(const Loc& loc);

} // namespace quivane::core
