#pragma once
// The document's own SVG parsed by the SVG reader, with a font set that holds only the document's faces:
// PNG and PDF output draw exactly the picture of the SVG output, in the fonts the text layout used.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <optional>
#include <string>
#include <vector>

#include "render/draw/draw_module.hpp"

typedef struct _cairo cairo_t;

namespace quivane::render {

// A marker set that the PDF writer places itself (see pdf_markers.hpp): the drawing paints in its place a
// small placeholder image whose pixels name the set, stretched over `x0, y0, width, height` of the set's
// frame; the writer turns that image into a form that places the marker once per point.
struct MarkerPlaceholder {
    const NativeMarkerSet* set = nullptr;
    double x0 = 0, y0 = 0, width = 0, height = 0;
    double stretch = 1; // an upper bound of how far the frame stretches a length on the page
};
// A glyph run that the PDF writer sets itself (see pdf_text.hpp): its glyphs in the order they are drawn,
// at their origins in the item's frame (y down), and the text each stands for, cluster by cluster in the
// same order. A cluster of one glyph maps that glyph to its text; one of no text is a glyph that stands for
// none (filled as its outline); one of several glyphs carries its text as the marked actual text of all of
// them.
struct PageGlyph {
    std::uint32_t index = 0;
    double x = 0, y = 0;
};
struct PageCluster {
    std::uint32_t glyphs = 1;
    std::uint32_t begin = 0, length = 0; // bytes of the run's text
};
struct PageTextRun {
    const NativeGlyphRun* run = nullptr; // the face, text, size and colour
    const NativeMatrix* frame = nullptr; // the frame of the item that holds it, on the page (mm)
    ItemSpan<const PageGlyph> glyphs;    // held by MarkerPlaceholders::page_glyphs
    ItemSpan<const PageCluster> clusters;
};

// Items kept in blocks that never move, each stretch handed out within one block: the page's text runs and
// their glyphs and clusters, tens of thousands on a sheet of labels, without an allocation for each.
template <class T> class StableStretches {
public:
    // Room for `count` items, which stays where it is while the store lives; `same_block`, when given,
    // tells whether it follows the room handed out before in the same block.
    ItemSpan<T> take(std::size_t count, bool* same_block = nullptr) {
        const bool fresh = blocks_.empty() || blocks_.back().size - blocks_.back().used < count;
        if (fresh) {
            const std::size_t size = std::max(count, kBlockItems);
            blocks_.push_back({std::make_unique<T[]>(size), size, 0});
        }
        if (same_block)
            *same_block = !fresh;
        Block& block = blocks_.back();
        const ItemSpan<T> room(block.items.get() + block.used, count);
        block.used += count;
        return room;
    }
    // Frees the blocks before the one that holds `item`, an item handed out: a reader that goes through the
    // stretches in the order they were handed out releases what it has read. Nothing when no block holds it.
    void release_before(const T* item) {
        const std::less<const T*> before;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const T* first = blocks_[b].items.get();
            if (!before(item, first) && before(item, first + blocks_[b].used)) {
                blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(b));
                return;
            }
        }
    }
    void clear() { std::vector<Block>().swap(blocks_); }
    std::size_t blocks() const { return blocks_.size(); }

private:
    static constexpr std::size_t kBlockItems = 4096;
    struct Block {
        std::unique_ptr<T[]> items;
        std::size_t size = 0, used = 0;
    };
    std::vector<Block> blocks_;
};
// Consecutive runs drawn under one clip and opacity: a placeholder image stretched over the page's box,
// which the writer turns into a form that sets the runs.
struct TextPlaceholder {
    double width = 0, height = 0; // the page's box in millimetres, from the origin
    // The runs in order, in stretches of MarkerPlaceholders::page_runs: a list of tens of thousands of runs
    // (a sheet of labels) grown by doubling would hold up to twice their room, and three times while it
    // moved.
    std::vector<ItemSpan<PageTextRun>> runs;
};

struct MarkerPlaceholders {
    std::uint32_t nonce = 0; // 24 bits that tell the placeholders from a document's own images
    std::vector<MarkerPlaceholder> sets;
    std::vector<TextPlaceholder> texts;
    // The runs of `texts` and what they view, released by the writer as it writes the runs.
    StableStretches<PageTextRun> page_runs;
    StableStretches<PageGlyph> page_glyphs;
    StableStretches<PageCluster> page_clusters;
};
// The placeholder's pixels, 0x00RRGGBB: a mark, the nonce, then the set's index in two 24-bit halves.
inline constexpr int kMarkerPlaceholderWidth = 4;
inline constexpr std::uint32_t kMarkerPlaceholderMark = 0x51564D;
// A text placeholder's first pixel; the others as for a marker set.
inline constexpr std::uint32_t kTextPlaceholderMark = 0x515654;

class RenderTree {
public:
    struct State;
    explicit RenderTree(std::unique_ptr<State> state);
    RenderTree(RenderTree&&) noexcept;
    RenderTree& operator=(RenderTree&&) noexcept;
    ~RenderTree();

    // Size in the reader's user units (96 per inch).
    double width() const;
    double height() const;
    // Draws the whole tree into `cr`, whose current transform maps tree units to the target; the error
    // message on failure. With `placeholders` (a PDF), marker sets are left to the writer (see above).
    std::optional<std::string> draw(cairo_t* cr, MarkerPlaceholders* placeholders = nullptr) const;

private:
    std::unique_ptr<State> state_;
};

// The tree, or the error message in `error`. The text is set in `faces` (the document's faces, or copies of
// them that stand in for them under the same family names), or in `input.faces`.
std::optional<RenderTree> build_render_tree(const DrawInput& input, const std::vector<DrawFace>& faces,
                                            std::string& error);
std::optional<RenderTree> build_render_tree(const DrawInput& input, std::string& error);

} // namespace quivane::render
