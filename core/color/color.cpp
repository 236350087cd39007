/*
 * Turns colour text into a Color, which holds the channels in their own model beside sRGB values
 * from 0 to 1, and writes it back as text. Parsing splits into "#" digits and function notation;
 * both end in make_color, which checks ranges, converts and clamps. OKLCH colours outside sRGB
 * lose chroma on the way and are marked as mapped. Normalising chains parsing and formatting and
 * hands back unreadable text unchanged. Failures travel as message strings, and the functions
 * share no mutable state.
 */
#include "core/color/color.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/color/color_text.hpp"
#include "core/color/svg_color.hpp"
#include "core/util/ascii.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Several of these are openings to which a full-width colon and the offending text or value are
// added, so they end without punctuation.
constexpr const char* kMsgHexDigits = "十六进制颜色需要 3、4、6 或 8 位";
constexpr const char* kMsgNotAColor = "颜色须为十六进制或 rgb()/hsv()/oklch()";
constexpr const char* kMsgUnclosed = "未闭合颜色函数";
constexpr const char* kMsgArgCount = "颜色函数需要三个通道和可选透明度";
constexpr const char* kMsgAngleUnit = "角度单位只用于色相";
constexpr const char* kMsgBadChannel = "无效颜色通道";
constexpr const char* kMsgBadHue = "无效色相";
constexpr const char* kMsgNonFinite = "颜色通道需要有限数，透明度必须在 0–1 之间";
constexpr const char* kMsgOklchRange = "OKLCH 明度必须在 0–1 之间，色度必须非负";
constexpr const char* kMsgRgbRange = "RGB 通道必须在 0–255 之间";
constexpr const char* kMsgHsvRange = "HSV 饱和度和明度必须在 0–1 之间";
constexpr const char* kMsgModel = "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持";

// Hue into [0, 360). A negative hue closer to zero than the float spacing at 360 becomes exactly 360,
// which the HSV sector table absorbs.
double reduce_hue(double hue) {
    // fmod keeps the sign of its argument: 725 becomes 5, but -30 stays -30 and needs the turn
    // added to reach 330.
    double r = std::fmod(hue, 360.0);
    if (r < 0)
        r += 360.0;
    return r;
}

// Removes the small overshoot that the gamut test tolerates, such as 1.0000001.
double clamp_unit(double v) {
    return std::min(std::max(v, 0.0), 1.0);
}

// The sRGB transfer curve from linear light; the exponent is 1/2.4. Negative values, which
// out-of-gamut colours produce, take the linear branch, as pow of a negative base would give NaN.
double encode_srgb(double v) {
    if (v <= 0.0031308)
        return 12.92 * v;
    return 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
}

// The comparison is negated as a whole so that NaN fails too.
bool all_within(const std::array<double, 3>& rgb, double lo, double hi) {
    for (double v : rgb)
        if (!(std::isfinite(v) && v >= lo && v <= hi))
            return false;
    return true;
}

// Goes from polar chroma and hue to a and b, through the cone responses, which are cubed, to
// linear RGB and then the sRGB curve. The cosine and sine come from outside so that the bisection
// computes them once. With zero chroma the three roots equal l: 0.5 gives 0.125 linear, about
// 0.389 encoded, in all channels.
std::array<double, 3> oklch_with_trig(double l, double c, double cos_h, double sin_h) {
    double a = c * cos_h;
    double b = c * sin_h;
    double lp = l + 0.3963377774 * a + 0.2158037573 * b;
    double mp = l - 0.1055613458 * a - 0.0638541728 * b;
    double sp = l - 0.0894841775 * a - 1.291485548 * b;
    double l3 = lp * lp * lp;
    double m3 = mp * mp * mp;
    double s3 = sp * sp * sp;
    double r = 4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3;
    double g = -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3;
    double bl = -0.0041960863 * l3 - 0.7034186147 * m3 + 1.707614701 * s3;
    return {encode_srgb(r), encode_srgb(g), encode_srgb(bl)};
}

struct Rgb {
    std::array<double, 3> rgb;
    // True when the chroma had to be reduced to fit sRGB.
    bool mapped;
};

// OKLCH to sRGB, bringing an out-of-gamut colour into gamut by bisecting its chroma at fixed lightness
// and hue.
Rgb oklch_in_gamut(double l, double c, double hue) {
    // Tried unchanged first, with a tolerance wider than the bisection's, so that rounding on a
    // colour at the gamut's edge, such as white, does not mark it as mapped.
    std::array<double, 3> direct = oklch_to_srgb(l, c, hue);
    if (all_within(direct, -1e-7, 1.0000001))
        return {direct, false};
    double cos_h = std::cos(hue * util::kRadiansPerDegree);
    double sin_h = std::sin(hue * util::kRadiansPerDegree);
    double lo = 0.0;
    // Chroma has no upper limit in the input; the cap keeps the search interval small however
    // large it is.
    double hi = std::min(c, 1.0);
    // Invariant: lo is zero or a chroma that passed the test, while hi moves down to each one that
    // failed. 48 halvings of an interval of at most 1 leave a gap below 1e-14.
    for (int i = 0; i < 48; ++i) {
        double mid = (lo + hi) * 0.5;
        if (all_within(oklch_with_trig(l, mid, cos_h, sin_h), -1e-9, 1.000000001))
            lo = mid;
        else
            hi = mid;
    }
    // Uses lo, not hi, because lo is the side that passed.
    return {oklch_to_srgb(l, lo, hue), true};
}

// Expects a hue from 0 to 360. k is the spread between the largest and smallest channel, x the
// middle one and m the smallest, added to all at the end. Hue 210, s 0.5, v 0.8 gives k 0.4, hp
// 3.5, x 0.2 and m 0.4, so sector 3 yields 0.4, 0.6, 0.8.
std::array<double, 3> hsv_to_rgb(double hue, double s, double v) {
    double k = s * v;
    double hp = hue / 60.0;
    double rem = std::fmod(hp, 2.0);
    if (rem < 0)
        rem += 2.0;
    double x = k * (1.0 - std::abs(rem - 1.0));
    double m = v - k;
    std::array<double, 3> base;
    switch (util::saturating_cast<int>(hp)) {
    case 0:
        base = {k, x, 0};
        break;
    case 1:
        base = {x, k, 0};
        break;
    case 2:
        base = {0, k, x};
        break;
    case 3:
        base = {0, x, k};
        break;
    case 4:
        base = {x, 0, k};
        break;
    // Sector 5, and also a hue of exactly 360: there x is 0, which gives the same red as hue 0.
    default:
        base = {k, 0, x};
        break;
    }
    return {base[0] + m, base[1] + m, base[2] + m};
}

// What is wrong with a "#" colour that hex_color_bytes refuses: the first character that is not a
// hexadecimal digit, or else the number of digits.
std::string hex_digits_message(std::string_view t) {
    std::string message = std::string(kMsgHexDigits) + "：" + util::quote_word(t);
    std::size_t count = 0;
    // Starts behind the "#" and counts characters, not bytes, as decode_utf8 moves pos past a
    // whole character. "#12g" is reported for its "g", "#12345" for having 5 digits.
    for (std::size_t pos = 1; pos < t.size(); ++count) {
        const std::size_t start = pos;
        const char32_t cp = util::decode_utf8(t, pos);
        // The range test comes first, since the cast would cut U+0141 down to 0x41, an "A", and
        // accept it as a digit.
        if (cp > 0x7f || util::hex_digit_value(static_cast<char>(cp)) < 0)
            return message + " 中 " + util::quote_word(t.substr(start, pos - start)) + " 不是十六进制数字";
    }
    return message + fmt::format(" 有 {} 位", count);
}

// Needs t to start with "#".
Result<Color, std::string> parse_hex(std::string_view t) {
    std::string_view digits = t.substr(1);
    std::size_t n = digits.size();
    auto parsed = hex_color_bytes(digits);
    if (!parsed)
        return Err{hex_digits_message(t)};
    const std::array<int, 4>& bytes = *parsed;
    // Only the 4 and 8 digit forms carry alpha: "#00000080" has 128 / 255, about 0.502.
    double alpha = (n == 4 || n == 8) ? bytes[3] / 255.0 : 1.0;
    // make_color knows no "hex" model, so the bytes go in as RGB and the space is renamed
    // afterwards; the channels stay on the 0 to 255 scale.
    auto color = make_color("rgb", bytes[0], bytes[1], bytes[2], alpha);
    if (!color)
        return color;
    color->space = "hex";
    return color;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The length test guards the unsigned subtraction.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Has to name the same suffixes that parse_color_channel strips; otherwise a unit would be
// converted without the check of its place in parse_color.
bool has_angle_unit(std::string_view piece) {
    return ends_with(piece, "deg") || ends_with(piece, "rad");
}

} // namespace

// The same values that "none" parses to, built directly so that callers have no failure to handle.
Color transparent_color() {
    Color c;
    c.space = "rgb";
    c.channels = {0, 0, 0};
    c.alpha = 0;
    c.rgba = {0, 0, 0, 0};
    c.mapped = false;
    return c;
}

// No gamut mapping or clamping here: results may lie below 0 or above 1.
std::array<double, 3> oklch_to_srgb(double lightness, double chroma, double hue_degrees) {
    return oklch_with_trig(lightness, chroma, std::cos(hue_degrees * util::kRadiansPerDegree),
                           std::sin(hue_degrees * util::kRadiansPerDegree));
}

// Checks the ranges for the model and fills in both forms of the colour. RGB channels run from 0
// to 255, HSV saturation and value and OKLCH lightness from 0 to 1; hues may be any finite number
// and are reduced to one turn.
Result<Color, std::string> make_color(std::string_view model, double c1, double c2, double c3, double alpha) {
    if (!std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(c3) || !std::isfinite(alpha) ||
        alpha < 0 || alpha > 1)
        return Err{kMsgNonFinite};
    Color color;
    color.space = std::string(model);
    color.alpha = alpha;
    std::array<double, 3> rgb;
    if (model == "oklch") {
        if (!(c1 >= 0 && c1 <= 1) || !(c2 >= 0))
            return Err{kMsgOklchRange};
        c3 = reduce_hue(c3);
        Rgb converted = oklch_in_gamut(c1, c2, c3);
        rgb = converted.rgb;
        color.mapped = converted.mapped;
    } else if (model == "rgb") {
        constexpr std::array<std::string_view, 3> kChannels = {"红", "绿", "蓝"};
        const std::array<double, 3> channels = {c1, c2, c3};
        // Stops at the first channel out of range and names it with its position counted from 1:
        // for 0, 256, 0 that is green, number 2.
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (!(channels[i] >= 0 && channels[i] <= 255))
                return Err{fmt::format("{}：{}色通道（第 {} 个）为 {}", kMsgRgbRange, kChannels[i], i + 1,
                                       util::format_number(channels[i]))};
        rgb = {c1 / 255.0, c2 / 255.0, c3 / 255.0};
    } else if (model == "hsv") {
        if (!(c2 >= 0 && c2 <= 1) || !(c3 >= 0 && c3 <= 1))
            return Err{kMsgHsvRange};
        c1 = reduce_hue(c1);
        rgb = hsv_to_rgb(c1, c2, c3);
    } else {
        return Err{kMsgModel};
    }
    // The channels as asked for, apart from the reduced hue. For a mapped colour they keep the
    // original chroma, while rgba comes from the reduced one.
    color.channels = {c1, c2, c3};
    color.rgba = {clamp_unit(rgb[0]), clamp_unit(rgb[1]), clamp_unit(rgb[2]), alpha};
    return color;
}

// Commas, slashes and Unicode white space all separate, and a run of them counts as one, so no
// piece is empty: "1, 2 / 3" gives three. The pieces are views into the argument and live no
// longer than its text.
std::vector<std::string_view> split_color_arguments(std::string_view arguments) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < arguments.size()) {
        std::size_t here = pos;
        char32_t cp = util::decode_utf8(arguments, pos);
        if (cp == U',' || cp == U'/' || util::is_unicode_white_space(cp)) {
            if (here > start)
                pieces.push_back(arguments.substr(start, here - start));
            // pos is already past the whole separator, which may take several bytes.
            start = pos;
        }
    }
    if (arguments.size() > start)
        pieces.push_back(arguments.substr(start));
    return pieces;
}

// An angle comes back in degrees: "0.5rad" gives about 28.65. The unit is not kept, so a caller
// that must refuse it has to look at the piece itself.
Result<double, std::string> parse_color_channel(std::string_view piece) {
    bool deg = ends_with(piece, "deg");
    bool rad = !deg && ends_with(piece, "rad");
    if (deg || rad) {
        // Both suffixes are three bytes long, hence the fixed cut.
        auto number = parse_decimal_number(util::trim_unicode_white_space(piece.substr(0, piece.size() - 3)));
        if (!number)
            return Err{kMsgBadHue};
        return rad ? *number * util::kDegreesPerRadian : *number;
    }
    auto number = parse_decimal_number(piece);
    if (!number)
        return Err{kMsgBadChannel};
    return *number;
}

// Takes "none", "#" digits or a function with three values and an optional alpha. Function names
// are matched exactly, in lowercase and with no space before the parenthesis.
Result<Color, std::string> parse_color(std::string_view text) {
    std::string_view t = util::trim_unicode_white_space(text);
    if (t == "none")
        return make_color("rgb", 0, 0, 0, 0);
    if (!t.empty() && t.front() == '#')
        return parse_hex(t);
    std::size_t open = t.find('(');
    if (open == std::string_view::npos) {
        std::string message = std::string(kMsgNotAColor) + "：" + util::quote_word(t);
        // Colour names are words of stylesheets; an argument takes the colour's code.
        if (auto named = css_named_color(t))
            message += fmt::format("；颜色名只用于样式表（.qcss），参数中请写 \"#{:02x}{:02x}{:02x}\"",
                                   (*named)[0], (*named)[1], (*named)[2]);
        return Err{std::move(message)};
    }
    if (open + 1 >= t.size() || t.back() != ')')
        return Err{std::string(kMsgUnclosed) + "：" + util::quote_word(t)};
    std::string_view name = t.substr(0, open);
    if (name != "rgb" && name != "rgba" && name != "hsv" && name != "oklch")
        return Err{std::string(kMsgModel) + "：" + util::quote_word(t)};
    // The test above guarantees a character after the opening parenthesis, so the length cannot
    // wrap. "rgb()" leaves an empty text and fails on the count of values.
    std::string_view inner = t.substr(open + 1, t.size() - open - 2);
    std::vector<std::string_view> pieces = split_color_arguments(inner);
    if (pieces.size() != 3 && pieces.size() != 4)
        return Err{fmt::format("{}：{} 有 {} 个值", kMsgArgCount, util::quote_word(t), pieces.size())};
    std::array<double, 3> channels;
    for (std::size_t i = 0; i < 3; ++i) {
        QV_TRY_ASSIGN(channels[i], parse_color_channel(pieces[i]));
    }
    // Runs over the alpha as well, so an angle there is refused too. Coming after the channel
    // parse, it lets a malformed channel be reported before a misplaced unit.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!has_angle_unit(pieces[i]))
            continue;
        bool hue_slot = (name == "hsv" && i == 0) || (name == "oklch" && i == 2);
        if (!hue_slot)
            return Err{kMsgAngleUnit};
    }
    // Both names accept three or four values; make_color knows only "rgb".
    if (name == "rgba")
        name = "rgb";
    double alpha = 1.0;
    if (pieces.size() == 4) {
        QV_TRY_ASSIGN(alpha, parse_color_channel(pieces[3]));
    }
    return make_color(name, channels[0], channels[1], channels[2], alpha);
}

// Writes sRGB whatever the model was, so the original space and channels are lost. Only an alpha
// of exactly 1 gives the hex form; otherwise the channels are scaled to 255 without rounding to
// whole bytes first.
std::string format_color(const Color& color) {
    std::string out;
    if (color.rgba[3] == 1.0) {
        static constexpr char kHex[] = "0123456789abcdef";
        out.reserve(7);
        out += '#';
        for (int i = 0; i < 3; ++i) {
            int byte = color_channel_byte(color.rgba[static_cast<std::size_t>(i)]);
            // High half of the byte, then the low: 200 is 12 and 8, written "c8".
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        return out;
    }
    out += "rgba(";
    for (int i = 0; i < 3; ++i) {
        util::append_number(out, color.rgba[static_cast<std::size_t>(i)] * 255.0);
        out += ',';
    }
    util::append_number(out, color.rgba[3]);
    out += ')';
    return out;
}

namespace {

// "#rrggbb" in lowercase: the normal form of an opaque colour, which a parse would only write again.
bool is_normal_hex_text(std::string_view text) {
    // Uppercase digits and the short forms fail here and go through the parser, which brings them
    // to this form.
    if (text.size() != 7 || text.front() != '#')
        return false;
    for (char c : text.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

std::string normalize_color_text(std::string_view text) {
    // "none" is kept as a word; parsed and formatted, it would come back as an rgba() text with
    // zero alpha.
    if (text == "none" || is_normal_hex_text(text))
        return std::string(text);
    auto color = parse_color(text);
    // Text that is no colour passes through unchanged, so the caller gets no error from here.
    if (!color)
        return std::string(text);
    if (text == "none")
        return "none";
    return format_color(*color);
}

} // namespace quivane::core
