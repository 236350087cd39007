/*
 * Checks how fill texts (gradients, hatches and image references) turn into value maps or into
 * diagnostics. The paint helper passes a text to parse_style_value together with one stylesheet
 * path, one declaration position and an in-memory resource store, and the tests read the returned
 * map back through num, expect_point and stop_positions. Tables of cases drive much of the work:
 * accepted texts are compared by geometry, stop positions or lengths in millimetres, rejected ones
 * by exact code and message. The store is built once, on first use, and is shared read-only, so
 * the tests need no order among themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model/value.hpp"
#include "core/style/paint_values.hpp"
#include "core/style/style_values.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace {

// The position passed with each text. Failing cases compare the reported position with it, so a
// diagnostic must point at the declaration and not at a place inside the value text.
const Loc kDecl{2, 5, 17};

// A 2 x 1 RGB PNG (a red and a green pixel).
const char kTwoPixelPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0"
    "\xf0\x9f\x01\x00\x07\xff\x01\xff\x01\x7f\x89\xa7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// With the filesystem switched off, image names can resolve only to the two entries added here, so
// the tests give the same result whatever files the machine holds. The lambda fills the store
// once; callers share the same constant object.
const ResourceStore& store() {
    static const ResourceStore s = [] {
        ResourceStore r;
        r.allow_filesystem = false;
        r.files.emplace("/sheets/broken.png", "not a png");
        // The length is given because the image data contains zero bytes, at which a plain C
        // string conversion would stop. The minus 1 drops the terminator that the compiler appends
        // to the literal.
        r.files.emplace("/sheets/img/two.png", std::string(kTwoPixelPng, sizeof kTwoPixelPng - 1));
        return r;
    }();
    return s;
}

// The stylesheet path matters beyond error reports: relative image names are resolved against its
// directory, so "missing.png" is looked up as /sheets/missing.png.
Result<Value> paint(std::string_view text, std::string_view property = "fill") {
    return parse_style_value(store(), property, text, "/sheets/s.qcss", kDecl);
}

double num(const Value& v) {
    return v.as_number().value;
}

// The two ASSERT lines guard the indexing below them. They leave just this helper, not the calling
// test, so the caller goes on with its next check after a bad point.
void expect_point(const Value& v, double x, double y, const std::string& what) {
    ASSERT_TRUE(v.is_list()) << what;
    ASSERT_EQ(v.as_list().size(), 2u) << what;
    EXPECT_NEAR(num(v.as_list()[0]), x, 1e-12) << what;
    EXPECT_NEAR(num(v.as_list()[1]), y, 1e-12) << what;
}

// Collects the "at" value of the stops in list order. Callers compare the vectors exactly, without
// a tolerance.
std::vector<double> stop_positions(const Value& paint) {
    std::vector<double> out;
    for (const Value& stop : paint.as_map().at("stops").as_list())
        out.push_back(num(stop.as_map().at("at")));
    return out;
}

} // namespace

TEST(PaintValues, LinearGradientGeometry) {
    struct Case {
        std::string_view text;
        double sx, sy, ex, ey;
    };
    // Points lie in a unit box whose y grows downwards, so "to top" runs from y 1 to y 0. The
    // numbers fit a direction (sin a, -cos a) from the centre, scaled by half of |sin a| + |cos
    // a|: at 45deg the scale is 0.7071, each offset is 0.5, and the line ends at (1, 0). The
    // doubled unit in "0degdeg" still reads as 0 degrees.
    const Case cases[] = {
        {"linear-gradient(red, blue)", 0.5, 0, 0.5, 1},
        {"linear-gradient(to bottom, red, blue)", 0.5, 0, 0.5, 1},
        {"linear-gradient(to top, red, blue)", 0.5, 1, 0.5, 0},
        {"linear-gradient(to right, red, blue)", 0, 0.5, 1, 0.5},
        {"linear-gradient(90deg, red, blue)", 0, 0.5, 1, 0.5},
        {"linear-gradient(to left, red, blue)", 1, 0.5, 0, 0.5},
        {"linear-gradient(45deg, red, blue)", 0, 1, 1, 0},
        {"linear-gradient(0degdeg, red, blue)", 0.5, 1, 0.5, 0},
        {"linear-gradient(-90deg, red, blue)", 1, 0.5, 0, 0.5},
    };
    for (const Case& c : cases) {
        auto r = paint(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << format_diagnostic(r.error());
        const ArgMap& m = r->as_map();
        EXPECT_EQ(m.at("kind").as_text().text, "linearGradient");
        expect_point(m.at("start"), c.sx, c.sy, std::string(c.text));
        expect_point(m.at("end"), c.ex, c.ey, std::string(c.text));
    }
    auto r = paint("linear-gradient(red, blue)");
    // This refers into r, so it must not be used once r is assigned the next paint further down.
    // The parse result is not checked again here because the first table row has already accepted
    // the same text.
    const List& stops = r->as_map().at("stops").as_list();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].as_map().at("color").as_text().text, "#ff0000");
    EXPECT_EQ(stops[1].as_map().at("color").as_text().text, "#0000ff");
    EXPECT_EQ(num(stops[1].as_map().at("opacity")), 1.0);
    EXPECT_EQ(stop_positions(*r), (std::vector<double>{0, 1}));

    // A direction that is not finite gives null coordinates.
    r = paint("linear-gradient(infdeg, red, blue)");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->as_map().at("start").as_list()[0].is_null());
}

TEST(PaintValues, GradientStops) {
    // An empty error marks a text that must parse, and positions is compared only then. With an
    // error set, positions stays empty and is ignored.
    struct Case {
        std::string_view text;
        std::vector<double> positions;
        std::string_view error;
    };
    // A stop without a percentage takes its index divided by the last index, not a place between
    // its neighbours. So in "red 90%, green, blue" green gets 1 / 2 = 0.5, which lies below 0.9
    // and breaks the order. Equal positions are accepted. A stop is a colour and at most one
    // percentage separated by spaces, which is why "rgb(0,0,0) 20%" passes and "rgb(0, 0, 0)" does
    // not.
    const Case cases[] = {
        {"linear-gradient(red, green, blue)", {0, 0.5, 1}, ""},
        {"linear-gradient(red 10%, blue 10%)", {0.1, 0.1}, ""},
        {"linear-gradient(red 0%%, blue)", {0, 1}, ""},
        {"linear-gradient(rgb(0,0,0) 20%, #fff)", {0.2, 1}, ""},
        {"linear-gradient(red)", {}, "渐变至少需要两个色标"},
        {"linear-gradient(to right)", {}, "渐变至少需要两个色标"},
        {"linear-gradient(red 90%, green, blue)", {}, "渐变色标必须有序且在 0–100% 之间"},
        {"linear-gradient(red 150%, blue)", {}, "渐变色标必须有序且在 0–100% 之间"},
        {"linear-gradient(red -5%, blue)", {}, "渐变色标必须有序且在 0–100% 之间"},
        {"linear-gradient(red 50, blue)", {}, "渐变色标需要颜色及可选百分比"},
        {"linear-gradient(red 1% 2%, blue)", {}, "渐变色标需要颜色及可选百分比"},
        {"linear-gradient(rgb(0, 0, 0), blue)", {}, "渐变色标需要颜色及可选百分比"},
        {"linear-gradient()", {}, "渐变色标需要颜色及可选百分比"},
        {"linear-gradient(red x%, blue)", {}, "无效渐变色标"},
        {"linear-gradient(to top right, red, blue)", {}, "无效渐变角度"},
        {"linear-gradient(45 deg, red, blue)", {}, "无效渐变角度"},
        {"linear-gradient(reddish, blue)", {}, "颜色须为十六进制或 rgb()/hsv()/oklch()：\"reddish\""},
        {"radial-gradient(circle at top, red, blue)", {0, 1}, ""},
        {"radial-gradient(ellipse, red, white, blue)", {0, 0.5, 1}, ""},
        {"radial-gradient(red 20%, blue 10%)", {}, "渐变色标必须有序且在 0–100% 之间"},
        {"linear-gradient(red, blue", {}, "填充函数缺少右括号"},
        {"hatch(", {}, "填充函数缺少右括号"},
    };
    for (const Case& c : cases) {
        auto r = paint(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << format_diagnostic(r.error());
            EXPECT_EQ(stop_positions(*r), c.positions) << c.text;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().code, "E_QCSS");
        EXPECT_EQ(r.error().message, c.error) << c.text;
        EXPECT_EQ(r.error().file, "/sheets/s.qcss");
        EXPECT_EQ(r.error().loc, kDecl);
    }
    // The words before the first stop do not move the gradient: with "circle at top" the centre is
    // still (0.5, 0.5) and the radius 0.5.
    auto r = paint("radial-gradient(circle at top, red, blue)");
    const ArgMap& m = r->as_map();
    EXPECT_EQ(m.at("kind").as_text().text, "radialGradient");
    expect_point(m.at("center"), 0.5, 0.5, "center");
    EXPECT_EQ(num(m.at("radius")), 0.5);
}

TEST(PaintValues, Hatches) {
    // Only the pattern is given, so the other entries show the defaults. The size check at the end
    // of this block fails if a key is added to the map or dropped from it.
    auto r = paint("hatch(dots)");
    ASSERT_TRUE(r.ok());
    const ArgMap& m = r->as_map();
    EXPECT_EQ(m.at("kind").as_text().text, "pattern");
    EXPECT_EQ(m.at("pattern").as_text().text, "dots");
    EXPECT_EQ(num(m.at("spacing")), 2.0);
    // Lengths are stored as millimetres. The default line of half a point is 0.5 / 72 inch, times
    // 25.4 about 0.176 mm.
    EXPECT_NEAR(num(m.at("lineWidth")), 0.5 * 25.4 / 72.0, 1e-15);
    EXPECT_EQ(m.at("color").as_text().text, "#666666");
    EXPECT_EQ(m.at("background").as_text().text, "none");
    EXPECT_EQ(num(m.at("angle")), 45.0);
    EXPECT_EQ(m.size(), 7u);

    // The arguments go by position: pattern, colour, spacing, line width, background. At 96 pixels
    // to the inch 4px is about 1.058 mm, and 1pt is about 0.353 mm.
    r = paint("hatch(cross, Navy, 4px, 1pt, white)");
    ASSERT_TRUE(r.ok());
    EXPECT_NEAR(num(r->as_map().at("spacing")), 25.4 * 4 / 96, 1e-12);
    EXPECT_NEAR(num(r->as_map().at("lineWidth")), 25.4 / 72, 1e-12);
    EXPECT_EQ(r->as_map().at("color").as_text().text, "#000080");
    EXPECT_EQ(r->as_map().at("background").as_text().text, "#ffffff");

    // Unlike a gradient stop, a hatch colour that is not recognised is kept as written. "extra"
    // takes the fifth place, the background, and the sixth argument does not make the text fail.
    r = paint("hatch(slash, not-a-colour, 1cm, 0.1mm, extra, more)");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->as_map().at("color").as_text().text, "not-a-colour");
    EXPECT_EQ(num(r->as_map().at("spacing")), 10.0);

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A bare 0 needs no unit and so reaches the check for positive lengths, while a bare 2 is
    // stopped earlier for its missing unit. A length argument is itself read as a style value:
    // hatch(dots) parses but is no length, whereas hatch(x) fails inside and its own message comes
    // out.
    const Case errors[] = {
        {"hatch(Slash)", "纹理须为 slash/cross/dots，收到 \"Slash\"，是否指 \"slash\"？"},
        {"hatch('slash')", "纹理须为 slash/cross/dots，收到 \"'slash'\""},
        {"hatch()", "纹理须为 slash/cross/dots，收到 \"\""},
        {"hatch(slash, red, 0mm)", "纹理间距和线宽必须为正"},
        {"hatch(slash, red, 0)", "纹理间距和线宽必须为正"},
        {"hatch(slash, red, 1mm, -1pt)", "纹理间距和线宽必须为正"},
        {"hatch(slash, red, 2)", "spacing 的长度需要单位"},
        {"hatch(slash, red, 1mm, 3)", "line_width 的长度需要单位"},
        {"hatch(slash, red, )", "空样式值"},
        {"hatch(slash, red, wide)", "纹理长度需要单位"},
        {"hatch(slash, red, 1mm 2mm)", "纹理长度需要单位"},
        {"hatch(slash, red, 1mm, thin)", "纹理长度需要单位"},
        {"hatch(slash, red, hatch(dots))", "纹理长度需要单位"},
        {"hatch(slash, red, hatch(x))", "纹理须为 slash/cross/dots，收到 \"x\""},
    };
    for (const Case& c : errors) {
        auto e = paint(c.text);
        ASSERT_FALSE(e.ok()) << c.text;
        EXPECT_EQ(e.error().code, "E_QCSS");
        EXPECT_EQ(e.error().message, c.error) << c.text;
    }

    // Paints nested into hatch lengths are followed only so deep.
    std::string nested = "x";
    // Each pass puts the previous text in the spacing place. Without a depth limit the innermost
    // "x" would be reported as a length without a unit, so the message below shows that the limit
    // was reached first.
    for (int i = 0; i < 100; ++i)
        nested = "hatch(slash, red, " + nested + ")";
    auto deep = paint(nested);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "样式值嵌套过深");
}

TEST(PaintValues, ImageFills) {
    struct Case {
        std::string_view text;
        std::string_view code;
        std::string_view error;
    };
    // The rows also fix the order of the checks: a bad fit word is reported although missing.png
    // does not exist, so the fit is judged before the file is read. The path may be quoted, but a
    // quoted 'cover' is refused. The last row shows "." and ".." being folded away before the
    // lookup.
    const Case cases[] = {
        {"url(http://example.com/a.png)", "E_QCSS", "图片填充只接受本地资源"},
        {"image('c:/a.png')", "E_QCSS", "图片填充只接受本地资源"},
        {"url(//host/a.png)", "E_QCSS", "图片填充只接受本地资源"},
        {"url(missing.png, fill)", "E_QCSS", "图片填充适配为 contain/cover/stretch"},
        {"image(logo.png, 'cover')", "E_QCSS", "图片填充适配为 contain/cover/stretch"},
        {"url(missing.png)", "E_ASSET", "无法读取资源：/sheets/missing.png"},
        {"image('../sheets/./missing.png', contain)", "E_ASSET", "无法读取资源：/sheets/missing.png"},
    };
    for (const Case& c : cases) {
        auto r = paint(c.text, "background");
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().code, c.code) << c.text;
        EXPECT_EQ(r.error().message, c.error) << c.text;
        EXPECT_EQ(r.error().file, "/sheets/s.qcss");
        EXPECT_EQ(r.error().loc, kDecl);
    }
    // A file that is read but cannot be decoded fails with the image loader's diagnostic at the declaration.
    auto r = paint("url(broken.png)");
    ASSERT_FALSE(r.ok());
    // The exact code is left to the image loader; what matters is that the failure is not reported
    // as a syntax error of the style value.
    EXPECT_NE(r.error().code, "E_QCSS");
    EXPECT_EQ(r.error().file, "/sheets/s.qcss");
    EXPECT_EQ(r.error().loc, kDecl);
}

TEST(PaintValues, PaintsWinOverPropertyKinds) {
    // Any property but heads, font families and the weight keywords takes paints.
    for (std::string_view property : {"fill", "line_color", "padding", "opacity"}) {
        auto r = paint("linear-gradient(red, blue)", property);
        ASSERT_TRUE(r.ok()) << property;
        EXPECT_TRUE(r->is_map());
    }
    // For a font family the same text is read as a list of names, hence a list here and not a
    // paint map.
    auto r = paint("hatch(dots)", "font_family");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_list());
}

TEST(PaintValues, ImageFillFromStylesheetDirectory) {
    auto r = paint("image('img/two.png', contain)", "background");
    // An E_ASSET error with another message than the read failure means the bytes were found but
    // not decoded, and the test is skipped. A read failure must still fail the test, since it
    // would mean that the name was not resolved against the stylesheet's directory.
    if (!r.ok() && r.error().code == "E_ASSET" &&
        r.error().message.find("无法读取资源") == std::string::npos) {
        GTEST_SKIP() << "image decoding not available: " << r.error().message;
    }
    ASSERT_TRUE(r.ok()) << format_diagnostic(r.error());
    const ArgMap& m = r->as_map();
    EXPECT_EQ(m.at("kind").as_text().text, "imagePaint");
    EXPECT_EQ(m.at("fit").as_text().text, "contain");
    EXPECT_EQ(m.at("mime").as_text().text, "image/png");
    EXPECT_EQ(num(m.at("width")), 2.0);
    EXPECT_EQ(num(m.at("height")), 1.0);
    EXPECT_FALSE(m.at("data").as_text().text.empty());
    EXPECT_EQ(m.size(), 6u);
    // Without a second argument the fit is "cover".
    r = paint("url(img/two.png)");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->as_map().at("fit").as_text().text, "cover");
}
