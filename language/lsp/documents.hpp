#pragma once
// The texts the server holds and the two ways of pointing into them: byte offsets, which the whole
// language analysis uses, and the protocol's line and UTF-16 character positions. Only the functions here
// convert between the two.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/parser/line_index.hpp"
#include "language/analysis/context.hpp"

namespace quivane::language {

// Uri of every document the client has open to the version it sent (any JSON value; null when none).
using OpenDocuments = std::map<std::string, nlohmann::json, std::less<>>;

// A non-negative integer member of a JSON object, else 0. Floats do not count, even integral ones: "1.0" is
// not a line number.
std::size_t json_count_member(const nlohmann::json& object, const char* key);

// The byte offset of a protocol position in `text`. "line" and "character" count only when they are
// non-negative integers (anything else reads as 0). A character beyond its line gives the line's end, one
// inside a surrogate pair the offset after that character, a line beyond the last the end of the text.
std::size_t lsp_position_to_offset(std::string_view text, const nlohmann::json& position);

// {"character", "line"} of a byte offset, which is first clamped to the text and moved back to the start
// of its character.
nlohmann::json offset_to_position_json(std::string_view text, std::size_t offset);

// The same through the line index of the text: what converts many offsets of one text version.
nlohmann::json offset_to_position_json(const core::LineIndex& lines, std::size_t offset);

// The protocol's line and character of that position, both counted from 0.
struct LspPosition {
    std::size_t line = 0;
    std::size_t character = 0;
};
LspPosition offset_to_position(const core::LineIndex& lines, std::size_t offset);
// The same, trying the line `line_hint` first (LineIndex::at): for offsets converted in ascending order.
LspPosition offset_to_position(const core::LineIndex& lines, std::size_t offset, std::size_t& line_hint);

// UTF-16 code units from the start of `text` to `offset` (clamped and moved back the same way).
std::size_t offset_to_utf16_offset(std::string_view text, std::size_t offset);

// The same through the line index of the text.
std::size_t offset_to_utf16_offset(const core::LineIndex& lines, std::size_t offset);

// {"end", "start"} of a byte range in the stored text of `uri` (the empty text when none is stored).
nlohmann::json byte_range_to_lsp_range(const DocumentStore& documents, std::string_view uri, std::size_t from,
                                       std::size_t to);

// {"end", "start"} of a byte range in the text of a line index.
nlohmann::json byte_range_to_lsp_range(const core::LineIndex& lines, std::size_t from, std::size_t to);

// `text` after the "contentChanges" of a didChange, applied in order: a change with a "range" object
// replaces that range (a range whose start lies after its end is skipped), any other replaces the whole text.
std::string apply_content_changes(std::string text, const nlohmann::json& changes);

} // namespace quivane::language
