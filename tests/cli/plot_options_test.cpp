// Options of plots, axes, layers and legends through the real command line: every option either changes
// the figure or is refused with a message that names it; tick labels of either axis stay apart, turned
// ones hang from their ticks and formula ones share the numbers' baseline; error bars, open markers,
// filled contours, polar bars, radar rims and legends as a reader expects them. Checked on the inspection
// report (parsed) and the rendered SVG, in the fixture font.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "cli/document_run.hpp"

using json = nlohmann::json;

namespace plot_options_cli {

using quivane::test::FontDocument;
using quivane::test::read_file;

// Two documents may exist at once (a figure and the same without an option): each has a folder of its own.
int next_folder() {
    static int count = 0;
    return ++count;
}

// A document in the fixture font; the calls go between `p = plot(...)` and `c.add(p)`.
struct OptionDocument : FontDocument {
    OptionDocument(const std::string& plot_args, const std::string& calls,
                   const std::string& size = "(100, 80)")
        : FontDocument("quivane-options-" + std::to_string(next_folder()) + "-",
                       "c = canvas(size = (120, 90))\np = plot(size = " + size +
                           ", font_family = \"DejaVuSans.ttf\"" +
                           (plot_args.empty() ? "" : ", " + plot_args) + ")\n" + calls + "c.add(p)\n") {}

    // Exit status and standard error of `render` to SVG with warnings shown.
    std::pair<int, std::string> render_with_messages() const {
        const auto out = dir / "messages.txt";
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
        const int status = quivane::cli::run_command_line(
            {"render", (dir / "a.qui").string(), "-o", (dir / "b.svg").string()}, "show");
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        return {status, read_file(out)};
    }

    json plot() const {
        const json report = inspect();
        return report.is_object() && report.contains("plots") ? report["plots"][0] : json();
    }
};

double num(const json& value, std::string_view key) {
    return value[std::string(key)].get<double>();
}

// The decoration boxes whose names begin with `prefix`, in report order.
std::vector<json> boxes(const json& plot, std::string_view prefix) {
    std::vector<json> out;
    for (const json& e : plot["decorations"])
        if (e["name"].get<std::string>().starts_with(prefix))
            out.push_back(e);
    return out;
}

bool overlap(const json& a, const json& b) {
    return num(a, "left") < num(b, "right") && num(a, "right") > num(b, "left") &&
           num(a, "top") < num(b, "bottom") && num(a, "bottom") > num(b, "top");
}

constexpr const char* kLine = "p.line(x = [1, 2, 3, 4], y = [1, 3, 2, 4])\n";

TEST(PlotOptionsCli, EveryOptionIsHonouredOrRefused) {
    // Refused: the option, the value given and what works are named.
    struct Refused {
        std::string plot_args;
        std::string calls;
        std::string message;
    } refused[] = {
        {"plot_area = (0.3, 0.1, 0.6, 0.5)", kLine,
         "plot_area 需要 box(offset = (左, 上), size = (宽, 高))，收到 (0.3, 0.1, 0.6, 0.5)"},
        {"x = axis(minor_ticks = 4)", kLine,
         "minor_ticks 需要 \"auto\" 或刻度值列表（如 [0.5, 1.5]），收到 4"},
        {"", "p.line(x = [1, 2], y = [1, 2], line_style = \"--\")\n",
         "line_style 须为 none/solid/dashed/dotted/dash_dot/double/triple，收到 \"--\""},
        {"", "p.line(x = [1, 2], y = [1, 2], line_style = \"dashd\")\n", "是否指 \"dashed\""},
        {"", "p.bar(positions = [1, 2], values = [1, 2], border_style = \"wavy\")\n", "border_style 须为"},
        {"", "p.step(x = [1, 2], y = [1, 2], line_cap = \"flat\")\n", "line_cap 须为 butt/round/square"},
        {"x = axis(line_style = \"wavy\")", kLine, "line_style 须为 none/solid/dashed"},
        {"", std::string(kLine) + "p.legend(border_style = \"thick\")\n", "border_style 须为"},
        // The chart keeps its size; its inner room comes from margins or the plot area.
        {"padding = 3", kLine, "padding 不用于图表；图表内的留白用 margins"},
        // Options of one projection given to another.
        {"radar_frame = \"circle\"", kLine,
         "radar_frame 只用于雷达图（projection = \"radar\"），收到 \"circle\""},
        {"projection = \"polar\", radar_frame = \"circle\"", "p.line(theta = [0, 90, 180], r = [1, 2, 1])\n",
         "radar_frame 只用于雷达图"},
        {"category_labels = [\"a\", \"b\"]", kLine, "category_labels 只用于雷达图"},
        {"r_label_angle = 40", kLine,
         "r_label_angle 只用于极坐标图与雷达图（projection = \"polar\" 或 "
         "\"radar\"），收到 40"},
        // A dash is pairs of lengths on every layer, as on a line of the canvas.
        {"", "p.line(x = [1, 2], y = [1, 2], line_dash = 3)\n",
         "line_dash 需要成对的正长度（如 [2, 1]），收到 3pt"},
        {"", "p.bar(positions = [1, 2], values = [1, 2], border_dash = (2, 1, 3))\n",
         "border_dash 需要成对的正长度"},
        // Filled contours and heat maps take their colours from the colour scale alone.
        {"", "p.contourf(z = [[0, 1], [1, 2]], color = \"#ff0000\")\n",
         "color 不用于 contourf：颜色来自 cmap、vmin/vmax 或 color_scale，收到 \"#ff0000\""},
        {"", "p.contourf(z = [[0, 1], [1, 2]], fill = \"#ff0000\")\n", "fill 不用于 contourf"},
        {"", "p.contourf(z = [[0, 1], [1, 2]], border_color = \"#ff0000\")\n",
         "border_color 不用于 contourf"},
        {"", "p.heatmap(z = [[0, 1], [1, 2]], color = \"#ff0000\")\n", "color 不用于 heatmap"},
        // Only a polar field closes around the circle.
        {"", "p.contourf(z = [[0, 1], [1, 2]], periodic = true)\n",
         "periodic 只用于极坐标图（projection = \"polar\"）的 contour/contourf，收到 true"},
    };
    for (const Refused& c : refused) {
        OptionDocument doc(c.plot_args, c.calls);
        const auto [status, messages] = doc.render_with_messages();
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }

    // Honoured: the figure differs from the same figure without the option (or with its other value).
    struct Honoured {
        const char* name;
        const char* plot_args;
        const char* calls;
        const char* other_plot_args;
        const char* other_calls;
    } honoured[] = {
        {"line fill", "", "p.line(x = [1, 2, 3], y = [1, 3, 2], fill = \"#ff0000\")\n", "",
         "p.line(x = [1, 2, 3], y = [1, 3, 2])\n"},
        {"zero_baseline", "",
         "p.line(x = [1, 2, 3], y = [1, 3, 2], fill = \"#ff0000\", zero_baseline = false)\n", "",
         "p.line(x = [1, 2, 3], y = [1, 3, 2], fill = \"#ff0000\")\n"},
        {"polar line fill", "projection = \"polar\"",
         "p.line(theta = [0, 90, 180], r = [1, 2, 1], fill = \"#ff0000\")\n", "projection = \"polar\"",
         "p.line(theta = [0, 90, 180], r = [1, 2, 1])\n"},
        {"automatic minor ticks", "x = axis(minor_ticks = \"auto\")", kLine, "", kLine},
        {"plot_area box", "plot_area = box(offset = (20, 5), size = (60, 40))", kLine, "", kLine},
        {"legend layers order", "",
         "a = p.line(x = [1, 2], y = [1, 2], label = \"a\")\nb = p.line(x = [1, 2], y = [2, 1], label = "
         "\"b\")\np.legend(layers = [b, a])\n",
         "",
         "a = p.line(x = [1, 2], y = [1, 2], label = \"a\")\nb = p.line(x = [1, 2], y = [2, 1], label = "
         "\"b\")\np.legend(layers = [a, b])\n"},
        {"plot background", "background = \"#ffeedd\"", kLine, "", kLine},
        {"plot border", "border_color = \"#123456\", border_radius = 2", kLine, "", kLine},
        {"ecdf complementary", "", "p.ecdf(values = [3, 1, 2, 5], complementary = true)\n", "",
         "p.ecdf(values = [3, 1, 2, 5])\n"},
    };
    for (const Honoured& c : honoured) {
        OptionDocument with(c.plot_args, c.calls);
        OptionDocument without(c.other_plot_args, c.other_calls);
        EXPECT_TRUE(with.render_svg() != without.render_svg()) << c.name;
    }
}

TEST(PlotOptionsCli, LegendListsItsLayersInTheOrderGiven) {
    OptionDocument doc("", "a = p.line(x = [1, 2], y = [1, 2], label = \"first\")\n"
                           "b = p.line(x = [1, 2], y = [2, 1], label = \"second\")\n"
                           "p.legend(layers = [b, a], position = \"top_left\")\n");
    const std::string svg = doc.render_svg();
    const std::size_t second = svg.find(">second</text>"), first = svg.find(">first</text>");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(second, first);
}

TEST(PlotOptionsCli, EachAxisThinsItsOwnLabels) {
    // Funding in euros as horizontal bars: the y axis is reversed (or has explicit ticks), which must not
    // stop the x axis from dropping labels until they stand apart.
    for (const char* y_axis : {"y = axis(reverse = true)", "y = axis(ticks = [1, 2, 3])"}) {
        OptionDocument doc(y_axis,
                           "p.bar(positions = [1, 2, 3], values = [1250000, 3400000, 2100000], orientation = "
                           "\"horizontal\")\n",
                           "(60, 50)");
        const json plot = doc.plot();
        const std::vector<json> x = boxes(plot, "x.tick:");
        ASSERT_GE(x.size(), 2u) << y_axis;
        for (std::size_t i = 1; i < x.size(); ++i)
            EXPECT_FALSE(overlap(x[i - 1], x[i])) << y_axis << " " << x[i]["name"];
        const auto [status, messages] = doc.render_with_messages();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(messages.find("刻度标签重叠"), std::string::npos) << messages;
    }
}

TEST(PlotOptionsCli, TurnedLabelsHangByTheirEndForEitherSign) {
    for (const char* angle : {"45", "-45", "30", "-60"}) {
        OptionDocument doc(std::string("x = axis(tick_rotation = ") + angle +
                               ", ticks = [1, 2, 3, 4], tick_text = [\"alpha\", \"beta\", \"gamma\", "
                               "\"delta\"])",
                           "p.bar(positions = [1, 2, 3, 4], values = [3, 5, 2, 4])\n");
        const json plot = doc.plot();
        const json& area = plot["plot_area"];
        const json& domain = plot["axes"]["x"]["domain"];
        const double lo = domain[0].get<double>(), hi = domain[1].get<double>();
        const std::vector<json> x = boxes(plot, "x.tick:");
        ASSERT_EQ(x.size(), 4u) << angle;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double tick =
                num(area, "x") + num(area, "width") * (static_cast<double>(i + 1) - lo) / (hi - lo);
            // The label lies left of its tick, its end (the right of its box) at the tick, under its own bar.
            EXPECT_NEAR(num(x[i], "right"), tick, 2.0) << angle << " " << i;
            EXPECT_LT(num(x[i], "left"), tick - 3) << angle << " " << i;
            EXPECT_GE(num(x[i], "top"), num(area, "y") + num(area, "height")) << angle << " " << i;
        }
    }
}

TEST(PlotOptionsCli, FormulaTickLabelsShareTheBaseline) {
    // π and x² have no depth below the baseline: standing on one line, their boxes end at one height
    // although one is much taller than the other.
    OptionDocument doc(
        "x = axis(ticks = [1, 2, 3], tick_text = [formula(r\"\\pi\"), formula(\"x^2\"), \"3\"])", kLine);
    const std::vector<json> x = boxes(doc.plot(), "x.tick:");
    ASSERT_EQ(x.size(), 3u);
    const double pi_height = num(x[0], "bottom") - num(x[0], "top");
    const double square_height = num(x[1], "bottom") - num(x[1], "top");
    ASSERT_GT(square_height - pi_height, 0.3);
    EXPECT_NEAR(num(x[0], "bottom"), num(x[1], "bottom"), 0.1);
}

TEST(PlotOptionsCli, ErrorBarsStayAndOpenMarkersHaveABorder) {
    OptionDocument doc(
        "", "p.errorbar(x = [1, 2, 3], y = [1, 3, 2], yerr = [0.3, 0.4, 0.2], line_style = \"none\", "
            "marker = \"circle\", marker_fill = \"#ffffff\", color = \"#123456\")\n");
    const std::string svg = doc.render_svg();
    // The bars (with their caps) and the markers' borders are stroked in the layer colour.
    std::size_t stroked = 0;
    for (std::size_t at = svg.find("stroke=\"#123456\""); at != std::string::npos;
         at = svg.find("stroke=\"#123456\"", at + 1))
        ++stroked;
    EXPECT_GE(stroked, 2u);
    EXPECT_EQ(svg.find("stroke-width=\"0\""), std::string::npos);
}

TEST(PlotOptionsCli, PolarBarsFromThetaAndRAndScatterColoursScaleThemselves) {
    OptionDocument polar("projection = \"polar\"", "p.bar(theta = [0, 90, 180, 270], r = [1, 2, 3, 2])\n");
    EXPECT_EQ(polar.render_with_messages().first, 0);
    OptionDocument scatter("", "p.scatter(x = [1, 2, 3], y = [1, 2, 3], c = [5, 10, 20], "
                               "color_scale = color_scale(cmap = \"viridis\"))\n");
    const std::string svg = scatter.render_svg();
    // The ends of viridis at the smallest and the largest value.
    EXPECT_NE(svg.find("#440154"), std::string::npos);
    EXPECT_NE(svg.find("#fde725"), std::string::npos);
}

TEST(PlotOptionsCli, FilledBandsTakeTheColourOfTheirMiddle) {
    OptionDocument doc("",
                       "p.contourf(z = [[-0.3, -0.2, -0.05, 0.0], [-0.2, -0.05, 0.05, 0.2], [0.0, 0.05, 0.2, "
                       "0.3]], levels = [-0.3, -0.1, 0.1, 0.3], cmap = \"RdBu_r\", vmin = -0.3, vmax = 0.3)\n"
                       "p.colorbar()\n");
    const std::string svg = doc.render_svg();
    // The neutral band (−0.1 to 0.1) of the diverging map is near white, in the plot and in the bar.
    std::size_t neutral = 0;
    for (std::size_t at = svg.find("fill=\"#"); at != std::string::npos; at = svg.find("fill=\"#", at + 1)) {
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(svg.c_str() + at + 7, "%2x%2x%2x", &r, &g, &b) == 3 && r > 0xe8 && g > 0xe8 &&
            b > 0xe8 && !(r == 0xff && g == 0xff && b == 0xff))
            ++neutral;
    }
    EXPECT_GE(neutral, 2u);
}

TEST(PlotOptionsCli, RadarRimLabelsAskedForStay) {
    OptionDocument doc(
        "projection = \"radar\", categories = [\"a\", \"b\", \"c\"], ranges = [[0, 10], [0, 100], "
        "[0, 6]], r = axis(ticks = [0, 0.5, 1])",
        "p.line(values = [5, 50, 3])\n");
    const json plot = doc.plot();
    for (const char* name : {"a.tick:10", "b.tick:100", "c.tick:6"}) {
        const auto found = std::find_if(plot["decorations"].begin(), plot["decorations"].end(),
                                        [&](const json& e) { return e["name"] == name; });
        ASSERT_NE(found, plot["decorations"].end()) << name;
        // Clear of the category's own label.
        const std::string category = std::string(name).substr(0, 1) + ".label";
        for (const json& e : plot["decorations"])
            if (e["name"] == category)
                EXPECT_FALSE(overlap(*found, e)) << name;
    }
}

TEST(PlotOptionsCli, LegendGoesWhereItHidesTheLeastData) {
    // A line that rises to the top right corner: the legend goes to the top left, on a background.
    OptionDocument doc(
        "", "p.line(x = [0, 1, 2, 3, 4], y = [0, 0.5, 1, 2, 4], label = \"rising\")\np.legend()\n");
    const json plot = doc.plot();
    const std::vector<json> legend = boxes(plot, "legend");
    ASSERT_EQ(legend.size(), 1u);
    const json& area = plot["plot_area"];
    EXPECT_NEAR(num(legend[0], "left"), num(area, "x") + 1.2, 1e-6);
    EXPECT_NEAR(num(legend[0], "top"), num(area, "y") + 1.2, 1e-6);
    const auto [status, messages] = doc.render_with_messages();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(messages.find("W_PLOT_LAYOUT"), std::string::npos) << messages;
}

} // namespace plot_options_cli

namespace plot_options_cli {

TEST(PlotOptionsCli, PolarLegendGoesWhereItHidesTheLeastData) {
    // Points out at the upper right of the circle: the legend leaves that corner for the upper left.
    OptionDocument doc("projection = \"polar\"",
                       "p.scatter(theta = [20, 35, 50, 65], r = [1, 1, 1, 1], marker_size = 4, label = "
                       "\"north-east\")\np.legend()\n");
    const json plot = doc.plot();
    const std::vector<json> legend = boxes(plot, "legend");
    ASSERT_EQ(legend.size(), 1u);
    const json& area = plot["plot_area"];
    EXPECT_LT(num(legend[0], "right"), num(area, "x") + num(area, "width") / 2);
    EXPECT_LT(num(legend[0], "bottom"), num(area, "y") + num(area, "height") / 2);
}

} // namespace plot_options_cli
