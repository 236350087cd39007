/*
 * Turns byte offsets into lines and columns. The constructor fills two tables, line starts and
 * running UTF-16 counts at stride boundaries; a lookup finds the line in the first and takes the
 * column of an offset far into its line from the second. Lookups change only the caller's hint.
 */
#include "core/parser/line_index.hpp"

#include <algorithm>

#include "core/util/utf8.hpp"

namespace quivane::core {

LineIndex::LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', feed + 1))
        starts_.push_back(static_cast<std::uint32_t>(feed + 1));
    units_.reserve(text.size() / kStride + 1);
    std::size_t units = 0;
    // The inclusive bound gives an offset equal to the text size its entry: 512 bytes yield
    // entries for 0, 256 and 512.
    for (std::size_t at = 0; at <= text.size(); at += kStride) {
        units_.push_back(static_cast<std::uint32_t>(units));
        units += util::utf16_length(text.substr(at, kStride));
    }
}

std::size_t LineIndex::utf16_offset(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::size_t stride = offset / kStride;
    // Offset 700 takes units_[2] and counts bytes 512 to 699.
    return units_[stride] + util::utf16_length(text_.substr(stride * kStride, offset - stride * kStride));
}

std::size_t LineIndex::line_start(std::size_t line) const {
    return line < starts_.size() ? starts_[line] : text_.size();
}

Loc LineIndex::at(std::size_t offset) const {
    // Neither this line number nor the next one exists, so the search always runs.
    std::size_t line = starts_.size();
    return at(offset, line);
}

Loc LineIndex::at(std::size_t offset, std::size_t& line_hint) const {
    offset = std::min(offset, text_.size());
    // The last line that starts at or before the offset.
    auto holds = [&](std::size_t line) {
        return line < starts_.size() && starts_[line] <= offset &&
               (line + 1 == starts_.size() || offset < starts_[line + 1]);
    };
    std::size_t line = line_hint;
    if (!holds(line) && !holds(++line)) {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
        line = static_cast<std::size_t>(after - starts_.begin()) - 1;
    }
    line_hint = line;
    const std::size_t start = starts_[line];
    // A line shorter than a stride is counted directly; a longer one through the strides.
    const std::size_t column =
        1 + (offset - start < kStride ? util::utf16_length(text_.substr(start, offset - start))
                                      : utf16_offset(offset) - utf16_offset(start));
    return Loc{static_cast<std::uint32_t>(line + 1), static_cast<std::uint32_t>(column),
               static_cast<std::uint32_t>(offset)};
}

} // namespace quivane::core
