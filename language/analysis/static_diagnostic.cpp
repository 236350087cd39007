#include "language/analysis/static_diagnostic.hpp"

#include <algorithm>

namespace quivane::language {

namespace {

bool is_boundary(std::string_view text, std::size_t offset) {
    return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

} // namespace

void push_static_diagnostic(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                            std::size_t to, std::string_view code, std::string message) {
    push_static_diagnostic_with_fix(text, diagnostics, from, to, code, std::move(message), std::nullopt);
}

void push_static_diagnostic_with_fix(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                                     std::size_t to, std::string_view code, std::string message,
                                     std::optional<std::string> replacement) {
    from = std::min(from, text.size());
    while (from > 0 && !is_boundary(text, from))
        --from;
    to = std::min(to, text.size());
    while (!is_boundary(text, to))
        ++to;
    // Built member by member: a text may hold tens of thousands of problems, and the initializer-list form
    // copies every value once more.
    nlohmann::json record(nlohmann::json::value_t::object);
    record["from"] = from;
    record["to"] = to;
    record["severity"] = "error";
    record["code"] = code;
    record["message"] = std::move(message);
    if (replacement)
        record["replacement"] = std::move(*replacement);
    diagnostics.push_back(std::move(record));
}

} // namespace quivane::language
