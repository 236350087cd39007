// Placed plots through the real command line: the records that `inspect --json` reports (read parsed) and
// the raster heat map's picture (decoded).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/document_run.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/util/base64.hpp"
#include "core/util/regex.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct BuilderDocument : quivane::test::DocumentRun {
    explicit BuilderDocument(const std::string& body) : DocumentRun("quivane-plot-", body) {}
};

std::string plot_document(const std::string& plot_args, const std::string& calls) {
    return "c = canvas(size = (100, 80))\np = plot(" + plot_args + ")\n" + calls + "c.add(p)\n";
}

const std::string kStandard = "size = (80, 60), margins = (10, 5, 5, 10)";

std::vector<double> numbers(const json& array) {
    std::vector<double> out;
    for (const json& item : array)
        out.push_back(item.get<double>());
    return out;
}

} // namespace

TEST(PlotBuilderCli, MainRoadRecords) {
    BuilderDocument doc(plot_document(kStandard, "p.line(x = [0, 1, 2], y = [0, 1, 4])\n"));
    const json report = doc.inspect();
    ASSERT_TRUE(report.is_object());
    const json& plot = report["plots"][0];
    EXPECT_EQ(plot["path"], "0");
    EXPECT_EQ(plot["plot_area"], json::parse(R"({"x": 10.0, "y": 5.0, "width": 65.0, "height": 45.0})"));
    const json& axes = plot["axes"];
    ASSERT_EQ(numbers(axes["x"]["domain"]).size(), 2u);
    EXPECT_NEAR(axes["x"]["domain"][0].get<double>(), -0.1, 1e-12);
    EXPECT_NEAR(axes["x"]["domain"][1].get<double>(), 2.1, 1e-12);
    EXPECT_NEAR(axes["y"]["domain"][0].get<double>(), -0.2, 1e-12);
    EXPECT_NEAR(axes["y"]["domain"][1].get<double>(), 4.2, 1e-12);
    EXPECT_EQ(numbers(axes["x"]["segments"][0]["range"]), (std::vector<double>{0, 65}));
    EXPECT_EQ(numbers(axes["y"]["segments"][0]["range"]), (std::vector<double>{45, 0}));
}

// Every layer kind gets 5 % room beyond both ends of its data; the baseline of bars and histograms and the
// edges of grid layers stay on the axis end; an explicit range is kept as given.
TEST(PlotBuilderCli, RoomAtTheAxisEnds) {
    struct Case {
        const char* name;
        std::string calls;
        std::string axis;
        std::vector<double> domain;
    };
    const Case cases[] = {
        {"bar x", "p.bar(positions = [1], values = [5])\n", "x", {0.56, 1.44}},
        {"bar y", "p.bar(positions = [1], values = [5])\n", "y", {0, 5.25}},
        {"negative bars keep the baseline at the top",
         "p.bar(positions = [1, 2], values = [-4, -2])\n",
         "y",
         {-4.2, 0}},
        {"bars across zero: room at both ends",
         "p.bar(positions = [1, 2], values = [-4, 6])\n",
         "y",
         {-4.5, 6.5}},
        {"bars on their own baseline",
         "p.bar(positions = [1, 2], values = [2, 4], baseline = [10, 10])\n",
         "y",
         {10, 14.2}},
        {"horizontal bars",
         "p.bar(positions = [1, 2], values = [2, 8], orientation = \"horizontal\")\n",
         "x",
         {0, 8.4}},
        {"added axis keeps the baseline",
         "p.add_axis(name = \"y2\", side = \"right\", axis = axis())\n"
         "p.bar(positions = [1, 2], values = [2, 8], y_axis = \"y2\")\n",
         "y2",
         {0, 8.4}},
        {"a bar layer leaves the line its room below the baseline",
         "p.bar(positions = [1, 2], values = [2, 8])\np.line(x = [1, 2], y = [-2, 3])\n",
         "y",
         {-2.5, 8.5}},
        {"histogram", "p.hist(values = [1, 2, 2, 3, 3, 3], bins = [0.5, 1.5, 2.5, 3.5])\n", "y", {0, 3.15}},
        {"histogram x",
         "p.hist(values = [1, 2, 2, 3, 3, 3], bins = [0.5, 1.5, 2.5, 3.5])\n",
         "x",
         {0.35, 3.65}},
        {"box plot outliers clear of the ends",
         "p.boxplot(values = [1, 2, 3, 4, 5, 40])\n",
         "y",
         {-0.95, 41.95}},
        {"heat map fills its extent", "p.heatmap(z = [[1, 2, 3], [4, 5, 6]])\n", "x", {0, 3}},
        {"a line beyond the heat map gets room",
         "p.heatmap(z = [[1, 2, 3], [4, 5, 6]])\np.line(x = [0, 4], y = [0, 1])\n",
         "x",
         {0, 4.2}}, // the map's edge at 0 is sticky, the line's far end gets its room
    };
    for (const Case& c : cases) {
        BuilderDocument doc(plot_document(kStandard, c.calls));
        const json report = doc.inspect();
        const json& domain = report["plots"][0]["axes"][c.axis]["domain"];
        ASSERT_EQ(domain.size(), 2u) << c.name;
        EXPECT_NEAR(domain[0].get<double>(), c.domain[0], 1e-12) << c.name;
        EXPECT_NEAR(domain[1].get<double>(), c.domain[1], 1e-12) << c.name;
    }
    // An explicit range is kept as given, bars or not.
    BuilderDocument ranged(plot_document(kStandard + ", y = axis(range = [-1, 8])",
                                         "p.bar(positions = [1, 2], values = [2, 8])\n"));
    EXPECT_EQ(numbers(ranged.inspect()["plots"][0]["axes"]["y"]["domain"]), (std::vector<double>{-1, 8}));
}

TEST(PlotBuilderCli, BrokenAxisSegmentsAndGaps) {
    struct Case {
        const char* name;
        std::string lengths;
        std::vector<std::vector<double>> ranges;
    };
    const Case cases[] = {
        {"proportional", "", {{0, 22.5}, {27.5, 72.5}, {77.5, 100}}},
        {"segment_lengths", ", segment_lengths = [20, 50, 20]", {{0, 20}, {25, 75}, {80, 100}}},
    };
    for (const Case& c : cases) {
        BuilderDocument doc(
            plot_document("size = (120, 60), margins = (10, 5, 10, 5), x = axis(range = [0, 30], "
                          "breaks = [[5, 10], [20, 25]], break_gap = 5" +
                              c.lengths + ")",
                          "p.line(x = [0, 30], y = [0, 1])\n"));
        const json report = doc.inspect();
        const json& x = report["plots"][0]["axes"]["x"];
        ASSERT_EQ(x["segments"].size(), c.ranges.size()) << c.name;
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            EXPECT_EQ(numbers(x["segments"][i]["range"]), c.ranges[i]) << c.name << " " << i;
        ASSERT_EQ(x["gaps"].size(), 2u) << c.name;
        EXPECT_EQ(numbers(x["gaps"][0]["domain"]), (std::vector<double>{5, 10})) << c.name;
        EXPECT_EQ(numbers(x["gaps"][1]["domain"]), (std::vector<double>{20, 25})) << c.name;
        for (const json& gap : x["gaps"])
            EXPECT_NEAR(gap["width"].get<double>(), 5, 1e-9) << c.name;
    }
}

// The picture holds one block of equal pixels per value (the SVG file stores it magnified, so that readers
// which smooth every image still show flat cells).
TEST(PlotBuilderCli, RasterHeatmapDecodesToTheMatrixSize) {
    BuilderDocument doc(plot_document(kStandard, "p.heatmap(z = [[1, 2, 3], [4, 5, 6]])\n"));
    const std::string svg = doc.render_svg();
    const auto pattern = quivane::util::Regex::compile("href='data:image/png;base64,([A-Za-z0-9+/=]+)'");
    ASSERT_TRUE(pattern.has_value());
    const auto match = pattern->find(svg);
    ASSERT_TRUE(match.has_value());
    EXPECT_FALSE(pattern->find(svg, match->end()).has_value()); // exactly one picture
    const auto bytes = quivane::util::base64_decode(match->group(svg, 1));
    ASSERT_TRUE(bytes.has_value());
    const auto image = quivane::core::decode_png(*bytes);
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->width % 3, 0u);
    ASSERT_EQ(image->height % 2, 0u);
    ASSERT_GT(image->width, 0u);
    ASSERT_GT(image->height, 0u);
    const std::size_t bw = image->width / 3, bh = image->height / 2, bpp = image->bytes_per_pixel();
    auto at = [&](std::size_t x, std::size_t y) {
        const auto* p = image->samples.data() + y * image->row_bytes() + x * bpp;
        return std::vector<std::uint8_t>(p, p + bpp);
    };
    std::set<std::vector<std::uint8_t>> blocks;
    for (std::size_t y = 0; y < image->height; ++y)
        for (std::size_t x = 0; x < image->width; ++x)
            ASSERT_EQ(at(x, y), at(x / bw * bw, y / bh * bh)) << x << " " << y;
    for (std::size_t j = 0; j < 2; ++j)
        for (std::size_t i = 0; i < 3; ++i)
            blocks.insert(at(i * bw, j * bh));
    EXPECT_EQ(blocks.size(), 6u); // six values, six colours
}

// An SVG file holds the heat map with each cell the fewest whole pixels that keep one stored pixel within one
// device pixel of a double-density screen (192 per inch) at the figure's size: every cell is a block of
// equal pixels, a stored pixel is at most 25.4 / 192 mm, and one pixel fewer per cell would make it larger.
// Coarse cells, fine cells and cells already finer than a device pixel along one side.
TEST(PlotBuilderCli, RasterHeatmapCellsAreTheFewestWholePixelsThatStayFlat) {
    struct Case {
        const char* name;
        std::size_t columns, rows;
    };
    const Case cases[] = {{"coarse", 3, 2}, {"fine", 120, 90}, {"finer than a pixel across", 600, 1}};
    const double device_mm = 25.4 / 192;
    for (const Case& c : cases) {
        std::string z = "[";
        for (std::size_t j = 0; j < c.rows; ++j) {
            z += j ? ", [" : "[";
            for (std::size_t i = 0; i < c.columns; ++i)
                z += (i ? ", " : "") + std::to_string((i * 7 + j * 3) % 11);
            z += "]";
        }
        z += "]";
        BuilderDocument doc(plot_document(kStandard, "p.heatmap(z = " + z + ")\n"));
        const std::string svg = doc.render_svg();
        // The picture is defined once as a unit square and placed by a use scaled to the map's box.
        const auto picture =
            quivane::util::Regex::compile("<image [^>]*xlink:href='data:image/png;base64,([A-Za-z0-9+/=]+)'");
        const auto placement = quivane::util::Regex::compile(
            "<use xlink:href='#[^']*-image-[0-9]+' transform='matrix\\(([0-9.]+) 0 0 ([0-9.]+) ");
        ASSERT_TRUE(picture.has_value() && placement.has_value());
        const auto match = picture->find(svg);
        const auto box = placement->find(svg);
        ASSERT_TRUE(match.has_value() && box.has_value()) << c.name;
        const double width_mm = std::stod(std::string(box->group(svg, 1)));
        const double height_mm = std::stod(std::string(box->group(svg, 2)));
        const auto bytes = quivane::util::base64_decode(match->group(svg, 1));
        ASSERT_TRUE(bytes.has_value()) << c.name;
        const auto image = quivane::core::decode_png(*bytes);
        ASSERT_TRUE(image.ok()) << c.name;
        ASSERT_EQ(image->width % c.columns, 0u) << c.name;
        ASSERT_EQ(image->height % c.rows, 0u) << c.name;
        const std::size_t per_column = image->width / c.columns, per_row = image->height / c.rows;
        const std::size_t bpp = image->bytes_per_pixel();
        auto pixel = [&](std::size_t x, std::size_t y) {
            const auto* p = image->samples.data() + y * image->row_bytes() + x * bpp;
            return std::vector<std::uint8_t>(p, p + bpp);
        };
        for (std::size_t y = 0; y < image->height; ++y)
            for (std::size_t x = 0; x < image->width; ++x)
                ASSERT_EQ(pixel(x, y), pixel(x / per_column * per_column, y / per_row * per_row))
                    << c.name << " at " << x << ", " << y;
        const double cell_w = width_mm / c.columns, cell_h = height_mm / c.rows;
        // Stored pixels within a device pixel (the attributes are rounded to six places) ...
        EXPECT_LE(cell_w / per_column, device_mm * (1 + 1e-5)) << c.name;
        EXPECT_LE(cell_h / per_row, device_mm * (1 + 1e-5)) << c.name;
        // ... and no more of them than that needs.
        if (per_column > 1)
            EXPECT_GT(cell_w / (per_column - 1), device_mm) << c.name;
        if (per_row > 1)
            EXPECT_GT(cell_h / (per_row - 1), device_mm) << c.name;
    }
}

// A plot whose data alone is past the size at which the SVG writer hands its content to the file (a line of
// 80,000 noisy points, some 1.6 MB of path data), with its tick labels written after it inside the plot's
// group: the file is written whole, the line once and every label after it.
TEST(PlotBuilderCli, PlotPastTheWritersSpillIsWrittenWhole) {
    const std::size_t n = 80000;
    std::string x = "[", y = "[";
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        x += (i ? ", " : "") + std::to_string(i);
        y += (i ? ", " : "") + std::to_string(state >> 16 & 0x3ff);
    }
    BuilderDocument doc(plot_document(kStandard + ", x = axis(label = \"columns\")",
                                      "p.line(x = " + x + "], y = " + y + "])\n"));
    const std::string svg = doc.render_svg();
    ASSERT_TRUE(svg.ends_with("</svg>\n") || svg.ends_with("</svg>"));
    EXPECT_GT(svg.size(), std::size_t{1} << 20);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '<') - std::count(svg.begin(), svg.end(), '>'), 0);
    // The longest element is the line; the labels follow it.
    std::size_t line = 0, longest = 0;
    for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (end - at > longest) {
            longest = end - at;
            line = at;
        }
    }
    EXPECT_GT(longest, std::size_t{1} << 20);
    // Drawn as text, or as outlines where the tests' fonts lack the glyphs.
    const std::size_t after = line + longest;
    EXPECT_TRUE(svg.find("<text", after) != std::string::npos ||
                svg.find("<path", after) != std::string::npos);
}
