/*
 * Turns calls of the old arrow built-in into text edits by matching neighbouring tokens, without
 * parsing the document. The text is tokenized, a first pass gives up if the document has its own
 * arrow, and a second pass pairs each call's parentheses and copies its arguments verbatim.
 * Offsets in the edits refer to the original text.
 */
#include "core/migration/arrow_migration.hpp"

#include "core/parser/lexer.hpp"

namespace quivane::core {

namespace {

bool has_text(const Token& t, std::string_view text) {
    return token_is(t, text);
}

} // namespace

std::vector<MigrationEdit> find_arrow_migrations(std::string_view text) {
    std::vector<MigrationEdit> edits;
    auto tokenized = tokenize(text, "/migration.qui");
    if (!tokenized.ok())
        return edits;
    const std::vector<Token>& tokens = tokenized.value();

    // A document that defines or assigns its own `arrow` keeps its calls.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (has_text(tokens[i], "function") && has_text(tokens[i + 1], "arrow"))
            return edits;
        if (has_text(tokens[i], "arrow") && has_text(tokens[i + 1], "="))
            return edits;
    }

    for (std::size_t j = 1; j < tokens.size(); ++j) {
        if (!has_text(tokens[j - 1], "arrow") || !has_text(tokens[j], "("))
            continue;
        // The token before the name tells a method call from the built-in; j is at least 2 here,
        // so the index cannot wrap.
        if (j >= 2 && has_text(tokens[j - 2], "."))
            continue; // a method x.arrow(...)
        std::size_t depth = 0;
        // Zero can mean "not found" because the search starts at j, which is at least 1. An
        // unclosed call gets no edit.
        std::size_t close = 0;
        for (std::size_t k = j; k < tokens.size(); ++k) {
            if (has_text(tokens[k], "("))
                ++depth;
            if (has_text(tokens[k], ")") && --depth == 0) {
                close = k;
                break;
            }
        }
        if (close == 0)
            continue;
        // In "arrow(a, b)" the arguments are bytes 6 to 10, and the edit covers bytes 0 to 11,
        // name and both parentheses included.
        const std::size_t args_start = tokens[j].end_offset;
        const std::size_t args_end = tokens[close].loc.offset;
        std::string replacement = "line(end_head=head(), ";
        replacement.append(text.substr(args_start, args_end - args_start));
        replacement += ')';
        edits.push_back(
            MigrationEdit{tokens[j - 1].loc.offset, tokens[close].end_offset, std::move(replacement)});
    }
    return edits;
}

} // namespace quivane::core
