/*
 * Converts between byte offsets and protocol positions, and applies the client's edits to a text.
 * On the way in, lsp_position_to_offset walks the text to the line and then along its characters.
 * On the way out, an offset first goes through character_start, and the line and column found for
 * it, counted from 1, are lowered by one. The edits use the way in, each against the text that the
 * edits before it left.
 */
#include "language/lsp/documents.hpp"

#include <algorithm>

#include "core/parser/lexer.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

// Code points above U+FFFF take a surrogate pair: U+1F600 counts 2, U+4E2D counts 1.
std::size_t utf16_units(char32_t cp) {
    return cp > 0xFFFF ? 2 : 1;
}

// The offset clamped to the text and moved back to the first byte of its character.
std::size_t character_start(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Bytes of the form 10xxxxxx continue a character. In the three bytes E4 B8 AD, offset 2 moves
    // back to 0. The end of the text is a boundary already and has no byte to read, so it stays.
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        --offset;
    return offset;
}

// The protocol counts lines and UTF-16 columns from 0.
nlohmann::json position_json(core::Loc loc) {
    nlohmann::json position(nlohmann::json::value_t::object);
    // Needs a line and column of at least 1, and a column counted in UTF-16 units, since it is
    // passed on without conversion.
    position["line"] = loc.line - 1;
    position["character"] = loc.column - 1;
    return position;
}

} // namespace

std::size_t json_count_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    // Tested before the signed form: read as a signed number, a value above the signed range would
    // turn negative and give 0.
    if (it->is_number_unsigned())
        return static_cast<std::size_t>(it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::size_t>(it->get<std::int64_t>());
    return 0;
}

std::size_t lsp_position_to_offset(std::string_view text, const nlohmann::json& position) {
    std::size_t line = json_count_member(position, "line");
    std::size_t character = json_count_member(position, "character");
    std::size_t line_start = 0;
    for (std::size_t n = 0; n < line; ++n) {
        std::size_t feed = text.find('\n', line_start);
        // Too few lines: the rest of the text is then empty, so "character" adds nothing.
        if (feed == std::string_view::npos) {
            line_start = text.size();
            break;
        }
        line_start = feed + 1;
    }
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos)
        line_end = text.size();
    std::string_view line_text = text.substr(line_start, line_end - line_start);
    std::size_t pos = 0;
    std::size_t units = 0;
    // decode_utf8 moves pos past the character it reads, which is what ends the loop. For
    // character 1 on a line that starts with U+1F600, units goes from 0 to 2 and pos stops at 4.
    while (pos < line_text.size() && units < character)
        units += utf16_units(util::decode_utf8(line_text, pos));
    return line_start + pos;
}

nlohmann::json offset_to_position_json(std::string_view text, std::size_t offset) {
    return position_json(core::offset_to_loc(text, character_start(text, offset)));
}

nlohmann::json offset_to_position_json(const core::LineIndex& lines, std::size_t offset) {
    return position_json(lines.at(character_start(lines.text(), offset)));
}

// The hint is handed on by reference, so a caller keeps one variable across its conversions.
LspPosition offset_to_position(const core::LineIndex& lines, std::size_t offset, std::size_t& line_hint) {
    core::Loc loc = lines.at(character_start(lines.text(), offset), line_hint);
    return LspPosition{static_cast<std::size_t>(loc.line) - 1, static_cast<std::size_t>(loc.column) - 1};
}

LspPosition offset_to_position(const core::LineIndex& lines, std::size_t offset) {
    core::Loc loc = lines.at(character_start(lines.text(), offset));
    return LspPosition{static_cast<std::size_t>(loc.line) - 1, static_cast<std::size_t>(loc.column) - 1};
}

std::size_t offset_to_utf16_offset(std::string_view text, std::size_t offset) {
    // Cutting at a character's start keeps half a character out of the count: in "a中b", offset 4
    // gives 2 units, and offset 3, inside 中, gives 1.
    return util::utf16_length(text.substr(0, character_start(text, offset)));
}

std::size_t offset_to_utf16_offset(const core::LineIndex& lines, std::size_t offset) {
    return lines.utf16_offset(character_start(lines.text(), offset));
}

nlohmann::json byte_range_to_lsp_range(const DocumentStore& documents, std::string_view uri, std::size_t from,
                                       std::size_t to) {
    // The view points into the store, which must not change during the call. For an unknown uri
    // both offsets clamp to 0. The facts returned by text_facts below live until the return
    // expression is done, long enough for the line index borrowed from them.
    auto it = documents.find(uri);
    std::string_view text = it == documents.end() ? std::string_view() : std::string_view(it->second);
    // Through the line index kept with the text's other facts: requests on one version convert many
    // ranges, and counting each from the start of the text made every request read the whole text.
    return byte_range_to_lsp_range(text_facts(text)->lines, from, to);
}

// The two ends are converted independently; a `from` after `to` is not reordered.
nlohmann::json byte_range_to_lsp_range(const core::LineIndex& lines, std::size_t from, std::size_t to) {
    nlohmann::json range(nlohmann::json::value_t::object);
    range["start"] = offset_to_position_json(lines, from);
    range["end"] = offset_to_position_json(lines, to);
    return range;
}

std::string apply_content_changes(std::string text, const nlohmann::json& changes) {
    if (!changes.is_array())
        return text;
    for (const auto& change : changes) {
        // Stays empty when the change has no string "text": with a range that deletes the range,
        // without one it empties the text.
        std::string replacement;
        if (change.is_object()) {
            if (auto it = change.find("text"); it != change.end() && it->is_string())
                replacement = it->get<std::string>();
        }
        auto range = change.is_object() ? change.find("range") : change.end();
        if (change.is_object() && range != change.end() && range->is_object()) {
            const nlohmann::json empty;
            auto start_it = range->find("start");
            auto end_it = range->find("end");
            // Both offsets are taken before the replacement, in the text as changed so far: after
            // "x" is inserted at the start of "abc", characters 1 to 2 mean the "a".
            std::size_t start = lsp_position_to_offset(text, start_it != range->end() ? *start_it : empty);
            std::size_t end = lsp_position_to_offset(text, end_it != range->end() ? *end_it : empty);
            // Without this, end - start would wrap around and the replacement would swallow the
            // rest of the text.
            if (start > end)
                continue;
            text.replace(start, end - start, replacement);
        } else {
            text = std::move(replacement);
        }
    }
    return text;
}

} // namespace quivane::language
