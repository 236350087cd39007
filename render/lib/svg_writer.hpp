#pragma once
// The SVG writers shared by the document writer, the node writer and the paint writer.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/svg_sanitize.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "render/lib/native_items.hpp"
#include "render/lib/render.hpp"

namespace quivane::render {

// The geometry work (core/geometry/geometry_work.hpp) that the outlines the writer computes may take in one
// drawing, all of them together: lines with heads or caps of their own, double and triple strokes. About
// ten seconds of outlining; ordinary figures take a small share of it.
inline constexpr std::uint64_t kDrawingGeometryWork = 40'000'000;

// What the writer keeps while it writes a document for the PNG module: the groups open at the current place
// (their opening tags, clips and whether one of them is translucent), and the large marker sets it leaves out
// of the markup, each with the place in the content where it stands and the groups open there.
struct NativeCollector {
    std::size_t min_markers = 1;        // smaller marker sets stay markup
    std::size_t min_path_bytes = 1;     // and so do shorter path data (a plain shape counts its outline's)
    std::vector<std::string> open_tags; // changed through open_tag and close_tags only
    std::vector<NativeClip> clips;      // changed through push_clip and pop_clip only
    int translucent = 0; // open groups whose opacity is not 1: splitting them would change their compositing
    int unknown_clips = 0;
    int suspended = 0; // inside markup written into a string of its own (text items)
    using Tags = std::shared_ptr<const std::vector<std::string>>;
    struct Split {
        std::size_t offset;
        Tags open_tags; // never null
    };
    std::vector<Split> splits;
    // In blocks of their own rather than one: a figure of 10,000 shapes has megabytes of them, drawn after
    // its program's syntax tree is freed, and one growing block fits none of the space that left.
    std::deque<NativeItem> items;
    NativeRunStore glyph_runs; // the runs of the items' texts
    // The runs of the text being read (kept for the next one, so that its room is not made anew), and the
    // colour last read from a run's colour text (the runs of a drawing mostly share a few colours).
    std::vector<NativeGlyphRun> reading_runs;
    bool run_color_read = false;
    std::string run_color_text;
    std::optional<NativeColor> run_color;
    // Splits after a stretch of markup that draws something: each costs a run that the reader parses.
    std::size_t drawn_runs = 0;
    // The raster images of the items, by the hash of their Base64 text: one for each distinct image.
    std::unordered_map<std::size_t, std::vector<std::shared_ptr<const NativeImage>>> images;
    // The same images by the handle of their shared file and their stated size.
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::shared_ptr<const NativeImage>,
             std::less<>>
        shared_images;
    bool active() const { return translucent == 0 && unknown_clips == 0 && suspended == 0; }
    void open_tag(std::string tag) {
        open_tags.push_back(std::move(tag));
        tags_snapshot.reset();
    }
    void close_tags(std::size_t count) {
        open_tags.resize(open_tags.size() - count);
        tags_snapshot.reset();
    }
    void push_clip(NativeClip clip) {
        clips.push_back(std::move(clip));
        clips_snapshot.reset();
    }
    void pop_clip() {
        clips.pop_back();
        clips_snapshot.reset();
    }
    // The tags and clips open now, shared by the splits until the next group opens or closes.
    const Tags& current_open_tags() {
        if (!tags_snapshot)
            tags_snapshot = std::make_shared<const std::vector<std::string>>(open_tags);
        return tags_snapshot;
    }
    const NativeClips& current_clips() {
        if (!clips_snapshot && !clips.empty())
            clips_snapshot = std::make_shared<const std::vector<NativeClip>>(clips);
        return clips_snapshot;
    }

private:
    Tags tags_snapshot;
    NativeClips clips_snapshot;
};

// The image of the PNG file of a node's or paint's "data" (its Base64 text or the handle of a shared image,
// core::image_data_text; of `width` × `height` pixels) that the items of `native` share: made on its first
// use, the same one for every later item that shows the same file (a handle found again by the handle
// alone); null when the text is not Base64.
std::shared_ptr<const NativeImage> native_image(NativeCollector& native, std::string_view data,
                                                std::uint32_t width, std::uint32_t height);

// The image of the pixels of an image node that holds them (core::node_pixels), shared as native_image
// shares a file's: one for each distinct grid.
std::shared_ptr<const NativeImage> native_pixel_image(NativeCollector& native,
                                                      const core::NodePixels& pixels);

// The "data" text of the image nodes of an SVG file (core::node_image_data), the PNG file of each distinct
// grid of pixels written once though both the ids' digest and the markup read it.
class ImageDataTexts {
public:
    std::string_view of(const nlohmann::json& node);

private:
    struct Written {
        std::vector<std::uint8_t> pixels; // the grid as the node holds it, its size first
        core::ImageDataHold text;
    };
    std::unordered_map<std::size_t, std::vector<std::unique_ptr<Written>>> written_;
    core::ImageDataHold storage_;
};

// The pixel size that the header of the PNG file whose Base64 text is `data` states; 0 × 0 when the text
// does not begin with a PNG signature and header.
std::pair<std::uint32_t, std::uint32_t> png_header_size(std::string_view data);

// The canvas's background, a `width` × `height` page filled with `paint`, as an item that the module draws
// at the start of the content `out`; false when the markup must carry it (a paint other than a colour the
// module reads, a page the collector does not split off, a collector that takes no items now).
bool split_off_background(const std::string& out, const nlohmann::json& paint, double width, double height,
                          NativeCollector& native);

// Whether a stretch of the writer's markup draws anything: false when it is empty or holds only the opening
// and closing tags of groups.
bool svg_markup_draws(std::string_view stretch);

// The written fill and stroke of the shared parts of the shape written last (see append_shape in
// svg_node.cpp): a run of alike shapes writes them once. A fill is kept only when it is a colour (which
// writes no definition), a stroke only when all its numbers were finite.
struct ShapePartsMarkup {
    std::shared_ptr<const nlohmann::json> fill;
    std::string fill_paint; // its attributes, double-quoted (see append_svg_paint)
    std::shared_ptr<const core::ShapeStroke> stroke;
    std::string stroke_attributes;
};

// Where the drawing of a long document goes while it is written, so that it is never held whole: once the
// document's content string (`content`, never another string the writers fill) holds `threshold` bytes,
// the writers hand it to `write` between two items and go on with it empty.
struct SvgDefinitions;
struct SvgSpill {
    const std::string* content = nullptr;
    std::size_t threshold = 0;
    SvgContentWriter write;
    // Called with the definitions before each piece goes to `write`, when set.
    std::function<core::Status(const SvgDefinitions&)> before;
};

// Definition elements (clip paths, patterns, gradients) of one document, in order; entry n has the id
// "clip-n" or "paint-n" after the document's `id_prefix`, so both kinds share one counter. They travel with
// the recipe builders that the node writer needs to rebuild magnified outlines, and with the collector of a
// document for the PNG module.
struct SvgDefinitions : std::vector<std::string> {
    // In an SVG file, a prefix made from the content of `id_source` ("q", eight hexadecimal digits, "-"):
    // two figures inlined in one HTML page share one id space, and a figure would otherwise draw with the
    // clips and gradients of the first figure that defined the same id. Empty without a source (the
    // drawing modules). Found at the first id, so that a document without definitions is not read for it.
    const core::SceneDocument* id_source = nullptr;
    mutable std::optional<std::string> id_prefix;
    mutable ImageDataTexts image_texts;
    // The id of the definition appended next: the prefix, `kind` ("clip-" or "paint-") and its number.
    std::string next_id(std::string_view kind) const;
    // In an SVG file (no drawing modules), the id of the one definition of a picture: an <image> of the
    // unit square that every placement of the same data (Base64 text of type `mime`) refers to with a
    // <use> scaled to its box, so that a picture placed a thousand times is carried once. Appended at the
    // first call for that data; empty for the drawing modules, which take pictures as they stand.
    // `key`, when not empty, is the handle of the shared image that `data` is the text of
    // (core/model/shared_image.hpp): the same handle is the same text, found again without reading it.
    std::string shared_image(std::string_view mime, std::string_view data, std::string_view key = {});
    core::RecipeBuilders recipes;
    NativeCollector* native = nullptr;
    DrawingRoad* drawing = nullptr; // set when the drawing modules read the document
    ShapePartsMarkup shape_parts;
    SvgSpill spill;
    // How many times the content has gone to the spill: an offset into it taken before a spill no longer
    // points where it did.
    std::size_t spills = 0;
    // For a document that other viewers read: the font-family value of each embedded face's text, by its
    // synthetic family name (the face, then its own family and generic family for viewers that do not
    // load embedded faces). Null: the synthetic name alone.
    const std::map<std::string, std::string, std::less<>>* font_families = nullptr;
    // In an SVG file (no drawing modules), the glyph outlines of formulas, each defined once (see
    // append_svg_text_item): the id of each outline in font units by face and glyph (empty for a glyph
    // without one), and the id of each outline at one size by the outline's id and the written scale.
    struct SharedGlyphs {
        std::map<std::pair<std::string, std::uint32_t>, std::string> outlines;
        std::unordered_map<std::string, std::string> sized;
    };
    SharedGlyphs glyphs;

private:
    // The definitions of pictures by a hash of their data: the definition's index, where the data stands
    // in its text, and its id.
    struct SharedImage {
        std::size_t definition = 0, data_at = 0, data_size = 0;
        std::string id;
    };
    std::unordered_map<std::size_t, std::vector<SharedImage>> shared_images_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> shared_image_ids_; // by key, mime
};

// Hands `out` to the spill's writer when it is the document's content and holds enough; otherwise nothing.
core::Status spill_svg_content(std::string& out, SvgDefinitions& defs);

// Display numbers of the SVG writers, all rounded as coordinates (util::round_coordinate: to 1e-6 of the
// user unit, the millimetre) except the factors of a scale: the plain decimal form, except that zero of
// either sign gives "0".
std::string format_svg_number(double value);
// The plain decimal form of the rounded value (util::format_coordinate), "-0" kept.
std::string format_number(double value);
void append_number(std::string& out, double value);
// Path data as SVG markup: escaped for an attribute, each number with more than six decimals rounded as a
// coordinate (numbers with an exponent and all others as written). The scene keeps its path data exact;
// only the file loses the float noise.
void append_svg_path_data(std::string& out, std::string_view d);

// A number that is not finite has no SVG form. Every writer above puts "0" in its place and counts it in a
// running count of the thread; a document or node whose writing raised the count is not written (see
// render_svg_document and write_svg_node). Path data texts are checked with note_path_data.
std::size_t non_finite_svg_numbers();
// Counts a path data text whose numbers are not all finite (as "inf" and "NaN" stand in it) and returns
// whether it is sound.
bool note_path_data(std::string_view d);
// The failure of a document or node that needed such a number.
core::Diagnostic non_finite_svg_error();

// One scene node as markup, wrapped in its placement group. `parent` maps the node's parent content
// coordinates to the page. The node is read, never copied: geometry rebuilt for the page stands in for the
// stored path data while it is written. `append_svg_node` appends the markup to `out` (and leaves a part of
// it there when it fails).
core::Result<std::string> write_svg_node(const nlohmann::json& node, SvgDefinitions& defs,
                                         const core::AffineTransform& parent);
core::Status append_svg_node(std::string& out, const core::SceneItem& node, SvgDefinitions& defs,
                             const core::AffineTransform& parent);
std::string wrap_svg_node_group(const nlohmann::json& node, std::string_view content);

// A rectangle in the user space of the element that a paint fills, and the scale of the element's units
// along each axis where it is drawn (a path scaled to its size), which a picture's proportions follow.
struct PaintArea {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double sx = 1, sy = 1;
};

// Where an image paint's picture stands in the tile over `area` that fills it: its rectangle, from the
// tile's corner (x0, y0), in the element's units, and the tile's size; nothing without an area of positive
// size and scale.
struct ImageFillPlacement {
    double x = 0, y = 0, width = 0, height = 0;
    double tile_width = 0, tile_height = 0;
};
std::optional<ImageFillPlacement> image_fill_placement(const nlohmann::json& paint, const PaintArea* area);

// An SVG image (Base64 `data`) as a nested viewport at x, y of width × height holding the document itself,
// for the drawing modules to draw its vectors at that size. `frame` maps the viewport's units to the page
// (null: unknown). False (nothing written) when the data is not a document the sanitiser takes, or when it
// holds text and the frame, as far as it is known, scales the two axes differently. With `faces`, its text
// names the families given there for its fonts.
bool append_nested_svg(std::string& out, std::string_view data, double x, double y, double width,
                       double height, DrawingRoad& road, const core::AffineTransform* frame,
                       const core::SvgFontFaces* faces = nullptr);

// The value of a fill attribute; appends at most one definition (gradients, hatches, image fills). For the
// drawing modules a hatch filling `area` is one pattern tile over all of it, which no viewer can join with
// seams.
// A paint as written: the value of a fill or stroke attribute ("none", an opaque colour or a url() of a
// definition) and the alpha of a translucent colour. SVG 1.1 readers (Inkscape, LibreOffice) draw an rgba()
// colour opaque, so its alpha goes into the matching opacity attribute instead.
struct SvgPaint {
    std::string value; // escaped for either quote
    double opacity = 1;
};
// A colour text as SVG 1.1 readers take it: normalised, a translucent colour as its six hexadecimal digits
// and its alpha; any other text as svg_color_attribute writes it, at opacity 1.
SvgPaint svg_color_paint(std::string_view text);
// ` name='value'` (in `quote`) and, when the paint's opacity times `opacity` is not 1, ` name-opacity='…'`
// with that product; with `always_opacity`, the opacity attribute even at 1.
void append_svg_paint(std::string& out, std::string_view name, const SvgPaint& paint, char quote,
                      double opacity = 1, bool always_opacity = false);
std::string svg_paint_attributes(std::string_view name, const SvgPaint& paint, char quote = '\'');

SvgPaint write_svg_paint(const nlohmann::json& paint, SvgDefinitions& defs, const PaintArea* area = nullptr);
std::string write_svg_gradient_stops(const nlohmann::json& stop);
// The stroke attributes of a stroke style, double-quoted, each after a space; those that a reader assumes
// are left out, and a stroke that paints nothing (no colour or no width) writes none.
std::string write_svg_stroke_attributes(const nlohmann::json& style);

// What the stroke attributes are written from: a "strokeStyle" object (its missing members take the
// defaults below; dash items that are not numbers are left out) or the stroke of a typed shape path.
struct SvgStroke {
    std::string_view color = "none";
    std::string_view cap = "butt";
    std::string_view join = "miter";
    double width = 0;
    double opacity = 1;
    double miter_limit = 4;
    double dash_offset = 0;
    std::vector<double> dash;
};
SvgStroke svg_stroke_of(const nlohmann::json& style);
SvgStroke svg_stroke_of(const core::ShapeStroke& stroke);
void append_svg_stroke_attributes(std::string& out, const SvgStroke& stroke);

// Text and formula items (glyph runs, missing-glyph boxes, rules, paths, inline formulas) appended as
// markup; an item of another kind is written as a whole scene node.
core::Status append_svg_text_item(std::string& out, const nlohmann::json& item, SvgDefinitions& defs);
// A formula node or inline formula: a group translated to its "x" and "y", titled with its TeX source.
core::Status append_svg_formula(std::string& out, const nlohmann::json& formula, SvgDefinitions& defs);

// The kind and the child lists of a scene node ("children" of a group, "runs" of a text, "items" of a
// formula), and the "svgFonts" of an image, each null when absent or of another type, found in one pass over
// its members: the walks for fonts visit every node of a document, and a plot of 20,000 bars has as many. A
// packed glyph item (a binary value, see core/fonts/text_items.hpp) is of kind "glyph" without lists.
struct NodeLists {
    const std::string* kind = nullptr;
    const nlohmann::json* children = nullptr;
    const nlohmann::json* runs = nullptr;
    const nlohmann::json* items = nullptr;
    const nlohmann::json* svg_fonts = nullptr;
};
NodeLists node_lists(const nlohmann::json& node);

// The font faces glyph items use, by family name: the weight and style of the last glyph of each family in
// a depth-first walk (group children, text runs, formula items).
struct UsedFace {
    std::uint16_t weight = 400;
    bool italic = false;
};
using UsedFontFaces = std::map<std::string, UsedFace, std::less<>>;
void collect_used_font_faces(const nlohmann::json& node, UsedFontFaces& faces);
// The faces that the text of SVG images is drawn with by the drawing modules (their "svgFonts"), in the
// same walk.
void collect_image_font_faces(const nlohmann::json& node, UsedFontFaces& faces);
// Both in one walk: what collect_used_font_faces and then collect_image_font_faces list; whether a formula
// lies among the nodes walked.
bool collect_font_faces(const nlohmann::json& node, UsedFontFaces& faces);
// The families alone that collect_font_faces lists (the drawing modules need no weight or slant of them),
// in its order, into `walk.families`; whether a formula lies among the nodes walked.
struct FontFamilyWalk {
    std::set<std::string, std::less<>> families;
    // The families found last, the latest first: the glyph items of a sheet of labels name a few in turn.
    std::array<const std::string*, 4> recent{};
};
bool collect_font_families(const nlohmann::json& node, FontFamilyWalk& walk);
// An image node's "svgFonts" as the sanitiser takes them: each font of its text and the face keys, as a
// font-family value, that draw it.
core::SvgFontFaces image_font_faces(const nlohmann::json& node);

// A colour text as the writers insert it between apostrophes: normalised, then escaped for that quote.
std::string svg_color_attribute(std::string_view text);

} // namespace quivane::render
