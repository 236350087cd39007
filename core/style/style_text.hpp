#pragma once
// Text helpers shared by the stylesheet parser, the value parsers and the cascade: Unicode whitespace,
// trimming and splitting, and the few fixed patterns that selectors and numbers are checked against.

#include <string>
#include <string_view>
#include <vector>

namespace quivane::core {

// The Unicode White_Space set.
bool is_style_space(char32_t cp);

// Removes whitespace from both ends.
std::string_view trim_style_space(std::string_view text);

// Splits at runs of whitespace; no empty pieces.
std::vector<std::string_view> split_style_space(std::string_view text);

// Offset of the first non-blank character at or after `pos` (text.size() when there is none).
std::size_t skip_style_space(std::string_view text, std::size_t pos);

// Fixed patterns of the stylesheet language, matched with Unicode character classes. A text that is not
// valid UTF-8 matches none of them.
enum class StylePattern {
    PartText,    // a name of word characters and hyphens with at most one parenthesised argument
    Compound,    // an optional type name or "*", then any number of ".class"
    LeadingWord, // starts with a letter, a digit or "_"
    LengthToken, // a number with an optional length unit; see style_length_token
};
bool style_pattern_matches(StylePattern pattern, std::string_view text);
// The same through the regular expression whatever the text (style_pattern_matches reads ASCII texts by
// hand, with the same answers).
bool style_pattern_matches_by_expression(StylePattern pattern, std::string_view text);

// Splits a length token ("12", "-.5pt", "2inch") into its number and unit texts. False when the token is not
// of that shape (the number part may still hold non-ASCII digits).
bool style_length_token(std::string_view token, std::string_view& number, std::string_view& unit);

} // namespace quivane::core
