#pragma once
// Documentation comments: "##" lines directly above a function or variable. Free text, tags ("@type",
// "@returns", "@param", "@example", "@see") and "@lang" lines that open the same documentation in another
// language. Problems are warnings with the code W_DOC, worded in Chinese or English.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

// A documented parameter or return value: its type (none when not given) and its description.
struct DocEntry {
    std::optional<std::string> type;
    std::string description;

    bool operator==(const DocEntry&) const = default;
};

// The documentation of one language.
struct DocBlock {
    std::string description; // free text, lines joined by line feeds
    std::string type;        // "@type", empty when none
    std::vector<std::string> examples;
    std::vector<std::string> see;
    std::optional<DocEntry> returns;
    std::map<std::string, DocEntry> params; // by parameter name

    bool operator==(const DocBlock&) const = default;
};

// The main block (what stands before the first "@lang") and the blocks of the other languages by tag
// ("zh-CN", "en" or another lower-cased tag).
struct DocComment : DocBlock {
    std::map<std::string, DocBlock> languages;

    bool operator==(const DocComment&) const = default;
};

// One warning about a "##" line: the line's byte range and the message in the chosen language.
struct DocWarning {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string message;

    bool operator==(const DocWarning&) const = default;
};

// A parameter as a function declares it.
struct DeclaredParameter {
    std::string name;
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<std::string> default_text; // the trimmed source text of the default value

    bool operator==(const DeclaredParameter&) const = default;
};

// The "##" comment tokens that document a definition whose first token starts at `offset`, in text order:
// each on its own line directly above the next (exactly one line feed and white space between them), a
// "##" comment after code on the line above included. A blank line, another comment or code ends them.
std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text, std::size_t offset);

// The same over tokens already scanned: `tokens_before` are the text's tokens (comments included) that end
// at or before `offset`.
std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text,
                                                      std::span<const HighlightToken> tokens_before,
                                                      std::size_t offset);

// The same over spans of the text's tokens.
std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text,
                                                      std::span<const TokenSpan> tokens_before,
                                                      std::size_t offset);

// Parses documentation lines; one warning per problem is appended to `warnings` (English texts when
// `english`, else Chinese). The types declared in any language block reach the main block, the first
// declaration of each winning.
DocComment parse_doc_comment(std::span<const HighlightToken> lines,
                             std::span<const DeclaredParameter> declared, bool english,
                             std::vector<DocWarning>& warnings);

void push_doc_warning(std::vector<DocWarning>& warnings, bool english, std::size_t from, std::size_t to,
                      std::string chinese, std::string english_text);

} // namespace quivane::language
