// One document rendered to PNG, SVG and PDF by the real command line, the SVG rasterised by rsvg-convert
// and the PDF by pdftoppm at the same resolution: the three pictures must show the same thing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <png.h>
#include <unistd.h>

#include "cli/command_line.hpp"
#include "fonts/font_fixtures.hpp"

namespace fs = std::filesystem;

namespace {

// A grey picture, 0 black to 255 white, on a white background (or an RGB one, three bytes a pixel).
struct Gray {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> pixels;
    unsigned channels = 1;
    unsigned char at(unsigned x, unsigned y, unsigned c = 0) const {
        return pixels[(std::size_t(y) * width + x) * channels + c];
    }
};

Gray read_gray_png(const fs::path& path, bool rgb = false) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    Gray out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << path;
        return out;
    }
    image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    out.channels = rgb ? 3 : 1;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    png_color background{255, 255, 255};
    EXPECT_TRUE(png_image_finish_read(&image, &background, out.pixels.data(), 0, nullptr));
    out.width = image.width;
    out.height = image.height;
    return out;
}

// A document in a folder of its own, rendered at 10 pixels per millimetre (254 dpi) to the three formats.
struct Formats {
    fs::path dir = fs::temp_directory_path() / ("quivane-formats-" + std::to_string(::getpid()));
    Formats() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Formats() { fs::remove_all(dir); }

    // The pictures of the PNG writer, of the SVG and of the PDF, in that order; empty when a tool is
    // missing.
    std::vector<Gray> render(const std::string& document, unsigned width_px, unsigned height_px,
                             bool rgb = false) {
        if (std::system("command -v rsvg-convert > /dev/null 2>&1 && command -v pdftoppm > /dev/null 2>&1"))
            return {};
        std::ofstream(dir / "a.qui") << document;
        for (const char* ext : {"png", "svg", "pdf"}) {
            std::vector<std::string> args = {"render", (dir / "a.qui").string(), "-o",
                                             (dir / ("a." + std::string(ext))).string()};
            if (std::string(ext) == "png")
                args.insert(args.end(), {"--dpi", "254"});
            EXPECT_EQ(quivane::cli::run_command_line(args, std::nullopt), 0) << ext;
        }
        const std::string svg = "rsvg-convert -b white -w " + std::to_string(width_px) + " -h " +
                                std::to_string(height_px) + " -o '" + (dir / "svg.png").string() + "' '" +
                                (dir / "a.svg").string() + "'";
        const std::string pdf = "pdftoppm -r 254 -png -singlefile '" + (dir / "a.pdf").string() + "' '" +
                                (dir / "pdf").string() + "'";
        EXPECT_EQ(std::system(svg.c_str()), 0);
        EXPECT_EQ(std::system(pdf.c_str()), 0);
        return {read_gray_png(dir / "a.png", rgb), read_gray_png(dir / "svg.png", rgb),
                read_gray_png(dir / "pdf.png", rgb)};
    }
};

constexpr const char* kFormatNames[] = {"PNG", "SVG", "PDF"};

// The dark stretches [start, end) of row `y`.
std::vector<std::pair<unsigned, unsigned>> dark_runs(const Gray& image, unsigned y) {
    std::vector<std::pair<unsigned, unsigned>> runs;
    for (unsigned x = 0; x < image.width; ++x) {
        if (image.at(x, y) >= 128)
            continue;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second = x + 1;
        else
            runs.emplace_back(x, x + 1);
    }
    return runs;
}

// A dash-dot line draws the same ink under every cap: dashes four widths long, dots as long as the line is
// wide (1 mm: 10 pixels) and gaps of one and a half widths, in the same places in all three formats.
TEST(FormatsAgree, DashDotLines) {
    for (const char* cap : {"butt", "round", "square"}) {
        Formats formats;
        const auto pictures = formats.render(
            std::string(
                "c = canvas(size = (40mm, 10mm), background = \"#ffffff\")\n"
                "c.add(line(length = 32mm, line_width = 1mm, line_style = \"dash_dot\", line_cap = \"") +
                cap + "\"), anchor = \"center\", target = c.center)\n",
            400, 100);
        if (pictures.empty())
            GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed";
        std::vector<std::vector<std::pair<unsigned, unsigned>>> rows;
        for (std::size_t f = 0; f < 3; ++f) {
            ASSERT_GE(pictures[f].height, 60u) << kFormatNames[f] << " " << cap;
            rows.push_back(dark_runs(pictures[f], 50));
        }
        // 32 mm = 4 periods of 8 mm: dash 4, gap 1.5, dot 1, gap 1.5.
        ASSERT_EQ(rows[0].size(), 8u) << cap;
        for (std::size_t k = 0; k < rows[0].size(); ++k) {
            const auto [start, end] = rows[0][k];
            EXPECT_NEAR(double(end - start), k % 2 ? 10.0 : 40.0, 2.0) << "PNG run " << k << " " << cap;
            if (k + 1 < rows[0].size()) {
                EXPECT_NEAR(double(rows[0][k + 1].first - end), 15.0, 2.0) << "PNG gap " << k << " " << cap;
            }
        }
        for (std::size_t f = 1; f < 3; ++f) {
            ASSERT_EQ(rows[f].size(), rows[0].size()) << kFormatNames[f] << " " << cap;
            for (std::size_t k = 0; k < rows[0].size(); ++k) {
                EXPECT_NEAR(double(rows[f][k].first), double(rows[0][k].first), 1.5)
                    << kFormatNames[f] << " " << k << " " << cap;
                EXPECT_NEAR(double(rows[f][k].second), double(rows[0][k].second), 1.5)
                    << kFormatNames[f] << " " << k << " " << cap;
            }
        }
    }
}

// A vector heat map of 3 x 2 cells whose outer edges fall in the middle of a pixel: each edge pixel is its
// own cell's colour smoothed against the background, the same all along the cell (the cells beneath, which
// reach under their neighbours to close the seams between them, must not tint it), and no pixel inside is
// lighter than both of its neighbours (a seam), in all three formats.
TEST(FormatsAgree, VectorHeatMapEdgesAndSeams) {
    Formats formats;
    std::filesystem::copy_file(quivane::test::font_fixture_path("DejaVuSans.ttf"),
                               formats.dir / "DejaVuSans.ttf");
    // The map spans 10.05 to 75.05 mm across and 5.05 to 50.05 mm down: pixels 100.5 to 750.5 and 50.5 to
    // 500.5; the top row of cells ends at 275.5, the columns at 317.2 and 533.8.
    const auto pictures = formats.render(
        "c = canvas(size = (100mm, 80mm), background = \"#ffffff\")\n"
        "p = plot(size = (80, 60), margins = (10, 5, 5, 10), font_family = \"DejaVuSans.ttf\")\n"
        "p.heatmap(z = [[1, 2, 3], [4, 5, 6]], mode = \"vector\")\n"
        "c.add(p, offset = (0.05mm, 0.05mm))\n",
        1000, 800, /*rgb=*/true);
    if (pictures.empty())
        GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed";
    auto differs = [](const Gray& g, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        int most = 0;
        for (unsigned c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(g.at(x0, y0, c)) - int(g.at(x1, y1, c))));
        return most;
    };
    for (std::size_t f = 0; f < 3; ++f) {
        const Gray& g = pictures[f];
        ASSERT_GE(g.width, 760u) << kFormatNames[f];
        ASSERT_GE(g.height, 510u) << kFormatNames[f];
        // The right edge of the top right cell above and below the middle of its row (the cell below
        // reached up to it), and the top edge of the top middle cell left and right of its middle (the top
        // left cell reached right to it); the pixels beside them are inside the cells.
        EXPECT_LE(differs(g, 750, 100, 750, 250), 4) << kFormatNames[f] << ": right edge";
        EXPECT_LE(differs(g, 749, 100, 749, 250), 4) << kFormatNames[f] << ": inside the right edge";
        EXPECT_LE(differs(g, 350, 50, 500, 50), 4) << kFormatNames[f] << ": top edge";
        // No seam between the cells.
        auto light = [&](unsigned x, unsigned y) {
            return 0.3 * g.at(x, y, 0) + 0.59 * g.at(x, y, 1) + 0.11 * g.at(x, y, 2);
        };
        int seams = 0;
        for (unsigned y = 53; y < 498; ++y)
            for (unsigned x = 103; x < 748; ++x)
                if (light(x, y) > std::max(light(x - 1, y), light(x + 1, y)) + 3 ||
                    light(x, y) > std::max(light(x, y - 1), light(x, y + 1)) + 3)
                    ++seams;
        EXPECT_EQ(seams, 0) << kFormatNames[f];
    }
}

// A picture with rounded corners and a border is clipped to the rounded box inside the border: the corners
// of the box show the background, the border is whole, and the picture fills the rest, in all three
// formats.
TEST(FormatsAgree, RoundedImagesStayInsideTheirBorder) {
    Formats formats;
    // A plain red picture of 4 x 4 pixels, drawn 30 mm wide.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 4;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {220, 20, 20});
    ASSERT_TRUE(
        png_image_write_to_file(&image, (formats.dir / "red.png").c_str(), 0, red.data(), 0, nullptr));
    // The box spans 5 to 35 mm; its border 4 to 6 mm and 34 to 36 mm; corners of radius 8 mm.
    const auto pictures = formats.render(
        "c = canvas(size = (40mm, 40mm), background = \"#ffffff\")\n"
        "c.add(image(\"red.png\", size = (30mm, 30mm), border_radius = 8mm, border_width = 2mm, "
        "border_color = \"#0000ff\"), anchor = \"center\", target = c.center)\n",
        400, 400, /*rgb=*/true);
    if (pictures.empty())
        GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed";
    enum Paint { White, Red, Blue };
    auto paint_at = [](const Gray& g, unsigned x, unsigned y) {
        const int r = g.at(x, y, 0), gr = g.at(x, y, 1), b = g.at(x, y, 2);
        if (r > 200 && gr > 200 && b > 200)
            return White;
        if (r > 150 && b < 100)
            return Red;
        if (b > 150 && r < 100)
            return Blue;
        return Paint(-1);
    };
    struct Point {
        const char* where;
        unsigned x, y; // pixels, 10 per millimetre
        Paint paint;
    } points[] = {
        {"box corner, outside the rounded border", 53, 53, White},
        {"inner half of the left border", 55, 200, Blue},
        {"inner half of the top border", 200, 55, Blue},
        {"inner half of the right border", 345, 200, Blue},
        {"picture just inside the border", 65, 200, Red},
        {"picture in the middle", 200, 200, Red},
        {"picture near a corner, inside the rounded border", 90, 90, Red},
    };
    for (std::size_t f = 0; f < 3; ++f) {
        ASSERT_GE(pictures[f].width, 400u) << kFormatNames[f];
        ASSERT_GE(pictures[f].height, 400u) << kFormatNames[f];
        for (const Point& p : points)
            EXPECT_EQ(paint_at(pictures[f], p.x, p.y), p.paint) << kFormatNames[f] << ": " << p.where;
    }
}

// A square picture of 3 x 3 coloured blocks filling a rect three times as wide as high keeps its
// proportions: "contain" shows it whole, square and centred (the sides stay empty); "cover" fills the box,
// centred, so that only the middle row of blocks shows; "stretch" stretches it over the box. The same in
// all three formats.
TEST(FormatsAgree, ImageFillsKeepThePicturesProportions) {
    Formats formats;
    struct Rgb {
        int r, g, b;
    };
    const Rgb blocks[3][3] = {{{220, 30, 30}, {30, 180, 30}, {30, 30, 220}},
                              {{230, 210, 20}, {200, 30, 200}, {30, 200, 200}},
                              {{20, 20, 20}, {240, 140, 20}, {128, 128, 128}}};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 30;
    image.height = 30;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const Rgb& c = blocks[y / 10][x / 10];
            pixels.insert(pixels.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                         static_cast<unsigned char>(c.b)});
        }
    ASSERT_TRUE(
        png_image_write_to_file(&image, (formats.dir / "blocks.png").c_str(), 0, pixels.data(), 0, nullptr));
    const Rgb white{255, 255, 255};
    struct Point {
        double x, y; // millimetres on the canvas; the rect spans 5 to 65 and 5 to 25
        Rgb colour;
    };
    struct Case {
        const char* fit;
        std::vector<Point> points;
    } cases[] = {
        // 20 x 20 mm from 25 to 45 mm across; blocks of 6.67 mm.
        {"contain",
         {{10, 15, white},
          {60, 15, white},
          {28.3, 8.3, blocks[0][0]},
          {35, 15, blocks[1][1]},
          {41.7, 21.7, blocks[2][2]},
          {41.7, 8.3, blocks[0][2]}}},
        // 60 x 60 mm from -15 to 45 mm down: the middle row, 5 to 25 mm, fills the box.
        {"cover", {{15, 15, blocks[1][0]}, {35, 7, blocks[1][1]}, {55, 23, blocks[1][2]}}},
        // Blocks of 20 x 6.67 mm.
        {"stretch", {{15, 8.3, blocks[0][0]}, {35, 15, blocks[1][1]}, {55, 21.7, blocks[2][2]}}},
    };
    for (const Case& c : cases) {
        const auto pictures = formats.render(
            "c = canvas(size = (70mm, 30mm), background = \"#ffffff\")\n"
            "c.add(rect(size = (60mm, 20mm), fill = image_fill(src = \"blocks.png\", fit = \"" +
                std::string(c.fit) + "\")), anchor = \"center\", target = c.center)\n",
            700, 300, /*rgb=*/true);
        if (pictures.empty())
            GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed";
        for (std::size_t f = 0; f < 3; ++f) {
            ASSERT_GE(pictures[f].width, 700u) << kFormatNames[f];
            ASSERT_GE(pictures[f].height, 300u) << kFormatNames[f];
            for (const Point& p : c.points) {
                const auto x = static_cast<unsigned>(p.x * 10), y = static_cast<unsigned>(p.y * 10);
                const Gray& g = pictures[f];
                const int d =
                    std::max({std::abs(g.at(x, y, 0) - p.colour.r), std::abs(g.at(x, y, 1) - p.colour.g),
                              std::abs(g.at(x, y, 2) - p.colour.b)});
                EXPECT_LT(d, 40) << kFormatNames[f] << " " << c.fit << " at " << p.x << ", " << p.y << ": "
                                 << int(g.at(x, y, 0)) << " " << int(g.at(x, y, 1)) << " "
                                 << int(g.at(x, y, 2));
            }
        }
    }
}

// A closed polar curve is filled all round: the wedge from the last angle back to the first as well as the
// others, for a line with a fill and for an area, in all three formats. The curve is a circle through four
// angles; its outline (blue) gives its centre and radius, and the fill (red) must stand halfway out in
// every quadrant (away from the radial labels along their spoke).
TEST(FormatsAgree, ClosedPolarCurvesAreFilledAllRound) {
    Formats formats;
    const char* layers[] = {
        "p.line(theta = [0, 90, 180, 270], r = [2, 2, 2, 2], closed = true, fill = \"#ff0000\", "
        "line_color = \"#0000ff\", line_width = 0.3mm)",
        "p.area(theta = [0, 90, 180, 270], r = [2, 2, 2, 2], closed = true, fill = \"#ff0000\", "
        "opacity = 1, border_color = \"#0000ff\", border_width = 0.3mm)",
    };
    for (const char* layer : layers) {
        const auto pictures = formats.render("c = canvas(size = (60mm, 60mm), background = \"#ffffff\")\n"
                                             "p = plot(size = (60mm, 60mm), projection = \"polar\", r = "
                                             "axis(range = (0, 3), tick_labels = false))\n" +
                                                 std::string(layer) + "\nc.add(p)\n",
                                             600, 600, /*rgb=*/true);
        if (pictures.empty())
            GTEST_SKIP() << "rsvg-convert or pdftoppm is not installed";
        for (std::size_t f = 0; f < 3; ++f) {
            const Gray& g = pictures[f];
            auto blue = [&](unsigned x, unsigned y) {
                return g.at(x, y, 2) > g.at(x, y, 0) + 80 && g.at(x, y, 2) > g.at(x, y, 1) + 80;
            };
            auto red = [&](unsigned x, unsigned y) {
                return g.at(x, y, 0) > g.at(x, y, 1) + 80 && g.at(x, y, 0) > g.at(x, y, 2) + 80;
            };
            unsigned left = g.width, right = 0, top = g.height, bottom = 0;
            for (unsigned y = 0; y < g.height; ++y)
                for (unsigned x = 0; x < g.width; ++x)
                    if (blue(x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_LT(left + 100, right) << kFormatNames[f] << " " << layer;
            ASSERT_LT(top + 100, bottom) << kFormatNames[f] << " " << layer;
            const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0, r = (right - left) / 2.0;
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                const double a = (70 + 90 * quadrant) * std::acos(-1.0) / 180;
                const auto x = static_cast<unsigned>(cx + r / 2 * std::cos(a));
                const auto y = static_cast<unsigned>(cy - r / 2 * std::sin(a));
                EXPECT_TRUE(red(x, y)) << kFormatNames[f] << " " << layer << ": quadrant " << quadrant;
            }
        }
    }
}

} // namespace
