#pragma once
// Positions of many offsets of one text: the line index that language tools build once per text version.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model/diagnostic.hpp"

namespace quivane::core {

// Converts offsets of one text, in any order, into positions: the line starts and, every kStride bytes,
// the UTF-16 code units before that byte are counted once when it is built, so that each position then
// costs a binary search and the counting of at most one stride. Gives what offset_to_loc (lexer.hpp)
// gives, columns counted by util::utf16_length as there. The text must outlive the index.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    // The position of `offset`, clamped to the text.
    Loc at(std::size_t offset) const;
    // The same, trying first the line `line_hint` (counted from 0) and the one after it, which it then
    // sets to the offset's line: a caller converting offsets in ascending order spares the search.
    Loc at(std::size_t offset, std::size_t& line_hint) const;
    // UTF-16 code units from the start of the text to `offset`, clamped to the text.
    std::size_t utf16_offset(std::size_t offset) const;
    // Number of lines: 1 + line feeds in the text.
    std::size_t line_count() const { return starts_.size(); }
    // The offset of the first byte of line `line` (counted from 0); the end of the text beyond the last.
    std::size_t line_start(std::size_t line) const;
    std::string_view text() const { return text_; }

private:
    static constexpr std::size_t kStride = 256;
    std::string_view text_;
    std::vector<std::uint32_t> starts_; // first byte of every line (texts stay below 4 GiB, as Loc says)
    std::vector<std::uint32_t> units_;  // UTF-16 code units before byte k * kStride
};

} // namespace quivane::core
