/*
 * Builds problem records, converts them to and from JSON, and works out the byte ranges they
 * cover. push_problem is where a range is fitted to the text; the two JSON variants run a
 * one-element list through it and convert the result, so both forms carry the same offsets.
 * problem_record and problem_from_json have no text to check against and keep offsets as given.
 * The range lookups at the end read the highlight tokens in a text's facts and return plain
 * offsets.
 */
#include "language/analysis/static_diagnostic.hpp"

#include <algorithm>
#include <cstdint>

#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, so a byte of another form starts a character.
// The end of the text counts as a boundary, which stops the forward loops below before they read
// past it.
bool is_boundary(std::string_view text, std::size_t offset) {
    return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

} // namespace

ProblemRecord problem_record(std::string_view code, std::size_t from, std::size_t to, std::string message,
                             bool warning) {
    ProblemRecord record;
    record.code = code;
    record.from = from;
    record.to = to;
    record.message = std::move(message);
    record.warning = warning;
    return record;
}

nlohmann::json problem_json(const ProblemRecord& record) {
    // Built member by member: the keys come in their order, each placed at the end of the object without
    // a search.
    nlohmann::json json(nlohmann::json::value_t::object);
    // A new member belongs at its place in byte order. Elsewhere the object would still be
    // correct, but the hint would no longer save the search.
    auto& members = json.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), "code", record.code);
    members.emplace_hint(members.end(), "from", record.from);
    members.emplace_hint(members.end(), "message", record.message);
    if (record.replacement)
        members.emplace_hint(members.end(), "replacement", *record.replacement);
    members.emplace_hint(members.end(), "severity", record.warning ? "warning" : "error");
    members.emplace_hint(members.end(), "to", record.to);
    return json;
}

nlohmann::json problems_json(const ProblemList& records) {
    nlohmann::json list = nlohmann::json::array();
    auto& array = list.get_ref<nlohmann::json::array_t&>();
    array.reserve(records.size());
    for (const ProblemRecord& record : records)
        array.push_back(problem_json(record));
    return list;
}

namespace {

std::size_t count_member(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end())
        return 0;
    // The library holds non-negative parsed integers as unsigned and values assigned from signed
    // C++ integers as signed, so both kinds are read. Negative numbers and fractions give 0.
    if (it->is_number_unsigned())
        return it->get<std::size_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::size_t>(it->get<std::int64_t>());
    return 0;
}

std::string text_member(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

ProblemRecord problem_from_json(const nlohmann::json& record) {
    ProblemRecord problem;
    if (!record.is_object())
        return problem;
    problem.code = text_member(record, "code");
    problem.from = count_member(record, "from");
    problem.to = count_member(record, "to");
    problem.message = text_member(record, "message");
    // Without a string here the replacement stays unset; an empty string would count as a
    // replacement when problem_json writes the record again.
    if (auto it = record.find("replacement"); it != record.end() && it->is_string())
        problem.replacement = it->get<std::string>();
    problem.warning = text_member(record, "severity") == "warning";
    return problem;
}

ProblemList problems_from_json(const nlohmann::json& records) {
    ProblemList list;
    if (!records.is_array())
        return list;
    list.reserve(records.size());
    for (const nlohmann::json& record : records)
        list.push_back(problem_from_json(record));
    return list;
}

void push_problem(std::string_view text, ProblemList& problems, std::size_t from, std::size_t to,
                  std::string_view code, std::string message, std::optional<std::string> replacement) {
    // Clamping first keeps both loops inside the text. In a text that is just "é" (two bytes),
    // from = 1 moves back to 0 and to = 1 moves on to 2.
    from = std::min(from, text.size());
    while (from > 0 && !is_boundary(text, from))
        --from;
    to = std::min(to, text.size());
    while (!is_boundary(text, to))
        ++to;
    ProblemRecord& record = problems.emplace_back();
    record.code = code;
    record.from = from;
    record.to = to;
    record.message = std::move(message);
    record.replacement = std::move(replacement);
}

void push_static_diagnostic(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                            std::size_t to, std::string_view code, std::string message) {
    push_static_diagnostic_with_fix(text, diagnostics, from, to, code, std::move(message), std::nullopt);
}

void push_static_diagnostic_with_fix(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                                     std::size_t to, std::string_view code, std::string message,
                                     std::optional<std::string> replacement) {
    ProblemList one;
    push_problem(text, one, from, to, code, std::move(message), std::move(replacement));
    diagnostics.push_back(problem_json(one.front()));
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
    // A token that ends at or before the offset would give an empty or reversed range, so it is
    // passed over.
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
    // Since from is the offset after the quote, 0 has nothing before it, while text.size() is
    // still valid: the byte read is then the last one.
    if (from == 0 || from > text.size() || (text[from - 1] != '"' && text[from - 1] != '\''))
        return std::nullopt;
    const std::size_t token = facts.token_at(from - 1);
    if (token == TextFacts::kNone || facts.tokens[token].kind != HighlightKind::String)
        return std::nullopt;
    // For f"ab" starting at 10, from = 12 leaves only "f" before the quote and gives 10 to 15.
    // With from = 15, after the closing quote, the text before it contains the opening quote, so
    // there is no range.
    const TokenSpan& literal = facts.tokens[token];
    // Only the opening quote: its prefix letters ("f", "r") stand before it, nothing else.
    if (text.substr(literal.start, from - 1 - literal.start).find_first_of("\"'") != std::string_view::npos)
        return std::nullopt;
    return std::make_pair(literal.start, literal.end);
}

} // namespace quivane::language
