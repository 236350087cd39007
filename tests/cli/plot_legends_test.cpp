// Legends and colour bars of placed plots through the real command line: the decoration records and plot
// area that `inspect --json` reports (read parsed) and the rendered SVG, with the fixture font.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/document_run.hpp"

using json = nlohmann::json;

namespace plot_legends_cli {

// c = canvas(size = (100, 80)), p = plot(size = (80, 60), <plot_args>) in the fixture font, the calls,
// c.add(p).
struct LegendDocument : quivane::test::PlotDocument {
    LegendDocument(const std::string& plot_args, const std::string& calls)
        : PlotDocument("quivane-legends-", "c = canvas(size = (100, 80))\n", "size = (80, 60)", plot_args,
                       calls) {}
};

const json* entry(const json& plot, std::string_view name, std::size_t nth = 0) {
    for (const json& e : plot["decorations"])
        if (e["name"] == name && nth-- == 0)
            return &e;
    return nullptr;
}

double num(const json& value, std::string_view key) {
    return value[std::string(key)].get<double>();
}

constexpr const char* kLine = "p.line(x = [0, 4], y = [0, 8], label = \"a\")\n";
constexpr const char* kHeat = "p.heatmap(z = [[0, 1], [2, 3]])\n";

TEST(PlotLegendsCli, MainRoad) {
    LegendDocument doc("", std::string(kLine) + "p.legend()\n");
    const json plot = doc.plot();
    ASSERT_FALSE(plot["decorations"].empty());
    const json& last = plot["decorations"].back();
    EXPECT_EQ(last["name"], "legend");
    EXPECT_EQ(last["manual"], false);
    EXPECT_EQ(last["overflow_data_area"], false);
    const json& area = plot["plot_area"];
    // The line rises to the top right corner: without a position the legend takes the top left one.
    EXPECT_NEAR(num(last, "left"), num(area, "x") + 1.2, 1e-9);
    EXPECT_NEAR(num(last, "top"), num(area, "y") + 1.2, 1e-9);
    EXPECT_NE(doc.render_svg().find(">a</text>"), std::string::npos);
}

TEST(PlotLegendsCli, LegendPositions) {
    // The nine anchors of the catalog, 1.2 mm inside the plot area's edges or centred on it.
    struct Case {
        const char* position;
        double fx, fy; // 0 left/top inset, 0.5 centred, 1 right/bottom inset
    } cases[] = {
        {"top_left", 0, 0},      {"top_center", 0.5, 0},    {"top_right", 1, 0},
        {"middle_left", 0, 0.5}, {"center", 0.5, 0.5},      {"middle_right", 1, 0.5},
        {"bottom_left", 0, 1},   {"bottom_center", 0.5, 1}, {"bottom_right", 1, 1},
    };
    for (const Case& c : cases) {
        LegendDocument doc("", std::string(kLine) + "p.legend(position = \"" + c.position + "\")\n");
        const json plot = doc.plot();
        const json* legend = entry(plot, "legend");
        ASSERT_NE(legend, nullptr) << c.position;
        const json& area = plot["plot_area"];
        const double lw = num(*legend, "right") - num(*legend, "left");
        const double lh = num(*legend, "bottom") - num(*legend, "top");
        const auto expected = [](double start, double size, double inner, double f) {
            return f == 0 ? start + 1.2 : f == 1 ? start + size - inner - 1.2 : start + (size - inner) / 2;
        };
        EXPECT_NEAR(num(*legend, "left"), expected(num(area, "x"), num(area, "width"), lw, c.fx), 1e-9)
            << c.position;
        EXPECT_NEAR(num(*legend, "top"), expected(num(area, "y"), num(area, "height"), lh, c.fy), 1e-9)
            << c.position;
    }
}

TEST(PlotLegendsCli, LegendSizeFollowsItsEntries) {
    // Two columns of three labelled layers: two rows; a heat map takes no cell. (One document at a time:
    // runs of one process share their directory.)
    double one_height = 0, one_width = 0;
    {
        LegendDocument one("", std::string(kLine) + "p.legend()\n");
        const json plot = one.plot();
        const json* a = entry(plot, "legend");
        ASSERT_NE(a, nullptr);
        one_height = num(*a, "bottom") - num(*a, "top");
        one_width = num(*a, "right") - num(*a, "left");
    }
    LegendDocument three("", std::string(kLine) + kHeat +
                                 "p.scatter(x = [1, 2], y = [1, 2], label = \"b\")\n"
                                 "p.bar(positions = [1, 2], values = [1, 2], label = \"c\")\n"
                                 "p.legend(columns = 2)\n");
    const json plot = three.plot();
    const json* b = entry(plot, "legend");
    ASSERT_NE(b, nullptr);
    const double row = one_height - 2.4;
    EXPECT_NEAR(num(*b, "bottom") - num(*b, "top"), 2.4 + 2 * row + 1.2, 1e-9);
    EXPECT_GT(num(*b, "right") - num(*b, "left"), one_width);
}

TEST(PlotLegendsCli, BottomColorbar) {
    LegendDocument doc("margins = (10, 5, 5, 25)",
                       std::string(kHeat) + "p.colorbar(position = \"bottom\")\n");
    const json plot = doc.plot();
    const json* bar = entry(plot, "colorbar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ((*bar)["manual"], false);
    EXPECT_EQ((*bar)["tick_overlap"], false);
    // Centred under the plot area, beyond the x tick labels.
    const json& area = plot["plot_area"];
    double lowest = num(area, "y") + num(area, "height");
    for (const json& e : plot["decorations"])
        if (e["name"] != "colorbar")
            lowest = std::max(lowest, num(e, "bottom"));
    EXPECT_GT(num(*bar, "top"), lowest + 2.4 - 1e-9);
    const std::string svg = doc.render_svg();
    EXPECT_NE(svg.find("x1='0%' y1='0%' x2='100%' y2='0%'"), std::string::npos);
    const std::size_t first = svg.find("<stop");
    ASSERT_NE(first, std::string::npos);
    const std::string first_stop = svg.substr(first, svg.find('>', first) - first);
    EXPECT_NE(first_stop.find("offset='0%'"), std::string::npos) << first_stop;
    EXPECT_NE(first_stop.find("#440154"), std::string::npos) << first_stop;
    const std::size_t last = svg.rfind("<stop");
    const std::string last_stop = svg.substr(last, svg.find('>', last) - last);
    EXPECT_NE(last_stop.find("offset='100%'"), std::string::npos) << last_stop;
    EXPECT_NE(last_stop.find("#fde725"), std::string::npos) << last_stop;
}

TEST(PlotLegendsCli, ManualColorbar) {
    LegendDocument doc("margins = (10, 5, 5, 10)", std::string(kHeat) + "p.colorbar(position = [5, 5])\n");
    const json plot = doc.plot();
    const json* bar = entry(plot, "colorbar");
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(num(*bar, "left"), 15, 1e-9);
    EXPECT_EQ((*bar)["manual"], true);
}

TEST(PlotLegendsCli, ColorbarSides) {
    // Automatic margins make room for the bar; the bar lies beside the plot area on its side.
    struct Case {
        const char* calls;
        const char* side;
    } cases[] = {
        {"p.colorbar()\n", "right"},
        {"p.colorbar(position = \"left\")\n", "left"},
        {"p.colorbar(position = \"top\")\n", "top"},
        {"p.colorbar(position = \"bottom\")\n", "bottom"},
    };
    for (const Case& c : cases) {
        LegendDocument doc("", std::string(kHeat) + c.calls);
        const json plot = doc.plot();
        const json* bar = entry(plot, "colorbar");
        ASSERT_NE(bar, nullptr) << c.side;
        const json& area = plot["plot_area"];
        const double x = num(area, "x"), y = num(area, "y"), w = num(area, "width"), h = num(area, "height");
        const std::string side = c.side;
        if (side == "right") {
            EXPECT_NEAR(num(*bar, "left"), x + w + 2.4, 1e-9);
        } else if (side == "left") {
            EXPECT_LT(num(*bar, "right"), x - 2.4);
        } else if (side == "top") {
            EXPECT_LT(num(*bar, "bottom"), y);
        } else {
            EXPECT_GT(num(*bar, "top"), y + h + 2.4);
        }
        // Inside the chart: the margins grew for it.
        EXPECT_GE(num(*bar, "left"), -0.1) << side;
        EXPECT_GE(num(*bar, "top"), -0.1) << side;
        EXPECT_LE(num(*bar, "right"), 80.1) << side;
        EXPECT_LE(num(*bar, "bottom"), 60.1) << side;
    }
}

TEST(PlotLegendsCli, LeftColorbarsStackOutwards) {
    LegendDocument doc("",
                       std::string(kHeat) +
                           "p.colorbar(position = \"left\")\np.colorbar(position = \"left\", length = 20)\n");
    const json plot = doc.plot();
    const json* first = entry(plot, "colorbar", 0);
    const json* second = entry(plot, "colorbar", 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_LE(num(*second, "right"), num(*first, "left") - 2.4 + 1e-9);
}

TEST(PlotLegendsCli, RightColorbarRoom) {
    // In the basic layout a default right-hand bar keeps 3 mm more room than one with `label_offset`.
    const auto area_width = [](const std::string& call) {
        LegendDocument doc("", std::string(kHeat) + call);
        const json plot = doc.plot();
        return num(plot["plot_area"], "width");
    };
    const double plain = area_width("p.colorbar()\n");
    const double offset = area_width("p.colorbar(label_offset = (0, 0))\n");
    EXPECT_NEAR(offset - plain, 3, 1e-9);
    EXPECT_LT(plain, 66); // narrower than without a bar
}

TEST(PlotLegendsCli, LegendsDoNotPushColorbars) {
    // A legend placed by hand below the plot area does not move a later bottom colour bar.
    const auto bar_top = [](const std::string& calls) {
        LegendDocument doc("margins = (10, 4, 4, 30)", std::string(kLine) + kHeat + calls);
        const json plot = doc.plot();
        const json* bar = entry(plot, "colorbar");
        return bar != nullptr ? num(*bar, "top") : -1.0;
    };
    const double alone = bar_top("p.colorbar(position = \"bottom\")\n");
    EXPECT_GT(alone, 0);
    EXPECT_DOUBLE_EQ(bar_top("p.legend(position = (0, 50))\np.colorbar(position = \"bottom\")\n"), alone);
}

// A right-hand colour bar stands beside a right-hand axis: beyond its tick labels and title, inside the
// chart, and the layout check finds nothing.
TEST(PlotLegendsCli, RightColorbarBesideARightAxis) {
    for (const char* axis : {"axis(range = [0, 1000], label = \"growth rate\")", "axis(range = [0, 1])"}) {
        LegendDocument doc("", std::string(kHeat) +
                                   "p.add_axis(name = \"g\", side = \"right\", axis = " + axis +
                                   ")\np.line(x = [0, 1], y = [0, 1], y_axis = \"g\")\np.colorbar()\n");
        const json report = doc.inspect();
        ASSERT_TRUE(report.is_object());
        EXPECT_TRUE(report["warnings"].empty()) << axis << ": " << report["warnings"].dump();
        const json& plot = report["plots"][0];
        const json* bar = entry(plot, "colorbar");
        ASSERT_NE(bar, nullptr);
        std::size_t beside = 0;
        for (const json& e : plot["decorations"]) {
            const std::string name = e["name"].get<std::string>();
            if (name.starts_with("g.")) {
                EXPECT_LT(num(e, "right"), num(*bar, "left")) << name;
                ++beside;
            }
        }
        EXPECT_GT(beside, 2u) << axis;
        EXPECT_LE(num(*bar, "right"), 80.1) << axis;
    }
}

} // namespace plot_legends_cli
