#include "render/native/export.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/stroke.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/math/tex_engine.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shared_image.hpp"
#include "core/util/library_work.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/number_text.hpp"
#include "core/util/process_limits.hpp"
#include "core/util/shared_library.hpp"
#include "render/draw/draw_module.hpp"
#include "render/lib/render.hpp"
#include "render/lib/svg_writer.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The drawing module's Pango warms fontconfig's process-wide default configuration on a thread of its own
// when the first font map is made; fontconfig keeps parts of that configuration until the process ends. The
// fast unwinder stops inside fontconfig (built without frame pointers), so the library is named rather than
// the call. cairo keeps a scaled font it could not finish (a text of a size such as 1e9 in an imported
// drawing) for the life of the process in the same way.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcairo.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace quivane::render {

namespace {

core::Diagnostic render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

core::Diagnostic memory_limit_error() {
    return core::new_diagnostic_owned("E_LIMIT", util::memory_limit_message(), "", core::Loc{0, 0, 0});
}

// Whether a drawing module's failure is an allocation that the drawing library could not make (cairo's
// text for its status of no memory), which the capped data segment makes the memory ceiling's.
bool library_out_of_memory(std::string_view message) {
    return message.find("out of memory") != std::string_view::npos;
}

template <typename Function> struct DrawModule {
    Function entry = nullptr;
    std::string error;
};

const DrawModule<DrawPngFunction>& png_module() {
    static const DrawModule<DrawPngFunction> module = [] {
        DrawModule<DrawPngFunction> m;
        m.entry = reinterpret_cast<DrawPngFunction>(
            util::open_program_module(kDrawPngModule, kDrawPngSymbol, m.error));
        if (m.entry != nullptr)
            util::follow_mapped_library(util::MappedLibrary::drawing);
        return m;
    }();
    return module;
}

const DrawModule<DrawPdfFunction>& pdf_module() {
    static const DrawModule<DrawPdfFunction> module = [] {
        DrawModule<DrawPdfFunction> m;
        m.entry = reinterpret_cast<DrawPdfFunction>(
            util::open_program_module(kDrawPdfModule, kDrawPdfSymbol, m.error));
        if (m.entry != nullptr)
            util::follow_mapped_library(util::MappedLibrary::drawing);
        return m;
    }();
    return module;
}

// The input of a drawing module. With `native_min_markers` not 0 the SVG comes in runs around the marker
// sets and paths that the module draws itself; `pixels_per_mm` is 0 for a PDF.
core::Result<DrawInput> draw_input(const core::SceneDocument& doc, const core::RecipeBuilders& recipes,
                                   double pixels_per_mm = 0, std::size_t native_min_markers = 0,
                                   std::size_t native_min_path_bytes = 0) {
    DrawInput input;
    DrawingRoad road;
    road.pixels_per_mm = pixels_per_mm;
    if (native_min_markers > 0) {
        QV_TRY_ASSIGN(input.split,
                      render_native_document(doc, recipes, native_min_markers, native_min_path_bytes, &road));
    } else {
        QV_TRY_ASSIGN(input.svg, render_drawing_document(doc, recipes, road));
    }
    input.nearest_images = std::move(road.nearest_images);
    FontFamilyWalk used;
    input.formulas = false;
    input.nodes.reserve(doc.elements.size());
    for (const auto& node : doc.elements)
        if (const nlohmann::json* json = node->json()) {
            input.formulas = collect_font_families(*json, used) || input.formulas;
            input.nodes.push_back(json);
        }
    for (const std::string& family : used.families) {
        auto font = doc.fonts.find(family);
        if (font != doc.fonts.end())
            input.faces.push_back({family, font->second.family, font->second.data(), font->second.index});
    }
    input.formula_font = core::math::math_font_file("KaTeX_Main-Regular.ttf");
    // The built-in faces whose glyphs the formulas of a page draw, each listed once.
    std::set<std::string_view> math_faces;
    for (const NativeItem& item : input.split.items)
        for (const NativeGlyphRun& run : item.glyphs)
            if (run.math && math_faces.insert(run.face).second) {
                const std::string name = "KaTeX_" + std::string(run.face);
                input.math_faces.push_back(
                    {std::string(run.face), name, core::math::math_font_file(name + ".ttf"), 0});
            }
    return input;
}

// The drawing library holds device coordinates in 24.8 fixed point, so a point past 2^23 device units (2.2 km
// at 96 pixels per inch, 2.96 km in a PDF) wraps around, and flattening or stroking a curve that large
// runs practically without end. Half of that range is the reach of a drawing; strokes and heads stick out
// of their boxes by far less.
constexpr double kDeviceReach = 4194304;

// Whether a member's name is `name`: compared by length, then by bytes of a length known where it is called
// (the walks below read every member of thousands of nodes).
bool is_member(std::string_view member, std::string_view name) {
    return member.size() == name.size() && std::memcmp(member.data(), name.data(), name.size()) == 0;
}

// A number member read as f64, as get<double>() reads it; anything else leaves `out` as it is.
void read_member_number(const nlohmann::json& value, double& out) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        out = *value.get_ptr<const nlohmann::json::number_float_t*>();
        break;
    case nlohmann::json::value_t::number_integer:
        out = static_cast<double>(*value.get_ptr<const nlohmann::json::number_integer_t*>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        out = static_cast<double>(*value.get_ptr<const nlohmann::json::number_unsigned_t*>());
        break;
    default:
        break;
    }
}

// The members of a node that its reach is judged by, found in one walk over its members: a text node holds
// a dozen, and a search for each name compared keys along a path of its tree every time. A member that is
// missing or not a number reads 0.
struct ReachMembers {
    double x = 0, y = 0, width = 0, height = 0, content_width = 0, content_height = 0;
    bool group = false; // "kind" is the text "group"
    const nlohmann::json* children = nullptr;

    explicit ReachMembers(const nlohmann::json& node) {
        if (!node.is_object())
            return;
        for (const auto& [name, value] : node.get_ref<const nlohmann::json::object_t&>()) {
            const std::string_view key = name;
            switch (key.size()) {
            case 1:
                if (key[0] == 'x')
                    read_member_number(value, x);
                else if (key[0] == 'y')
                    read_member_number(value, y);
                break;
            case 4:
                if (is_member(key, "kind"))
                    group = value.is_string() && is_member(value.get_ref<const std::string&>(), "group");
                break;
            case 5:
                if (is_member(key, "width"))
                    read_member_number(value, width);
                break;
            case 6:
                if (is_member(key, "height"))
                    read_member_number(value, height);
                break;
            case 8:
                if (is_member(key, "children"))
                    children = &value;
                break;
            case 12:
                if (is_member(key, "contentWidth"))
                    read_member_number(value, content_width);
                break;
            case 13:
                if (is_member(key, "contentHeight"))
                    read_member_number(value, content_height);
                break;
            default:
                break;
            }
        }
    }
};

// Refuses a drawing that lies (or a part of which lies) beyond kDeviceReach device units from the page's
// origin at `units_per_mm`, judged by the boxes of its nodes and of the children of its groups, before
// anything is drawn. A box that turns stays within its centre's distance plus half its diagonal.
core::Status check_drawing_reach(const core::SceneDocument& doc, double units_per_mm) {
    const double reach = kDeviceReach / units_per_mm;
    struct Frame {
        double ox = 0, oy = 0, sx = 1, sy = 1; // canvas position = origin + scale * position in the frame
    };
    auto beyond = [&](const Frame& f, double x, double y, double w, double h) {
        const double cx = f.ox + f.sx * (x + w / 2), cy = f.oy + f.sy * (y + h / 2);
        const double r = std::max(std::fabs(f.sx), std::fabs(f.sy)) * std::hypot(w, h) / 2;
        return !(std::fabs(cx) + r <= reach && std::fabs(cy) + r <= reach);
    };
    // Groups scale their content into their box; their children are checked in that frame.
    std::vector<std::pair<const nlohmann::json*, Frame>> groups;
    auto enter = [&](const ReachMembers& group, const Frame& f) {
        const double cw = group.content_width, ch = group.content_height;
        Frame inner{f.ox + f.sx * group.x, f.oy + f.sy * group.y, f.sx * (cw > 0 ? group.width / cw : 1),
                    f.sy * (ch > 0 ? group.height / ch : 1)};
        groups.push_back({group.children, inner});
    };
    const core::Diagnostic refused =
        core::new_diagnostic("E_LIMIT", "图形坐标超出 PNG 与 PDF 可绘制的范围", "", core::Loc{0, 0, 0});
    for (const auto& item : doc.elements) {
        if (const nlohmann::json* json = item->json()) {
            const ReachMembers node(*json);
            if (beyond(Frame{}, node.x, node.y, node.width, node.height))
                return refused;
            if (node.group)
                enter(node, Frame{});
            continue;
        }
        const double x = item->number("x", 0), y = item->number("y", 0);
        const double w = item->number("width", 0), h = item->number("height", 0);
        if (beyond(Frame{}, x, y, w, h))
            return refused;
    }
    while (!groups.empty()) {
        auto [children, frame] = groups.back();
        groups.pop_back();
        if (children == nullptr || !children->is_array())
            continue;
        for (const nlohmann::json& child : *children) {
            if (!child.is_object())
                continue;
            const ReachMembers node(child);
            if (beyond(frame, node.x, node.y, node.width, node.height))
                return refused;
            if (node.group)
                enter(node, frame);
        }
    }
    return core::ok_status();
}

// Memory that the drawing libraries take for the work of a document, beyond what the ceiling counts,
// estimated from the scene before anything is drawn:
// - a dashed stroke: cairo cuts the path into its dashes (and a PDF records them all): some 170 bytes per
//   dash, measured with cairo 1.16 on a long dashed curve to PDF;
// - an SVG image: librsvg's tree of the image and its paths, some 80 bytes per byte of its text (a 15 MB
//   image took 1.18 GB to draw);
// - a raster image: the module's surface of its pixels, 4 bytes per pixel, kept for the whole drawing and
//   shared by every placement and paint that shows the same image, so each distinct image counts once;
//   and while one is decoded (or, in a PDF, written into the file) as much again for the largest;
// - an item painted with a gradient, hatching or image paint: the markup's definition of the paint and
//   librsvg's element, paint server and pattern for it, which the library keeps for the whole document:
//   some 9.4 KB per item, measured on 40,000 gradient-filled squares to PNG (545 MB against 169 MB to SVG);
// - a node with endpoint heads: its painted outlines, each an element of the markup that librsvg keeps:
//   some 3.6 KB per line, measured on 100,000 lines with heads (806 MB to PNG against 445 MB to SVG).
// The images are drawn one after the other; the dashes of a PDF stay recorded to its end.
constexpr double kDashBytes = 256;
constexpr double kSvgImageBytesPerByte = 80;
constexpr double kRasterImagePixelBytes = 4;
constexpr double kPaintServerBytes = 10 * 1024;
constexpr double kHeadedNodeBytes = 4 * 1024;

// Dashes that one PNG may draw: cairo cuts and fills each of them, some 0.2 microseconds a dash (58 million
// dashes took 11 s). As many as a PDF records under the default memory ceiling, a few seconds of drawing.
constexpr double kMaxPngDashes = 16'000'000;

struct LibraryWorkEstimate {
    double dashes = 0; // bytes
    double dash_count = 0;
    double largest_image = 0;                    // bytes
    double raster_images = 0;                    // bytes of the distinct raster images' surfaces
    double paints = 0;                           // items painted with a paint server
    double headed = 0;                           // nodes with endpoint heads
    std::unordered_set<std::size_t> seen_images; // raster images counted, by their data's hash and size
    double painted = 0;     // square millimetres of the page painted, weighted (see add_painted)
    double page_width = 0;  // millimetres
    double page_height = 0; // millimetres
};

// Painting a PNG costs the drawing library time for every pixel that a shape covers, which a few hundred
// bytes of document can multiply without end (thousands of page-sized shapes). The estimate adds up what
// each drawn node paints: its own box on the page (a path's, a bar's, not the box of the plot it stands in),
// cut to the page (the library draws only what lies on it), weighted by what a pixel of it costs beside an
// opaque plain colour's. Measured with cairo 1.16 and librsvg 2.54 on squares of 390 mm at 96 dpi (2.17
// million pixels each): an opaque plain colour about 0.4 ns a pixel (500 squares in 0.45 s); below full
// opacity, which the module blends in the shape's own pixels, twice that; an image or image paint about 4
// times; a gradient or hatching, which the SVG reader paints, about 26 times; and such a paint below full
// opacity about 40 times, besides a layer as large as the page that the reader composites it through
// whatever the shape's size, some 6 times a plain pixel for every pixel of the page (50 such squares of
// 20 mm took 0.3 s). A group below full opacity is drawn through a layer too, weighed by its box.
constexpr double kPlainPixelWeight = 1;
constexpr double kTranslucentPlainPixelWeight = 2;
constexpr double kImagePixelWeight = 4;
constexpr double kPaintServerPixelWeight = 26;
constexpr double kTranslucentPaintServerPixelWeight = 40;
constexpr double kPageLayerPixelWeight = 6;
constexpr double kTranslucentGroupPixelWeight = 8;

// Where a frame lies on the page: page position = origin + scale * position in the frame.
struct PaintFrame {
    double ox = 0, oy = 0, sx = 1, sy = 1;
};

// The area, in square millimetres, of the part of a box of a node that lies on the page: `box` in the
// node's own units, the node at `x`, `y` in `frame`, turned by `rotation` degrees about the centre of its
// `width` × `height` box (as the writers place a node). 0 for an empty box or one off the page.
double box_area_on_page(const PaintFrame& frame, const core::Rect& box, double x, double y, double width,
                        double height, double rotation, const LibraryWorkEstimate& work) {
    const double cx = width / 2, cy = height / 2;
    const double turn = std::isfinite(rotation) ? rotation * std::numbers::pi / 180 : 0;
    const double c = std::cos(turn), s = std::sin(turn);
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const auto& [px, py] : {std::pair{box.x0, box.y0}, std::pair{box.x1, box.y0},
                                 std::pair{box.x0, box.y1}, std::pair{box.x1, box.y1}}) {
        const double dx = px - cx, dy = py - cy;
        const double fx = frame.ox + frame.sx * (x + cx + c * dx - s * dy);
        const double fy = frame.oy + frame.sy * (y + cy + s * dx + c * dy);
        x0 = std::min(x0, fx), x1 = std::max(x1, fx);
        y0 = std::min(y0, fy), y1 = std::max(y1, fy);
    }
    const double w = std::min(x1, work.page_width) - std::max(x0, 0.0);
    const double h = std::min(y1, work.page_height) - std::max(y0, 0.0);
    // A box past the range of numbers counts as the whole page.
    if (std::isnan(w) || std::isnan(h))
        return work.page_width * work.page_height;
    return w > 0 && h > 0 ? w * h : 0;
}

void add_painted(double area, double weight, LibraryWorkEstimate& work) {
    work.painted += weight * area;
}

// Whether a shape's fill paints its box: a stroke alone paints only along its path (its dashes are counted
// on their own).
bool is_filled(const nlohmann::json* fill) {
    return fill != nullptr && !fill->is_null() && !(fill->is_string() && *fill == "none");
}
bool is_shape_kind(std::string_view kind) {
    return is_member(kind, "path") || is_member(kind, "rect") || is_member(kind, "ellipse");
}

// What a fill paints with, by what its pixels cost: a plain colour, an image (or image paint), or a
// gradient or hatching.
enum class PaintKind { plain, image, server };

// The weight of a node's pixels (see above).
double pixel_weight(PaintKind paint, double opacity) {
    switch (paint) {
    case PaintKind::plain:
        return opacity < 1 ? kTranslucentPlainPixelWeight : kPlainPixelWeight;
    case PaintKind::image:
        return kImagePixelWeight;
    case PaintKind::server:
        return opacity < 1 ? kTranslucentPaintServerPixelWeight : kPaintServerPixelWeight;
    }
    return kPlainPixelWeight;
}

// Adds what a node painted in `paint` at `opacity` costs over `area` square millimetres of the page: a
// gradient or hatching below full opacity costs its layer of the whole page besides.
void add_painted_node(double area, PaintKind paint, double opacity, LibraryWorkEstimate& work) {
    add_painted(area, pixel_weight(paint, opacity), work);
    if (paint == PaintKind::server && opacity < 1)
        add_painted(work.page_width * work.page_height, kPageLayerPixelWeight, work);
}

// Counts the surface of a raster image (Base64 `data`, `width` × `height` pixels) once per distinct image.
void add_raster_image(std::string_view data, double width, double height, LibraryWorkEstimate& work) {
    const std::size_t key = std::hash<std::string_view>{}(data) ^ data.size();
    const double bytes = kRasterImagePixelBytes * width * height;
    if (!(bytes > 0))
        return;
    work.largest_image = std::max(work.largest_image, bytes);
    if (work.seen_images.insert(key).second)
        work.raster_images += bytes;
}

// Whether a fill or stroke paint is drawn through a paint server (a gradient, hatching, an image paint)
// rather than a plain colour.
bool is_paint_server(const nlohmann::json* paint) {
    return paint != nullptr && paint->is_object() && !paint->empty();
}

// The dashes that a stroke of `dash` on `path` is drawn with, counted in the path's own units, as its dashes
// are: none for a solid or unusable pattern (or no path), nor past the bound beyond which a stroke is drawn
// solid (render/lib fits every stroke to its path so).
double drawn_dash_count(const std::vector<double>& dash, const std::optional<core::VectorPath>& path) {
    if (!path)
        return 0;
    const double count = core::dash_count(core::path_length(*path, 1e-6), dash);
    return count > core::kMaxDashes ? 0 : count;
}

PaintKind paint_kind(const nlohmann::json* fill) {
    if (!is_paint_server(fill))
        return PaintKind::plain;
    const nlohmann::json* kind = core::json_field(*fill, "kind");
    const bool image = kind != nullptr && kind->is_string() &&
                       (*kind == "imagePaint" || *kind == "image_fill" || *kind == "image_paint");
    return image ? PaintKind::image : PaintKind::server;
}

// The raster image of an image paint.
void add_paint_image(const nlohmann::json& paint, LibraryWorkEstimate& work) {
    auto kind = paint.find("kind");
    auto mime = paint.find("mime");
    auto data = paint.find("data");
    auto width = paint.find("width");
    auto height = paint.find("height");
    if (kind == paint.end() || !kind->is_string() || data == paint.end() || !data->is_string() ||
        width == paint.end() || !width->is_number() || height == paint.end() || !height->is_number() ||
        (mime != paint.end() && *mime != "image/png"))
        return;
    const std::string& k = kind->get_ref<const std::string&>();
    if (k == "imagePaint" || k == "image_fill" || k == "image_paint")
        add_raster_image(data->get_ref<const std::string&>(), width->get<double>(), height->get<double>(),
                         work);
}

void estimate_node_work(const core::SceneItem& item, const PaintFrame& frame, LibraryWorkEstimate& work) {
    if (const core::ShapePath* shape = item.shape()) {
        const bool server = is_paint_server(shape->fill.get());
        if (server) {
            work.paints += 1;
            add_paint_image(*shape->fill, work);
        }
        if (is_filled(shape->fill.get())) {
            const double w = shape->width.or_else(0), h = shape->height.or_else(0);
            add_painted_node(box_area_on_page(frame, core::Rect{0, 0, w, h}, shape->x.or_else(0),
                                              shape->y.or_else(0), w, h, shape->rotation.or_else(0), work),
                             paint_kind(shape->fill.get()), shape->opacity.or_else(1), work);
        }
        const core::ShapeStroke& stroke = *shape->stroke;
        // A node with heads is weighed as its JSON form is (estimate_json_work), whatever its stroke's
        // colour.
        if (shape->endpoint_parts)
            work.headed += 1;
        if (stroke.dash.empty() || !(stroke.width.or_else(0) > 0) ||
            (stroke.color == "none" && !shape->endpoint_parts))
            return;
        std::vector<double> dash;
        for (const core::JsonNumber& d : stroke.dash)
            dash.push_back(d.or_else(NAN));
        const double count = drawn_dash_count(dash, core::parse_svg_path_data(shape->d));
        work.dashes += kDashBytes * count;
        work.dash_count += count;
    }
}

double json_number(const nlohmann::json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<double>() : 0.0;
}

// What a filled bar of a "bars" node paints: its points' box. A bar of no width or height (an empty bin)
// paints nothing.
void add_painted_bars(const nlohmann::json& node, const core::NodeBars& bars, const PaintFrame& frame,
                      PaintKind paint, double opacity, LibraryWorkEstimate& work) {
    const double x = json_number(node, "x"), y = json_number(node, "y");
    const double w = json_number(node, "width"), h = json_number(node, "height");
    const double rotation = json_number(node, "rotation");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        core::Rect box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (std::size_t k = 0; k < bars.points(); ++k) {
            box.x0 = std::min(box.x0, bars.x(i, k)), box.x1 = std::max(box.x1, bars.x(i, k));
            box.y0 = std::min(box.y0, bars.y(i, k)), box.y1 = std::max(box.y1, bars.y(i, k));
        }
        if (box.x1 > box.x0 && box.y1 > box.y0)
            add_painted_node(box_area_on_page(frame, box, x, y, w, h, rotation, work), paint, opacity, work);
    }
}

// The box that a node's fill paints, in its own units: a path's is that of its path data (a layer's area
// or polygon, which the node's box, the plot's, holds), any other node's its box (`width` by `height`).
core::Rect filled_box(const nlohmann::json& node, std::string_view kind, double width, double height) {
    const core::Rect box{0, 0, width, height};
    if (!is_member(kind, "path"))
        return box;
    const std::optional<core::VectorPath> path = core::parse_node_path_data(node);
    if (!path)
        return box;
    const std::optional<core::Rect> bounds = core::path_bounds(*path);
    return bounds ? *bounds : core::Rect{};
}

// The members of a node that the estimate reads, found in one walk over its members: a text node holds
// many, and a search for each name compared keys along a path of the tree every time. Absent ones are null.
struct EstimatedMembers {
    const nlohmann::json* kind = nullptr;
    const nlohmann::json* fill = nullptr;
    const nlohmann::json* opacity = nullptr;
    const nlohmann::json* x = nullptr;
    const nlohmann::json* y = nullptr;
    const nlohmann::json* width = nullptr;
    const nlohmann::json* height = nullptr;
    const nlohmann::json* rotation = nullptr;
    const nlohmann::json* stroke_style = nullptr;
    const nlohmann::json* endpoint_recipe = nullptr;
    const nlohmann::json* children = nullptr;
    const nlohmann::json* content_width = nullptr;
    const nlohmann::json* content_height = nullptr;

    explicit EstimatedMembers(const nlohmann::json& node) {
        if (!node.is_object())
            return;
        for (const auto& [name, value] : node.get_ref<const nlohmann::json::object_t&>()) {
            const std::string_view key = name;
            const nlohmann::json* member = &value;
            switch (key.size()) {
            case 1:
                if (is_member(key, "x"))
                    x = member;
                else if (is_member(key, "y"))
                    y = member;
                break;
            case 4:
                if (is_member(key, "kind"))
                    kind = member;
                else if (is_member(key, "fill"))
                    fill = member;
                break;
            case 5:
                if (is_member(key, "width"))
                    width = member;
                break;
            case 6:
                if (is_member(key, "height"))
                    height = member;
                break;
            case 7:
                if (is_member(key, "opacity"))
                    opacity = member;
                break;
            case 8:
                if (is_member(key, "rotation"))
                    rotation = member;
                else if (is_member(key, "children"))
                    children = member;
                break;
            case core::node_key::kStrokeStyle.size():
                if (is_member(key, core::node_key::kStrokeStyle))
                    stroke_style = member;
                break;
            case core::node_key::kEndpointRecipe.size():
                if (is_member(key, core::node_key::kEndpointRecipe))
                    endpoint_recipe = member;
                break;
            case core::node_key::kContentWidth.size():
                if (is_member(key, core::node_key::kContentWidth))
                    content_width = member;
                break;
            case core::node_key::kContentHeight.size():
                if (is_member(key, core::node_key::kContentHeight))
                    content_height = member;
                break;
            default:
                break;
            }
        }
    }

    static double number(const nlohmann::json* member) {
        double out = 0;
        if (member != nullptr)
            read_member_number(*member, out);
        return out;
    }
};

// With `painted` false, what the node paints is left out (a bar's, counted on its own).
void estimate_json_work(const nlohmann::json& node, const PaintFrame& frame, LibraryWorkEstimate& work,
                        bool painted = true) {
    const EstimatedMembers members(node);
    const std::string_view kind = members.kind != nullptr && members.kind->is_string()
                                      ? std::string_view(members.kind->get_ref<const std::string&>())
                                      : std::string_view();
    // The bars of a "bars" node differ only in their path data, which only a dashed stroke's count and
    // the painted boxes read.
    if (std::optional<core::NodeBars> bars =
            is_member(kind, core::node_key::kBarsKind) ? core::node_bars(node) : std::nullopt) {
        const nlohmann::json* style = core::json_object_field(node, core::node_key::kStrokeStyle);
        const nlohmann::json* dash = style != nullptr ? core::json_array_field(*style, "dash") : nullptr;
        const bool dashed = dash != nullptr && !dash->empty();
        // Bars that carry recipes of their own, or caps drawn as nodes of their own, are weighed node by
        // node.
        if (dashed || bars->has_recipe_points() || bars->cap_nodes() != nullptr) {
            for (std::size_t i = 0; i < bars->nodes(); ++i)
                estimate_json_work(core::bar_path_node(node, *bars, i), frame, work);
            return;
        }
        // Every bar but its painted box is the first one's: that is weighed once for each, with nothing
        // painted, then each bar's own box.
        const nlohmann::json first = core::bar_path_node(node, *bars, 0);
        for (std::size_t i = 0; i < bars->size(); ++i)
            estimate_json_work(first, frame, work, false);
        const nlohmann::json* fill = core::json_field(first, "fill");
        if (is_filled(fill)) {
            const double opacity = first.contains("opacity") ? json_number(first, "opacity") : 1.0;
            add_painted_bars(node, *bars, frame, paint_kind(fill), opacity, work);
        }
        return;
    }
    auto number = [&](const char* key) { return json_number(node, key); };
    auto text = [&](const char* key) -> std::string_view {
        auto it = node.find(key);
        return it != node.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                   : std::string_view();
    };
    const nlohmann::json* fill = members.fill;
    if (fill != nullptr && is_paint_server(fill)) {
        work.paints += 1;
        add_paint_image(*fill, work);
    }
    const double opacity = members.opacity != nullptr ? EstimatedMembers::number(members.opacity) : 1.0;
    const double x = EstimatedMembers::number(members.x), y = EstimatedMembers::number(members.y);
    const double w = EstimatedMembers::number(members.width), h = EstimatedMembers::number(members.height);
    const double rotation = EstimatedMembers::number(members.rotation);
    // The kind compared once: a sheet of labels weighs thousands of text nodes.
    const bool group = is_member(kind, "group"), image = is_member(kind, "image");
    if (group) {
        if (painted && opacity < 1)
            add_painted(box_area_on_page(frame, core::Rect{0, 0, w, h}, x, y, w, h, rotation, work),
                        kTranslucentGroupPixelWeight, work);
    } else if (painted && !is_member(kind, "points") && !(is_shape_kind(kind) && !is_filled(fill))) {
        const double area = box_area_on_page(frame, filled_box(node, kind, w, h), x, y, w, h, rotation, work);
        if (image)
            add_painted(area, kImagePixelWeight, work);
        else
            add_painted_node(area, paint_kind(fill), opacity, work);
    }
    const nlohmann::json* style = members.stroke_style;
    if (style != nullptr && style->is_object())
        if (auto color = style->find("color"); color != style->end() && is_paint_server(&*color))
            work.paints += 1;
    if (members.endpoint_recipe != nullptr)
        work.headed += 1;
    if (image) {
        // A shared image's handle counts an image once as its text would; its size is its text's.
        core::SharedImageRef hold;
        if (text("mime") == "image/svg+xml")
            work.largest_image =
                std::max(work.largest_image,
                         kSvgImageBytesPerByte *
                             static_cast<double>(core::image_data_text(text("data"), hold).size()) * 3 / 4);
        else if (node.contains("intrinsicWidth") || node.contains("intrinsicHeight"))
            add_raster_image(text("data"), number("intrinsicWidth"), number("intrinsicHeight"), work);
        else if (const std::optional<core::NodePixels> pixels = core::node_pixels(node))
            add_raster_image(std::string_view(reinterpret_cast<const char*>(pixels->rgba()), pixels->size()),
                             pixels->width(), pixels->height(), work);
        else { // a plot's heat map: its pixel size is its file's
            const auto [width, height] = png_header_size(core::image_data_text(text("data"), hold));
            add_raster_image(text("data"), width, height, work);
        }
    }
    if (style != nullptr && style->is_object()) {
        auto dash = style->find("dash");
        auto width = style->find("width");
        if (dash != style->end() && dash->is_array() && !dash->empty() && width != style->end() &&
            width->is_number() && width->get<double>() > 0) {
            std::vector<double> lengths;
            for (const nlohmann::json& d : *dash)
                lengths.push_back(d.is_number() ? d.get<double>() : NAN);
            const double count = drawn_dash_count(lengths, core::parse_node_path_data(node));
            work.dashes += kDashBytes * count;
            work.dash_count += count;
        }
    }
    if (group) {
        const nlohmann::json* children = members.children;
        if (children == nullptr || !children->is_array())
            return;
        // Groups scale their content into their box (a turned group is taken as it stands, whose content
        // covers about as much of the page).
        const double cw = EstimatedMembers::number(members.content_width);
        const double ch = EstimatedMembers::number(members.content_height);
        const PaintFrame inner{frame.ox + frame.sx * x, frame.oy + frame.sy * y,
                               frame.sx * (cw > 0 ? w / cw : 1), frame.sy * (ch > 0 ? h / ch : 1)};
        for (const nlohmann::json& child : *children)
            if (child.is_object())
                estimate_json_work(child, inner, work);
    }
}

// The libraries' work for the document (see above).
LibraryWorkEstimate estimate_library_work(const core::SceneDocument& doc) {
    LibraryWorkEstimate work;
    work.page_width = std::fabs(doc.width_mm);
    work.page_height = std::fabs(doc.height_mm);
    for (const auto& item : doc.elements) {
        if (const nlohmann::json* json = item->json())
            estimate_json_work(*json, PaintFrame{}, work);
        else
            estimate_node_work(*item, PaintFrame{}, work);
    }
    return work;
}

// The estimate's memory, in bytes. On pixels the dashes of one stroke are drawn and let go before the next;
// a PDF keeps them all.
double library_work_bytes(const LibraryWorkEstimate& work, bool pdf) {
    return (pdf ? work.dashes : 0) + work.largest_image + work.raster_images +
           kPaintServerBytes * work.paints + kHeadedNodeBytes * work.headed;
}

// Dashes on pixels cost their time rather than memory: past the limit the page is refused before drawing,
// as a PDF of them is by its memory.
core::Status check_png_dashes(const LibraryWorkEstimate& work) {
    if (work.dash_count <= kMaxPngDashes)
        return core::ok_status();
    return core::new_diagnostic_owned("E_LIMIT",
                                      fmt::format("虚线共约 {} 段，超过 PNG 可绘制的上限 {} 段",
                                                  util::format_number(std::round(work.dash_count)),
                                                  util::format_number(kMaxPngDashes)),
                                      "", core::Loc{0, 0, 0});
}

double painted_pixels(const LibraryWorkEstimate& work, double dpi) {
    return work.painted * (dpi / 25.4) * (dpi / 25.4);
}

// Painting on pixels costs time rather than memory: past the bound the page is refused before drawing.
core::Status check_png_painting(const LibraryWorkEstimate& work, double dpi) {
    const double pixels = painted_pixels(work, dpi);
    if (pixels <= kMaxPngPaintedPixels)
        return core::ok_status();
    return core::new_diagnostic_owned("E_LIMIT",
                                      fmt::format("需绘制的像素共约 {} 个，超过 PNG 可绘制的上限 {} 个",
                                                  util::format_number(std::round(pixels)),
                                                  util::format_number(kMaxPngPaintedPixels)),
                                      "", core::Loc{0, 0, 0});
}

// Reserves, in the one call that every estimate of a drawing goes through, `bytes` under the ceiling for
// as long as the drawing lasts: the drawing is refused with the ceiling's E_LIMIT before anything is drawn
// when they do not fit beside what is in use.
core::Result<util::MemoryReservation> reserve_drawing(double bytes) {
    constexpr double kMost = 9.0e18; // past any ceiling, and within the size type
    std::optional<util::MemoryReservation> reserved =
        util::reserve_memory(static_cast<std::size_t>(std::clamp(std::ceil(bytes), 0.0, kMost)));
    if (!reserved)
        return memory_limit_error();
    return std::move(*reserved);
}

// cairo's PDF surface records every command that draws on the page, each with a copy of its path, and
// replays them when the page is finished: memory that the C library takes, which the budget does not see,
// some kilobytes per placed shape. Measured with cairo 1.16: 912 bytes per recorded fill and 1,048 per
// recorded stroke besides their paths, whose points it holds in fixed point.
constexpr std::size_t kPdfRecordedCommandBytes = 1024;
constexpr std::size_t kPdfRecordedPointBytes = 16; // a point with its share of the operations

// What the recording holds for the items that the module draws: a fill and a stroke per shape, a command
// per glyph run or formula part of a text, and one paint per marker set (the writer places its markers
// itself, see render/draw/pdf_markers.hpp).
std::size_t recorded_pdf_bytes(const NativeDocument& doc) {
    std::size_t bytes = 0;
    for (const NativeItem& item : doc.items) {
        if (item.is_path) {
            const NativeShape& shape = item.shape();
            const std::size_t commands = (shape.fill.a > 0 ? 1 : 0) + (shape.stroke.a > 0 ? 1 : 0);
            bytes +=
                commands * (kPdfRecordedCommandBytes + shape.path.coords.size() / 2 * kPdfRecordedPointBytes);
        } else if (!item.glyphs.empty()) {
            // A fill per formula part, a glyph run with its glyphs, text and clusters per run.
            for (const NativeGlyphRun& run : item.glyphs)
                bytes += kPdfRecordedCommandBytes +
                         (run.outline() ? run.outline()->coords.size() / 2 * kPdfRecordedPointBytes
                                        : (run.content.size() + run.glyphs.size()) * 32);
        } else {
            bytes += kPdfRecordedCommandBytes;
        }
    }
    return bytes;
}

// Runs an export so that every allocation the budget refuses on the way, wherever it is met (the scene's
// markup, the drawing's input, the pieces of the file), ends as the budget's diagnostic rather than an
// exception: by then the reservation and whatever the export had built are let go.
template <class Export> core::Result<std::string> within_memory_ceiling(Export&& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        const util::MemoryCeilingLifted lifted; // the few bytes of the report itself
        return memory_limit_error();
    }
}

} // namespace

double png_painted_pixels(const core::SceneDocument& doc, double dpi) {
    return painted_pixels(estimate_library_work(doc), dpi);
}

namespace {

core::Result<std::string> export_png_file(const core::SceneDocument& doc, double dpi,
                                          const core::RecipeBuilders& recipes, std::size_t native_min_markers,
                                          std::size_t native_min_path_bytes) {
    if (!std::isfinite(dpi) || dpi <= 0 || dpi > 25400)
        return render_error("DPI 必须为 0–25400 之间的正数");
    // The file states its resolution in whole pixels per metre: below one pixel per inch that is a few or
    // none.
    if (dpi < 1)
        return render_error("DPI 不能小于 1");
    PixelSize size = png_pixel_size(doc.width_mm, doc.height_mm, dpi);
    if (size.width * size.height > 100000000.0 || size.width > 4294967295.0 || size.height > 4294967295.0)
        return render_error("PNG 像素数超过上限");
    QV_TRY(check_drawing_reach(doc, dpi / 25.4));
    // The pixels, the compressor's pieces and the libraries' work, reserved before anything is built.
    const LibraryWorkEstimate work = estimate_library_work(doc);
    QV_TRY(check_png_dashes(work));
    QV_TRY(check_png_painting(work, dpi));
    const PngBuffers buffers = png_buffer_bytes(static_cast<int>(size.width), static_cast<int>(size.height));
    // A raster image is drawn from a copy prepared at its size on the page, at most the page's pixels.
    const double prepared = work.raster_images > 0 ? static_cast<double>(buffers.pixels) : 0.0;
    QV_TRY_ASSIGN(util::MemoryReservation reserved,
                  reserve_drawing(static_cast<double>(buffers.pixels) +
                                  static_cast<double>(buffers.compression) + prepared +
                                  library_work_bytes(work, false)));
    QV_TRY_ASSIGN(DrawInput input,
                  draw_input(doc, recipes, dpi / 25.4, std::max<std::size_t>(native_min_markers, 1),
                             std::max<std::size_t>(native_min_path_bytes, 1)));
    input.reserved.reservation = &reserved;
    input.reserved.give_back = [](void* reservation, std::size_t bytes) {
        static_cast<util::MemoryReservation*>(reservation)->give_back(bytes);
    };
    const auto& module = png_module();
    if (!module.entry && util::mapping_refused_under_limit(module.error))
        return memory_limit_error();
    if (!module.entry)
        return render_error("无法加载绘图模块：" + module.error);
    const std::size_t refused = util::refused_allocations();
    std::string out;
    bool drawn = false;
    {
        util::LibraryWork library;
        drawn = module.entry(input, static_cast<int>(size.width), static_cast<int>(size.height), dpi, out);
    }
    if (!drawn)
        return util::refused_allocations() != refused || library_out_of_memory(out)
                   ? memory_limit_error()
                   : render_error(std::move(out));
    return out;
}

core::Result<std::string> export_pdf_file(const core::SceneDocument& doc, const core::RecipeBuilders& recipes,
                                          std::size_t native_min_markers, std::size_t native_min_path_bytes) {
    QV_TRY(check_drawing_reach(doc, 72 / 25.4));
    // The libraries' work is refused before the markup is built when it alone does not fit; the one
    // reservation, with the recording, follows once the items to be recorded are known.
    const double library_work = library_work_bytes(estimate_library_work(doc), true);
    if (!(library_work <= static_cast<double>(util::memory_available())))
        return memory_limit_error();
    QV_TRY_ASSIGN(DrawInput input, draw_input(doc, recipes, 0, std::max<std::size_t>(native_min_markers, 1),
                                              std::max<std::size_t>(native_min_path_bytes, 1)));
    const float width_pt = static_cast<float>(doc.width_mm * 72 / 25.4);
    const float height_pt = static_cast<float>(doc.height_mm * 72 / 25.4);
    if (!(std::isfinite(width_pt) && width_pt > 0 && std::isfinite(height_pt) && height_pt > 0))
        return render_error("PDF 画布尺寸无效");
    // The formula font is the copy built into the program, so export does not depend on installed fonts.
    if (input.formula_font.empty())
        return render_error("缺少公式字体");
    const auto& module = pdf_module();
    if (!module.entry && util::mapping_refused_under_limit(module.error))
        return memory_limit_error();
    if (!module.entry)
        return render_error("无法加载绘图模块：" + module.error);
    // The recording and the libraries' work are reserved for as long as the drawing lasts: a figure whose
    // recording would pass the ceiling fails before it is drawn.
    QV_TRY_ASSIGN(util::MemoryReservation reserved,
                  reserve_drawing(static_cast<double>(recorded_pdf_bytes(input.split)) + library_work));
    // The PDF library turns an allocation refused while it decodes a stream into a damaged stream: a
    // drawing that fails while an allocation is refused has met the ceiling.
    const std::size_t refused = util::refused_allocations();
    std::string out;
    bool drawn = false;
    {
        util::LibraryWork library;
        drawn = module.entry(input, width_pt, height_pt, out);
    }
    if (!drawn)
        return util::refused_allocations() != refused || library_out_of_memory(out)
                   ? memory_limit_error()
                   : render_error(std::move(out));
    return out;
}

} // namespace

void open_export_module(bool pdf) {
    if (pdf)
        pdf_module();
    else
        png_module();
}

PixelSize png_pixel_size(double width_mm, double height_mm, double dpi) {
    auto side = [&](double mm) {
        double v = std::round(mm * dpi / 25.4);
        return std::isnan(v) || v < 1 ? 1.0 : v;
    };
    return {side(width_mm), side(height_mm)};
}

core::Result<std::string> export_png(const core::SceneDocument& doc, double dpi,
                                     const core::RecipeBuilders& recipes, std::size_t native_min_markers,
                                     std::size_t native_min_path_bytes) {
    return within_memory_ceiling(
        [&] { return export_png_file(doc, dpi, recipes, native_min_markers, native_min_path_bytes); });
}

core::Result<std::string> export_pdf(const core::SceneDocument& doc, const core::RecipeBuilders& recipes,
                                     std::size_t native_min_markers, std::size_t native_min_path_bytes) {
    return within_memory_ceiling(
        [&] { return export_pdf_file(doc, recipes, native_min_markers, native_min_path_bytes); });
}

} // namespace quivane::render
