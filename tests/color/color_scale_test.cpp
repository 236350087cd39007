/*
 * Checks how a set of scale options turns a number into a colour: first a position by the norm,
 * then a colour from a named map or a list of colours. Options are built as ArgMap values and
 * passed to free functions that give the position, the bounds or the colour text. The last test
 * runs CompiledColorScale beside those functions and requires the same positions and the same
 * colours as bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/model/value.hpp"
#include "core/plot/colors/color_scale.hpp"

using namespace quivane::core;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Value texts(std::vector<const char*> items) {
    List list;
    for (const char* t : items)
        list.push_back(Value::text(t));
    return Value::list(std::move(list));
}

Value numbers(std::vector<double> items) {
    List list;
    for (double v : items)
        list.push_back(Value::number(v));
    return Value::list(std::move(list));
}

// Expected colours are taken from the map's own table, so the tests pin which entry is chosen, not
// its digits. The lookup is dereferenced unchecked and relies on viridis being registered.
std::string viridis(std::size_t i) {
    return format_color(colormap_color_at(*find_colormap("viridis"), i));
}

struct ColorCase {
    double value;
    std::string expected;
};

// The comparison is on text, so "white" and "#ffffff" count as different results.
void expect_colors(const ArgMap& scale, const std::vector<ColorCase>& cases, const char* what) {
    for (const auto& c : cases)
        EXPECT_EQ(map_value_to_color(scale, c.value), c.expected) << what << " at " << c.value;
}

TEST(ColorScale, DefaultMapIsViridisOverUnitRange) {
    // Without options the range is 0 to 1. Finite values outside it take the end colours, but
    // infinities give "none" like NaN and are not clamped.
    ArgMap scale;
    expect_colors(scale,
                  {{0, "#440154"},
                   {0.5, "#21918c"},
                   {1, "#fde725"},
                   {7, "#fde725"},
                   {-3, "#440154"},
                   {kNaN, "none"},
                   {kInf, "none"},
                   {-kInf, "none"}},
                  "default");
    EXPECT_EQ(color_scale_bounds(scale), (std::pair<double, double>{0, 1}));
}

TEST(ColorScale, UnderAndOver) {
    // The under colour applies strictly below vmin: 0 itself still takes the first entry. Without
    // an over colour, 11 takes the last one.
    ArgMap scale{{"vmin", Value::number(0)}, {"vmax", Value::number(10)}, {"under", Value::text("#000000")}};
    expect_colors(scale, {{-1, "#000000"}, {0, viridis(0)}, {10, viridis(255)}, {11, viridis(255)}},
                  "under only");
    // The over text is returned as written, not converted to hex. NaN is neither under nor over,
    // so it stays "none".
    scale.insert_or_assign("over", Value::text("white"));
    expect_colors(scale, {{11, "white"}, {10, viridis(255)}, {kNaN, "none"}}, "with over");
}

// Positions are not clamped here: 15 on a range of 0 to 10 gives 1.5. Norm names are
// case-sensitive, and an unrecognised one is treated as linear. Units are dropped, so 0 mm to 2 cm
// is read as 0 to 2, and a text given for vmax leaves the default of 1.
TEST(ColorScale, NormPositions) {
    struct Case {
        const char* what;
        ArgMap scale;
        double value;
        double position;
    };
    // The centered norm stretches each side of the centre separately. With -1 to 4 around the
    // default centre 0, the value 2 is halfway up the upper side: 0.5 + 0.5 * 2 / 4 = 0.75. With
    // the centre at 1 and vmin left at 0, 0.5 is halfway up the lower side, giving 0.25. On the
    // log norm, 10 is one of the two decades from 1 to 100, giving 0.5.
    const std::vector<Case> cases = {
        {"centered lo",
         {{"norm", Value::text("centered")}, {"vmin", Value::number(-1)}, {"vmax", Value::number(4)}},
         -1,
         0},
        {"centered center",
         {{"norm", Value::text("centered")}, {"vmin", Value::number(-1)}, {"vmax", Value::number(4)}},
         0,
         0.5},
        {"centered upper half",
         {{"norm", Value::text("centered")}, {"vmin", Value::number(-1)}, {"vmax", Value::number(4)}},
         2,
         0.75},
        {"centered hi",
         {{"norm", Value::text("centered")}, {"vmin", Value::number(-1)}, {"vmax", Value::number(4)}},
         4,
         1},
        {"centered moved centre",
         {{"norm", Value::text("centered")}, {"center", Value::number(1)}, {"vmax", Value::number(3)}},
         0.5,
         0.25},
        {"log",
         {{"norm", Value::text("log")}, {"vmin", Value::number(1)}, {"vmax", Value::number(100)}},
         10,
         0.5},
        {"symlog",
         {{"norm", Value::text("symlog")}, {"vmin", Value::number(-10)}, {"vmax", Value::number(10)}},
         0,
         0.5},
        {"symlog constant",
         {{"norm", Value::text("symlog")},
          {"constant", Value::number(2)},
          {"vmin", Value::number(0)},
          {"vmax", Value::number(2)}},
         2,
         1},
        {"linear unclamped", {{"vmin", Value::number(0)}, {"vmax", Value::number(10)}}, 15, 1.5},
        {"unknown norm is linear", {{"norm", Value::text("Log")}, {"vmax", Value::number(4)}}, 1, 0.25},
        {"units ignored", {{"vmin", Value::number(0, "mm")}, {"vmax", Value::number(2, "cm")}}, 1, 0.5},
        {"wrong kind takes default", {{"vmax", Value::text("10")}}, 0.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(normalize_scale_value(c.scale, c.value), c.position, 1e-12) << c.what;
}

TEST(ColorScale, LogNormEdges) {
    ArgMap scale{{"norm", Value::text("log")}, {"vmin", Value::number(1)}, {"vmax", Value::number(100)}};
    // Zero takes the first entry, while a negative value, which has no logarithm, gives "none".
    expect_colors(scale, {{10, viridis(128)}, {0, viridis(0)}, {-5, "none"}, {100, viridis(255)}}, "log");
    scale.insert_or_assign("cmap", texts({"#000000", "#ffffff"}));
    EXPECT_EQ(map_value_to_color(scale, -5), "none");
    // -5 is below vmin, so an under colour is used even though the value has no position on the
    // log norm.
    scale.insert_or_assign("under", Value::text("blue"));
    EXPECT_EQ(map_value_to_color(scale, -5), "blue");
}

TEST(ColorScale, BoundaryNorm) {
    // Four boundaries make three bins, one for each colour. A value on an inner boundary belongs
    // to the bin above it, so 1 gives the second colour; the last boundary belongs to the last
    // bin. Values outside take the end bins, and list colours come back as written.
    ArgMap scale{{"norm", Value::text("boundary")},
                 {"boundaries", numbers({0, 1, 2, 3})},
                 {"cmap", texts({"red", "#00f", "lime"})}};
    expect_colors(scale, {{0.5, "red"}, {1, "#00f"}, {3, "lime"}, {99, "lime"}, {-4, "red"}, {2.5, "lime"}},
                  "boundary list");
    // The bounds are the first and last boundary.
    EXPECT_EQ(color_scale_bounds(scale), (std::pair<double, double>{0, 3}));

    // Without a colour list the bin's centre is looked up in the default map: 1/6 of 256 is 42.7,
    // giving entry 42, and 5/6 is 213.3, giving entry 213.
    scale.erase("cmap");
    // Bin centres 1/6, 1/2 and 5/6 of viridis.
    expect_colors(scale, {{0.5, viridis(42)}, {1.5, viridis(128)}, {2.5, viridis(213)}}, "boundary viridis");

    // A single boundary is degenerate: the bin position is not finite.
    ArgMap single{{"norm", Value::text("boundary")}, {"boundaries", numbers({1})}};
    EXPECT_EQ(map_value_to_color(single, 0.5), "none");
    // A colour list is indexed by bin and needs no position, so the same degenerate boundary now
    // gives a colour.
    single.insert_or_assign("cmap", texts({"red", "blue"}));
    EXPECT_EQ(map_value_to_color(single, 0.5), "red");
    ArgMap empty{{"norm", Value::text("boundary")}, {"cmap", texts({"red", "blue"})}};
    EXPECT_EQ(map_value_to_color(empty, 0.5), "blue");
}

TEST(ColorScale, ColourListInterpolation) {
    // At 0.25 each channel is 63.75, which rounds to 64, hex 40.
    ArgMap scale{{"cmap", texts({"#000000", "#ffffff"})}};
    expect_colors(scale,
                  {{0.5, "#808080"}, {0.25, "#404040"}, {0, "#000000"}, {1, "#ffffff"}, {3, "#ffffff"}},
                  "black to white");

    // Alpha is interpolated along with the colour channels: halfway from 0 to 1 is 0.5.
    ArgMap alpha{{"cmap", texts({"rgba(255 0 0 / 0)", "#ff0000"})}};
    EXPECT_EQ(map_value_to_color(alpha, 0.5), "rgba(255,0,0,0.5)");

    // A single colour serves every position. Interpolated lists print normalised hex, unlike the
    // boundary norm, which returns the item's text.
    ArgMap one{{"cmap", texts({"#ABC"})}};
    expect_colors(one, {{0, "#aabbcc"}, {0.7, "#aabbcc"}}, "one item");

    // Fallback readers: CSS keywords, functional forms, bare hex digits, then black.
    struct Case {
        const char* item;
        const char* printed;
    };
    // Case and surrounding space do not matter for keywords, and extra leading # signs are
    // dropped. In "zz8800" only the unreadable pair becomes 0, so the other digits survive.
    // "transparent" prints as opaque black.
    const Case items[] = {
        {"steelblue", "#4682b4"},
        {"SteelBlue ", "#4682b4"},
        {"rgb(100%, 0%, 0%)", "#ff0000"},
        {"hsl(120, 100%, 50%)", "#00ff00"},
        {"ff8800", "#ff8800"},
        {"##f80", "#ff8800"},
        {"zz8800", "#008800"},
        {"nonsense", "#000000"},
        {"transparent", "#000000"},
    };
    for (const auto& c : items) {
        // With one item the position has no effect, so the result shows how that item was read.
        ArgMap single{{"cmap", texts({c.item})}};
        EXPECT_EQ(map_value_to_color(single, 0.3), c.printed) << c.item;
    }
}

TEST(ColorScale, NamedColormaps) {
    // The _r suffix reverses the map, so position 0 gives the colour viridis has at 1.
    ArgMap reversed{{"cmap", Value::text("viridis_r")}};
    EXPECT_EQ(map_value_to_color(reversed, 0), "#fde725");
    ArgMap by_value{{"cmap", Value::cmap(*find_colormap("gray"))}};
    EXPECT_EQ(map_value_to_color(by_value, 1), "#ffffff");
    ArgMap unknown{{"cmap", Value::text("managua")}};
    EXPECT_EQ(map_value_to_color(unknown, 0.5), "none");
    // An empty list or a value of the wrong kind gives "none"; it does not fall back to viridis as
    // a missing cmap does.
    ArgMap empty_list{{"cmap", Value::list()}};
    EXPECT_EQ(map_value_to_color(empty_list, 0.5), "none");
    ArgMap number{{"cmap", Value::number(3)}};
    EXPECT_EQ(map_value_to_color(number, 0.5), "none");
}

} // namespace

// The compiled scale's bytes are those of its colour text read back, and its positions those of the
// options: the raster heat map takes the bytes without ever writing the text.
TEST(ColorScale, CompiledBytesAreTheTextsColour) {
    struct Scale {
        const char* what;
        ArgMap options;
    };
    // The over text "not a colour" is deliberately unreadable: above 1 that scale has a text but
    // no bytes.
    const Scale scales[] = {
        {"viridis", ArgMap{{"vmin", Value::number(-2)}, {"vmax", Value::number(3)}}},
        {"under and over", ArgMap{{"vmin", Value::number(0)},
                                  {"vmax", Value::number(1)},
                                  {"under", Value::text("#0000ff")},
                                  {"over", Value::text("not a colour")}}},
        {"log",
         ArgMap{{"norm", Value::text("log")}, {"vmin", Value::number(0.1)}, {"vmax", Value::number(100)}}},
        {"centered", ArgMap{{"norm", Value::text("centered")},
                            {"center", Value::number(0.2)},
                            {"vmin", Value::number(-1)},
                            {"vmax", Value::number(4)},
                            {"cmap", Value::text("RdBu_r")}}},
        {"list", ArgMap{{"cmap", texts({"#000000", "steelblue", "rgba(255 0 0 / 0.25)", "ff8800"})}}},
        {"boundary list", ArgMap{{"norm", Value::text("boundary")},
                                 {"boundaries", numbers({0, 1, 2, 3})},
                                 {"cmap", texts({"red", "#00f", "rgba(0 128 0 / 0.5)"})}}},
        {"boundary viridis", ArgMap{{"norm", Value::text("boundary")}, {"boundaries", numbers({0, 0.5, 3})}}},
        {"unknown map", ArgMap{{"cmap", Value::text("no_such_map")}}},
    };
    for (const Scale& s : scales) {
        const CompiledColorScale compiled(s.options);
        for (int i = -40; i <= 140; ++i) {
            // Runs from -1.98 to 4.68, so it passes below zero, where the log norm has no
            // position, and beyond both ends of ranges such as 0 to 1 and -1 to 4.
            const double v = i * 0.037 - 0.5;
            const std::string text = map_value_to_color(s.options, v);
            const auto bytes = compiled.rgba(v);
            auto parsed = parse_color(text);
            // Bytes must be absent exactly where the text does not parse as a colour.
            ASSERT_EQ(bytes.has_value(), parsed.ok()) << s.what << " at " << v << ": " << text;
            // The parsed channels are scaled by 255 and halves round up, so an alpha of 0.5 must
            // be the byte 128.
            if (bytes)
                for (std::size_t k = 0; k < 4; ++k)
                    EXPECT_EQ((*bytes)[k], std::lround(std::clamp(parsed->rgba[k] * 255.0, 0.0, 255.0)))
                        << s.what << " at " << v << ": " << text << " channel " << k;
            // Positions must match exactly, without a tolerance. NaN is unequal to itself, so two
            // NaN results are accepted separately.
            const double p = normalize_scale_value(s.options, v), q = compiled.position(v);
            EXPECT_TRUE(p == q || (std::isnan(p) && std::isnan(q))) << s.what << " at " << v;
        }
        EXPECT_EQ(compiled.text(kNaN), "none") << s.what;
        // For an infinite value the bytes are present and fully transparent, not an empty
        // optional, even on the scale that has an over colour.
        EXPECT_EQ(compiled.rgba(kInf), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << s.what;
    }
}
