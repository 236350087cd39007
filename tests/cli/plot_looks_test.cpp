// How placed plots look, through the real command line: the rendered PNG decoded and its pixels read where
// a reader would look (radial labels over bars, the seams between filled-contour bands, a filled contour's
// colour bar), and the radar labels that `inspect --json` reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "cli/document_run.hpp"
#include "core/assets/raster_decoders.hpp"

using json = nlohmann::json;

// Named, not anonymous: the test programs are built several files to a translation unit.
namespace plot_looks_cli {

constexpr double kDpi = 200;
constexpr double kPixelsPerMm = kDpi / 25.4;

using Rgb = std::array<int, 3>;

// A plot document in the fixture font on a white canvas of the plot's size, rendered to PNG.
struct LookDocument : quivane::test::PlotDocument {
    LookDocument(double width, double height, const std::string& plot_args, const std::string& calls)
        : PlotDocument("quivane-looks-",
                       "c = canvas(size = (" + std::to_string(width) + ", " + std::to_string(height) +
                           "), background = \"#ffffff\")\n",
                       "size = (" + std::to_string(width) + ", " + std::to_string(height) + ")", plot_args,
                       calls) {}

    // The PNG at 200 dpi, decoded to 8-bit RGB or RGBA samples.
    quivane::core::RasterImage render_png() const {
        const std::filesystem::path out = dir / "a.png";
        EXPECT_EQ(quivane::cli::run_command_line(
                      {"render", (dir / "a.qui").string(), "-o", out.string(), "--dpi", "200"}, "hide"),
                  0);
        auto image = quivane::core::decode_png(quivane::test::read_file(out));
        EXPECT_TRUE(image.ok());
        return image.ok() ? std::move(*image) : quivane::core::RasterImage{};
    }
};

Rgb pixel(const quivane::core::RasterImage& image, long x, long y) {
    x = std::clamp<long>(x, 0, static_cast<long>(image.width) - 1);
    y = std::clamp<long>(y, 0, static_cast<long>(image.height) - 1);
    const std::uint8_t* p = image.samples.data() + static_cast<std::size_t>(y) * image.row_bytes() +
                            static_cast<std::size_t>(x) * image.bytes_per_pixel();
    return {p[0], p[1], p[2]};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

long px(double mm) {
    return std::lround(mm * kPixelsPerMm);
}

const json* decoration(const json& plot, const std::string& name) {
    for (const json& entry : plot["decorations"])
        if (entry["name"] == name)
            return &entry;
    return nullptr;
}

// A polar plot with four bars that each fill a quarter: every radial label stands over a bar. The label at
// the centre is left out, and every other one keeps its halo: inside its box hardly a pixel shows the
// bar's own colour (#0072B2), where the bar would show between the glyphs without it.
TEST(PlotLooksCli, PolarRadialLabelsReadOverBarsAndTheCentreHasNone) {
    const LookDocument doc(90, 90, "projection = \"polar\", r = axis(grid = \"major\", range = [0, 8])",
                           "p.bar(theta = [0, 90, 180, 270], r = [8, 8, 8, 8], angle_width = 90)\n");
    const json plot = doc.plot();
    ASSERT_TRUE(plot.is_object());
    std::vector<const json*> labels;
    for (const json& entry : plot["decorations"])
        if (entry["name"].get<std::string>().starts_with("r.tick:"))
            labels.push_back(&entry);
    EXPECT_EQ(decoration(plot, "r.tick:0"), nullptr);
    ASSERT_GE(labels.size(), 3u);
    const quivane::core::RasterImage image = doc.render_png();
    const Rgb bar{0x00, 0x72, 0xb2};
    for (const json* label : labels) {
        std::size_t all = 0, bare = 0;
        for (long y = px((*label)["top"].get<double>()) + 1; y < px((*label)["bottom"].get<double>()) - 1;
             ++y)
            for (long x = px((*label)["left"].get<double>()) + 1; x < px((*label)["right"].get<double>()) - 1;
                 ++x) {
                ++all;
                bare += near(pixel(image, x, y), bar, 24) ? 1 : 0;
            }
        ASSERT_GT(all, 0u) << (*label)["name"];
        EXPECT_LT(static_cast<double>(bare) / static_cast<double>(all), 0.02)
            << (*label)["name"] << ": " << bare << " of " << all << " pixels in the bar's colour";
    }
}

// Filled-contour bands in dark colours over a white canvas, the lowest level below every value so that
// the whole plot area is filled: no pixel inside it is lighter than the bands themselves (the anti-aliased
// edges of two neighbouring bands let the white show through as a light seam).
TEST(PlotLooksCli, FilledContourBandsShowNoSeams) {
    std::string z = "[";
    for (int j = 0; j < 12; ++j) {
        z += j ? ", [" : "[";
        for (int i = 0; i < 12; ++i)
            z += (i ? ", " : "") + std::to_string(std::sin(i * 0.5) + std::cos(j * 0.4) + 2.5);
        z += "]";
    }
    z += "]";
    const LookDocument doc(80, 60, "margins = (10, 5, 5, 10)",
                           "p.contourf(z = " + z +
                               ", levels = [0, 1.5, 2, 2.5, 3, 3.5], cmap = [\"#300060\", \"#603000\"])\n");
    const json plot = doc.plot();
    ASSERT_TRUE(plot.is_object());
    const json& area = plot["plot_area"];
    const quivane::core::RasterImage image = doc.render_png();
    const long left = px(area["x"].get<double>()) + 3, top = px(area["y"].get<double>()) + 3;
    const long right = px(area["x"].get<double>() + area["width"].get<double>()) - 3;
    const long bottom = px(area["y"].get<double>() + area["height"].get<double>()) - 3;
    std::size_t light = 0;
    for (long y = top; y < bottom; ++y)
        for (long x = left; x < right; ++x) {
            const Rgb c = pixel(image, x, y);
            light += *std::max_element(c.begin(), c.end()) > 0x60 + 6 ? 1 : 0;
        }
    EXPECT_EQ(light, 0u) << "light pixels between the bands";
}

// A filled contour's colour bar shows its bands only: along the bar's middle line no continuous gradient
// (below the first level, where the plot is unfilled) but a few flat colours, one per band.
TEST(PlotLooksCli, FilledContourColourBarShowsTheBandsOnly) {
    const LookDocument doc(100, 60, "margins = (10, 5, 25, 10)",
                           "h = p.contourf(z = [[0, 1, 2], [1, 2, 3], [2, 3, 4]], levels = [2, 3])\n"
                           "p.colorbar(h)\n");
    const json plot = doc.plot();
    ASSERT_TRUE(plot.is_object());
    const json* bar = decoration(plot, "colorbar");
    ASSERT_NE(bar, nullptr);
    const quivane::core::RasterImage image = doc.render_png();
    // The bar is 3 mm thick at the left edge of its box; its middle line runs down the box.
    const long x = px((*bar)["left"].get<double>() + 1.5);
    std::set<Rgb> colours;
    for (long y = px((*bar)["top"].get<double>()); y < px((*bar)["bottom"].get<double>()); ++y) {
        const Rgb c = pixel(image, x, y);
        if (!near(c, {255, 255, 255}, 8))
            colours.insert({c[0] / 8, c[1] / 8, c[2] / 8});
    }
    // Two bands, the line between them and the tick marks' edges: far fewer than a gradient's shades.
    EXPECT_GE(colours.size(), 2u);
    EXPECT_LE(colours.size(), 8u) << "shades along the bar";
}

// A radar plot whose rim label the user asked for (ticks at quarters) and whose first spoke stands upright:
// the rim label does not share a line with the category's label ("max speed 10.0"), and the label of the
// first ring beside the upright spoke, clear of the other spokes, stays.
TEST(PlotLooksCli, RadarRimLabelStandsApartAndTheInnerLabelStays) {
    struct Case {
        const char* what;
        std::string categories;
        std::string r;
        std::string inner;
        std::string rim; // empty: no rim label asked for
    };
    const Case cases[] = {
        {"four spokes, ticks at quarters", R"(["max speed", "range", "comfort", "price"])",
         "range = [0, 10], ticks = [0, 2.5, 5, 7.5, 10]", "max speed.tick:2.5", "max speed.tick:10"},
        {"five spokes, automatic ticks", R"(["max speed", "range", "comfort", "price", "safety"])",
         "range = [0, 10]", "max speed.tick:2", ""},
    };
    for (const Case& c : cases) {
        const std::string values = c.rim.empty() ? "[8, 3, 5, 2, 4]" : "[8, 3, 5, 2]";
        const LookDocument doc(80, 80,
                               "projection = \"radar\", categories = " + c.categories +
                                   ", r = axis(grid = \"major\", " + c.r + ")",
                               "p.line(values = " + values + ")\n");
        const json plot = doc.plot();
        ASSERT_TRUE(plot.is_object()) << c.what;
        EXPECT_NE(decoration(plot, c.inner), nullptr) << c.what;
        if (c.rim.empty())
            continue;
        const json* rim = decoration(plot, c.rim);
        const json* category = decoration(plot, "max speed.label");
        ASSERT_NE(rim, nullptr) << c.what;
        ASSERT_NE(category, nullptr) << c.what;
        // The category's label stands above the rim label, on a line of its own.
        EXPECT_LE((*category)["bottom"].get<double>(), (*rim)["top"].get<double>()) << c.what;
    }
}

} // namespace plot_looks_cli
