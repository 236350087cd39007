// Layout of a parsed formula with TeX's rules for math lists (The TeXbook, Appendix G): styles and sizes,
// atom spacing, scripts, fractions, radicals, delimiters, operators with limits and accents. Boxes carry
// their items relative to their own baseline origin (y downward); the finished box is moved so that its
// top-left corner is the origin.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "core/math/tex_engine.hpp"
#include "core/math/tex_nodes.hpp"
#include "core/math/tex_tables.hpp"
#include "core/util/svg_path_reader.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core::math {

const CharMetrics* char_metrics(std::string_view font, char32_t cp) {
    for (const FontMetricsTable& table : font_metric_tables()) {
        if (table.name != font)
            continue;
        const CharMetrics* end = table.chars + table.count;
        const CharMetrics* it =
            std::lower_bound(table.chars, end, static_cast<std::uint32_t>(cp),
                             [](const CharMetrics& m, std::uint32_t c) { return m.code < c; });
        return it != end && it->code == cp ? it : nullptr;
    }
    return nullptr;
}

bool font_has_char(std::string_view font, char32_t cp) {
    return char_metrics(font, cp) != nullptr;
}

namespace {

struct Box {
    double w = 0, h = 0, d = 0;
    double italic = 0, skew = 0;
    bool is_char = false;
    std::vector<DisplayItem> items; // relative to the baseline origin, y downward
};

void place(Box& dst, const Box& src, double dx, double dy) {
    for (const DisplayItem& item : src.items) {
        DisplayItem copy = item;
        copy.x += dx;
        copy.y += dy;
        dst.items.push_back(std::move(copy));
    }
}

// Styles: 0 D, 1 D', 2 T, 3 T', 4 S, 5 S', 6 SS, 7 SS'.
constexpr int kSup[8] = {4, 5, 4, 5, 6, 7, 6, 7};
constexpr int kSub[8] = {5, 5, 5, 5, 7, 7, 7, 7};
constexpr int kNum[8] = {2, 3, 4, 5, 6, 7, 6, 7};
constexpr int kDen[8] = {3, 3, 5, 5, 7, 7, 7, 7};
constexpr int kCramp[8] = {1, 1, 3, 3, 5, 5, 7, 7};

// Sizes 1..11 (\tiny .. \Huge, 6 the normal size): em multipliers, and the size that text, script and
// scriptscript style take at each text size (LaTeX's size tables).
constexpr double kSizeMultipliers[11] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.44, 1.728, 2.074, 2.488};
constexpr int kSizeAtStyle[11][3] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 1},  {5, 2, 1},  {6, 3, 1},
                                     {7, 4, 2}, {8, 6, 3}, {9, 7, 6}, {10, 8, 7}, {11, 10, 9}};

struct Ctx {
    int style = 2;
    Rgba color;
    int text_size = 6;
    int size() const { return kSizeAtStyle[text_size - 1][style < 4 ? 0 : style < 6 ? 1 : 2]; }
    double m() const { return kSizeMultipliers[size() - 1]; }
    // The font parameters of the script size closest to the current one.
    const FontParams& p() const { return kFontParams[size() >= 5 ? 0 : size() >= 3 ? 1 : 2]; }
    // Font parameters are in em of the font whose parameters they are; scale them to the current size.
    double param(double FontParams::*field) const { return p().*field * m(); }
    double mu() const { return p().quad * m() / 18; }
    Ctx with(int s) const { return Ctx{s, color, text_size}; }
    Ctx sized(int t) const { return Ctx{style, color, t}; }
};

Box glyph_box(const Ctx& ctx, std::string_view font, char32_t cp, bool italic_correction) {
    Box box;
    const CharMetrics* cm = char_metrics(font, cp);
    double w, h, d, italic = 0, skew = 0;
    if (cm != nullptr) {
        w = cm->width;
        h = cm->height;
        d = cm->depth;
        italic = cm->italic;
        skew = cm->skew;
    } else if (cp >= 0x2E80) { // wide characters drawn from a fallback face
        w = 1.0;
        h = 0.88;
        d = 0.12;
    } else {
        const CharMetrics* fallback = char_metrics("Main-Regular", U'M');
        w = fallback->width;
        h = fallback->height;
        d = fallback->depth;
    }
    const double m = ctx.m();
    box.w = (w + (italic_correction ? italic : 0)) * m;
    box.h = h * m;
    box.d = d * m;
    box.italic = italic * m;
    box.skew = skew * m;
    box.is_char = true;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Glyph;
    item.font = std::string(font);
    item.code = static_cast<std::uint32_t>(cp);
    item.scale = m;
    item.color = ctx.color;
    box.items.push_back(std::move(item));
    return box;
}

Box rule_box(const Ctx& ctx, double width, double thickness, double y_center) {
    Box box;
    box.w = width;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Line;
    item.x = 0;
    item.y = y_center;
    item.width = width;
    item.thickness = thickness;
    item.color = ctx.color;
    box.items.push_back(std::move(item));
    box.h = std::max(0.0, -(y_center - thickness / 2));
    box.d = std::max(0.0, y_center + thickness / 2);
    return box;
}

// SVG path data (1/1000 em, y downward) as path commands: x scaled by sx, moved by dx and kept within
// [lo, hi]; y scaled by sy. The data is the engine's own table, which holds no arcs.
std::vector<PathCommand> svg_path_mapped(std::string_view d, double scale_x, double scale_y, double dx,
                                         double lo, double hi) {
    struct Sink final : util::SvgPathSink {
        std::vector<PathCommand> out;
        double scale_x, scale_y, dx, lo, hi;
        void segment(const util::SvgPathSegment& s) override {
            using Kind = util::SvgPathSegment::Kind;
            PathCommand c{PathCommand::Op::Close};
            int points = 0;
            switch (s.kind) {
            case Kind::Move:
                c.op = PathCommand::Op::Move;
                points = 1;
                break;
            case Kind::Line:
                c.op = PathCommand::Op::Line;
                points = 1;
                break;
            case Kind::Cubic:
                c.op = PathCommand::Op::Cubic;
                points = 3;
                break;
            case Kind::Quad:
                c.op = PathCommand::Op::Quad;
                points = 2;
                break;
            case Kind::Close:
                break;
            case Kind::Arc:
                return;
            }
            for (int k = 0; k < points; ++k) {
                c.p[2 * k] = std::clamp(s.p[2 * k] * scale_x + dx, lo, hi);
                c.p[2 * k + 1] = s.p[2 * k + 1] * scale_y;
            }
            out.push_back(c);
        }
    } sink;
    sink.scale_x = scale_x;
    sink.scale_y = scale_y;
    sink.dx = dx;
    sink.lo = lo;
    sink.hi = hi;
    util::read_svg_path(d, sink);
    return std::move(sink.out);
}

// SVG path data scaled by `scale`, x clamped to `max_x` units.
std::vector<PathCommand> svg_path(std::string_view d, double scale, double max_x) {
    return svg_path_mapped(d, scale, scale, 0, -std::numeric_limits<double>::infinity(), max_x * scale);
}

std::string_view path_data(std::string_view name) {
    auto table = path_table();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const PathEntry& e, std::string_view n) { return e.name() < n; });
    return it != table.end() && it->name() == name ? it->d() : std::string_view{};
}
const StretchyEntry* stretchy_entry(std::string_view name) {
    auto table = stretchy_table();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const StretchyEntry& e, std::string_view n) { return e.name() < n; });
    return it != table.end() && it->name() == name ? &*it : nullptr;
}

// A stretchy image `width` em wide: each of its paths is 400 em long and keeps one end (or its middle) in
// its share of the width, cut off at the share's edges. The box's top is at y = 0 of its items.
Box stretchy_image(const StretchyEntry& entry, double width, const Ctx& ctx) {
    Box box;
    box.w = width;
    box.h = entry.height / 1000;
    int count = 0;
    while (count < 3 && !entry.path(count).empty())
        ++count;
    for (int k = 0; k < count; ++k) {
        double x0 = 0, x1 = width;
        std::string_view align = entry.align();
        if (count == 2) {
            x0 = k == 0 ? 0 : width / 2;
            x1 = k == 0 ? width / 2 : width;
            align = k == 0 ? "xMinYMin" : "xMaxYMin";
        } else if (count == 3) {
            x0 = k == 0 ? 0 : k == 1 ? width / 4 : 3 * width / 4;
            x1 = k == 0 ? width / 4 : k == 1 ? 3 * width / 4 : width;
            align = k == 0 ? "xMinYMin" : k == 1 ? "xMidYMin" : "xMaxYMin";
        }
        const double dx = align == "xMaxYMin" ? x1 - 400 : align == "xMidYMin" ? (x0 + x1) / 2 - 200 : x0;
        DisplayItem item;
        item.kind = DisplayItem::Kind::Path;
        item.color = ctx.color;
        item.commands = svg_path_mapped(path_data(entry.path(k)), 0.001, 0.001, dx, x0, x1);
        box.items.push_back(std::move(item));
    }
    return box;
}

// The wide accents drawn to the width of their base: one of four images chosen by the number of
// characters under it, stretched to the width. Returns the image with its top at y = 0.
Box wide_accent_image(std::string_view name, int chars, double width, const Ctx& ctx) {
    Box box;
    box.w = width;
    double view_width, view_height, height;
    int index;
    if (name == "widetilde") {
        index = chars > 5 ? 4 : std::array{1, 1, 2, 2, 3, 3}[static_cast<std::size_t>(std::max(chars, 0))];
        view_width = std::array{0, 600, 1033, 2339, 2340}[static_cast<std::size_t>(index)];
        view_height = std::array{0, 260, 286, 306, 312}[static_cast<std::size_t>(index)];
        height = chars > 5 ? 0.34
                           : std::array{0.0, 0.26, 0.286, 0.3, 0.306, 0.34}[static_cast<std::size_t>(chars)];
    } else {
        index = chars > 5 ? 4 : std::array{1, 1, 2, 2, 3, 3}[static_cast<std::size_t>(std::max(chars, 0))];
        view_width = index == 1 ? 1062 : 2364;
        view_height = std::array{0, 239, 300, 360, 420}[static_cast<std::size_t>(index)];
        height =
            chars > 5 ? 0.42 : std::array{0.0, 0.24, 0.3, 0.3, 0.36, 0.42}[static_cast<std::size_t>(chars)];
    }
    const std::string path_name =
        (name == "widetilde" ? std::string("tilde") : std::string(name)) + std::to_string(index);
    box.h = height;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Path;
    item.color = ctx.color;
    item.commands =
        svg_path_mapped(path_data(path_name), width / view_width, height / view_height, 0, -1e9, 1e9);
    box.items.push_back(std::move(item));
    return box;
}

// An unfilled path of straight segments (a frame, a strike).
DisplayItem stroke_path(const Ctx& ctx, Rgba color, std::initializer_list<std::pair<double, double>> points,
                        bool close) {
    (void)ctx;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Path;
    item.filled = false;
    item.color = color;
    bool first = true;
    for (auto [x, y] : points) {
        PathCommand c{first ? PathCommand::Op::Move : PathCommand::Op::Line};
        c.p[0] = x;
        c.p[1] = y;
        item.commands.push_back(c);
        first = false;
    }
    if (close)
        item.commands.push_back(PathCommand{PathCommand::Op::Close});
    return item;
}

// The number of characters in a node, for the choice of a wide accent's image.
int char_count(const MathNode& n, int depth) {
    if (depth > 50)
        return 6;
    if (n.kind == MathNode::Kind::Symbol)
        return static_cast<int>(n.chars.size());
    int count = 0;
    for (const NodePtr& c : n.body)
        if (c)
            count += char_count(*c, depth + 1);
    for (const NodePtr* c : {&n.a, &n.b, &n.c})
        if (*c)
            count += char_count(**c, depth + 1);
    return std::min(count, 100);
}

char32_t delimiter_char(std::string_view delim) {
    if (delim == "\\{" || delim == "\\lbrace")
        return U'{';
    if (delim == "\\}" || delim == "\\rbrace")
        return U'}';
    if (delim == "\\|" || delim == "\\Vert" || delim == "\\lVert" || delim == "\\rVert")
        return U'\u2225';
    if (delim == "|" || delim == "\\vert" || delim == "\\lvert" || delim == "\\rvert" || delim == "\\mid")
        return U'\u2223';
    if (delim == "<" || delim == "\\langle" || delim == "\\lt")
        return U'\u27e8';
    if (delim == ">" || delim == "\\rangle" || delim == "\\gt")
        return U'\u27e9';
    if (delim == "\\lbrack")
        return U'[';
    if (delim == "\\rbrack")
        return U']';
    if (delim == "\\lparen")
        return U'(';
    if (delim == "\\rparen")
        return U')';
    if (delim == "\\backslash")
        return U'\\';
    auto sym = std::find_if(symbol_table().begin(), symbol_table().end(),
                            [&](const SymbolEntry& e) { return !e.text_mode && e.name() == delim; });
    std::string_view drawn = sym != symbol_table().end() && !sym->replace().empty() ? sym->replace() : delim;
    std::size_t p = 0;
    return drawn.empty() ? U'.' : util::decode_utf8(drawn, p);
}

// A delimiter glyph centred on the math axis.
Box centred(Box box, const Ctx& ctx) {
    const double axis = ctx.param(&FontParams::axis_height);
    const double shift = (box.h - box.d) / 2 - axis; // move down by this much
    for (DisplayItem& item : box.items)
        item.y += shift;
    box.h -= shift;
    box.d += shift;
    box.is_char = false;
    return box;
}

struct StackParts {
    char32_t top, repeat, bottom, middle;
    const char* font;
};

bool stack_parts(char32_t c, StackParts& parts) {
    switch (c) {
    case U'(':
        parts = {0x239B, 0x239C, 0x239D, 0, "Size4-Regular"};
        return true;
    case U')':
        parts = {0x239E, 0x239F, 0x23A0, 0, "Size4-Regular"};
        return true;
    case U'[':
        parts = {0x23A1, 0x23A2, 0x23A3, 0, "Size4-Regular"};
        return true;
    case U']':
        parts = {0x23A4, 0x23A5, 0x23A6, 0, "Size4-Regular"};
        return true;
    case U'\u230a':
        parts = {0x23A2, 0x23A2, 0x23A3, 0, "Size4-Regular"};
        return true;
    case U'\u230b':
        parts = {0x23A5, 0x23A5, 0x23A6, 0, "Size4-Regular"};
        return true;
    case U'\u2308':
        parts = {0x23A1, 0x23A2, 0x23A2, 0, "Size4-Regular"};
        return true;
    case U'\u2309':
        parts = {0x23A4, 0x23A5, 0x23A5, 0, "Size4-Regular"};
        return true;
    case U'{':
        parts = {0x23A7, 0x23AA, 0x23A9, 0x23A8, "Size4-Regular"};
        return true;
    case U'}':
        parts = {0x23AB, 0x23AA, 0x23AD, 0x23AC, "Size4-Regular"};
        return true;
    case U'\u2223':
        parts = {0x2223, 0x2223, 0x2223, 0, "Main-Regular"};
        return true;
    case U'\u2225':
        parts = {0x2225, 0x2225, 0x2225, 0, "Main-Regular"};
        return true;
    // Arrows: their heads over or under a repeated shaft of the first size font.
    case U'\u2191':
        parts = {0x2191, 0x23D0, 0x23D0, 0, "Size1-Regular"};
        return true;
    case U'\u2193':
        parts = {0x23D0, 0x23D0, 0x2193, 0, "Size1-Regular"};
        return true;
    case U'\u2195':
        parts = {0x2191, 0x23D0, 0x2193, 0, "Size1-Regular"};
        return true;
    case U'\u21d1':
        parts = {0x21D1, 0x2016, 0x2016, 0, "Size1-Regular"};
        return true;
    case U'\u21d3':
        parts = {0x2016, 0x2016, 0x21D3, 0, "Size1-Regular"};
        return true;
    case U'\u21d5':
        parts = {0x21D1, 0x2016, 0x21D3, 0, "Size1-Regular"};
        return true;
    default:
        return false;
    }
}

// A delimiter built from pieces: top, repeated middle part (a filled rectangle), optional middle, bottom.
Box stacked_delimiter(char32_t c, double total, const Ctx& ctx) {
    StackParts parts;
    if (!stack_parts(c, parts))
        return {};
    Ctx base = ctx.with(2);
    base.color = ctx.color;
    Box top = glyph_box(base, parts.font, parts.top, false);
    Box bottom = glyph_box(base, parts.font, parts.bottom, false);
    Box middle;
    if (parts.middle != 0)
        middle = glyph_box(base, parts.font, parts.middle, false);
    const double top_h = top.h + top.d, bottom_h = bottom.h + bottom.d, middle_h = middle.h + middle.d;
    const bool bar = c == U'\u2223' || c == U'\u2225';
    const double minimum = bar ? 0 : top_h + bottom_h + middle_h;
    const double height = std::max(total, minimum);
    const double axis = ctx.param(&FontParams::axis_height);
    Box box;
    box.w = std::max(top.w, bottom.w);
    box.h = height / 2 + axis;
    box.d = height / 2 - axis;
    double y = -box.h;
    const double repeat_total = bar ? height : height - minimum;
    auto repeat = [&](double y0, double len) {
        if (len <= 0)
            return;
        char32_t r = parts.repeat;
        std::string name = "inner";
        constexpr char hex[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4)
            name += hex[(r >> shift) & 15];
        std::string d(path_data(name));
        const std::string marker = "999999";
        const std::string length = std::to_string(static_cast<long long>(std::lround(len * 1000)));
        for (std::size_t at = d.find(marker); at != std::string::npos;
             at = d.find(marker, at + length.size()))
            d.replace(at, marker.size(), length);
        DisplayItem item;
        item.kind = DisplayItem::Kind::Path;
        item.x = 0;
        item.y = y0;
        item.commands = svg_path(d, 0.001, 1e9);
        item.color = ctx.color;
        box.items.push_back(std::move(item));
    };
    if (bar) {
        repeat(y, repeat_total);
        return box;
    }
    place(box, top, 0, y + top.h);
    y += top_h;
    if (parts.middle != 0) {
        repeat(y, repeat_total / 2);
        y += repeat_total / 2;
        place(box, middle, 0, y + middle.h);
        y += middle_h;
        repeat(y, repeat_total / 2);
        y += repeat_total / 2;
    } else {
        repeat(y, repeat_total);
        y += repeat_total;
    }
    place(box, bottom, 0, y + bottom.h);
    return box;
}

bool in_list(std::string_view delim, const std::string_view* list, std::size_t count) {
    return std::find(list, list + count, delim) != list + count;
}

// Delimiters no math font has at any size, set as KaTeX sets them in text: the white square brackets
// (⟦ ⟧) as two brackets and the white curly brackets (⦃ ⦄) as a brace and a bracket, overlapping by
// 3.2 mu. The pair of parts, outer one first as read left to right.
std::optional<std::pair<std::string_view, std::string_view>> overlapping_parts(std::string_view delim) {
    if (delim == "\\llbracket")
        return std::pair{std::string_view("["), std::string_view("[")};
    if (delim == "\\rrbracket")
        return std::pair{std::string_view("]"), std::string_view("]")};
    if (delim == "\\lBrace")
        return std::pair{std::string_view("\\{"), std::string_view("[")};
    if (delim == "\\rBrace")
        return std::pair{std::string_view("]"), std::string_view("\\}")};
    return std::nullopt;
}

// The two parts of a double bracket or brace side by side, overlapping as at text size: 3.2 mu there,
// grown with the bracket, so that the inner stem stays within the outer bracket's arms at every size.
// `ctx` is the style the parts were sized in (text style for \big and its kin).
Box overlapped_delimiter(std::string_view delim, const Box& first, const Box& second, const Ctx& ctx) {
    const Box& bracket = delim == "\\rBrace" ? first : second;
    const double text_bracket = glyph_box(ctx, "Main-Regular", U'[', false).w;
    const double overlap = 3.2 * ctx.mu() * bracket.w / text_bracket;
    Box box;
    place(box, first, 0, 0);
    place(box, second, first.w - overlap, 0);
    box.w = first.w - overlap + second.w;
    box.h = std::max(first.h, second.h);
    box.d = std::max(first.d, second.d);
    return box;
}

// The corners (\ulcorner ┌, \urcorner ┐, \llcorner └, \lrcorner ┘), which the AMS font has in one size:
// their glyphs at text size; taller, drawn in a frame `total` high as the glyph stands in the frame of a
// parenthesis (1 em): the arm as far from the frame's top (upper corners) or bottom (lower ones) as the
// glyph's, so that it stays at the first or last line of a tall body, and the stem grown with the frame;
// the arm's length and the stroke stay the glyph's.
int corner_of(std::string_view delim) {
    return delim == "\\ulcorner"   ? 1
           : delim == "\\urcorner" ? 2
           : delim == "\\llcorner" ? 3
           : delim == "\\lrcorner" ? 4
                                   : 0;
}

// `size_ctx` gives the size of the glyph and its parts (text style for \big and its kin), `ctx` the axis.
Box corner_delimiter(int corner, double total, const Ctx& size_ctx, const Ctx& ctx) {
    static constexpr char32_t kGlyphs[] = {U'\u250c', U'\u2510', U'\u2514', U'\u2518'};
    Box glyph = glyph_box(size_ctx, "AMS-Regular", kGlyphs[corner - 1], false);
    glyph.is_char = false;
    const double m = size_ctx.m();
    if (total <= m + 1e-9)
        return glyph;
    // The glyphs' outlines, in em of the text size: ink from x 0.055 to 0.443 with a stroke of 0.04; the
    // upper corners from 0.306 to 0.694 above the baseline (0.056 below the top of a parenthesis, which
    // spans -0.25 to 0.75), the lower ones from -0.022 to 0.369 (0.228 above its bottom).
    const bool upper = corner <= 2, left = corner == 1 || corner == 3;
    const double stroke = 0.04 * m, arm = 0.388 * m, inset = 0.055 * m;
    const double stem = (upper ? 0.388 : 0.391) * total;
    const double axis = ctx.param(&FontParams::axis_height);
    Box box;
    box.w = glyph.w;
    box.h = total / 2 + axis;
    box.d = total / 2 - axis;
    // y downward from the baseline.
    const double y_top = upper ? -box.h + 0.056 * m : box.d - 0.228 * m - stem;
    const double y_bottom = y_top + stem;
    auto rect = [&](double x, double y, double w, double h) {
        DisplayItem item;
        item.kind = DisplayItem::Kind::Rect;
        item.x = x;
        item.y = y;
        item.width = w;
        item.height = h;
        item.color = ctx.color;
        box.items.push_back(std::move(item));
    };
    const double stem_x = left ? inset : inset + arm - stroke;
    rect(stem_x, y_top, stroke, y_bottom - y_top);
    rect(inset, upper ? y_top : y_bottom - stroke, arm, stroke);
    return box;
}

// A delimiter at least `total` em high (top to bottom), centred on the axis: the text-size glyph, the
// four larger sizes, then a stacked one for the delimiters that stack.
Box sized_delimiter(std::string_view delim, double total, const Ctx& ctx) {
    if (delim == "." || delim.empty()) {
        Box box;
        box.w = 0.12;
        return box;
    }
    if (auto parts = overlapping_parts(delim))
        return overlapped_delimiter(delim, sized_delimiter(parts->first, total, ctx),
                                    sized_delimiter(parts->second, total, ctx), ctx);
    if (int corner = corner_of(delim))
        return corner_delimiter(corner, total, ctx, ctx);
    const char32_t c = delimiter_char(delim);
    const bool never = in_list(delim, kStackNever, kStackNeverCount) || c == U'\u27e8' || c == U'\u27e9';
    const bool always = in_list(delim, kStackAlways, kStackAlwaysCount);
    if (!always) {
        Box small = glyph_box(ctx, "Main-Regular", c, false);
        if (small.h + small.d >= total && font_has_char("Main-Regular", c))
            return centred(small, ctx);
        for (int size = 1; size <= 4; ++size) {
            std::string font = "Size" + std::to_string(size) + "-Regular";
            if (!font_has_char(font, c))
                continue;
            Box big = glyph_box(ctx.with(2), font, c, false);
            big.items[0].color = ctx.color;
            StackParts unused;
            if (big.h + big.d >= total || (size == 4 && (never || !stack_parts(c, unused))))
                return centred(big, ctx);
        }
    }
    if (!never) {
        StackParts parts;
        if (stack_parts(c, parts))
            return stacked_delimiter(c, total, ctx);
    }
    Box fallback =
        glyph_box(ctx, font_has_char("Size4-Regular", c) ? "Size4-Regular" : "Main-Regular", c, false);
    return centred(fallback, ctx);
}

Box delimiter_of_size(std::string_view delim, int size, const Ctx& ctx) {
    if (delim == ".") {
        Box box;
        box.w = 0.12;
        return box;
    }
    if (auto parts = overlapping_parts(delim))
        return overlapped_delimiter(delim, delimiter_of_size(parts->first, size, ctx),
                                    delimiter_of_size(parts->second, size, ctx), ctx.with(2));
    if (int corner = corner_of(delim))
        return corner_delimiter(corner, kSizeToMaxHeight[size] * ctx.with(2).m(), ctx.with(2), ctx);
    const char32_t c = delimiter_char(delim);
    StackParts parts;
    // Bars and arrows are always built from pieces, to the height of the size.
    if (in_list(delim, kStackAlways, kStackAlwaysCount) && stack_parts(c, parts))
        return stacked_delimiter(c, kSizeToMaxHeight[size], ctx);
    std::string font = "Size" + std::to_string(size) + "-Regular";
    if (font_has_char(font, c)) {
        Ctx base = ctx.with(2);
        Box box = glyph_box(base, font, c, false);
        return centred(box, ctx);
    }
    return stacked_delimiter(c, kSizeToMaxHeight[size], ctx);
}

// The space between two atom classes (in mu; 0 none), TeX's table; tight styles keep only the unbracketed.
double atom_space(AtomClass left, AtomClass right, bool tight) {
    // ord op bin rel open close punct inner; negative: bracketed (left out in script styles).
    static constexpr int table[8][8] = {
        {0, 3, -4, -5, 0, 0, 0, -3},     // ord
        {3, 3, 0, -5, 0, 0, 0, -3},      // op
        {-4, -4, 0, 0, -4, 0, 0, -4},    // bin
        {-5, -5, 0, 0, -5, 0, 0, -5},    // rel
        {0, 0, 0, 0, 0, 0, 0, 0},        // open
        {0, 3, -4, -5, 0, 0, 0, -3},     // close
        {-3, -3, 0, -3, -3, -3, -3, -3}, // punct
        {-3, 3, -4, -5, -3, 0, -3, -3},  // inner
    };
    int v = table[static_cast<int>(left)][static_cast<int>(right)];
    if (v < 0)
        return tight ? 0 : -v;
    return v;
}

bool is_text_symbol(const NodePtr& n) {
    return n && n->kind == MathNode::Kind::Symbol && n->text_mode;
}

// Whether the math fonts lack one of a text-mode symbol's characters.
bool lacks_math_glyph(const MathNode& n) {
    for (char32_t c : n.chars)
        if (char_metrics(n.font, c) == nullptr)
            return true;
    return false;
}

// Whether a text-mode symbol separates words: white space and ASCII punctuation.
bool separates_words(const MathNode& n) {
    for (char32_t c : n.chars)
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return false;
    return true;
}

// The end of the word of text-mode symbols that starts at nodes[k], and whether the math fonts lack one of
// its characters.
std::pair<std::size_t, bool> text_word(const NodeList& nodes, std::size_t k) {
    bool lacking = false;
    std::size_t j = k;
    for (; j < nodes.size() && is_text_symbol(nodes[j]) && !separates_words(*nodes[j]); ++j)
        lacking = lacking || lacks_math_glyph(*nodes[j]);
    return {j, lacking};
}

// The end of the text that leaves the math fonts from nodes[k], the start of a word of text-mode symbols:
// k when the math fonts have every character of the word, else the end of the last word with a character
// they lack that follows it with only separators between. `seen` moves past the words looked at.
std::size_t lacking_text_end(const NodeList& nodes, std::size_t k, std::size_t& seen) {
    auto [end, lacking] = text_word(nodes, k);
    seen = end;
    if (!lacking)
        return k;
    for (;;) {
        std::size_t next = end;
        while (next < nodes.size() && is_text_symbol(nodes[next]) && separates_words(*nodes[next]))
            ++next;
        auto [following_end, following_lacking] = text_word(nodes, next);
        seen = std::max(seen, following_end);
        if (following_end == next || !following_lacking)
            return end;
        end = following_end;
    }
}

class Layout {
public:
    explicit Layout(const LayoutOptions& options)
        : options_(options), first_number_(std::max<std::int64_t>(options.first_equation_number, 1)),
          equation_number_(first_number_ - 1) {}
    std::int64_t equation_numbers_given() const { return equation_number_ - (first_number_ - 1); }
    Box node(const NodePtr& n, const Ctx& ctx, AtomClass& cls, int depth);
    Box list(const NodeList& nodes, const Ctx& ctx, int depth);

private:
    Box supsub(const MathNode& n, const Ctx& ctx, AtomClass& cls, int depth);
    Box frac(const MathNode& n, const Ctx& ctx, int depth);
    Box sqrt(const MathNode& n, const Ctx& ctx, int depth);
    Box leftright(const MathNode& n, const Ctx& ctx, int depth);
    Box op(const MathNode& n, const Ctx& ctx, int depth);
    Box accent(const MathNode& n, const Ctx& ctx, int depth);
    Box array(const MathNode& n, const Ctx& ctx, int depth);
    Box enclose(const MathNode& n, const Ctx& ctx, int depth);
    Box xarrow(const MathNode& n, const Ctx& ctx, int depth);
    Box stretchy(const MathNode& n, const Ctx& ctx, int depth);
    std::optional<Box> text_piece(const NodeList& nodes, std::size_t first, std::size_t last, const Ctx& ctx);

    Box equation_tag(const ArrayData& a, std::size_t row, const Ctx& ctx, int depth);

    const LayoutOptions& options_;
    std::int64_t first_number_ = 1;
    std::int64_t equation_number_ = 0; // the last number given to an equation row
};

// The text-mode symbols nodes[first, last) as one piece of text set by the caller (who sets text). Its
// height and depth are those the glyphs would have.
std::optional<Box> Layout::text_piece(const NodeList& nodes, std::size_t first, std::size_t last,
                                      const Ctx& ctx) {
    if (!options_.text_width)
        return std::nullopt;
    std::string text;
    double h = 0, d = 0;
    for (std::size_t k = first; k < last; ++k) {
        for (char32_t c : nodes[k]->chars) {
            util::append_utf8(text, c);
            Box glyph = glyph_box(ctx, nodes[k]->font, c, false);
            h = std::max(h, glyph.h);
            d = std::max(d, glyph.d);
        }
    }
    const std::string& font = nodes[first]->text_font.empty() ? nodes[first]->font : nodes[first]->text_font;
    std::optional<double> width = options_.text_width(text, font);
    if (!width || !std::isfinite(*width))
        return std::nullopt;
    Box box;
    box.w = *width * ctx.m();
    box.h = h;
    box.d = d;
    DisplayItem item;
    item.kind = DisplayItem::Kind::Text;
    item.font = font;
    item.text = std::move(text);
    item.scale = ctx.m();
    item.color = ctx.color;
    box.items.push_back(std::move(item));
    return box;
}

Box hbox(std::vector<Box>& parts, const std::vector<double>& gaps) {
    Box out;
    double x = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        x += gaps[i];
        place(out, parts[i], x, 0);
        out.h = std::max(out.h, parts[i].h);
        out.d = std::max(out.d, parts[i].d);
        x += parts[i].w;
    }
    out.w = x;
    return out;
}

Box Layout::list(const NodeList& nodes, const Ctx& ctx, int depth) {
    std::vector<Box> boxes;
    std::vector<AtomClass> classes;
    std::size_t words_seen = 0; // the text-mode words before this index are all in the math fonts
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const NodePtr& n = nodes[k];
        if (!n)
            continue;
        // Only the words with a character that the math fonts lack leave them, with the spaces and marks
        // between two such words: a word stays in one face, and text in the math fonts keeps their glyphs.
        if (options_.text_width && k >= words_seen && is_text_symbol(n) && !separates_words(*n)) {
            const std::size_t end = lacking_text_end(nodes, k, words_seen);
            if (std::optional<Box> piece = end > k ? text_piece(nodes, k, end, ctx) : std::nullopt) {
                boxes.push_back(std::move(*piece));
                classes.push_back(AtomClass::Ord);
                k = end - 1;
                continue;
            }
        }
        if (n->kind == MathNode::Kind::Middle) {
            boxes.push_back(Box{});
            classes.push_back(AtomClass::Inner); // filled in by \left...\right
            boxes.back().skew = -1;
            boxes.back().items.push_back(DisplayItem{});
            boxes.back().items.back().font = n->text;
            continue;
        }
        AtomClass cls = AtomClass::Ord;
        boxes.push_back(node(n, ctx, cls, depth + 1));
        classes.push_back(cls);
    }
    // Binary operators in a place where they cannot be binary become ordinary.
    AtomClass previous = AtomClass::None;
    std::ptrdiff_t previous_index = -1;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        AtomClass& c = classes[i];
        if (c == AtomClass::None)
            continue;
        if (c == AtomClass::Bin &&
            (previous == AtomClass::None || previous == AtomClass::Bin || previous == AtomClass::Op ||
             previous == AtomClass::Rel || previous == AtomClass::Open || previous == AtomClass::Punct))
            c = AtomClass::Ord;
        if ((c == AtomClass::Rel || c == AtomClass::Close || c == AtomClass::Punct) &&
            previous == AtomClass::Bin)
            classes[static_cast<std::size_t>(previous_index)] = AtomClass::Ord;
        previous = c;
        previous_index = static_cast<std::ptrdiff_t>(i);
    }
    if (previous == AtomClass::Bin)
        classes[static_cast<std::size_t>(previous_index)] = AtomClass::Ord;

    const bool tight = ctx.style >= 4;
    std::vector<double> gaps(boxes.size(), 0.0);
    previous = AtomClass::None;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (classes[i] == AtomClass::None)
            continue;
        if (previous != AtomClass::None)
            gaps[i] = atom_space(previous, classes[i], tight) * ctx.mu();
        previous = classes[i];
    }
    return hbox(boxes, gaps);
}

Box Layout::node(const NodePtr& np, const Ctx& ctx, AtomClass& cls, int depth) {
    const MathNode& n = *np;
    cls = AtomClass::Ord;
    switch (n.kind) {
    case MathNode::Kind::List: {
        Box box = list(n.body, ctx, depth);
        if (n.body.size() == 1 && n.body[0] && n.body[0]->kind == MathNode::Kind::Symbol) {
            box.is_char = true;
            AtomClass inner;
            Box single = node(n.body[0], ctx, inner, depth + 1);
            box.italic = single.italic;
            box.skew = single.skew;
        }
        return box;
    }
    case MathNode::Kind::Symbol: {
        cls = n.cls;
        if (n.chars.size() == 1)
            return glyph_box(ctx, n.font, n.chars[0], n.italic_correction);
        std::vector<Box> parts;
        for (char32_t c : n.chars)
            parts.push_back(glyph_box(ctx, n.font, c, n.italic_correction));
        std::vector<double> gaps(parts.size(), 0.0);
        return hbox(parts, gaps);
    }
    case MathNode::Kind::SupSub:
        return supsub(n, ctx, cls, depth);
    case MathNode::Kind::Frac:
        cls = n.left.empty() ? AtomClass::Ord : AtomClass::Inner;
        return frac(n, ctx, depth);
    case MathNode::Kind::Sqrt:
        return sqrt(n, ctx, depth);
    case MathNode::Kind::LeftRight:
        cls = AtomClass::Inner;
        return leftright(n, ctx, depth);
    case MathNode::Kind::SizedDelim:
        cls = n.cls;
        return delimiter_of_size(n.text, n.size, ctx);
    case MathNode::Kind::Middle:
        return {};
    case MathNode::Kind::Op:
        cls = AtomClass::Op;
        return op(n, ctx, depth);
    case MathNode::Kind::Accent:
        return accent(n, ctx, depth);
    case MathNode::Kind::Color: {
        Ctx inner = ctx;
        inner.color = n.color;
        // A colour group is transparent to the spacing of its single atom.
        if (n.body.size() == 1 && n.body[0])
            return node(n.body[0], inner, cls, depth + 1);
        return list(n.body, inner, depth);
    }
    case MathNode::Kind::Style:
        return list(n.body, ctx.with(n.style), depth);
    case MathNode::Kind::Space: {
        cls = AtomClass::None;
        Box box;
        box.w = n.mu ? n.amount * ctx.mu() : n.amount * ctx.m();
        return box;
    }
    case MathNode::Kind::Choice: {
        const std::size_t which = ctx.style < 2 ? 0 : ctx.style < 4 ? 1 : ctx.style < 6 ? 2 : 3;
        return list(n.choices[which], ctx, depth);
    }
    case MathNode::Kind::Class: {
        cls = n.cls;
        return list(n.body, ctx, depth);
    }
    case MathNode::Kind::Phantom: {
        AtomClass ignored;
        Box box = node(n.a, ctx, ignored, depth + 1);
        box.items.clear();
        if (n.phantom == 2)
            box.h = box.d = 0;
        if (n.phantom == 3)
            box.w = 0;
        return box;
    }
    case MathNode::Kind::Rule: {
        Box box;
        const double w = std::max(0.0, n.amount * ctx.m()), h = std::max(0.0, n.size_em * ctx.m());
        const double raise = n.raise * ctx.m();
        box.w = w;
        box.h = std::max(0.0, raise + h);
        box.d = std::max(0.0, -raise);
        DisplayItem item;
        item.kind = DisplayItem::Kind::Rect;
        item.x = 0;
        item.y = -(raise + h);
        item.width = w;
        item.height = h;
        item.color = ctx.color;
        box.items.push_back(std::move(item));
        return box;
    }
    case MathNode::Kind::Array:
        return array(n, ctx, depth);
    case MathNode::Kind::Enclose:
        return enclose(n, ctx, depth);
    case MathNode::Kind::XArrow:
        cls = AtomClass::Rel;
        return xarrow(n, ctx, depth);
    case MathNode::Kind::Stretchy:
        return stretchy(n, ctx, depth);
    case MathNode::Kind::Sizing:
        return list(n.body, ctx.sized(n.size), depth);
    case MathNode::Kind::Lap: {
        AtomClass ignored;
        Box body = node(n.a, ctx, ignored, depth + 1);
        Box out;
        place(out, body, n.phantom == 1 ? -body.w : n.phantom == 2 ? 0 : -body.w / 2, 0);
        out.h = body.h;
        out.d = body.d;
        return out;
    }
    case MathNode::Kind::Smash: {
        AtomClass ignored;
        Box body = node(n.a, ctx, ignored, depth + 1);
        body.is_char = false;
        if (n.phantom != 3)
            body.h = 0;
        if (n.phantom != 2)
            body.d = 0;
        return body;
    }
    case MathNode::Kind::Raise: {
        AtomClass ignored;
        Box body = node(n.a, ctx, ignored, depth + 1);
        // \vcenter centres its body on the math axis.
        const double shift = n.text == "vcenter" ? ctx.param(&FontParams::axis_height) - (body.h - body.d) / 2
                                                 : n.amount * ctx.m();
        Box out;
        place(out, body, 0, -shift);
        out.w = body.w;
        out.h = std::max(0.0, body.h + shift);
        out.d = std::max(0.0, body.d - shift);
        return out;
    }
    case MathNode::Kind::Not: {
        AtomClass inner;
        Box body = node(n.a, ctx, inner, depth + 1);
        cls = AtomClass::Rel;
        Box slash = glyph_box(ctx, "Main-Regular", 0xE020, false);
        Box out;
        place(out, slash, (body.w - 0.5 * ctx.m()) / 2 + 0.0 * ctx.m(), 0);
        // The slash glyph of the main font has no width: it overprints what follows.
        DisplayItem& s = out.items.back();
        s.x = body.w / 2 - 0.25 * ctx.m();
        place(out, body, 0, 0);
        out.w = body.w;
        out.h = std::max(body.h, slash.h);
        out.d = std::max(body.d, slash.d);
        return out;
    }
    }
    return {};
}

Box Layout::supsub(const MathNode& n, const Ctx& ctx, AtomClass& cls, int depth) {
    Box base;
    cls = AtomClass::Ord;
    if (n.a)
        base = node(n.a, ctx, cls, depth + 1);
    if (n.a && n.a->kind == MathNode::Kind::Stretchy &&
        (n.a->text == "overbrace" || n.a->text == "underbrace")) {
        // A label over or under a brace, 0.2 em away from it.
        Box out;
        AtomClass ignored;
        Box sup, sub;
        if (n.b)
            sup = node(n.b, ctx.with(kSup[ctx.style]), ignored, depth + 1);
        if (n.c)
            sub = node(n.c, ctx.with(kSub[ctx.style]), ignored, depth + 1);
        const double w = std::max({base.w, sup.w, sub.w});
        const double kern = 0.2 * ctx.m();
        place(out, base, (w - base.w) / 2, 0);
        out.w = w;
        out.h = base.h;
        out.d = base.d;
        if (n.b) {
            place(out, sup, (w - sup.w) / 2, -(base.h + kern + sup.d));
            out.h = base.h + kern + sup.d + sup.h;
        }
        if (n.c) {
            place(out, sub, (w - sub.w) / 2, base.d + kern + sub.h);
            out.d = base.d + kern + sub.h + sub.d;
        }
        return out;
    }
    if (n.a && n.a->kind == MathNode::Kind::Op) {
        const bool limits =
            n.a->limits == 1 || (n.a->limits == -1 && n.a->limits_by_default && ctx.style < 2);
        if (limits) {
            // Limits above and below, centred (with half the italic correction of the operator).
            Box out;
            Box sup, sub;
            AtomClass ignored;
            if (n.b)
                sup = node(n.b, ctx.with(kSup[ctx.style]), ignored, depth + 1);
            if (n.c)
                sub = node(n.c, ctx.with(kSub[ctx.style]), ignored, depth + 1);
            const double italic = base.italic;
            if (n.a->a) { // limits sit on the operator's own width
                base.w -= italic;
            }
            const double w = std::max({base.w, sup.w, sub.w});
            place(out, base, (w - base.w) / 2, 0);
            out.h = base.h;
            out.d = base.d;
            if (n.b) {
                const double kern = std::max(ctx.param(&FontParams::big_op_spacing1),
                                             ctx.param(&FontParams::big_op_spacing3) - sup.d);
                place(out, sup, (w - sup.w) / 2 + italic / 2, -(base.h + kern + sup.d));
                out.h = base.h + kern + sup.h + sup.d + ctx.param(&FontParams::big_op_spacing5);
            }
            if (n.c) {
                const double kern = std::max(ctx.param(&FontParams::big_op_spacing2),
                                             ctx.param(&FontParams::big_op_spacing4) - sub.h);
                place(out, sub, (w - sub.w) / 2 - italic / 2, base.d + kern + sub.h);
                out.d = base.d + kern + sub.h + sub.d + ctx.param(&FontParams::big_op_spacing5);
            }
            out.w = w;
            return out;
        }
    }
    const bool is_char = n.a && base.is_char && n.a->kind != MathNode::Kind::Op
                             ? true
                             : (n.a && n.a->kind == MathNode::Kind::Op && n.a->a != nullptr);
    const Ctx sup_ctx = ctx.with(kSup[ctx.style]);
    const Ctx sub_ctx = ctx.with(kSub[ctx.style]);
    Box sup, sub;
    AtomClass ignored;
    if (n.b)
        sup = node(n.b, sup_ctx, ignored, depth + 1);
    if (n.c)
        sub = node(n.c, sub_ctx, ignored, depth + 1);
    const bool plain_char = n.a && base.is_char && n.a->kind == MathNode::Kind::Symbol;
    double u = plain_char ? 0 : base.h - sup_ctx.param(&FontParams::sup_drop);
    double v = plain_char ? 0 : base.d + sub_ctx.param(&FontParams::sub_drop);
    (void)is_char;
    const double x_height = ctx.param(&FontParams::x_height);
    const double script_space = 0.05;
    Box out;
    place(out, base, 0, 0);
    out.h = base.h;
    out.d = base.d;
    const double italic =
        (n.a && (n.a->kind == MathNode::Kind::Symbol || (n.a->kind == MathNode::Kind::Op && n.a->a)))
            ? base.italic
            : 0;
    if (n.b) {
        const double p = ctx.style < 2          ? ctx.param(&FontParams::sup1)
                         : (ctx.style % 2 == 1) ? ctx.param(&FontParams::sup3)
                                                : ctx.param(&FontParams::sup2);
        u = std::max({u, p, sup.d + 0.25 * x_height});
    }
    if (n.c && !n.b) {
        v = std::max({v, ctx.param(&FontParams::sub1), sub.h - 0.8 * x_height});
    }
    if (n.b && n.c) {
        v = std::max(v, ctx.param(&FontParams::sub2));
        const double theta = ctx.param(&FontParams::default_rule_thickness);
        if ((u - sup.d) - (sub.h - v) < 4 * theta) {
            v = 4 * theta - (u - sup.d) + sub.h;
            const double psi = 0.8 * x_height - (u - sup.d);
            if (psi > 0) {
                u += psi;
                v -= psi;
            }
        }
    }
    double w = base.w;
    if (n.b) {
        place(out, sup, base.w, -u);
        out.h = std::max(out.h, u + sup.h);
        out.d = std::max(out.d, sup.d - u);
        w = std::max(w, base.w + sup.w + script_space);
    }
    if (n.c) {
        const double x = base.w - (n.a && n.a->kind == MathNode::Kind::Op && n.a->a ? italic
                                   : plain_char                                     ? italic
                                                                                    : 0);
        place(out, sub, x, v);
        out.d = std::max(out.d, v + sub.d);
        out.h = std::max(out.h, sub.h - v);
        w = std::max(w, x + sub.w + script_space);
    }
    out.w = w;
    return out;
}

Box Layout::frac(const MathNode& n, const Ctx& outer, int depth) {
    const Ctx ctx = n.style >= 0 ? outer.with(n.style) : outer;
    AtomClass ignored;
    Box num = node(n.a, ctx.with(kNum[ctx.style]), ignored, depth + 1);
    Box den = node(n.b, ctx.with(kDen[ctx.style]), ignored, depth + 1);
    const double theta = ctx.param(&FontParams::default_rule_thickness);
    // \above gives its bar's thickness (phantom 0); the others the default rule.
    const double rule = !n.bar ? 0 : n.phantom == 0 ? n.size_em * ctx.m() : theta;
    const bool display = ctx.style < 2;
    double shift_up, shift_down, clearance;
    if (display) {
        shift_up = ctx.param(&FontParams::num1);
        shift_down = ctx.param(&FontParams::denom1);
        clearance = n.bar ? 3 * rule : 7 * theta;
    } else {
        shift_up = n.bar ? ctx.param(&FontParams::num2) : ctx.param(&FontParams::num3);
        shift_down = ctx.param(&FontParams::denom2);
        clearance = n.bar ? rule : 3 * theta;
    }
    const double axis = ctx.param(&FontParams::axis_height);
    if (n.bar) {
        double gap = (shift_up - num.d) - (axis + rule / 2);
        if (gap < clearance)
            shift_up += clearance - gap;
        gap = (axis - rule / 2) - (den.h - shift_down);
        if (gap < clearance)
            shift_down += clearance - gap;
    } else {
        const double gap = (shift_up - num.d) - (den.h - shift_down);
        if (gap < clearance) {
            shift_up += (clearance - gap) / 2;
            shift_down += (clearance - gap) / 2;
        }
    }
    const double w = std::max(num.w, den.w);
    Box inner;
    place(inner, num, (w - num.w) / 2, -shift_up);
    place(inner, den, (w - den.w) / 2, shift_down);
    if (n.bar) {
        Box bar = rule_box(ctx, w, rule, -axis);
        place(inner, bar, 0, 0);
    }
    inner.w = w;
    inner.h = shift_up + num.h;
    inner.d = shift_down + den.d;
    // Delimiters (or the null delimiter space) on either side.
    const double size = display ? ctx.param(&FontParams::delim1) : ctx.param(&FontParams::delim2);
    Box left = n.left.empty() ? Box{} : sized_delimiter(n.left, size, outer.with(ctx.style));
    Box right = n.right.empty() ? Box{} : sized_delimiter(n.right, size, outer.with(ctx.style));
    if (n.left.empty())
        left.w = 0.12;
    if (n.right.empty())
        right.w = 0.12;
    std::vector<Box> parts{left, inner, right};
    return hbox(parts, {0, 0, 0});
}

Box Layout::sqrt(const MathNode& n, const Ctx& ctx, int depth) {
    AtomClass ignored;
    Box body = node(n.a, ctx.with(kCramp[ctx.style]), ignored, depth + 1);
    if (body.h == 0) // an empty radicand is as high as an x
        body.h = ctx.param(&FontParams::x_height);
    const double theta = ctx.param(&FontParams::default_rule_thickness);
    const double phi = ctx.style < 2 ? ctx.param(&FontParams::x_height) : theta;
    double clearance = theta + phi / 4;
    const double wanted = body.h + body.d + clearance + theta;
    // The surd: the text-size sign, the four larger ones, or a tall one of any height.
    const double m = ctx.m();
    std::string name;
    double tex_height = 0, advance = 0, scale = m;
    const double sizes[5] = {1.0, kSizeToMaxHeight[1], kSizeToMaxHeight[2], kSizeToMaxHeight[3],
                             kSizeToMaxHeight[4]};
    int chosen = -1;
    for (int k = 0; k < 5; ++k) {
        if (sizes[k] * m >= wanted) {
            chosen = k;
            break;
        }
    }
    double view_height = 0;
    std::string d;
    if (chosen >= 0) {
        tex_height = sizes[chosen] * m;
        advance = (chosen == 0 ? 0.833 : 1.0) * m;
        view_height = (chosen == 0 ? 1000.0 : 1000.0 * sizes[chosen]) + 80;
        static const char* names[5] = {"sqrtMain", "sqrtSize1", "sqrtSize2", "sqrtSize3", "sqrtSize4"};
        d = std::string(path_data(names[chosen]));
    } else {
        scale = 1;
        tex_height = wanted;
        advance = 1.056;
        const long long extent = static_cast<long long>(std::floor(1000 * wanted));
        view_height = static_cast<double>(extent + 80);
        d = std::string(path_data("sqrtTall"));
        const std::string length = std::to_string(extent - 54);
        const std::string marker = "999999";
        for (std::size_t at = d.find(marker); at != std::string::npos;
             at = d.find(marker, at + length.size()))
            d.replace(at, marker.size(), length);
    }
    const double rule = theta;
    const double delim_depth = tex_height - rule;
    if (delim_depth > body.h + body.d + clearance)
        clearance = (clearance + delim_depth - body.h - body.d) / 2;
    // The sign's top (its rule) sits `clearance` above the body; the path's own top is 0.08 em higher.
    const double rule_top = body.h + clearance + rule; // above the baseline
    const double width_units = (advance + body.w) / scale * 1000;
    Box out;
    DisplayItem surd;
    surd.kind = DisplayItem::Kind::Path;
    surd.color = ctx.color;
    surd.x = 0;
    surd.y = -(rule_top + 0.08 * scale);
    surd.commands = svg_path(d, scale / 1000, width_units);
    (void)view_height;
    Box sign;
    sign.items.push_back(std::move(surd));
    sign.w = advance + body.w;
    Box index;
    double index_shift = 0;
    if (n.b) {
        index = node(n.b, ctx.with(6), ignored, depth + 1);
        index_shift = 0.6 * (rule_top - (tex_height - rule_top));
    }
    const double kern_before = n.b ? 5.0 / 18 : 0, kern_after = n.b ? -10.0 / 18 : 0;
    double x = 0;
    if (n.b) {
        x = kern_before;
        place(out, index, x, -index_shift);
        x += index.w + kern_after;
        x = std::max(x, 0.0);
    }
    place(out, sign, x, 0);
    place(out, body, x + advance, 0);
    out.w = x + advance + body.w;
    // A kern of the rule's thickness stands above the rule.
    out.h = std::max(rule_top + rule, n.b ? index_shift + index.h : 0.0);
    out.d = std::max(body.d, tex_height - rule_top);
    return out;
}

Box Layout::leftright(const MathNode& n, const Ctx& ctx, int depth) {
    Box inner = list(n.body, ctx, depth);
    const double axis = ctx.param(&FontParams::axis_height);
    const double max_dist = std::max(inner.h - axis, inner.d + axis);
    const double total = std::max(max_dist / 500 * 901, 2 * max_dist - 0.5);
    Box left = sized_delimiter(n.left, total, ctx);
    Box right = sized_delimiter(n.right, total, ctx);
    // Middle delimiters were laid out empty: rebuild the inner list with them sized.
    bool has_middle = std::any_of(n.body.begin(), n.body.end(),
                                  [](const NodePtr& c) { return c && c->kind == MathNode::Kind::Middle; });
    if (has_middle) {
        std::vector<Box> boxes;
        std::vector<double> gaps;
        NodeList run;
        auto flush = [&] {
            boxes.push_back(list(run, ctx, depth));
            gaps.push_back(0);
            run.clear();
        };
        for (const NodePtr& c : n.body) {
            if (c && c->kind == MathNode::Kind::Middle) {
                flush();
                boxes.push_back(sized_delimiter(c->text, total, ctx));
                gaps.push_back(0);
            } else {
                run.push_back(c);
            }
        }
        flush();
        inner = hbox(boxes, gaps);
    }
    // Open/close spacing against the contents.
    std::vector<Box> parts{left, inner, right};
    return hbox(parts, {0, 0, 0});
}

Box Layout::op(const MathNode& n, const Ctx& ctx, int depth) {
    if (n.a) {
        // A big operator symbol: the display size in display style, else the text size, on the axis.
        const MathNode& sym = *n.a;
        const std::string font = ctx.style < 2 ? "Size2-Regular" : "Size1-Regular";
        char32_t c = sym.chars.empty() ? U'?' : sym.chars[0];
        if (!font_has_char(font, c)) {
            AtomClass ignored;
            return node(n.a, ctx, ignored, depth + 1);
        }
        // The width holds the italic correction: a superscript goes after it, a subscript goes under it.
        Box box = glyph_box(ctx, font, c, true);
        box = centred(box, ctx);
        box.italic = char_metrics(font, c)->italic * ctx.m();
        box.is_char = true;
        return box;
    }
    return list(n.body, ctx, depth);
}

// The tag at the right of an equation row: its \tag, else the next equation number in parentheses
// (display style only), else nothing (an empty box).
Box Layout::equation_tag(const ArrayData& a, std::size_t row, const Ctx& ctx, int depth) {
    if (row < a.row_tags.size() && a.row_tags[row]) {
        AtomClass ignored;
        return node(a.row_tags[row], ctx.with(2), ignored, depth + 1);
    }
    if (row >= a.row_numbered.size() || !a.row_numbered[row] || !options_.display)
        return Box{};
    const std::string digits = "(" + std::to_string(++equation_number_) + ")";
    std::vector<Box> parts;
    for (char c : digits)
        parts.push_back(glyph_box(ctx.with(2), "Main-Regular", static_cast<char32_t>(c), false));
    std::vector<double> kerns(parts.size(), 0.0);
    return hbox(parts, kerns);
}

Box Layout::array(const MathNode& n, const Ctx& ctx, int depth) {
    const ArrayData& a = *n.array;
    const double rule = ctx.p().array_rule_width;
    const double double_sep = ctx.p().double_rule_sep;
    const double baselineskip = 1.2 * a.stretch;
    const double strut_h = 0.7 * baselineskip, strut_d = 0.3 * baselineskip;
    const double jot = a.jot ? 0.3 : 0;
    std::size_t columns = 0;
    for (char c : a.cols)
        columns += c != '|' && c != ':';
    for (const auto& row : a.rows)
        columns = std::max(columns, row.size());
    std::vector<std::vector<Box>> cells(a.rows.size());
    std::vector<double> widths(columns, 0.0), heights, depths;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        double h = strut_h, d = strut_d;
        for (const NodePtr& cell : a.rows[r]) {
            AtomClass ignored;
            cells[r].push_back(node(cell, ctx, ignored, depth + 1));
            const Box& b = cells[r].back();
            widths[cells[r].size() - 1] = std::max(widths[cells[r].size() - 1], b.w);
            h = std::max(h, b.h);
            d = std::max(d, b.d);
        }
        const double gap = r < a.gaps.size() ? a.gaps[r] : 0;
        if (gap > 0)
            d = std::max(d, gap + strut_d);
        heights.push_back(h);
        depths.push_back(d + jot);
    }
    // Rows from the top: the rules above each row, then the row.
    std::vector<double> baselines, rule_ys;
    std::vector<bool> rule_dashed;
    double total = 0;
    for (std::size_t r = 0; r <= a.rows.size(); ++r) {
        const std::vector<bool>& rules = r < a.hlines.size() ? a.hlines[r] : std::vector<bool>{};
        for (std::size_t k = 0; k < rules.size(); ++k) {
            if (k > 0)
                total += double_sep;
            rule_ys.push_back(total);
            rule_dashed.push_back(rules[k]);
        }
        if (r == a.rows.size())
            break;
        baselines.push_back(total + heights[r]);
        total += heights[r] + depths[r];
    }
    const double offset = total / 2 + ctx.param(&FontParams::axis_height);
    Box out;
    out.h = offset;
    out.d = total - offset;
    // Columns from the left.
    double x = 0;
    std::size_t col = 0;
    std::vector<std::pair<double, bool>> vrules;
    std::string spec = a.cols;
    std::size_t aligns = 0;
    for (char c : spec)
        aligns += c != '|' && c != ':';
    for (std::size_t i = aligns; i < columns; ++i)
        spec += spec.empty() ? 'c' : spec.back() == '|' || spec.back() == ':' ? 'c' : spec.back();
    for (std::size_t i = 0; i < spec.size(); ++i) {
        const char c = spec[i];
        if (c == '|' || c == ':') {
            if (i > 0 && (spec[i - 1] == '|' || spec[i - 1] == ':'))
                x += double_sep;
            vrules.emplace_back(x, c == ':');
            x += rule;
            continue;
        }
        const bool first = col == 0, last = col + 1 == columns;
        double before = a.colsep, after = a.colsep;
        if (a.aligned) {
            before = col > 0 && col % 2 == 0 ? 1.0 : 0;
            after = 0;
        }
        if (first && !a.outer_sep)
            before = 0;
        if (last && !a.outer_sep)
            after = 0;
        x += before;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            if (col >= cells[r].size())
                continue;
            const Box& b = cells[r][col];
            // multline: the first row flush left, the last flush right, the others centred.
            const char align = !a.multline || cells.size() < 2 ? c
                               : r == 0                        ? 'l'
                               : r + 1 == cells.size()         ? 'r'
                                                               : 'c';
            const double cx = align == 'l'   ? x
                              : align == 'r' ? x + widths[col] - b.w
                                             : x + (widths[col] - b.w) / 2;
            place(out, b, cx, baselines[r] - offset);
        }
        x += widths[col] + after;
        ++col;
    }
    out.w = x;
    // Equation tags stand in a column of their own a quad to the right, flush right, each on its row's
    // baseline.
    std::vector<Box> tags;
    double tag_width = 0;
    for (std::size_t r = 0; r < a.row_tags.size() && r < baselines.size(); ++r) {
        tags.push_back(equation_tag(a, r, ctx, depth));
        tag_width = std::max(tag_width, tags.back().w);
    }
    if (tag_width > 0) {
        const double tag_x = out.w + ctx.m();
        for (std::size_t r = 0; r < tags.size(); ++r) {
            if (tags[r].items.empty())
                continue;
            const double y = baselines[r] - offset;
            place(out, tags[r], tag_x + tag_width - tags[r].w, y);
            out.h = std::max(out.h, tags[r].h - y);
            out.d = std::max(out.d, tags[r].d + y);
        }
        out.w = tag_x + tag_width;
    }
    for (std::size_t k = 0; k < rule_ys.size(); ++k) {
        Box line = rule_box(ctx, out.w, rule, rule_ys[k] + rule / 2 - offset);
        line.items.back().dashed = rule_dashed[k];
        place(out, line, 0, 0);
    }
    for (auto [vx, dashed] : vrules) {
        const double dash = dashed ? 0.2 : total;
        for (double y = 0; y < total - 1e-9; y += 2 * dash) {
            DisplayItem item;
            item.kind = DisplayItem::Kind::Rect;
            item.x = vx;
            item.y = y - offset;
            item.width = rule;
            item.height = std::min(dash, total - y);
            item.color = ctx.color;
            out.items.push_back(std::move(item));
        }
    }
    return out;
}

Box Layout::enclose(const MathNode& n, const Ctx& ctx, int depth) {
    AtomClass ignored;
    if (n.text == "textcircled") {
        // The large circle of the main font with the body at script size centred in it.
        Box circle = glyph_box(ctx, "Main-Regular", U'\u25ef', false);
        Box body = node(n.a, ctx.with(std::max(4, ctx.style)), ignored, depth + 1);
        Box out;
        const double w = std::max(circle.w, body.w);
        const double dy = -(circle.h - circle.d) / 2 + (body.h - body.d) / 2;
        place(out, circle, (w - circle.w) / 2, 0);
        place(out, body, (w - body.w) / 2, dy);
        out.w = w;
        out.h = std::max(circle.h, body.h - dy);
        out.d = std::max(circle.d, body.d + dy);
        return out;
    }
    Box body = node(n.a, ctx, ignored, depth + 1);
    Box out;
    if (n.text == "fbox" || n.text == "colorbox" || n.text == "fcolorbox") {
        const double pad = ctx.p().fboxsep, line = n.has_border ? ctx.p().fboxrule : 0;
        out.w = body.w + 2 * (pad + line);
        out.h = body.h + pad + line;
        out.d = body.d + pad + line;
        if (n.has_background) {
            DisplayItem bg;
            bg.kind = DisplayItem::Kind::Rect;
            bg.x = line / 2;
            bg.y = -out.h + line / 2;
            bg.width = out.w - line;
            bg.height = out.h + out.d - line;
            bg.color = n.color;
            out.items.push_back(std::move(bg));
        }
        place(out, body, pad + line, 0);
        if (n.has_border) {
            const Rgba color = n.border.r < 0 ? ctx.color : n.border;
            const double l = line / 2, t = -out.h + line / 2, r = out.w - line / 2, b = out.d - line / 2;
            out.items.push_back(stroke_path(ctx, color, {{l, t}, {r, t}, {r, b}, {l, b}}, true));
        }
        return out;
    }
    if (n.text == "phase") {
        // Phasor notation: a rule under the body and a slanted one rising from its end on the left.
        const double line = ctx.param(&FontParams::default_rule_thickness);
        const double pad = 0.1 * ctx.m();
        const double bottom = body.d + pad + line / 2, top = -(body.h + pad);
        const double slant = (bottom - top) / 2;
        out.w = slant + body.w + pad;
        out.h = body.h + pad;
        out.d = body.d + pad + line;
        place(out, body, slant, 0);
        out.items.push_back(stroke_path(ctx, ctx.color, {{slant, top}, {0, bottom}, {out.w, bottom}}, false));
        return out;
    }
    if (n.text == "sout") {
        out = body;
        Box line = rule_box(ctx, body.w, ctx.param(&FontParams::default_rule_thickness),
                            -ctx.param(&FontParams::x_height) / 2);
        place(out, line, 0, 0);
        return out;
    }
    // Strikes: a character is struck within its box, a longer body gets room at its sides.
    const bool single = body.is_char;
    const double pad = single ? 0 : 0.2 * ctx.m();
    const double vpad = single ? 0.2 * ctx.m() : 0;
    out.w = body.w + 2 * pad;
    out.h = body.h;
    out.d = body.d;
    place(out, body, pad, 0);
    const double top = -(body.h + vpad), bottom = body.d + vpad;
    if (n.text == "cancel" || n.text == "xcancel")
        out.items.push_back(stroke_path(ctx, ctx.color, {{0, bottom}, {out.w, top}}, false));
    if (n.text == "bcancel" || n.text == "xcancel")
        out.items.push_back(stroke_path(ctx, ctx.color, {{0, top}, {out.w, bottom}}, false));
    return out;
}

Box Layout::xarrow(const MathNode& n, const Ctx& ctx, int depth) {
    AtomClass ignored;
    Box upper, lower;
    if (n.a)
        upper = node(n.a, ctx.with(kSup[ctx.style]), ignored, depth + 1);
    if (n.b)
        lower = node(n.b, ctx.with(kSub[ctx.style]), ignored, depth + 1);
    const StretchyEntry* entry = stretchy_entry(n.text);
    if (entry == nullptr)
        return {};
    const double pad = 0.5 * ctx.m();
    const double width = std::max(std::max(upper.w, lower.w) + 2 * pad, entry->min_width * ctx.m());
    Box image = stretchy_image(*entry, width / ctx.m(), ctx);
    const double m = ctx.m();
    for (DisplayItem& item : image.items)
        for (PathCommand& c : item.commands)
            for (double& v : c.p)
                v *= m;
    const double height = image.h * m;
    const double axis = ctx.param(&FontParams::axis_height);
    Box out;
    out.w = width;
    const double image_top = -(axis + height / 2);
    place(out, image, 0, image_top);
    out.h = axis + height / 2;
    out.d = std::max(0.0, -(axis - height / 2));
    const double gap = 0.111 * m;
    if (n.a) {
        const double baseline = image_top - gap - upper.d;
        place(out, upper, (width - upper.w) / 2, baseline);
        out.h = std::max(out.h, -baseline + upper.h);
    }
    if (n.b) {
        const double baseline = image_top + height + gap + lower.h;
        place(out, lower, (width - lower.w) / 2, baseline);
        out.d = std::max(out.d, baseline + lower.d);
    }
    return out;
}

Box Layout::stretchy(const MathNode& n, const Ctx& ctx, int depth) {
    AtomClass ignored;
    Box base = node(n.a, ctx.with(n.underline ? ctx.style : kCramp[ctx.style]), ignored, depth + 1);
    const double m = ctx.m();
    Box image;
    if (n.text == "widehat" || n.text == "widetilde" || n.text == "widecheck") {
        // Drawn to the base's width, which is in em of the current size already; the height scales.
        image = wide_accent_image(n.text, char_count(*n.a, 0), std::max(base.w, 0.3 * m), ctx);
        for (DisplayItem& item : image.items)
            for (PathCommand& c : item.commands)
                for (int k = 1; k < 6; k += 2)
                    c.p[k] *= m;
        image.h *= m;
    } else if (const StretchyEntry* entry = stretchy_entry(n.text)) {
        image = stretchy_image(*entry, std::max(base.w, entry->min_width * m) / m, ctx);
        for (DisplayItem& item : image.items)
            for (PathCommand& c : item.commands)
                for (double& v : c.p)
                    v *= m;
        image.h *= m;
        image.w *= m;
    }
    const bool brace = n.text == "overbrace" || n.text == "underbrace";
    const double gap = brace ? 0.1 * m : n.text == "widetilde" && n.underline ? 0.12 * m : 0;
    Box out;
    out.w = std::max(base.w, image.w);
    place(out, base, (out.w - base.w) / 2, 0);
    out.h = base.h;
    out.d = base.d;
    if (n.underline) {
        place(out, image, (out.w - image.w) / 2, base.d + gap);
        out.d = base.d + gap + image.h;
    } else {
        place(out, image, (out.w - image.w) / 2, -(base.h + gap + image.h));
        out.h = base.h + gap + image.h;
    }
    return out;
}

Box Layout::accent(const MathNode& n, const Ctx& ctx, int depth) {
    AtomClass ignored;
    Box base = node(n.a, ctx.with(kCramp[ctx.style]), ignored, depth + 1);
    const double theta = ctx.param(&FontParams::default_rule_thickness);
    Box out;
    place(out, base, 0, 0);
    out.w = base.w;
    out.h = base.h;
    out.d = base.d;
    if (n.overline) {
        Box bar = rule_box(ctx, base.w, theta, -(base.h + 3 * theta + theta / 2));
        place(out, bar, 0, 0);
        out.h = base.h + 4 * theta + theta;
        return out;
    }
    if (n.underline) {
        Box bar = rule_box(ctx, base.w, theta, base.d + 3 * theta + theta / 2);
        place(out, bar, 0, 0);
        out.d = base.d + 4 * theta + theta;
        return out;
    }
    std::string text = n.text;
    std::size_t p = 0;
    char32_t c = text.empty() ? U'^' : util::decode_utf8(text, p);
    if (c == U'~') // the text tilde hangs low; the accent is the small tilde
        c = U'\u02dc';
    Box mark;
    if (n.size >= 3) {
        // \dddot, \ddddot: the dot accent repeated at the pitch of the two dots of the diaeresis
        // (0.194 em), one mark whose box is as wide as its ink plus the dot's side bearings, so that it
        // centres as the diaeresis does (the dot's ink spans 0.079 to 0.198 em of its advance).
        const Box dot = glyph_box(ctx, "Main-Regular", U'\u02d9', false);
        const double m = ctx.m(), pitch = 0.194 * m;
        for (int i = 0; i < n.size; ++i)
            place(mark, dot, i * pitch, 0);
        mark.w = 2 * 0.079 * m + (n.size - 1) * pitch + 0.119 * m;
        mark.h = dot.h;
        mark.d = dot.d;
    } else {
        mark = glyph_box(ctx, "Main-Regular", c, false);
    }
    const double delta = std::min(base.h, ctx.param(&FontParams::x_height));
    const double skew = base.is_char ? base.skew : 0;
    double x = (base.w - base.italic - mark.w) / 2 + skew;
    if (c == U'\u20d7')
        x += mark.w; // the combining arrow is drawn to the left of its origin
    place(out, mark, x, -(base.h - delta));
    out.h = std::max(base.h, base.h - delta + mark.h);
    out.is_char = false;
    return out;
}

} // namespace

DisplayList layout_tex(const ParseTree& tree, const LayoutOptions& options) {
    Layout layout(options);
    Ctx ctx{options.display ? 0 : 2, options.color, 6};
    Box box = tree.root ? layout.list(tree.root->body, ctx, 0) : Box{};
    if (tree.root && tree.root->a) {
        // The tag stands at the right, a quad away, in text style.
        AtomClass ignored;
        Box tag = layout.node(tree.root->a, ctx.with(2), ignored, 0);
        std::vector<Box> parts{std::move(box), Box{}, std::move(tag)};
        parts[1].w = 1.0;
        box = hbox(parts, {0, 0, 0});
    }
    DisplayList out;
    out.width = box.w;
    out.height = box.h;
    out.depth = box.d;
    out.items = std::move(box.items);
    for (DisplayItem& item : out.items)
        item.y += box.h;
    out.equation_numbers = layout.equation_numbers_given();
    return out;
}

} // namespace quivane::core::math
