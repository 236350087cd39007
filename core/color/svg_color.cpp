/*
 * Reads the colour texts of SVG attributes into three bytes and an alpha. parse_svg_color trims
 * the text and chooses one route by its shape: a leading "#" for hex digits, an opening
 * parenthesis for a function, otherwise a keyword. Function arguments are first split into numbers
 * that remember their unit, and parse_function then decides which units each position may hold. A
 * failure at any step gives no colour at all, never a partly filled one.
 */
#include "core/color/svg_color.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/color/color_text.hpp"
#include "core/util/ascii.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

// One keyword of the table below. Names must be lower case, because css_named_color lowers the
// text it looks up before searching.
struct NamedColor {
    const char* name;
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    std::uint32_t rgb;
};

// The CSS colour keywords with their sRGB values, as published in the W3C CSS Color Module Level 4
// (section "Named Colors"), sorted by name for binary search.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result is a view into the caller's text, and is empty when the text holds only white space.
std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Rounds half away from zero, then clamps, so 300 becomes 255 and -5 becomes 0 rather than
// wrapping round.
std::uint8_t to_byte(double v) {
    return static_cast<std::uint8_t>(util::saturating_cast<int>(std::clamp(std::round(v), 0.0, 255.0)));
}

// Takes the digits after the "#"; their number and validity are checked by hex_color_bytes.
std::optional<SvgColor> parse_svg_hex(std::string_view digits) {
    auto parsed = hex_color_bytes(digits);
    if (!parsed)
        return std::nullopt;
    const std::array<int, 4>& bytes = *parsed;
    SvgColor c;
    c.rgb = {static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]),
             static_cast<std::uint8_t>(bytes[2])};
    // Alpha leaves as a fraction: digits "80" are byte 128 and give about 0.502.
    c.alpha = bytes[3] / 255.0;
    return c;
}

// A function argument as written, not yet scaled. At most one of the two flags is set, and neither
// for a bare number.
struct Component {
    double value;
    bool percent;
    bool degrees; // written with "deg"
};

// Cuts off a unit and requires the rest to be one whole number: "50%" gives 50 with percent set,
// "120DEG" gives 120 with degrees set.
std::optional<Component> read_component(std::string_view piece) {
    Component c{0, false, false};
    if (!piece.empty() && piece.back() == '%') {
        c.percent = true;
        piece.remove_suffix(1);
    } else if (piece.size() > 3 && util::ascii_lower(piece.substr(piece.size() - 3)) == "deg") {
        c.degrees = true;
        piece.remove_suffix(3);
    }
    auto v = parse_decimal_number(piece);
    // parse_decimal_number also accepts "inf" and "nan"; they are refused here because the hue and
    // byte arithmetic later needs finite values.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    c.value = *v;
    return c;
}

// Arguments split at commas or white space, with an optional "/" before the alpha.
std::optional<std::vector<Component>> read_arguments(std::string_view inner) {
    std::vector<Component> out;
    std::size_t i = 0;
    // Holds how many components came before the slash, not its position in the text.
    std::size_t slash_at = std::string_view::npos;
    while (i < inner.size()) {
        char c = inner[i];
        // Commas and white space are interchangeable, so "255, 0 0" reads as three components.
        if (is_space(c) || c == ',') {
            ++i;
            continue;
        }
        if (c == '/') {
            if (slash_at != std::string_view::npos)
                return std::nullopt;
            slash_at = out.size();
            ++i;
            continue;
        }
        std::size_t start = i;
        // The current character is no separator, so this takes at least one character and the
        // outer loop always moves on.
        while (i < inner.size() && !is_space(inner[i]) && inner[i] != ',' && inner[i] != '/')
            ++i;
        auto component = read_component(inner.substr(start, i - start));
        if (!component)
            return std::nullopt;
        out.push_back(*component);
    }
    // A slash may stand only between the third component and the alpha: "0 0 0 / 0.5" records 3
    // and passes, "0 / 0 0 0.5" records 1 and fails.
    if (slash_at != std::string_view::npos && slash_at != 3)
        return std::nullopt;
    return out;
}

// "50%" and "0.5" both give 0.5; values out of range are clamped, not refused.
double alpha_of(const Component& c) {
    return std::clamp(c.percent ? c.value / 100.0 : c.value, 0.0, 1.0);
}

// Gives one channel of an HSL colour at position t, measured in turns of the hue circle. The value
// climbs from p to q in the first sixth, stays at q up to one half, falls back to p by two thirds
// and stays there. Callers shift a hue in [0, 1) by at most a third, so a single wrap in either
// direction is enough.
double hue_to_channel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6;
    return p;
}

// Expects the name in lower case. The number of arguments alone decides whether there is an alpha,
// so "rgb" may have four and "rgba" three.
std::optional<SvgColor> parse_function(std::string_view name, std::string_view inner) {
    auto args = read_arguments(inner);
    if (!args || (args->size() != 3 && args->size() != 4))
        return std::nullopt;
    const auto& a = *args;
    SvgColor color;
    if (a.size() == 4)
        color.alpha = alpha_of(a[3]);
    if (name == "rgb" || name == "rgba") {
        for (std::size_t i = 0; i < 3; ++i) {
            if (a[i].degrees)
                return std::nullopt;
            // A percentage is a share of 255, so 20% becomes 51; a bare number is already on the
            // byte scale.
            color.rgb[i] = to_byte(a[i].percent ? a[i].value * 2.55 : a[i].value);
        }
        return color;
    }
    if (name == "hsl" || name == "hsla") {
        // A hue may be bare or in degrees. Saturation and lightness may be bare or percentages,
        // and both forms use the 0 to 100 scale.
        if (a[0].percent || a[1].degrees || a[2].degrees)
            return std::nullopt;
        double h = std::fmod(a[0].value, 360.0);
        // fmod keeps the sign, so a hue of -30 has to be lifted to 330.
        if (h < 0)
            h += 360.0;
        h /= 360.0;
        double s = std::clamp(a[1].value / 100.0, 0.0, 1.0);
        double l = std::clamp(a[2].value / 100.0, 0.0, 1.0);
        // q is the highest and p the lowest channel value, with the lightness midway between them.
        // hsl(210, 50%, 40%) gives q = 0.6 and p = 0.2; red is then read at t = 0.917, green at
        // 0.583 and blue at 0.25, which yields 0.2, 0.4 and 0.6, or bytes 51, 102 and 153. With no
        // saturation p and q are equal and the result is grey.
        double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        double p = 2 * l - q;
        color.rgb = {to_byte(hue_to_channel(p, q, h + 1.0 / 3.0) * 255.0),
                     to_byte(hue_to_channel(p, q, h) * 255.0),
                     to_byte(hue_to_channel(p, q, h - 1.0 / 3.0) * 255.0)};
        return color;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<std::uint8_t, 3>> css_named_color(std::string_view name) {
    std::string key = util::ascii_lower(name);
    // The comparison goes through std::string, so it orders by characters and not by pointer; the
    // table has to be sorted the same way.
    auto it = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), key,
                               [](const NamedColor& entry, const std::string& k) { return entry.name < k; });
    // lower_bound finds the first name not below the key, which need not be equal: "steel" stops
    // at "steelblue" and must be refused.
    if (it == std::end(kNamedColors) || it->name != key)
        return std::nullopt;
    // Each cast keeps the low eight bits: 0x4682b4 comes apart into 70, 130 and 180.
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(it->rgb >> 16),
                                       static_cast<std::uint8_t>(it->rgb >> 8),
                                       static_cast<std::uint8_t>(it->rgb)};
}

std::optional<SvgColor> parse_svg_color(std::string_view text) {
    std::string_view t = trim_spaces(text);
    // Must precede the calls to front() and back(), which need at least one character.
    if (t.empty())
        return std::nullopt;
    if (t.front() == '#')
        return parse_svg_hex(t.substr(1));
    std::size_t open = t.find('(');
    if (open != std::string_view::npos) {
        // The closing parenthesis has to be the last character, so trailing text makes the colour
        // invalid.
        if (t.back() != ')')
            return std::nullopt;
        std::string name = util::ascii_lower(trim_spaces(t.substr(0, open)));
        // The length leaves out the name and both parentheses: "rgb(1,2,3)" has size 10 and open
        // 3, which leaves the 5 characters "1,2,3". As ")" comes after "(", the subtraction cannot
        // go below zero.
        return parse_function(name, t.substr(open + 1, t.size() - open - 2));
    }
    // Handled apart from the keyword table, whose entries hold no alpha; css_named_color alone
    // therefore does not know this word.
    if (util::ascii_lower(t) == "transparent")
        return SvgColor{{0, 0, 0}, 0.0};
    auto named = css_named_color(t);
    if (!named)
        return std::nullopt;
    return SvgColor{*named, 1.0};
}

} // namespace quivane::core
