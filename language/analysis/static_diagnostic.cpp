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
    nlohmann::json record = {
        {"from", from}, {"to", to}, {"severity", "error"}, {"code", code}, {"message", std::move(message)}};
    if (replacement)
        record["replacement"] = std::move(*replacement);
    diagnostics.push_back(std::move(record));
}

} // namespace quivane::language
