/*
 * Turns the text of a paint function (gradient, hatch or image) into a map value whose "kind"
 * entry tells the paints apart, or into a style diagnostic. parse_paint_value trims and checks the
 * text, then parse_paint splits it into a name and top-level arguments and picks the builder. Both
 * gradients share one reader for their colour stops. A hatch length may itself hold a paint
 * function, which leads back into parse_paint with a depth count that bounds the recursion. A
 * PaintSite passes the resources, the source location and the optional image cache down unchanged.
 */
#include "core/style/paint_values.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/color/color_text.hpp"
#include "core/style/style_text.hpp"
#include "core/style/style_values.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Paints nested inside hatch lengths (always an error in the end) are followed this deep at most.
constexpr int kMaxPaintNesting = 16;

// What every builder needs besides its arguments. It holds a reference and a view and owns
// nothing, so it must not outlive the call that made it.
struct PaintSite {
    const ResourceStore& resources;
    std::string_view file;
    Loc loc;
    ImageAssetCache* images = nullptr; // the load's images, shared by every paint of one file

    Diagnostic error(std::string_view message) const {
        return new_diagnostic(kStyleErrorCode, message, file, loc);
    }
};

// Declared ahead because hatch calls it for nested paints while parse_paint itself calls hatch.
Result<Value> parse_paint(const PaintSite& site, std::string_view text, int depth);

// A number that is not finite becomes null in the paint. This can only matter for linear
// gradients, whose points are computed; the radial centre is constant.
Value coordinate(double x) {
    return std::isfinite(x) ? Value::number(x) : Value::null();
}

Value point(double x, double y) {
    return Value::list({coordinate(x), coordinate(y)});
}

// Reads the stops from args[first] on. `first` is 1 when the caller has used up a leading
// direction or shape and 0 otherwise; it must not exceed the argument count, or the unsigned
// subtraction wraps.
Result<Value> read_stops(const PaintSite& site, const std::vector<std::string>& args, std::size_t first) {
    const std::size_t n = args.size() - first;
    List stops;
    // Starts below the valid range so that a first stop at 0 passes the order test.
    double previous = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string_view> tokens = split_style_space(args[first + i]);
        // One token is a colour alone, two are a colour and a position that must carry a percent
        // sign; a bare number as position is refused.
        if (tokens.empty() || tokens.size() > 2 || (tokens.size() == 2 && !tokens[1].ends_with('%'))) {
            return site.error("渐变色标需要颜色及可选百分比");
        }
        Value colour = Value::text(named_color_to_hex(tokens[0]));
        QV_TRY(check_color_values(colour, site.file, site.loc, kStyleErrorCode));
        double at = 0.0;
        if (tokens.size() == 2) {
            std::string_view percent = tokens[1];
            while (percent.ends_with('%'))
                percent.remove_suffix(1);
            auto number = parse_decimal_number(percent);
            if (!number)
                return site.error("无效渐变色标");
            at = *number / 100.0;
        } else if (n > 1) {
            // Even spacing by index: three stops without positions get 0, 0.5 and 1. The
            // neighbours' explicit positions play no part, so in four stops with the second at 80%
            // an unplaced third gets 2/3 and fails the order test. A single stop skips this
            // division by zero, keeps 0 and is refused after the loop.
            at = static_cast<double>(i) / static_cast<double>(n - 1);
        }
        // Written as a negation so that NaN fails too. Equal neighbours are allowed, which gives a
        // hard change of colour.
        if (!(at >= 0.0 && at <= 1.0 && at >= previous))
            return site.error("渐变色标必须有序且在 0–100% 之间");
        previous = at;
        ArgMap stop;
        stop.insert_or_assign("at", Value::number(at));
        stop.insert_or_assign("color", std::move(colour));
        stop.insert_or_assign("opacity", Value::number(1));
        stops.push_back(Value::map(std::move(stop)));
    }
    if (stops.size() < 2)
        return site.error("渐变至少需要两个色标");
    return Value::list(std::move(stops));
}

// The angle is clockwise from upwards and the points are fractions of the painted box with y
// growing downwards. Without a direction the gradient runs from top to bottom (180).
Result<Value> linear_gradient(const PaintSite& site, const std::vector<std::string>& args) {
    double angle = 180.0;
    std::size_t first = 0;
    const std::string& direction = args.front();
    // Anything that is not recognised as a direction stays in place and is read as the first
    // colour stop.
    if (util::code_point_count(direction) >= 3 &&
        (direction.starts_with("to ") || direction.ends_with("deg"))) {
        first = 1;
        if (direction == "to top") {
            angle = 0;
        } else if (direction == "to right") {
            angle = 90;
        } else if (direction == "to bottom") {
            angle = 180;
        } else if (direction == "to left") {
            angle = 270;
        } else {
            // Other "to ..." forms, such as a corner, also come here; they have no "deg" to strip
            // and fail as a number.
            std::string_view degrees = direction;
            while (degrees.ends_with("deg"))
                degrees.remove_suffix(3);
            auto number = parse_decimal_number(degrees);
            if (!number)
                return site.error("无效渐变角度");
            angle = *number;
        }
    }
    const double theta = util::radians_from_degrees(angle);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    // Dividing by the larger component stretches the line until it meets the box edge. 90° gives
    // (0, 0.5) to (1, 0.5), and 45° gives corner to corner, (0, 1) to (1, 0). The divisor is at
    // least about 0.707 for any finite angle, so it is never zero.
    const double m = std::max(std::abs(s), std::abs(c));
    const double dx = 0.5 * s / m;
    const double dy = -0.5 * c / m;
    QV_TRY_ASSIGN(Value stops, read_stops(site, args, first));
    ArgMap paint;
    paint.insert_or_assign("kind", Value::text("linearGradient"));
    paint.insert_or_assign("start", point(0.5 - dx, 0.5 - dy));
    paint.insert_or_assign("end", point(0.5 + dx, 0.5 + dy));
    paint.insert_or_assign("stops", std::move(stops));
    return Value::map(std::move(paint));
}

// A first argument that begins with circle or ellipse is skipped as a whole. The centre and radius
// are constants in box fractions and do not depend on its words.
Result<Value> radial_gradient(const PaintSite& site, const std::vector<std::string>& args) {
    std::size_t first = 0;
    if (args.front().starts_with("circle") || args.front().starts_with("ellipse"))
        first = 1;
    QV_TRY_ASSIGN(Value stops, read_stops(site, args, first));
    ArgMap paint;
    paint.insert_or_assign("kind", Value::text("radialGradient"));
    paint.insert_or_assign("center", point(0.5, 0.5));
    paint.insert_or_assign("radius", Value::number(0.5));
    paint.insert_or_assign("stops", std::move(stops));
    return Value::map(std::move(paint));
}

// The arguments go by position: kind, colour, spacing, line width, background. Only the kind is
// required.
Result<Value> hatch(const PaintSite& site, const std::vector<std::string>& args, int depth) {
    const std::string& kind = args.front();
    if (kind != "slash" && kind != "cross" && kind != "dots") {
        static constexpr std::string_view kKinds[] = {"slash", "cross", "dots"};
        return new_diagnostic_owned(kStyleErrorCode,
                                    fmt::format("纹理须为 slash/cross/dots，收到 {}{}",
                                                util::quote_word(kind),
                                                util::suggestion_text(util::nearest_name(kind, kKinds))),
                                    site.file, site.loc);
    }
    // The fallback stands in for an argument that is absent, not for one that is present but
    // empty.
    const auto arg_or = [&](std::size_t i, std::string_view fallback) {
        return i < args.size() ? args[i] : std::string(fallback);
    };
    const auto length_value = [&](std::string_view property, const std::string& text) -> Result<Value> {
        std::string_view trimmed = trim_style_space(text);
        // Nested paints are caught here because parse_style_value takes no depth and could not
        // continue the count. The outermost paint has depth 0, so depth 16 is still parsed and 17
        // is refused.
        if (starts_with_paint_function(trimmed)) {
            if (depth + 1 > kMaxPaintNesting)
                return site.error("样式值嵌套过深");
            return parse_paint(site, trimmed, depth + 1);
        }
        return parse_style_value(site.resources, site.images, property, text, site.file, site.loc);
    };
    QV_TRY_ASSIGN(Value spacing_value, length_value("spacing", arg_or(2, "2mm")));
    QV_TRY_ASSIGN(Value width_value, length_value("line_width", arg_or(3, "0.5pt")));
    // A plain number counts as millimetres; the default width of 0.5pt comes out near 0.176 mm.
    auto spacing = length_to_mm(spacing_value, "mm", util::kDefaultDpi);
    if (!spacing)
        return site.error("纹理长度需要单位");
    auto width = length_to_mm(width_value, "mm", util::kDefaultDpi);
    if (!width)
        return site.error("纹理长度需要单位");
    // The negated form refuses NaN along with zero and negative lengths.
    if (!(*spacing > 0.0 && *width > 0.0))
        return site.error("纹理间距和线宽必须为正");
    ArgMap paint;
    paint.insert_or_assign("kind", Value::text("pattern"));
    paint.insert_or_assign("pattern", Value::text(kind));
    paint.insert_or_assign("color", Value::text(named_color_to_hex(arg_or(1, "#666666"))));
    paint.insert_or_assign("background", Value::text(named_color_to_hex(arg_or(4, "none"))));
    // Both lengths are stored as bare numbers that are already in millimetres, so the unit is gone
    // from here on.
    paint.insert_or_assign("spacing", Value::number(*spacing));
    paint.insert_or_assign("lineWidth", Value::number(*width));
    // The direction of the lines, counter-clockwise from horizontal: a slash rises at 45°.
    paint.insert_or_assign("angle", Value::number(45));
    return Value::map(std::move(paint));
}

// A member of an image asset as a value (a missing member is null).
Value asset_member(const nlohmann::json& asset, const char* key) {
    if (!asset.is_object())
        return Value::null();
    auto it = asset.find(key);
    return it == asset.end() ? Value::null() : json_to_value(*it);
}

// Arguments are the path, optionally quoted, and the fit, which defaults to cover.
Result<Value> image_paint(const PaintSite& site, const std::vector<std::string>& args) {
    std::string path = trim_quote_chars(args.front());
    // The colon rules out every URL with a scheme, data: included, and also paths with a drive
    // letter; the double slash rules out URLs that leave the scheme out.
    if (path.find(':') != std::string::npos || path.starts_with("//")) {
        return site.error("图片填充只接受本地资源");
    }
    std::string fit = args.size() > 1 ? args[1] : std::string("cover");
    if (fit != "contain" && fit != "cover" && fit != "stretch") {
        return site.error("图片填充适配为 contain/cover/stretch");
    }
    // The path is relative to the file that holds the style, so the same text in two folders can
    // name two images.
    std::string resolved = resolve_relative_path(site.file, path);
    // A rule that paints a thousand texts is applied to each of them: the file is read once for the load.
    SharedAsset shared;
    if (site.images != nullptr) {
        QV_TRY_ASSIGN(shared,
                      cached_image_asset(*site.images, site.resources, resolved, site.file, site.loc));
    } else {
        // Without a cache each call reads and decodes the image anew; the result is wrapped to
        // match the shared form.
        QV_TRY_ASSIGN(std::string bytes, read_resource(site.resources, resolved, site.file, site.loc));
        QV_TRY_ASSIGN(nlohmann::json asset, load_image_asset(bytes, resolved, site.file, site.loc));
        shared = std::make_shared<const nlohmann::json>(std::move(asset));
    }
    ArgMap paint;
    paint.insert_or_assign("kind", Value::text("imagePaint"));
    // Only these four members reach the paint. The asset may be shared with other paints, so it is
    // read and never changed.
    for (const char* key : {"data", "mime", "width", "height"})
        paint.insert_or_assign(key, asset_member(*shared, key));
    paint.insert_or_assign("fit", Value::text(std::move(fit)));
    return Value::map(std::move(paint));
}

// Expects text that starts with a known function name and has no outer spaces, as both callers
// ensure.
Result<Value> parse_paint(const PaintSite& site, std::string_view text, int depth) {
    std::size_t open = text.find('(');
    // The search for the parenthesis comes first, so back() is never called on empty text.
    if (open == std::string_view::npos || text.back() != ')' || text.size() < open + 2) {
        return site.error("填充函数缺少右括号");
    }
    std::string_view name = text.substr(0, open);
    // Cuts off the name and both parentheses: "hatch(dots)" has 11 characters with the parenthesis
    // at 5, which leaves 4, "dots".
    std::vector<std::string> args = split_top_level_commas(text.substr(open + 1, text.size() - open - 2));
    if (name == "linear-gradient")
        return linear_gradient(site, args);
    if (name == "radial-gradient")
        return radial_gradient(site, args);
    if (name == "hatch")
        return hatch(site, args, depth);
    // What remains is url or image. A function added to starts_with_paint_function needs its own
    // branch above, or its arguments would be read as an image path.
    return image_paint(site, args);
}

} // namespace

// The parenthesis is part of each prefix, so a bare word like hatch is not a paint. The match is
// case-sensitive and allows no leading space; callers trim first.
bool starts_with_paint_function(std::string_view text) {
    for (std::string_view prefix : {"linear-gradient(", "radial-gradient(", "hatch(", "url(", "image("}) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

// `images` may be null, in which case images are loaded without sharing. Text that is no paint
// function gets the same message as one with a missing parenthesis.
Result<Value> parse_paint_value(const ResourceStore& resources, std::string_view text, std::string_view file,
                                Loc loc, ImageAssetCache* images) {
    std::string_view trimmed = trim_style_space(text);
    if (!starts_with_paint_function(trimmed)) {
        return new_diagnostic(kStyleErrorCode, "填充函数缺少右括号", file, loc);
    }
    return parse_paint(PaintSite{resources, file, loc, images}, trimmed, 0);
}

} // namespace quivane::core
