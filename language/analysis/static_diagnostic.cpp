#include "language/analysis/static_diagnostic.hpp"

#include <algorithm>

#include "language/analysis/highlight_tokens.hpp"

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
    // copies every value once more. The keys come in their order, each placed at the end of the object
    // without a search.
    nlohmann::json record(nlohmann::json::value_t::object);
    auto& members = record.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), "code", code);
    members.emplace_hint(members.end(), "from", from);
    members.emplace_hint(members.end(), "message", std::move(message));
    if (replacement)
        members.emplace_hint(members.end(), "replacement", std::move(*replacement));
    members.emplace_hint(members.end(), "severity", "error");
    members.emplace_hint(members.end(), "to", to);
    diagnostics.push_back(std::move(record));
}

std::size_t record_end_at(std::string_view text, std::size_t offset) {
    if (offset >= text.size())
        return text.size();
    return record_end_at(*text_facts(text), offset);
}

std::size_t record_end_at(const TextFacts& facts, std::size_t offset) {
    const std::string_view text = facts.text;
    if (offset >= text.size())
        return text.size();
    std::size_t token = facts.token_at(offset);
    if (token != TextFacts::kNone && facts.tokens[token].end > offset)
        return facts.tokens[token].end;
    std::size_t end = offset + 1;
    while (!is_boundary(text, end))
        ++end;
    return end;
}

std::optional<std::pair<std::size_t, std::size_t>> literal_range_at(const TextFacts& facts,
                                                                    std::size_t from) {
    const std::string_view text = facts.text;
    if (from == 0 || from > text.size() || (text[from - 1] != '"' && text[from - 1] != '\''))
        return std::nullopt;
    const std::size_t token = facts.token_at(from - 1);
    if (token == TextFacts::kNone || facts.tokens[token].kind != HighlightKind::String)
        return std::nullopt;
    const TokenSpan& literal = facts.tokens[token];
    // Only the opening quote: its prefix letters ("f", "r") stand before it, nothing else.
    if (text.substr(literal.start, from - 1 - literal.start).find_first_of("\"'") != std::string_view::npos)
        return std::nullopt;
    return std::make_pair(literal.start, literal.end);
}

} // namespace quivane::language
