#include "core/model/diagnostic.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/result.hpp"

namespace quivane::core {

Diagnostic new_diagnostic(std::string_view code, std::string_view message, std::string_view file, Loc loc) {
    return Diagnostic{std::string(code), std::string(message), std::string(file), loc};
}

Diagnostic new_diagnostic_owned(std::string_view code, std::string&& message, std::string_view file,
                                Loc loc) {
    return Diagnostic{std::string(code), std::move(message), std::string(file), loc};
}

std::string format_diagnostic(const Diagnostic& d) {
    return fmt::format("{}:{}:{}: {}: {}", d.file, d.loc.line, d.loc.column, d.code, d.message);
}

namespace {

Result<std::size_t, std::string> usize_from_json(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::size_t>::max())
            return Err{"integer out of range for usize"};
        return static_cast<std::size_t>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0)
            return Err{fmt::format("invalid value: integer `{}`, expected usize", n)};
        return static_cast<std::size_t>(n);
    }
    return Err{"invalid type: expected usize"};
}

} // namespace

Result<Loc, std::string> loc_from_json(const nlohmann::json& value) {
    Loc loc;
    std::uint32_t* fields[3] = {&loc.line, &loc.column, &loc.offset};
    // Positions of texts of at most 256 MiB fit in 32 bits; a larger one is no position of ours.
    auto field = [](const nlohmann::json& v) -> Result<std::uint32_t, std::string> {
        QV_TRY_ASSIGN(std::size_t n, usize_from_json(v));
        if (n > std::numeric_limits<std::uint32_t>::max())
            return Err{fmt::format("invalid value: integer `{}`, expected u32", n)};
        return static_cast<std::uint32_t>(n);
    };
    if (value.is_array()) {
        if (value.size() != 3)
            return Err{fmt::format("invalid length {}, expected struct Loc with 3 elements", value.size())};
        for (std::size_t i = 0; i < 3; ++i) {
            QV_TRY_ASSIGN(*fields[i], field(value[i]));
        }
        return loc;
    }
    if (!value.is_object())
        return Err{"invalid type: expected struct Loc"};
    // nlohmann objects cannot hold a repeated key, so "at most once" holds by construction.
    static constexpr const char* names[3] = {"line", "column", "offset"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto it = value.find(names[i]);
        if (it == value.end())
            return Err{fmt::format("missing field `{}`", names[i])};
        QV_TRY_ASSIGN(*fields[i], field(*it));
    }
    return loc;
}

nlohmann::json loc_to_json(const Loc& loc) {
    // Member by member in the keys' order rather than from an initializer list, which checks and copies
    // each pair: a text's layout writes a few places.
    nlohmann::json out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), "column", loc.column);
    members.emplace_hint(members.end(), "line", loc.line);
    members.emplace_hint(members.end(), "offset", loc.offset);
    return out;
}

} // namespace quivane::core
