#pragma once
// Unicode text algorithms over UTF-8 (ICU): extended grapheme clusters, line-break opportunities, the
// embedding levels of the bidirectional algorithm and the visual order of runs by those levels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::core {

// The byte offsets of `text` (valid UTF-8) after which a line may end, by the Unicode line-breaking
// algorithm, in ascending order; the end of the text included.
std::vector<std::size_t> line_break_offsets(std::string_view text);

// The end offsets of the extended grapheme clusters of `text` (valid UTF-8), in order.
std::vector<std::size_t> grapheme_ends(std::string_view text);

// The resolved embedding level (after the implicit rules, without the line-end reset) of the first
// character of every piece of `pieces`, the pieces taken as one text (valid UTF-8) in which each
// paragraph takes its direction from its first strong character, left-to-right when it has none. Text
// without a right-to-left character or an explicit direction control resolves to level 0 everywhere.
std::vector<std::uint8_t> bidi_piece_levels(const std::vector<std::string_view>& pieces);

// The levels of `bidi_piece_levels` together with the base level of the paragraph holding each piece:
// 0 for a left-to-right paragraph, 1 for a right-to-left one.
struct PieceLevels {
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> paragraph_levels;
};
PieceLevels bidi_paragraph_levels(const std::vector<std::string_view>& pieces);

// Rule L2 over runs with the embedding levels `levels`: the run indices in visual order, left to right
// (from the highest level down to the lowest odd one, every maximal sequence of runs at that level or
// above is reversed).
std::vector<std::size_t> visual_run_order(const std::vector<std::uint8_t>& levels);

} // namespace quivane::core
