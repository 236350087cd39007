#pragma once
// Large marker sets, plain shapes and text as plain data, for the drawing modules to draw themselves. The SVG
// reader spends tens of microseconds on every marker element (parsing its numbers, cascading its properties,
// drawing it alone), which makes a scatter of 100,000 points take seconds; the module draws the same markers
// from these records straight with cairo, between runs of the document that the reader draws, so the order of
// painting, the clips, the group opacity and the transforms stay those of the SVG document.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::render {

// x' = xx x + xy y + x0, y' = yx x + yy y + y0 (cairo's order of members).
struct NativeMatrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// A path as flat numbers: an operation code, then its points' coordinates.
enum NativePathOp : std::uint8_t {
    kNativeMoveTo,
    kNativeLineTo,
    kNativeQuadTo,
    kNativeCubicTo,
    kNativeClose
};
struct NativePath {
    std::vector<std::uint8_t> ops;
    std::vector<double> coords; // 2, 2, 4, 6 and 0 numbers per operation, in order
};

// How many coordinates an operation takes.
inline std::size_t native_op_coords(std::uint8_t op) {
    return op == kNativeMoveTo || op == kNativeLineTo ? 2
           : op == kNativeQuadTo                      ? 4
           : op == kNativeCubicTo                     ? 6
                                                      : 0;
}

// One clip of an enclosing group, in the frame its clip path was written in (page units, millimetres).
struct NativeClip {
    NativeMatrix frame;
    NativePath path;
    bool even_odd = false;
};

struct NativeColor {
    double r = 0, g = 0, b = 0, a = 1; // straight, 0..1
};

struct NativeMarker {
    double x = 0, y = 0, r = 0;
    float opacity = 1;      // the marker element's own opacity, clamped to [0, 1]
    std::uint32_t fill = 0; // index into NativeMarkerSet::fills
};

// The markers of one "points" node, drawn in place of its SVG markup.
struct NativeMarkerSet {
    bool circle = true;             // else a polygon: `shape` scaled by each marker's radius
    std::vector<double> shape;      // x, y pairs of the polygon for radius 1
    std::vector<NativeColor> fills; // distinct fills; a fill of alpha 0 ("none") paints nothing
    NativeColor stroke;             // alpha 0: no stroke
    double stroke_width = 0;
    std::vector<NativeMarker> markers;
};

// A raster image of the document: its PNG file, shared by every placement and every image paint that
// shows it, so that the module decodes it once and keeps one surface of it (and a PDF one image object).
// An image whose node holds its pixels (a plot's heat map) has them in `rgba` (straight RGBA rows, top
// first) and no file. An image with a side past what the drawing library's surfaces take (32,767 pixels)
// is drawn from `rgba` reduced to fit (its file kept only to be recognised again): `width` and `height`
// are then the reduced grid's, `stated_width` and `stated_height` the node's.
struct NativeImage {
    std::string png;
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0; // pixels of the grid drawn
    std::uint32_t stated_width = 0, stated_height = 0;
};

// A raster image drawn by the module: its pixel grid stretched over the rectangle `x, y, width, height` of
// the item's frame, cut to the box `clip_x, clip_y, clip_width, clip_height` of the frame when `clipped`
// (the image cropped or covering its box), without smoothing when `nearest`.
struct NativePicture {
    std::shared_ptr<const NativeImage> image;
    double x = 0, y = 0, width = 0, height = 0;
    bool clipped = false;
    double clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
    bool nearest = false;
};

// A path with a plain fill and a plain or dashed stroke: a long line through many points, any of the plain
// shapes of a figure (rectangles, ellipses, outlines), or a stroked part of a text.
struct NativeShape {
    NativePath path;
    bool even_odd = false;
    NativeColor fill; // alpha 0: no fill
    // An image paint: the fill shows this picture (its `clipped` box is the paint's tile) at the fill's
    // alpha, whose colour is then unused.
    std::shared_ptr<const NativePicture> fill_picture;
    NativeColor stroke; // its alpha includes the stroke opacity; 0: no stroke
    double stroke_width = 0;
    std::uint8_t cap = 0;  // 0 butt, 1 round, 2 square
    std::uint8_t join = 0; // 0 miter, 1 round, 2 bevel
    double miter_limit = 4;
    std::vector<double> dash; // none: solid; else the stroke's dash lengths, each >= 0, of positive sum
    double dash_offset = 0;
};

// A glyph as text layout shaped it, in font units: its index in the face, the byte offset in the run's
// content where its cluster begins, its advance and its offset from the pen (y up).
struct NativeGlyph {
    std::uint32_t index = 0;
    std::uint32_t cluster = 0;
    std::int32_t advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
};

// Items held elsewhere, in a row: a std::span under its own name, since the PDF writer's sources that read
// runs are also compiled as C++17 (clang cannot take qpdf's headers as C++20), where there is none.
template <class T> class ItemSpan {
public:
    ItemSpan() = default;
    ItemSpan(T* data, std::size_t size) : data_(data), size_(size) {}
    // From a vector, a std::span or another view of such items.
    template <class Range, class = decltype(static_cast<T*>(std::declval<Range&&>().data()))>
    ItemSpan(Range&& range) : data_(range.data()), size_(range.size()) {}

    T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    ItemSpan first(std::size_t count) const { return {data_, count}; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// What a glyph run (below) holds of its own rather than views in the scene: glyphs that the scene does not
// hold as records (a node's glyphs written by hand, a formula's math glyph), or a formula's part that is no
// glyph of a face.
struct NativeRunParts {
    std::vector<NativeGlyph> glyphs; // what the run's `glyphs` view
    // A formula's part: a glyph outline of a math face or a rule, filled in the run's `color` (its alpha
    // includes the part's opacity) in the text's frame.
    std::optional<NativePath> outline;
    // Or a part that is stroked (a frame, a strike, a dashed rule, a missing-glyph box): its path filled and
    // stroked as the shape says, in the text's frame; `opacity` is that of a group around a part that both
    // fills and strokes (the others carry it in their colours).
    std::optional<NativeShape> stroked;
    double opacity = 1;
};

// One glyph item of a text: its content set from `x` on the baseline in the face that the document's font
// table holds under `face` (the synthetic family name its markup names), at `size`, in the glyphs that
// text layout chose (`glyphs`, left to right), or for an item that carries none shaped by the module as the
// reader sets its markup (HarfBuzz, in one direction, no standard ligatures), and drawn from the face's own
// outlines. Or one of a formula's parts (outline(), stroked()).
//
// The face's name, the content and the glyphs are views into the scene document the run was read from,
// which outlives the drawing: a sheet of labels has tens of thousands of runs, and copies of their texts and
// glyphs cost an allocation each and as much memory again as the scene's own. What the scene does not hold
// is in `parts`, which the runs of plain text do without.
struct NativeGlyphRun {
    std::string_view face;
    std::string_view content; // UTF-8
    double x = 0, baseline = 0, size = 0;
    NativeColor color;
    ItemSpan<const NativeGlyph> glyphs;
    const NativeRunParts* parts = nullptr; // null: none; else held by the document's NativeRunStore
    bool right_to_left = false;
    // A formula's glyph of a built-in math face, drawn on a page as a glyph of that face rather than as its
    // outline: `face` is the face's name among the module's math faces, `glyphs` the one glyph (its index
    // alone), `size` its em and (x, baseline) its origin. It carries no text (`content` is empty): what a
    // reader copies of a formula is its source, which the page's formula layer holds.
    bool math = false;

    const NativePath* outline() const { return parts && parts->outline ? &*parts->outline : nullptr; }
    const NativeShape* stroked() const { return parts && parts->stroked ? &*parts->stroked : nullptr; }
    double opacity() const { return parts ? parts->opacity : 1; }
};

// The glyph runs of a document's texts, kept in blocks that never move, each text's runs in one stretch of a
// block: a sheet of labels has a text of a few runs for each label, which a vector for each would hold in an
// allocation of its own (with its header and its vector's three words). And the parts of the runs that have
// any, which the runs point to.
class NativeRunStore {
public:
    // Keeps `parts` while the store lives.
    const NativeRunParts* hold(std::unique_ptr<NativeRunParts> parts) {
        parts_.push_back(std::move(parts));
        return parts_.back().get();
    }
    // How many parts the store holds, and dropping those held since it held `count` (the runs of a text that
    // is written as markup after all).
    std::size_t held_parts() const { return parts_.size(); }
    void drop_parts_after(std::size_t count) { parts_.resize(count); }

    // Moves `runs` into one stretch that stays where it is while the store lives (the store moved too), and
    // leaves `runs` empty.
    ItemSpan<const NativeGlyphRun> keep(std::vector<NativeGlyphRun>& runs) {
        if (runs.empty())
            return {};
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < runs.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(runs.size(), kBlockRuns));
        }
        std::vector<NativeGlyphRun>& block = blocks_.back();
        const std::size_t first = block.size();
        // Within the reserved room: the block's runs never move.
        for (NativeGlyphRun& run : runs)
            block.push_back(std::move(run));
        runs.clear();
        return {block.data() + first, block.size() - first};
    }

private:
    static constexpr std::size_t kBlockRuns = 256;
    std::vector<std::vector<NativeGlyphRun>> blocks_;
    std::vector<std::unique_ptr<const NativeRunParts>> parts_;
};

// The clips of the enclosing groups, outermost first; the items drawn inside one group share them.
using NativeClips = std::shared_ptr<const std::vector<NativeClip>>;

// One node drawn by the module: a marker set, a path, the glyph runs of a text or a raster image, in its
// frame, inside the clips of the enclosing groups and at the node's own group opacity.
struct NativeItem {
    NativeMatrix frame; // the node's content frame on the page (millimetres)
    NativeClips clips;  // null: none
    double opacity = 1; // the node's group opacity
    bool is_path = false;
    ItemSpan<const NativeGlyphRun> glyphs;        // a text when not empty (and not a path); in glyph_runs
    std::shared_ptr<const NativePicture> picture; // an image when set (and not a path)

    // The marker set, or the path (when `is_path`), held apart from the item: the items of texts, thousands
    // on a sheet of labels, carry neither, and an item with both inside took four times the room of one
    // without. An empty set or shape when none is set.
    const NativeMarkerSet& markers() const { return markers_ ? *markers_ : no_markers(); }
    const NativeShape& shape() const { return shape_ ? *shape_ : no_shape(); }
    void set_markers(NativeMarkerSet set) {
        markers_ = std::make_unique<const NativeMarkerSet>(std::move(set));
    }
    void set_shape(NativeShape shape) { shape_ = std::make_unique<const NativeShape>(std::move(shape)); }

private:
    static const NativeMarkerSet& no_markers() {
        static const NativeMarkerSet none;
        return none;
    }
    static const NativeShape& no_shape() {
        static const NativeShape none;
        return none;
    }
    std::unique_ptr<const NativeMarkerSet> markers_;
    std::unique_ptr<const NativeShape> shape_;
};

// A document split around the marker sets and paths that the module draws: the reader draws runs[0], then
// the module draws items[0], then the reader draws runs[1], and so on (runs.size() == items.size() + 1).
// Each run is a whole SVG document holding the definitions, the opening tags of the groups the split stands
// in, and the content of that stretch; with no items it is the document itself. A run whose stretch draws
// nothing (no content, or only the tags of groups) is left empty: there is nothing to read, and a document
// with no run to read is drawn without the reader (which is then not even loaded). Its glyph runs view the
// scene document it was written from (see NativeGlyphRun), which must outlive it.
struct NativeDocument {
    std::vector<std::string> runs;
    std::deque<NativeItem> items;           // not one block: see NativeCollector::items
    NativeRunStore glyph_runs;              // what the items' `glyphs` view
    double view_width = 0, view_height = 0; // the document's viewBox size (millimetres)
};

} // namespace quivane::render
