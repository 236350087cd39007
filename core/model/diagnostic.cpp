#include "core/model/diagnostic.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quivane::core {

Diagnostic new_diagnostic(std::string_view code, std::string_view message, std::string_view file, Loc loc) {
    return Diagnostic{std::string(code), std::string(message), std::string(file), loc};
}

Diagnostic new_diagnostic_owned(std::string_view code, std::string&& message, std::string_view file, Loc loc) {
    return Diagnostic{std::string(code), std::move(message), std::string(file), loc};
}

std::string format_diagnostic(const Diagnostic& d) {
    return fmt::format("{}:{}:{}: {}: {}", d.file, d.loc.line, d.loc.column, d.code, d.message);
}

namespace {

bool usize_from_json(const nlohmann::json& v, std::size_t& out, std::string& error) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::size_t>::max()) {
            error = "integer out of range for usize";
            return false;
        }
        out = static_cast<std::size_t>(n);
        return true;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0) {
            error = fmt::format("invalid value: integer `{}`, expected usize", n);
            return false;
        }
        out = static_cast<std::size_t>(n);
        return true;
    }
    error = "invalid type: expected usize";
    return false;
}

} // namespace

LocFromJson loc_from_json(const nlohmann::json& value) {
    LocFromJson r;
    if (value.is_array()) {
        if (value.size() != 3) {
            r.error = fmt::format("invalid length {}, expected struct Loc with 3 elements", value.size());
            return r;
        }
        std::size_t* fields[3] = {&r.loc.line, &r.loc.column, &r.loc.offset};
        for (std::size_t i = 0; i < 3; ++i) {
            if (!usize_from_json(value[i], *fields[i], r.error)) return r;
        }
        r.ok = true;
        return r;
    }
    if (!value.is_object()) {
        r.error = "invalid type: expected struct Loc";
        return r;
    }
    // nlohmann objects cannot hold a repeated key, so "at most once" holds by construction.
    static constexpr const char* names[3] = {"line", "column", "offset"};
    std::size_t* fields[3] = {&r.loc.line, &r.loc.column, &r.loc.offset};
    for (std::size_t i = 0; i < 3; ++i) {
        auto it = value.find(names[i]);
        if (it == value.end()) {
            r.error = fmt::format("missing field `{}`", names[i]);
            return r;
        }
        if (!usize_from_json(*it, *fields[i], r.error)) return r;
    }
    r.ok = true;
    return r;
}

nlohmann::json loc_to_json(const Loc& loc) {
    return nlohmann::json{{"column", loc.column}, {"line", loc.line}, {"offset", loc.offset}};
}

} // namespace quivane::core
