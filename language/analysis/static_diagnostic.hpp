#pragma once
// The record of a problem that the language tools find in a text without running it: a JSON object
// {"code", "from", "message", "severity", "to"} (plus "replacement" when a quick fix comes with it), with
// byte offsets into the text. The server publishes the whole record as the protocol diagnostic's data.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane::language {

struct TextFacts;

// The same record held as plain members: a document may hold tens of thousands of problems, and the
// checks, the publications and the evaluation thread pass them on as these, which cost one allocation
// (a long message) where the JSON object cost ten. Its JSON form (problem_json) is the record above, keys
// in byte order.
struct ProblemRecord {
    std::string code;
    std::size_t from = 0;
    std::size_t to = 0;
    std::string message;
    std::optional<std::string> replacement;
    bool warning = false; // "severity": "warning", else "error"
    bool operator==(const ProblemRecord&) const = default;
};
using ProblemList = std::vector<ProblemRecord>;

// An "error" record without a fix, or a "warning" one.
ProblemRecord problem_record(std::string_view code, std::size_t from, std::size_t to, std::string message,
                             bool warning = false);

nlohmann::json problem_json(const ProblemRecord& record);
nlohmann::json problems_json(const ProblemList& records); // an array
// A record of the JSON form: members that are absent or of another type read as empty, 0 or "error".
ProblemRecord problem_from_json(const nlohmann::json& record);
ProblemList problems_from_json(const nlohmann::json& records); // of an array; empty for anything else

// Appends the record that push_static_diagnostic_with_fix below appends, as plain members.
void push_problem(std::string_view text, ProblemList& problems, std::size_t from, std::size_t to,
                  std::string_view code, std::string message,
                  std::optional<std::string> replacement = std::nullopt);

// Appends an "error" record. `from` moves back and `to` forward to character boundaries inside the text,
// so that the range never splits a character.
void push_static_diagnostic(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                            std::size_t to, std::string_view code, std::string message);

// The same, with the text that replaces the range as the record's "replacement" when one is given.
void push_static_diagnostic_with_fix(std::string_view text, nlohmann::json& diagnostics, std::size_t from,
                                     std::size_t to, std::string_view code, std::string message,
                                     std::optional<std::string> replacement);

// Where the record of a problem found at `offset` of `text` ends, as the records of an evaluation's failure
// end: the end of the highlight token there, else one character.
std::size_t record_end_at(std::string_view text, std::size_t offset);
// The same through the facts of that text, for a caller that ends many records in one text.
std::size_t record_end_at(const TextFacts& facts, std::size_t offset);

// A problem that running reports at the first character inside the quotes of a string literal (a value
// the call refuses) is the literal's: the range of that literal, its prefix and quotes included, when
// `from` stands right after its opening quote; none otherwise.
std::optional<std::pair<std::size_t, std::size_t>> literal_range_at(const TextFacts& facts, std::size_t from);

} // namespace quivane::language
