// The colour, colormap, paint and ray built-ins through whole documents.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/model/object.hpp"
#include "engine/dispatch_support.hpp"

namespace quivane::core::testing {
namespace {

// Fetches a variable as a colour. If it is missing or of another kind, the failure is recorded and
// an empty colour is returned, so the caller's next lines still have something to read. The result
// is a reference, so keep the evaluation alive while using it.
const Color& color_of(const Evaluation& run, const std::string& name = "x") {
    // Static because the function returns a reference to it; a plain local would be gone by the
    // time the caller reads it.
    static const Color none;
    auto value = run.get(name);
    EXPECT_TRUE(value && value->is_color()) << name;
    return value && value->is_color() ? *value->as_color() : none;
}

// 0.5 radians is 0.5 * 180 / pi, about 28.648 degrees, so y and z must be the same colour up to
// rounding. A colour made by oklch keeps that name as its space, and channels are stored from 0 to
// 1, so a blue of 255 reads back as 1.0.
TEST(ColourBuiltins, ColourValues) {
    auto run = run_source("x = rgb(255, 0, 0)\n"
                          "y = hsv(0.5rad, 1, 1)\n"
                          "z = hsv(28.64788975654116deg, 1, 1)\n"
                          "w = oklch(0.7, 0.1, 120, alpha=0.5)\n"
                          "v = rgb(r=0, g=128, b=255, alpha=0.25)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(format_color(color_of(run)), "#ff0000");
    const Color& y = color_of(run, "y");
    const Color& z = color_of(run, "z");
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(y.rgba[i], z.rgba[i], 1e-12) << i;
    EXPECT_EQ(color_of(run, "w").alpha, 0.5);
    EXPECT_EQ(color_of(run, "w").space, "oklch");
    EXPECT_EQ(color_of(run, "v").alpha, 0.25);
    EXPECT_NEAR(color_of(run, "v").rgba[2], 1.0, 1e-12);
}

TEST(ColourBuiltins, ColourFailures) {
    // The expected text comes from make_color, called with the same out-of-range alpha of 2. It is
    // held in a named string because the row below takes a c_str() pointer, which has to stay
    // valid until the rows have run.
    const std::string alpha_message = make_color("oklch", 0.5, 0.1, 10, 2).error();
    const Failure rows[] = {
        {"x = rgb(256, 0, 0)", "E_COLOR", "RGB 通道必须在 0–255 之间：红色通道（第 1 个）为 256"},
        {"x = rgb(1mm, 0, 0)", "E_UNIT", "r 需要数值，收到长度 1mm"},
        {"x = rgb(0, 0, 0, alpha=\"a\")", "E_TYPE", "alpha 需要数值，收到文本 \"a\""},
        {"x = rgb(0, 0)", "E_ARG", "缺少参数 b"},
        {"x = hsv(10mm, 1, 1)", "E_UNIT", "h 需要角度，收到长度 10mm"},
        {"x = hsv(\"a\", 1, 1)", "E_TYPE", "h 需要角度，收到文本 \"a\""},
        {"x = oklch(0.5, 0.1, 10mm)", "E_UNIT", "h 需要角度，收到长度 10mm"},
        {"x = oklch(0.5, 0.1, 10, alpha=2)", "E_COLOR", alpha_message.c_str()},
    };
    for (const Failure& row : rows)
        expect_failure(row);
}

// Without arguments, cmap picks "viridis" and palette gives ten colours. An n of 0 is a valid
// request for an empty list, and category=null means the same as leaving the category out.
TEST(ColourBuiltins, Colormaps) {
    auto run = run_source("x = cmap()\n"
                          "y = cmap(\"viridis_r\")\n"
                          "p = palette()\n"
                          "q = palette(\"tab10\", n=0)\n"
                          "r = palette(\"viridis\", 3)\n"
                          "all = cmap_names()\n"
                          "all2 = cmap_names(category=null)\n"
                          "rev = cmap_names(reversed=true)\n"
                          "seq = cmap_names(\"sequential\")");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    ASSERT_TRUE(run.get("x")->is_cmap());
    EXPECT_EQ(colormap_name(run.get("x")->as_cmap()), "viridis");
    EXPECT_EQ(colormap_name(run.get("y")->as_cmap()), "viridis_r");
    EXPECT_EQ(run.get("p")->as_list().size(), 10u);
    EXPECT_TRUE(run.get("q")->as_list().empty());
    EXPECT_EQ(run.get("r")->as_list().size(), 3u);
    // Counts are compared with the registry rather than written as numbers, so adding a preset
    // does not break the test.
    const std::size_t presets = colormap_registry().presets.size();
    EXPECT_EQ(run.get("all")->as_list().size(), presets);
    EXPECT_EQ(run.get("all2")->as_list().size(), presets);
    EXPECT_EQ(run.get("rev")->as_list().size(), 2 * presets);
    // With reversed=true each name is followed by its "_r" form, which doubles the list. Entry 1
    // is therefore the reversed form of the first plain name.
    EXPECT_EQ(run.get("rev")->as_list()[1].as_text().text,
              run.get("all")->as_list()[0].as_text().text + "_r");
    EXPECT_LT(run.get("seq")->as_list().size(), presets);
}

// Names are matched with case, but a near miss such as "Viridis" brings a suggestion, while "nope"
// is close to nothing and gets none. The first positional argument of cmap is its name, so giving
// name= as well is a duplicate. A fractional n is refused rather than rounded.
TEST(ColourBuiltins, ColormapFailures) {
    const Failure rows[] = {
        {"x = cmap(\"Viridis\")", "E_COLOR", "未知配色 \"Viridis\"，是否指 \"viridis\"？"},
        {"x = cmap(3)", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings"},
        {"x = cmap(\"viridis\", name=\"magma\")", "E_ARG", "重复参数 name"},
        {"x = palette(\"nope\")", "E_COLOR", "未知配色 \"nope\""},
        {"x = palette(\"tab10\", n=2.5)", "E_ARG", "n 需要 0–10,000 的整数，收到 2.5"},
        {"x = palette(\"tab10\", n=10001)", "E_ARG", "n 需要 0–10,000 的整数，收到 10001"},
        {"x = palette(\"tab10\", n=1mm)", "E_UNIT", "需要有限的无单位数值"},
        {"x = cmap_names(category=\"Cyclic\")", "E_COLOR", "未知配色类别 / unknown colormap category"},
        {"x = cmap_names(category=1)", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings"},
        {"x = cmap_names(reversed=1)", "E_TYPE", "reversed 需要布尔值，收到数值 1"},
    };
    for (const Failure& row : rows)
        expect_failure(row);
}

TEST(ColourBuiltins, ColormapMethods) {
    auto run = run_source("c = cmap(\"viridis\")\n"
                          "a = c.sample(2)\n"
                          "b = c.sample(1)\n"
                          "n = c.colors()\n"
                          "r = c.reversed().reversed()\n");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Sampling past the end is held at the end, so position 2 gives the colour at position 1.
    EXPECT_EQ(*run.get("a")->as_color(), *run.get("b")->as_color());
    EXPECT_EQ(run.get("n")->as_list().size(), colormap_entries(*find_colormap("viridis")).size());
    // Reversing twice must lead back to the plain name, not to one with two "_r" endings.
    EXPECT_EQ(colormap_name(run.get("r")->as_cmap()), "viridis");
    expect_failure({"c = cmap()\nx = c.sample(0.5mm)", "E_UNIT", "t 需要数值，收到长度 0.5mm"});
}

// Reads one length from the arguments stored on a built object, and checks on the way that it was
// stored in millimetres whatever unit the source used. The caller must pass an object that holds
// the key. The number is returned by value, so nothing refers to the object once the read handle
// is released.
double number_arg(const Value& object, const char* key) {
    auto read = object.as_object()->read();
    const Value& value = read->args.at(key);
    EXPECT_EQ(value.as_number().unit, "mm") << key;
    return value.as_number().value;
}

TEST(ColourBuiltins, Hatch) {
    auto run = run_source("x = hatch(pattern=\"cross\")\ny = hatch(spacing=3mm, line_width=2)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(number_arg(*run.get("x"), "spacing"), 2.0);
    // The default line width is half a point: 25.4 / 72 / 2, about 0.176 mm.
    EXPECT_EQ(number_arg(*run.get("x"), "line_width"), 25.4 / 144);
    EXPECT_EQ(run.get("x")->as_object()->read()->kind, "hatch");
    EXPECT_EQ(number_arg(*run.get("y"), "spacing"), 3.0);
    // A bare line width counts in points, so 2 becomes about 0.706 mm, although a bare spacing is
    // not read that way.
    EXPECT_DOUBLE_EQ(number_arg(*run.get("y"), "line_width"), 2 * 25.4 / 72);

    // A bare spacing follows the unit of the canvas: after a canvas in cm, 0.2 is stored as 2 mm.
    auto cm = run_source("c = canvas(size=(8, 6), unit=\"cm\")\nx = hatch(spacing=0.2)");
    ASSERT_FALSE(cm.error) << format_diagnostic(*cm.error);
    EXPECT_DOUBLE_EQ(number_arg(*cm.get("x"), "spacing"), 2.0);

    expect_failure({"x = hatch(spacing=0)", "E_PAINT", "纹理间距和线宽必须为正"});
    // A negative width is refused by the stroke checks first; zero passes them.
    expect_failure({"x = hatch(line_width=0)", "E_PAINT", "纹理间距和线宽必须为正"});
    expect_failure(
        {"x = hatch(pattern=\"zigzag\")", "E_ARG", "无效 pattern \"zigzag\"；可选：slash、cross、dots"});
}

TEST(ColourBuiltins, ImageFillMissingFile) {
    TempDir dir;
    const std::string file = (dir.path() / "doc.qui").string();
    auto run = run_source("x = image_fill(src=\"sub/../missing.png\")", file);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, "E_ASSET");
    EXPECT_EQ(run.error->message,
              "无法读取资源：" + (dir.path() / "missing.png").string() + "（文件不存在）");
}

// A ray is a plain map of two entries. They come out with direction first although the call writes
// origin first, so the order of writing is not kept.
TEST(ColourBuiltins, Ray) {
    auto run = run_source("x = ray(origin=(0, 0), direction=(1, 0))");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    const ArgMap& map = run.get("x")->as_map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "direction");
    EXPECT_EQ(std::next(map.begin())->first, "origin");

    // The direction must be a pair of bare numbers that are not both zero. Wrong shape and zero
    // length give E_ARG, while an item with a unit or a text gives E_UNIT. Both arguments must be
    // given by name and nothing else may be added, so an extra, a positional and a missing
    // argument share one message.
    const Failure rows[] = {
        {"x = ray(origin=(0, 0), direction=(0, 0))", "E_ARG", "direction 需要非零无单位向量"},
        {"x = ray(origin=(0, 0), direction=(1, 0, 0))", "E_ARG", "direction 需要非零无单位向量"},
        {"x = ray(origin=(0, 0), direction=1)", "E_ARG", "direction 需要非零无单位向量"},
        {"x = ray(origin=(0, 0), direction=(1mm, 0))", "E_UNIT", "需要有限的无单位数值，收到长度 1mm"},
        {"x = ray(origin=(0, 0), direction=(1, \"a\"))", "E_UNIT", "需要有限的无单位数值，收到文本 \"a\""},
        {"x = ray(origin=(0, 0), direction=(1, 0), extra=1)", "E_ARG", "ray 需要 origin 与 direction"},
        {"x = ray((0, 0), direction=(1, 0))", "E_ARG", "ray 需要 origin 与 direction"},
        {"x = ray(origin=(0, 0))", "E_ARG", "ray 需要 origin 与 direction"},
    };
    for (const Failure& row : rows)
        expect_failure(row);
}

} // namespace
} // namespace quivane::core::testing
