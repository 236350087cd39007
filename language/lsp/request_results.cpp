/*
 * Turns analysis answers and diagnostics sent back by the client into the JSON that protocol
 * replies carry. Documentation passes through unchanged for a markdown client and otherwise goes
 * through a chain of regex replacements. Signature labels given as UTF-16 offset pairs are cut
 * into text when the client cannot take offsets. Quick fixes are rebuilt from the diagnostics
 * alone, so nothing is remembered between requests. JSON members of an unexpected type fall back
 * to null, empty text or 0, or give no action. The only shared state is the cache of compiled
 * patterns.
 */
#include "language/lsp/request_results.hpp"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/regex.hpp"

namespace quivane::language {

namespace {

nlohmann::json member_copy_or_null(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nlohmann::json() : *it;
}

std::string field_text_or_empty(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Replaces every match of `pattern` by `replacement`, where "$1" and "$2" stand for the groups.
std::string replace_all(std::string_view text, const util::Regex& pattern, std::string_view replacement) {
    // `copied` is the end of the last match handled: the text between matches is appended
    // unchanged, and so is the tail after the loop.
    std::string out;
    std::size_t copied = 0;
    for (const util::RegexMatch& match : pattern.find_all(text)) {
        out.append(text.substr(copied, match.begin() - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            // Any digit from 1 to 9 names a group; a '$' followed by something else, or ending the
            // replacement, is copied as it stands.
            if (replacement[i] == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '1' &&
                replacement[i + 1] <= '9') {
                out.append(match.group(text, static_cast<std::size_t>(replacement[i + 1] - '0')));
                ++i;
            } else {
                out.push_back(replacement[i]);
            }
        }
        copied = match.end();
    }
    out.append(text.substr(copied));
    return out;
}

// Compiles each pattern on first use. Map nodes do not move when others are added, so the returned
// reference stays valid.
const util::Regex& compiled(const char* pattern) {
    // The patterns are constants of this file; a failure to compile one is a program error.
    static std::map<std::string, util::Regex, std::less<>> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.emplace(pattern, *util::Regex::compile(pattern)).first;
    return it->second;
}

// The order matters: fence lines go before the backticks, or the language name after a fence would
// stay behind, and bullets are converted before the asterisks are dropped, or "* item" would lose
// its marker. A link "[docs](a.md)" becomes "docs (a.md)".
std::string plain_text(std::string_view markdown) {
    std::string text = replace_all(markdown, compiled("(?s)<[^>]+>"), "");
    text = replace_all(text, compiled("(?m)^```[^\n]*\n?"), "");
    text = replace_all(text, compiled("\\[([^]]+)\\]\\(([^)]+)\\)"), "$1 ($2)");
    text = replace_all(text, compiled("(?m)^\\s*[-*+]\\s+"), "• ");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '*' && text[i] != '`')
            out.push_back(text[i]);
    return out;
}

// The byte position in `label` reached after `units` UTF-16 code units (the end when beyond it).
std::size_t utf16_to_byte(std::string_view label, std::size_t units) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(label[i]);
        // Continuation bytes are skipped, so a returned position before the end is the first byte
        // of a character.
        if ((c & 0xC0) == 0x80)
            continue;
        if (count >= units)
            return i;
        // A four-byte character takes two UTF-16 units. In "a😀b", 3 units lead to byte 5, the "b";
        // 2 units, the middle of the pair, also give 5.
        count += c >= 0xF0 ? 2 : 1;
    }
    return label.size();
}

// A missing, negative or non-integer element counts as 0.
std::size_t offset_member(const nlohmann::json& pair, std::size_t index) {
    if (!pair.is_array() || pair.size() <= index)
        return 0;
    const nlohmann::json& value = pair[index];
    if (value.is_number_unsigned())
        return static_cast<std::size_t>(value.get<std::uint64_t>());
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::size_t>(value.get<std::int64_t>());
    return 0;
}

} // namespace

nlohmann::json markup_content_json(std::string_view text, bool markdown) {
    if (markdown)
        return {{"kind", "markdown"}, {"value", text}};
    return {{"kind", "plaintext"}, {"value", plain_text(text)}};
}

nlohmann::json signature_parameters_json(const nlohmann::json& parameters, bool label_offset_support,
                                         std::string_view signature_label, bool markdown) {
    nlohmann::json result = nlohmann::json::array();
    if (!parameters.is_array())
        return result;
    for (const auto& parameter : parameters) {
        nlohmann::json label;
        if (parameter.is_object())
            if (auto it = parameter.find("label"); it != parameter.end())
                label = *it;
        if (!label_offset_support) {
            std::size_t start = utf16_to_byte(signature_label, offset_member(label, 0));
            // The end is never before the start, so a reversed pair gives an empty label instead
            // of a length that wraps around.
            std::size_t end = std::max(start, utf16_to_byte(signature_label, offset_member(label, 1)));
            label = std::string(signature_label.substr(start, end - start));
        }
        result.push_back({{"label", std::move(label)},
                          {"documentation",
                           markup_content_json(field_text_or_empty(parameter, "documentation"), markdown)}});
    }
    return result;
}

nlohmann::json quick_fix_action_json(std::string_view uri, const nlohmann::json& diagnostic) {
    if (!diagnostic.is_object())
        return nullptr;
    auto data = diagnostic.find("data");
    if (data == diagnostic.end() || !data->is_object())
        return nullptr;
    auto replacement = data->find("replacement");
    if (replacement == data->end() || !replacement->is_string())
        return nullptr;
    nlohmann::json edit = {{"range", member_copy_or_null(diagnostic, "range")}, {"newText", *replacement}};
    nlohmann::json changes = nlohmann::json::object();
    // The edit is filed under the uri passed in, as the diagnostic itself names no document.
    changes[std::string(uri)] = nlohmann::json::array({std::move(edit)});
    return {{"title", member_copy_or_null(diagnostic, "message")},
            {"kind", "quickfix"},
            {"diagnostics", nlohmann::json::array({diagnostic})},
            {"edit", {{"changes", std::move(changes)}}}};
}

nlohmann::json code_actions_json(std::string_view uri, const nlohmann::json& diagnostics) {
    nlohmann::json actions = nlohmann::json::array();
    if (!diagnostics.is_array())
        return actions;
    for (const auto& diagnostic : diagnostics) {
        nlohmann::json action = quick_fix_action_json(uri, diagnostic);
        // Null marks a diagnostic without a usable replacement; it is left out of the list.
        if (!action.is_null())
            actions.push_back(std::move(action));
    }
    return actions;
}

} // namespace quivane::language
