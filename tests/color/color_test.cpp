/*
 * Checks how colour text becomes a record, how that record prints back, and which exact message a
 * bad input yields. Tables of inputs go through parse_color and format_color; later tests call
 * make_color and oklch_to_srgb with plain numbers, then the normalising, splitting and
 * number-reading helpers. The tests share no state, so they can run in any order. A result from
 * parse_color is checked with ok() before its colour is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/color/color.hpp"
#include "core/color/color_text.hpp"
#include "core/util/utf8.hpp"

using namespace quivane::core;

namespace {

struct PrintCase {
    const char* input;
    const char* printed;
};

// An opaque colour prints as #rrggbb with its channels rounded to bytes: hsv(120, 1, 0.5) has
// green 0.5 * 255 = 127.5, which becomes 128, or 80 in hex. With alpha below 1 the channels keep
// their fractions instead, so hsv(30 0.5 0.5 / 0.25) prints 127.5 unrounded.
TEST(ParseColor, CanonicalTexts) {
    // A short hex digit is doubled before use: the 8 in "#0008" is 0x88 = 136, and 136/255 gives
    // the printed alpha. Commas, slashes and white space are interchangeable separators, also the
    // Unicode spaces U+3000, U+00A0 and U+2003.
    const PrintCase cases[] = {
        {"#FFF", "#ffffff"},
        {"#0008", "rgba(0,0,0,0.5333333333333333)"},
        {"#ff000080", "rgba(255,0,0,0.5019607843137255)"},
        {"#abc", "#aabbcc"},
        {"  rgb(255, 128, 0)  ", "#ff8000"},
        {"rgba(255 128 0 / 0.5)", "rgba(255,128,0,0.5)"},
        {"rgb(1/2/3)", "#010203"},
        {"rgb(1,,2,,3)", "#010203"},
        {"rgb(1, 2 / 3)", "#010203"},
        {"hsv(120, 1, 0.5)", "#008000"},
        {"hsv(30 0.5 0.5 / 0.25)", "rgba(127.5,95.625,63.75,0.25)"},
        {"hsv(-90 1 1)", "#8000ff"},
        {"oklch(0.5 0 123)", "#636363"},
        {"oklch(0.7 0.4 30)", "#ff6551"},
        {"oklch(1 0.5 200)", "#ffffff"},
        {"none", "rgba(0,0,0,0)"},
        {"\u3000rgb(0 0 0)\u00a0", "#000000"},
        {"rgb(0\u20030\u20030)", "#000000"},
        {"rgb(+1e2 .5e1 5.)", "#640505"},
        {"rgb(0 0 0 0.9999999)", "rgba(0,0,0,0.9999999)"},
    };
    for (const auto& c : cases) {
        auto color = parse_color(c.input);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a good result.
        ASSERT_TRUE(color.ok()) << c.input << ": " << color.error();
        EXPECT_EQ(format_color(*color), c.printed) << c.input;
    }
}

// Looks at the fields that the printed text hides: the space name, the channels in that space's
// own units, the alpha and the mapped flag.
TEST(ParseColor, Records) {
    auto hex = parse_color("#FFF");
    ASSERT_TRUE(hex.ok());
    EXPECT_EQ(hex->space, "hex");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(hex->channels, (std::array<double, 3>{255, 255, 255}));
    EXPECT_EQ(hex->alpha, 1.0);

    auto alpha = parse_color("#0008");
    ASSERT_TRUE(alpha.ok());
    EXPECT_DOUBLE_EQ(alpha->alpha, 136.0 / 255.0);

    auto rgba = parse_color("rgba(255 128 0 / 0.5)");
    ASSERT_TRUE(rgba.ok());
    EXPECT_EQ(rgba->space, "rgb");
    EXPECT_FALSE(rgba->mapped);

    auto hsv = parse_color("hsv(-90 1 1)");
    ASSERT_TRUE(hsv.ok());
    // The stored hue is brought into one turn: -90 + 360 = 270, and below 450 - 360 = 90.
    EXPECT_EQ(hsv->channels[0], 270.0);
    auto hsv_deg = parse_color("hsv(450deg 1 1)");
    ASSERT_TRUE(hsv_deg.ok());
    EXPECT_EQ(hsv_deg->channels[0], 90.0);

    auto grey = parse_color("oklch(0.5 0 123)");
    ASSERT_TRUE(grey.ok());
    EXPECT_FALSE(grey->mapped);

    auto mapped = parse_color("oklch(0.7 0.4 30)");
    ASSERT_TRUE(mapped.ok());
    EXPECT_TRUE(mapped->mapped);
    EXPECT_EQ(mapped->space, "oklch");
    // Gamut mapping changes the resulting colour, while channels still holds the lightness, chroma
    // and hue that were asked for.
    EXPECT_EQ(mapped->channels, (std::array<double, 3>{0.7, 0.4, 30}));

    auto rad = parse_color("oklch(0.5 0.1 2rad)");
    ASSERT_TRUE(rad.ok());
    // Hue is stored in degrees whatever the unit in the text: 2 * 180 / pi is about 114.59.
    EXPECT_NEAR(rad->channels[2], 114.59155902616465, 1e-9);

    auto none = parse_color("none");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, transparent_color());
}

struct FailCase {
    const char* input;
    const char* message;
};

// The whole message is compared, so wording, punctuation and the quoted input are part of the
// contract. Quoted input is trimmed first, which is why three spaces are reported as an empty
// text.
TEST(ParseColor, Failures) {
    // Some rows fix which check wins when several could fail. "rgb(x 0 0deg)" reports the bad
    // first channel, not the misplaced unit, and "hsv(xrad 1 1)" is a bad hue because "x" remains
    // once the unit is removed. Texts such as nan and 1e400 pass as numbers and are refused later
    // by the finite check. Function names are case-sensitive.
    const FailCase cases[] = {
        {"#12345", "十六进制颜色需要 3、4、6 或 8 位：\"#12345\" 有 5 位"},
        {"#ggg", "十六进制颜色需要 3、4、6 或 8 位：\"#ggg\" 中 \"g\" 不是十六进制数字"},
        {"#", "十六进制颜色需要 3、4、6 或 8 位：\"#\" 有 0 位"},
        {"red", "颜色须为十六进制或 rgb()/hsv()/oklch()：\"red\"；颜色名只用于样式表（.qcss），参数中请写 "
                "\"#ff0000\""},
        {"", "颜色须为十六进制或 rgb()/hsv()/oklch()：\"\""},
        {"   ", "颜色须为十六进制或 rgb()/hsv()/oklch()：\"\""},
        {"rgb(1 2 3", "未闭合颜色函数：\"rgb(1 2 3\""},
        {"rgb(", "未闭合颜色函数：\"rgb(\""},
        {"rgb(1 2)", "颜色函数需要三个通道和可选透明度：\"rgb(1 2)\" 有 2 个值"},
        {"rgb(1 2 3 4 5)", "颜色函数需要三个通道和可选透明度：\"rgb(1 2 3 4 5)\" 有 5 个值"},
        {"rgb()", "颜色函数需要三个通道和可选透明度：\"rgb()\" 有 0 个值"},
        {"oklch(0.5deg 0.1 20)", "角度单位只用于色相"},
        {"rgb(1 2 3 0.5deg)", "角度单位只用于色相"},
        {"hsv(1 2deg 3)", "角度单位只用于色相"},
        {"hsv(deg 1 1)", "无效色相"},
        {"hsv(xrad 1 1)", "无效色相"},
        {"rgb(50% 0 0)", "无效颜色通道"},
        {"rgb(1e 0 0)", "无效颜色通道"},
        {"rgb(. 0 0)", "无效颜色通道"},
        {"rgb(0x10 0 0)", "无效颜色通道"},
        {"rgb(0 0 0 x)", "无效颜色通道"},
        {"rgb(x 0 0deg)", "无效颜色通道"},
        {"RGB(1 2 3)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"RGB(1 2 3)\""},
        {"rgb (1 2 3)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"rgb (1 2 3)\""},
        {"hsva(1 1 1 1)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"hsva(1 1 1 1)\""},
        {"cmyk(0 0 0 1)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"cmyk(0 0 0 1)\""},
        {"cmyk(10 20 30 40)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"cmyk(10 20 30 40)\""},
        {"rgb(256 0 0)", "RGB 通道必须在 0–255 之间：红色通道（第 1 个）为 256"},
        {"rgb(0 0 -1)", "RGB 通道必须在 0–255 之间：蓝色通道（第 3 个）为 -1"},
        {"rgb(nan 0 0)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {"rgb(INFINITY 0 0)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {"rgb(1e400 0 0)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {"rgb(0 0 0 1.5)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {"oklch(1.1 0 0)", "OKLCH 明度必须在 0–1 之间，色度必须非负"},
        {"oklch(0.5 -0.1 0)", "OKLCH 明度必须在 0–1 之间，色度必须非负"},
        {"hsv(0 1.5 1)", "HSV 饱和度和明度必须在 0–1 之间"},
        {"hsv(nan 1 1)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {"hsv(10)", "颜色函数需要三个通道和可选透明度：\"hsv(10)\" 有 1 个值"},
        {"hatch(nicht)", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持：\"hatch(nicht)\""},
    };
    for (const auto& c : cases) {
        auto color = parse_color(c.input);
        ASSERT_FALSE(color.ok()) << c.input << " -> " << format_color(*color);
        EXPECT_EQ(color.error(), c.message) << c.input;
    }
}

// Calls make_color without any text, to reach edge values of the hue, the alpha and the chroma.
TEST(MakeColor, InvariantsOfTheRecord) {
    auto hsv = make_color("hsv", 359.9999999999999, 1, 1, 1);
    ASSERT_TRUE(hsv.ok());
    // Adding 360 to -1e-14 gives exactly 360, because doubles near 360 are about 5.7e-14 apart. A
    // wrapped hue can therefore equal 360, and the conversion has to accept it.
    auto tiny_negative = make_color("hsv", -1e-14, 1, 1, 1);
    ASSERT_TRUE(tiny_negative.ok());
    EXPECT_EQ(tiny_negative->channels[0], 360.0);
    // Sector 6 falls into the last sector: pure red.
    EXPECT_EQ(format_color(*tiny_negative), "#ff0000");

    auto model = make_color("lab", 1, 2, 3, 1);
    EXPECT_EQ(model.error(), "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持");
    // Negative zero compares equal to zero, so it passes the 0–1 range check on alpha.
    auto rgb = make_color("rgb", 0, 0, 0, -0.0);
    ASSERT_TRUE(rgb.ok());
    EXPECT_FALSE(rgb->mapped);

    // Every mapped OKLCH colour lies inside the gamut and keeps its requested channels.
    for (double hue = 0; hue < 360; hue += 15) {
        // Lightness 0 and 1 are included because black and white are the ends of the gamut, where
        // there is no room for chroma.
        for (double light : {0.0, 0.2, 0.5, 0.8, 1.0}) {
            auto c = make_color("oklch", light, 0.37, hue, 1);
            ASSERT_TRUE(c.ok());
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(c->rgba[i], 0.0);
                EXPECT_LE(c->rgba[i], 1.0);
            }
            EXPECT_EQ(c->channels[1], 0.37);
        }
    }
    // Huge chroma still maps.
    auto huge = make_color("oklch", 0.6, 1e300, 10, 1);
    // The usual OKLab conversion cubes its terms, and 1e300 cubed overflows a double, so the
    // mapping must cope with non-finite intermediate values.
    ASSERT_TRUE(huge.ok());
    EXPECT_TRUE(huge->mapped);
}

// The raw conversion may leave 0–1; here red exceeds 1 and blue is negative, the same colour that
// make_color reports as mapped. The grey agrees with the printed "#636363": 0.38857 * 255 is about
// 99, or 63 in hex.
TEST(OklchToSrgb, IsNotClamped) {
    auto grey = oklch_to_srgb(0.5, 0, 0);
    EXPECT_NEAR(grey[0], 0.38857, 1e-4);
    EXPECT_NEAR(grey[0], grey[1], 1e-6);
    auto out = oklch_to_srgb(0.7, 0.4, 30);
    EXPECT_GT(out[0], 1.0);
    EXPECT_LT(out[2], 0.0);
}

// Text that does not parse comes back untouched, including its outer spaces. The exact text "none"
// is also kept, but with spaces around it it is parsed and printed as a transparent rgba.
TEST(NormalizeColorText, PassesThroughOrCanonicalises) {
    EXPECT_EQ(normalize_color_text("none"), "none");
    EXPECT_EQ(normalize_color_text(" none "), "rgba(0,0,0,0)");
    EXPECT_EQ(normalize_color_text("#ABC"), "#aabbcc");
    EXPECT_EQ(normalize_color_text(" steelblue "), " steelblue ");
    EXPECT_EQ(normalize_color_text("rgb(1 2"), "rgb(1 2");
}

// Lowercase "#rrggbb" comes back as it is without a parse: for every byte of every channel that must be
// what the parse would write, and texts that only look alike must still go through it.
TEST(NormalizeColorText, SixDigitHexIsItsOwnNormalForm) {
    constexpr char kHex[] = "0123456789abcdef";
    for (int channel = 0; channel < 3; ++channel) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = "#5a5a5a";
            // Channel c occupies characters 1 + 2c and 2 + 2c, after the "#". Byte 171 splits into
            // 171 >> 4 = 10 and 171 & 15 = 11, giving "ab".
            text[static_cast<std::size_t>(1 + 2 * channel)] = kHex[byte >> 4];
            text[static_cast<std::size_t>(2 + 2 * channel)] = kHex[byte & 15];
            auto parsed = parse_color(text);
            ASSERT_TRUE(parsed.ok()) << text;
            EXPECT_EQ(normalize_color_text(text), format_color(*parsed)) << text;
        }
    }
    // Upper case, spaces around, an alpha byte, a bad digit, five and seven digits, no "#".
    for (const char* text :
         {"#A0B1C2", " #a0b1c2", "#a0b1c2\n", "#a0b1c2ff", "#a0b1g2", "#a0b1c", "#a0b1c2d", "a0b1c2d"}) {
        // The expectation comes from the parser itself: its printed form when it accepts the text,
        // otherwise the text unchanged. "a0b1c2d" has the same length as "#rrggbb", so a shortcut
        // that tested length alone would not be enough.
        auto parsed = parse_color(text);
        const std::string expected = parsed.ok() ? format_color(*parsed) : std::string(text);
        EXPECT_EQ(normalize_color_text(text), expected) << text;
    }
}

// Runs of separators yield no empty pieces, which is why "rgb(1,,2,,3)" has three values and
// "rgb()" has none.
TEST(SplitColorArguments, Separators) {
    auto pieces = split_color_arguments(" 1,,2 /\t3 ");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "1");
    EXPECT_EQ(pieces[2], "3");
    EXPECT_TRUE(split_color_arguments(" , / ").empty());
}

// The whole text must be a number: no surrounding spaces, no hex, and a digit on at least one side
// of the point. An exponent too small for a double is accepted as 0.
TEST(ColorText, DecimalNumbers) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1", true, 1},       {"-1.5", true, -1.5}, {"+.5", true, 0.5},  {"5.", true, 5},
        {"1E-2", true, 0.01}, {"1e+2", true, 100},  {".", false, 0},     {"", false, 0},
        {"-", false, 0},      {"1e", false, 0},     {"1.2.3", false, 0}, {" 1", false, 0},
        {"1 ", false, 0},     {"0x1", false, 0},    {"1e-400", true, 0},
    };
    for (const auto& c : cases) {
        auto v = parse_decimal_number(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // Testing v as well avoids reading an empty optional after the check above has already
        // recorded a mismatch.
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::isinf(*parse_decimal_number("-Infinity")));
    EXPECT_TRUE(std::isnan(*parse_decimal_number("NaN")));
    // Trimming works on both ends and treats U+2028 as white space too.
    EXPECT_EQ(quivane::util::trim_unicode_white_space("\u2028 x\u3000"), "x");
}

} // namespace
