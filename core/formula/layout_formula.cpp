/*
 * Turns the TeX source of one formula into a scene node, and turns the glyph references stored in
 * such nodes back into outlines or placements. Arguments are read and checked first, then the
 * source is parsed and laid out in em, and the resulting display list is converted item by item to
 * millimetres by multiplying with the font size. Characters without a math glyph go through the
 * text fonts, and end as boxes when those fail too. Layout and the reference readers share one
 * process-wide table of parsed faces, so an index written by one means the same glyph to the
 * other.
 */
#include "core/formula/layout_formula.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fonts/loaded_face.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/text_items.hpp"
#include "core/fonts/unicode_text.hpp"
#include "core/formula/glyph_path_builder.hpp"
#include "core/math/tex_engine.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/number_text.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using nlohmann::json;

// 10 × 25.4 / 72, since a point is 1/72 inch.
constexpr double kDefaultFontSize = 3.5277777777777777; // 10 pt in millimetres

// The parsed math face of an embedded font file, parsed once for the process; null when the set has no
// such file.
// The writers read faces too (to draw outlines kept by reference), so the table is guarded.
std::shared_ptr<const LoadedFace> math_face(std::string_view font_name) {
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<const LoadedFace>, std::less<>> faces;
    // The lock is held through loading as well as lookup, so two threads that ask for a new face
    // at the same time parse it once and the second waits for the result.
    std::lock_guard lock(guard);
    // The transparent comparator lets the string_view be looked up without building a string. A
    // stored null also counts as found.
    if (auto it = faces.find(font_name); it != faces.end())
        return it->second;
    std::shared_ptr<const LoadedFace> face;
    std::string_view bytes = math::math_font_file("KaTeX_" + std::string(font_name) + ".ttf");
    // The bytes are copied into a shared string for the face. A face that comes back may still be
    // unparsed, which is why callers test both the pointer and parsed().
    if (!bytes.empty())
        face = LoadedFace::load(std::make_shared<const std::string>(bytes), 0);
    // Null is stored too, so a name without a file is looked up in the font set once. Entries are
    // not removed, so a face found once stays available for the life of the process.
    faces.emplace(std::string(font_name), face);
    return face;
}

// JSON has no NaN or infinity; storing null here makes the node in memory agree with what its
// serialized text would hold.
json number(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// Alpha is left out of the hex form; the items that carry it do so in a separate "opacity" field.
std::string hex_of(const math::Rgba& c) {
    return formula_color_to_hex(c.r, c.g, c.b);
}

// One run of a piece of formula text: clusters in one face at one embedding level, or one cluster that no
// face covers. Lengths in em of the piece's size.
struct TextPieceRun {
    std::optional<std::string> face;
    std::string content;
    double x = 0, width = 0;
    bool right_to_left = false;
};

// A piece of formula text set as text: its runs in visual order and its advance.
struct SetTextPiece {
    std::vector<TextPieceRun> runs;
    double width = 0;
};

// Sets `text` as text layout does: every grapheme cluster takes a face from the family list `family` (at
// the weight and slant `font` asks for), consecutive clusters in one face at one embedding level are
// shaped as one run, and the runs are put into visual order by their levels. A cluster that no face
// covers is 0.7 em wide (white space 0.33 em).
SetTextPiece set_text_piece(FontContext& fonts, const json& family, std::string_view font,
                            std::string_view text, std::string_view file, Loc loc,
                            std::vector<Diagnostic>& warnings) {
    // Weight and slant are read from the font name by case-sensitive substring, independently: a
    // name containing "BoldItalic" gives 700 and italic.
    const std::uint16_t weight = font.find("Bold") != std::string_view::npos ? 700 : 400;
    const bool italic = font.find("Italic") != std::string_view::npos;
    std::vector<std::string_view> clusters;
    std::vector<std::optional<std::string>> faces;
    std::size_t begin = 0;
    // The ends are byte offsets, so ends 1 and 3 cut the text into [0, 1) and [1, 3). The clusters
    // are views into `text`, while `clusters`, `faces` and `levels` stay parallel by index.
    for (std::size_t end : grapheme_ends(text)) {
        clusters.push_back(text.substr(begin, end - begin));
        faces.push_back(resolve_font(fonts, family, weight, italic, clusters.back(), file, loc, warnings));
        begin = end;
    }
    const std::vector<std::uint8_t> levels = bidi_piece_levels(clusters);
    std::vector<TextPieceRun> runs;
    std::vector<std::uint8_t> run_levels;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        // Both faces must be present for a merge, so neighbouring uncovered clusters stay separate
        // and each gets its own width and box. With faces A, A, none, none, B at one level the
        // result is four runs: AA, two single clusters, and B. A level change splits a run even
        // within one face, because a run has a single direction.
        if (i > 0 && faces[i] && faces[i - 1] && *faces[i] == *faces[i - 1] &&
            levels[i] == run_levels.back()) {
            runs.back().content += clusters[i];
            continue;
        }
        // Odd embedding levels run right to left, even ones left to right. `run_levels` grows
        // together with `runs`, so its last entry is the level of the run being extended.
        runs.push_back(TextPieceRun{faces[i], std::string(clusters[i]), 0, 0, levels[i] % 2 == 1});
        run_levels.push_back(levels[i]);
    }
    SetTextPiece piece;
    for (TextPieceRun& run : runs) {
        // Shaping at size 1.0 yields a width in em, which callers multiply by the real size.
        if (run.face)
            run.width = shape_text_run(fonts.fonts.at(*run.face), run.content, 1.0).width;
        else
            run.width = util::trim_unicode_white_space(run.content).empty() ? 0.33 : 0.7;
    }
    // Runs are in logical order until here. Placing them left to right makes x the sum of the
    // widths already placed: widths 0.5 and 0.7 in visual order 1, 0 get x 0.7 and 0, and the
    // piece is 1.2 wide. Each width must be read before its run is moved out.
    for (std::size_t r : visual_run_order(run_levels)) {
        runs[r].x = piece.width;
        piece.width += runs[r].width;
        piece.runs.push_back(std::move(runs[r]));
    }
    return piece;
}

} // namespace

std::optional<GlyphOutlinePlacement> glyph_outline_placement(const json& outline) {
    // The size is tested before any element is read, because indexing a const array past its end
    // is undefined. The glyph index must be stored as an unsigned number; a json value built from
    // a signed integer is refused even when it is positive.
    if (!outline.is_array() || outline.size() != 5 || !outline[0].is_string() ||
        !outline[1].is_number_unsigned() || !outline[2].is_number() || !outline[3].is_number() ||
        !outline[4].is_number())
        return std::nullopt;
    const std::string& name = outline[0].get_ref<const std::string&>();
    std::shared_ptr<const LoadedFace> face = math_face(name);
    const auto glyph = outline[1].get<std::uint64_t>();
    // The index is compared in 64 bits before it is narrowed; otherwise 4294967296 would wrap to
    // glyph 0 and draw the wrong shape.
    if (!face || !face->parsed() || glyph > UINT32_MAX)
        return std::nullopt;
    return GlyphOutlinePlacement{name, static_cast<std::uint32_t>(glyph), outline[2].get<double>(),
                                 outline[3].get<double>(), outline[4].get<double>()};
}

std::string glyph_outline_in_font_units(std::string_view face_name, std::uint32_t glyph) {
    std::shared_ptr<const LoadedFace> face = math_face(face_name);
    if (!face || !face->parsed())
        return {};
    // This builder has a y scale of −1, which cancels the usual flip: the point (100, 700) is
    // written as 100 700.
    GlyphPathBuilder builder = GlyphPathBuilder::font_units();
    face->draw_glyph(glyph, builder);
    return builder.take();
}

std::string glyph_outline_path_data(const json& outline) {
    const std::optional<GlyphOutlinePlacement> placed = glyph_outline_placement(outline);
    if (!placed)
        return {};
    GlyphPathBuilder builder(placed->scale, placed->x, placed->y);
    // The face can be dereferenced without a test because the placement exists only for a parsed
    // face, and the table keeps it. With scale 0.002, x 1 and y 5, the outline point (500, 700)
    // lands at (2, 3.6).
    math_face(placed->face)->draw_glyph(placed->glyph, builder);
    return builder.take();
}

std::optional<MathGlyphReference> math_glyph_reference(const json& outline) {
    if (!outline.is_array() || outline.size() != 5 || !outline[0].is_string() ||
        !outline[1].is_number_unsigned() || !outline[2].is_number() || !outline[3].is_number() ||
        !outline[4].is_number())
        return std::nullopt;
    const std::string& name = outline[0].get_ref<const std::string&>();
    std::shared_ptr<const LoadedFace> face = math_face(name);
    const auto glyph = outline[1].get<std::uint64_t>();
    if (!face || !face->parsed() || glyph > UINT32_MAX)
        return std::nullopt;
    // Undoes the division by units per em made when the reference was written: a scale of 0.0035
    // in a face of 1000 units gives an em of 3.5 mm.
    const double em = outline[2].get<double>() * face->metrics().units_per_em;
    const double x = outline[3].get<double>(), y = outline[4].get<double>();
    // The negated comparison rejects NaN along with zero and negative sizes; infinity needs its
    // own test.
    if (!(em > 0) || !std::isfinite(em) || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return MathGlyphReference{name, static_cast<std::uint32_t>(glyph), em, x, y};
}

std::string formula_color_to_hex(float r, float g, float b) {
    auto channel = [](float v) {
        double scaled = std::round(static_cast<double>(v) * 255.0); // halves away from zero
        // Written as a negation so that NaN becomes 0 too. Both limits are applied before the
        // cast, since converting an out-of-range double to unsigned is undefined. A channel of 0.5
        // gives 127.5, rounds to 128 and prints as 80.
        if (!(scaled >= 0))
            scaled = 0;
        return static_cast<unsigned>(std::min(scaled, 255.0));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", channel(r), channel(g), channel(b));
}

Diagnostic formula_parse_error(std::string_view file, Loc loc, std::string_view error) {
    return new_diagnostic_owned("E_FORMULA", fmt::format("{}公式解析失败：{}", math::kEngineName, error),
                                file, loc);
}

// Checks run in a fixed order and the first failure returns, so that order decides which message a
// formula with several faults gets. File and position are settled first because the diagnostics
// point at them.
Result<json> layout_formula(const json& args, FontContext& fonts, std::vector<Diagnostic>& warnings,
                            std::string_view default_file, Loc default_loc, EquationNumbering* numbering) {
    // 1. Source, file and position.
    const json* source_value = json_field(args, "content");
    if (source_value == nullptr)
        source_value = json_field(args, "source");
    // The most specific file wins: the one inside the content object, then the one in the
    // arguments, then the caller's default.
    std::string file(default_file);
    if (const std::string* f = json_text_field(args, "file"))
        file = *f;
    if (source_value != nullptr && source_value->is_object())
        if (const std::string* f = json_text_field(*source_value, "file"))
            file = *f;
    Loc loc = default_loc;
    // Only one position is tried. If the content object has a "loc" that cannot be read, the
    // default position stays in force, even when the arguments hold a readable one.
    const json* chosen_loc = nullptr;
    if (source_value != nullptr && source_value->is_object() && source_value->contains("loc"))
        chosen_loc = &(*source_value)["loc"];
    else if (const json* l = json_field(args, "loc"))
        chosen_loc = l;
    if (chosen_loc != nullptr) {
        auto read = loc_from_json(*chosen_loc);
        if (read.ok())
            loc = read.value();
    }
    // A missing source or one of another type leaves this empty, and the length check below then
    // rejects it.
    std::string source;
    if (source_value != nullptr && source_value->is_string())
        source = source_value->get<std::string>();
    else if (source_value != nullptr && source_value->is_object())
        if (const std::string* v = json_text_field(*source_value, "value"))
            source = *v;
    auto failure = [&](std::string_view message) { return new_diagnostic("E_FORMULA", message, file, loc); };

    // 2. Font size; 3. style; 4. size check.
    const json* size_value = json_field(args, "font_size");
    // A size that is not a number quietly becomes the default, whereas a number that is zero,
    // negative or not finite is an error below.
    const double fs =
        size_value != nullptr && size_value->is_number() ? size_value->get<double>() : kDefaultFontSize;
    std::string style = "inline";
    if (const std::string* s = json_text_field(args, "style"))
        style = *s;
    // The style is checked even when a boolean "display" is going to override it.
    if (style != "inline" && style != "display")
        return failure("公式 style 须为 inline 或 display");
    // NaN compares false with 0, so the finiteness test is what stops it.
    if (!std::isfinite(fs) || fs <= 0)
        return failure("公式字号须为正数");

    // 5. Math font.
    if (const std::string* m = json_text_field(args, "math_font"); m != nullptr && *m != kBuiltInMathFont)
        push_font_warning_once(warnings, fmt::format("公式字体 {} 映射到 {}", *m, kBuiltInMathFont), file,
                               loc);

    // 6. Length; 7. forbidden commands.
    if (!util::is_valid_utf8(source) || util::trim_unicode_white_space(source).empty() ||
        util::code_point_count(source) > 4000)
        return failure("公式不能为空且最多 4000 个字符");
    // The backslash must stand directly before the name and a word boundary after it: \style
    // matches, but \displaystyle does not, and neither does \letter for \let.
    auto forbidden = util::Regex::compile(
        R"(\\(?:require|href|class|style|html|url|include|input|def|newcommand|renewcommand|let|write|special)\b)");
    if (forbidden && forbidden->find(source))
        return failure("公式包含不允许的命令");

    // 8. Parse; 9. layout.
    auto parsed = math::parse_tex(source);
    // Returning here is what allows the parse tree to be taken from the variant without a check
    // further down.
    if (auto* error = std::get_if<math::ParseError>(&parsed))
        return formula_parse_error(file, loc, error->message);
    const json* display = json_field(args, "display");
    math::LayoutOptions options;
    options.display = display != nullptr && display->is_boolean() ? display->get<bool>() : style == "display";
    options.color = math::Rgba{0, 0, 0, 1};
    // A colour that cannot be parsed falls back to opaque black and does not fail the formula.
    if (const std::string* c = json_text_field(args, "color"))
        options.color = math::parse_tex_color(*c).value_or(math::Rgba{0, 0, 0, 1});
    const json* family_value = json_field(args, "font_family");
    const json family = family_value != nullptr ? *family_value : json(nullptr);
    // Text the math fonts cannot show is set as text, each piece once.
    std::map<std::pair<std::string, std::string>, SetTextPiece, std::less<>> pieces;
    // Layout measures a piece through this and the item loop later draws it through this, so both
    // see the same runs and widths. The returned reference stays valid while further pieces are
    // added, because inserting into a std::map does not move its elements.
    auto piece_of = [&](std::string_view text, std::string_view font) -> const SetTextPiece& {
        auto key = std::make_pair(std::string(text), std::string(font));
        auto it = pieces.find(key);
        // Testing first keeps a repeated piece from being shaped again, as the arguments of
        // emplace are evaluated even when the key exists.
        if (it == pieces.end())
            it =
                pieces.emplace(std::move(key), set_text_piece(fonts, family, font, text, file, loc, warnings))
                    .first;
        return it->second;
    };
    // The callback answers in em and captures locals by reference, so `options` must not outlive
    // this call.
    options.text_width = [&](std::string_view text, std::string_view font) -> std::optional<double> {
        return piece_of(text, font).width;
    };
    std::string numbering_key;
    bool numbered_before = false;
    if (numbering != nullptr) {
        // The display flag is part of the key, so the same source at the same place in the other
        // style counts as a different formula. The unit separator keeps the fields apart.
        numbering_key = fmt::format("{}\x1f{}:{}:{}\x1f{}\x1f{}", file, loc.line, loc.column, loc.offset,
                                    options.display ? 1 : 0, source);
        auto known = numbering->first_numbers.find(numbering_key);
        numbered_before = known != numbering->first_numbers.end();
        options.first_equation_number = numbered_before ? known->second : numbering->last + 1;
    }
    math::DisplayList list = math::layout_tex(std::get<math::ParseTree>(parsed), options);
    // Numbers are used up only by a first layout that has numbered rows. With `last` at 4 and
    // three rows, the formula starts at 5 and `last` becomes 7; laid out again, it starts at 5 and
    // `last` stays. A formula without numbered rows records nothing, leaving the same next number
    // to its successor.
    if (numbering != nullptr && !numbered_before && list.equation_numbers > 0) {
        numbering->first_numbers.emplace(std::move(numbering_key), options.first_equation_number);
        numbering->last = options.first_equation_number + list.equation_numbers - 1;
    }

    // 10. Items.
    std::set<std::string> missing;
    json items = json::array();
    for (const math::DisplayItem& item : list.items) {
        const std::string color = hex_of(item.color);
        const double opacity = item.color.a;
        switch (item.kind) {
        case math::DisplayItem::Kind::Glyph: {
            char32_t cp = item.code;
            // Surrogates and values above U+10FFFF have no UTF-8 form, so the replacement
            // character is looked up in their place. The warning below still names the original
            // code.
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                cp = 0xFFFD;
            std::shared_ptr<const LoadedFace> face = math_face(item.font);
            std::optional<std::uint32_t> glyph;
            if (face && face->parsed())
                glyph = face->nominal_glyph(cp);
            if (glyph) {
                // The outline is kept by reference: a text of many formulas holds its path data nowhere.
                const double upem = face->metrics().units_per_em;
                // The scale is millimetres per font unit: an item scale of 0.7 at 3.5 mm in a face
                // of 1000 units gives 0.00245. These numbers go in raw, not through number(),
                // because the readers refuse a reference that holds null. The glyph index must
                // keep its unsigned type for the same readers.
                items.push_back(json{{"kind", "path"},
                                     {kGlyphOutline, json::array({item.font, *glyph, item.scale * fs / upem,
                                                                  item.x * fs, item.y * fs})},
                                     {"fill", color},
                                     {"opacity", number(opacity)}});
                break;
            }
            std::string text;
            util::append_utf8(text, cp);
            // The fallback asks for regular weight and upright shape, whatever math font the item
            // named.
            auto key = resolve_font(fonts, family, 400, false, text, file, loc, warnings);
            if (key) {
                const FontRecord& record = fonts.fonts.at(*key);
                const double size = item.scale * fs;
                // Shaped at the real size, so this width is already in millimetres, unlike the em
                // widths of text pieces.
                ShapedRun run = shape_text_run(record, text, size);
                items.push_back(json{{"kind", "glyph"},
                                     {"x", number(item.x * fs)},
                                     {"baseline", number(item.y * fs)},
                                     {"fontFamily", *key},
                                     {"fontSystemFamily", record.family},
                                     {"fontSize", number(size)},
                                     {"content", text},
                                     {"width", number(run.width)},
                                     {"color", color}});
                break;
            }
            // The code is padded to at least four hex digits: 0x41 becomes U+0041 and 0x1D538
            // becomes U+1D538. The y given to the box lies 0.8 em above the baseline: baseline 1,
            // scale 1 and size 3.5 give 0.7.
            missing.insert(fmt::format("U+{:04X}", item.code));
            items.push_back(
                make_box_item(color, item.x * fs, (item.y - 0.8 * item.scale) * fs, item.scale * fs));
            break;
        }
        case math::DisplayItem::Kind::Text: {
            const double size = item.scale * fs;
            for (const TextPieceRun& run : piece_of(item.text, item.font).runs) {
                // The item's origin is in em of the formula, but the run's offset is in em of the
                // piece, so only the latter takes the item's scale.
                const double x = item.x * fs + run.x * size;
                if (!run.face) {
                    // White space that no face covers keeps its advance, already counted in the
                    // offsets of later runs, but gets neither a box nor a warning.
                    if (util::trim_unicode_white_space(run.content).empty())
                        continue;
                    // decode_utf8 moves `pos` forward, which is what ends this loop. A cluster of
                    // several code points lists each of them but is drawn as one box.
                    for (std::size_t pos = 0; pos < run.content.size();)
                        missing.insert(fmt::format(
                            "U+{:04X}", static_cast<std::uint32_t>(util::decode_utf8(run.content, pos))));
                    items.push_back(make_box_item(color, x, (item.y - 0.8 * item.scale) * fs, size));
                    continue;
                }
                const FontRecord& record = fonts.fonts.at(*run.face);
                json glyph{{"kind", "glyph"},
                           {"x", number(x)},
                           {"baseline", number(item.y * fs)},
                           {"fontFamily", *run.face},
                           {"fontSystemFamily", record.family},
                           {"fontSize", number(size)},
                           {"content", run.content},
                           {"width", number(run.width * size)},
                           {"color", color}};
                // The key is written for right-to-left runs only; its absence means left to right.
                if (run.right_to_left)
                    glyph["direction"] = "rtl";
                items.push_back(std::move(glyph));
            }
            break;
        }
        case math::DisplayItem::Kind::Line:
            // For a solid line item.y is the centre, so the rule's top moves up by half the
            // thickness: y 1, thickness 0.04 and size 10 give 9.8. A dashed line keeps item.y
            // unshifted.
            items.push_back(
                json{{"kind", "rule"},
                     {"x", number(item.x * fs)},
                     {"y", number(item.dashed ? item.y * fs : (item.y - item.thickness / 2) * fs)},
                     {"width", number(item.width * fs)},
                     {"height", number(item.thickness * fs)},
                     {"color", color},
                     {"opacity", number(opacity)},
                     {"dashed", item.dashed}});
            break;
        case math::DisplayItem::Kind::Rect:
            // Here item.y is already the top edge, so nothing is subtracted.
            items.push_back(json{{"kind", "rule"},
                                 {"x", number(item.x * fs)},
                                 {"y", number(item.y * fs)},
                                 {"width", number(item.width * fs)},
                                 {"height", number(item.height * fs)},
                                 {"color", color},
                                 {"opacity", number(opacity)}});
            break;
        case math::DisplayItem::Kind::Path: {
            std::string d;
            // Path points are offsets from the item's origin with y already pointing down, so y is
            // added and not flipped as it is for font outlines. With px 0.5, item.x 1 and size 4
            // the result is 6.
            auto point = [&](double px, double py) {
                util::append_number(d, (px + item.x) * fs);
                d += ' ';
                util::append_number(d, (py + item.y) * fs);
            };
            for (const math::PathCommand& c : item.commands) {
                switch (c.op) {
                case math::PathCommand::Op::Move:
                    d += 'M';
                    point(c.p[0], c.p[1]);
                    break;
                case math::PathCommand::Op::Line:
                    d += 'L';
                    point(c.p[0], c.p[1]);
                    break;
                // Control points come before the end point in `p`, the order SVG expects: a cubic
                // uses six values and a quadratic four.
                case math::PathCommand::Op::Cubic:
                    d += 'C';
                    point(c.p[0], c.p[1]);
                    d += ' ';
                    point(c.p[2], c.p[3]);
                    d += ' ';
                    point(c.p[4], c.p[5]);
                    break;
                case math::PathCommand::Op::Quad:
                    d += 'Q';
                    point(c.p[0], c.p[1]);
                    d += ' ';
                    point(c.p[2], c.p[3]);
                    break;
                case math::PathCommand::Op::Close:
                    d += 'Z';
                    break;
                }
            }
            // A path is either filled or stroked, with the other paint set to "none". The stroke
            // width follows the formula's font size, not the item's scale, and is written for
            // filled paths too.
            items.push_back(json{{"kind", "path"},
                                 {"d", std::move(d)},
                                 {"fill", item.filled ? color : std::string("none")},
                                 {"stroke", item.filled ? std::string("none") : color},
                                 {"strokeWidth", number(0.04 * fs)},
                                 {"opacity", number(opacity)}});
            break;
        }
        }
    }

    // 11. Missing-glyph warning.
    if (!missing.empty()) {
        std::string labels;
        // Labels come out in string order, so U+1D538 precedes U+2200, and one warning covers the
        // whole formula.
        for (const std::string& label : missing) {
            if (!labels.empty())
                labels += ' ';
            labels += label;
        }
        push_font_warning_once(warnings, fmt::format("公式缺少字形 {}，使用矢量方框替代", labels), file, loc);
    }

    // 12. Node.
    json node = new_scene_node("formula", list.width * fs, (list.height + list.depth) * fs);
    node["source"] = source;
    node["mathFont"] = kBuiltInMathFont;
    node["ascent"] = number(list.height * fs);
    node["items"] = std::move(items);
    return node;
}

} // namespace quivane::core
