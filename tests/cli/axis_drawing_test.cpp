// Axes of placed plots through the real command line: the decoration records and plot area that
// `inspect --json` reports (read parsed), with the fixture font beside the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/document_run.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// c = canvas(size = (100, 80)), p = plot(size = (80, 60), <plot_args>) in the fixture font, the calls
// (a line from (0, 0) to (4, 8) unless given), c.add(p).
struct AxisDocument : quivane::test::PlotDocument {
    AxisDocument(const std::string& plot_args, const std::string& calls = "p.line(x = [0, 4], y = [0, 8])\n")
        : PlotDocument("quivane-axes-", "c = canvas(size = (100, 80))\n", "size = (80, 60)", plot_args,
                       calls) {}
};

const json* entry(const json& plot, std::string_view name) {
    for (const json& e : plot["decorations"])
        if (e["name"] == name)
            return &e;
    return nullptr;
}

TEST(AxisDrawingCli, MainRoad) {
    AxisDocument doc("");
    const json plot = doc.plot();
    EXPECT_EQ(quivane::test::decoration_names(plot),
              (std::vector<std::string>{"x.tick:0", "x.tick:1", "x.tick:2", "x.tick:3", "x.tick:4",
                                        "y.tick:0", "y.tick:2", "y.tick:4", "y.tick:6", "y.tick:8"}));
    // An ordinary 8 pt font leaves the default margins unchanged.
    EXPECT_EQ(plot["plot_area"], json::parse(R"({"x": 10.0, "y": 4.0, "width": 66.0, "height": 46.0})"));
    // x labels sit below the axis line (y 50), y labels left of it (x 10), centred on their ticks.
    const json* x2 = entry(plot, "x.tick:2");
    ASSERT_NE(x2, nullptr);
    EXPECT_NEAR((*x2)["left"].get<double>() + (*x2)["right"].get<double>(), 2 * (10 + 33), 1e-9);
    EXPECT_NEAR((*x2)["top"].get<double>(), 50 + 2.4, 1e-9);
    const json* y4 = entry(plot, "y.tick:4");
    ASSERT_NE(y4, nullptr);
    EXPECT_NEAR((*y4)["right"].get<double>(), 10 - 2.4, 1e-9);
    EXPECT_NEAR((*y4)["top"].get<double>() + (*y4)["bottom"].get<double>(), 2 * (4 + 23), 1e-9);
}

TEST(AxisDrawingCli, LabelSets) {
    struct Case {
        const char* what;
        std::string plot_args;
        std::string calls;
        std::vector<std::string> x_entries; // the decoration names that begin with "x."
    };
    const Case cases[] = {
        {"offset notation",
         "x = axis(notation = \"offset\")",
         "p.line(x = [0, 20000], y = [0, 8])\n",
         {"x.tick:0", "x.tick:5000", "x.tick:10000", "x.tick:15000", "x.tick:20000", "x.exponent"}},
        {"explicit ticks are never thinned",
         "x = axis(range = [0, 1], ticks = [0, 0.01, 0.02])",
         "p.line(x = [0, 4], y = [0, 8])\n",
         {"x.tick:0", "x.tick:0.01", "x.tick:0.02"}},
        {"no labels", "x = axis(tick_labels = false)", "p.line(x = [0, 4], y = [0, 8])\n", {}},
        {"crowded labels are thinned",
         "x = axis(range = [0, 40000000])",
         "p.line(x = [0, 40000000], y = [0, 8])\n",
         {}},
    };
    for (const Case& c : cases) {
        AxisDocument doc(c.plot_args, c.calls);
        const json plot = doc.plot();
        std::vector<std::string> x;
        for (const std::string& name : quivane::test::decoration_names(plot))
            if (name.starts_with("x."))
                x.push_back(name);
        if (std::string_view(c.what) == "crowded labels are thinned") {
            // Labels of ten characters 16.5 mm apart would touch: fewer than five remain.
            EXPECT_GE(x.size(), 1u) << c.what;
            EXPECT_LT(x.size(), 5u) << c.what;
            continue;
        }
        EXPECT_EQ(x, c.x_entries) << c.what;
    }
}

TEST(AxisDrawingCli, AxisTitlesInBasicLayout) {
    AxisDocument doc("x = axis(label = \"time\"), y = axis(label = \"value\")");
    const json plot = doc.plot();
    const json* x = entry(plot, "x.label");
    const json* y = entry(plot, "y.label");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_NEAR((*x)["bottom"].get<double>(), 59, 1e-9);
    EXPECT_NEAR((*y)["left"].get<double>(), 1, 1e-9);
    // The titles take room: the margins grow to keep them clear of the tick labels.
    EXPECT_GE(plot["plot_area"]["x"].get<double>(), 10);
    EXPECT_GE(60 - plot["plot_area"]["y"].get<double>() - plot["plot_area"]["height"].get<double>(), 10);
}

TEST(AxisDrawingCli, FixedAreaPlacesTitlesNextToTheAxis) {
    AxisDocument doc("margins = (15, 4, 4, 15), x = axis(label = \"time\")");
    const json plot = doc.plot();
    const json* x = entry(plot, "x.label");
    const json* tick = entry(plot, "x.tick:0");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(tick, nullptr);
    // Below the tick labels by the 2.4 mm gap, not at the bottom of the plot.
    EXPECT_NEAR((*x)["top"].get<double>(),
                45 + 1.2 + ((*tick)["bottom"].get<double>() - (*tick)["top"].get<double>()) + 2.4, 1e-9);
}

// With margins (10, 4, 4, 10) the plot area is (10, 4, 66, 46): the x axis line is y = 50, the y axis line
// x = 10, and the tick 2 of the default x axis (domain [-0.2, 4.2]) sits at x = 43.
TEST(AxisDrawingCli, PlacementRules) {
    struct Case {
        const char* what;
        std::string axes;
        std::string name;                // the entry checked
        double left, top, right, bottom; // NaN: not checked
    };
    const double any = std::nan("");
    AxisDocument probe("margins = (10, 4, 4, 10)");
    const json probed = probe.plot();
    const json* tick = entry(probed, "x.tick:2");
    ASSERT_NE(tick, nullptr);
    const double tick_height = (*tick)["bottom"].get<double>() - (*tick)["top"].get<double>();
    const double tick_width = (*tick)["right"].get<double>() - (*tick)["left"].get<double>();
    const Case cases[] = {
        {"ticks out: 1.2 mm tick + 1.2 mm gap", "", "x.tick:2", any, 52.4, any, any},
        {"ticks inout: half the tick outside", "x = axis(tick_direction = \"inout\")", "x.tick:2", any, 51.8,
         any, any},
        {"ticks in: only the gap", "x = axis(tick_direction = \"in\")", "x.tick:2", any, 51.2, any, any},
        {"longer ticks", "x = axis(tick_length = 3)", "x.tick:2", any, 54.2, any, any},
        {"tick_offset moves the label", "x = axis(tick_offset = (2, 1))", "x.tick:2", 45 - tick_width / 2,
         53.4, any, any},
        {"y labels end 2.4 mm left of the axis", "", "y.tick:4", any, any, 7.6, any},
        {"title below the tick labels", "x = axis(label = \"t\")", "x.label", any,
         50 + 1.2 + tick_height + 2.4, any, any},
        {"offset exponent at the right end, 3.6 mm beyond the labels",
         "x = axis(notation = \"offset\", range = [0, 20000])", "x.exponent", any, 50 + tick_height + 3.6, 76,
         any},
        {"vertical exponent above the axis", "y = axis(notation = \"offset\", range = [0, 20000])",
         "y.exponent", 10, any, any, 2.8},
        {"background around the ticks, padded", "x = axis(background = \"#eeeeee\", padding = (1, 2))",
         "x.background", 10 - 2, 50 - 1, 76 + 2, 52.4 + tick_height + 1},
    };
    for (const Case& c : cases) {
        AxisDocument doc("margins = (10, 4, 4, 10)" + (c.axes.empty() ? "" : ", " + c.axes));
        const json plot = doc.plot();
        const json* e = entry(plot, c.name);
        ASSERT_NE(e, nullptr) << c.what;
        const std::pair<const char*, double> sides[] = {
            {"left", c.left}, {"top", c.top}, {"right", c.right}, {"bottom", c.bottom}};
        for (const auto& [side, expected] : sides) {
            if (!std::isnan(expected)) {
                EXPECT_NEAR((*e)[side].get<double>(), expected, 1e-9) << c.what << " " << side;
            }
        }
    }
}

TEST(AxisDrawingCli, BackgroundPaddingCounts) {
    for (const char* padding : {"1", "(1, 2)", "(1, 2, 3, 4)"}) {
        AxisDocument doc(
            std::string("margins = (10, 4, 4, 10), x = axis(background = \"#eeeeee\", padding = ") + padding +
            ")");
        const json plot = doc.plot();
        EXPECT_NE(entry(plot, "x.background"), nullptr) << padding;
    }
}

double height_of(const json& e) {
    return e["bottom"].get<double>() - e["top"].get<double>();
}
double width_of(const json& e) {
    return e["right"].get<double>() - e["left"].get<double>();
}

// The plot record of one document (documents share their directory: one at a time).
json plot_of(const std::string& plot_args) {
    return AxisDocument(plot_args).plot();
}

// The four margins that the automatic layout left around the plot area of an 80 × 60 plot.
struct Margins {
    double left, top, right, bottom;
};
Margins margins_of(const json& plot) {
    const json& a = plot["plot_area"];
    const double x = a["x"].get<double>(), y = a["y"].get<double>();
    return {x, y, 80 - x - a["width"].get<double>(), 60 - y - a["height"].get<double>()};
}

const std::string kLongTitle = "\"a rather long title of the horizontal axis, right below it\"";

// A horizontal title that would run into the offset exponent at the right end moves out by the exponent's
// height and the 1.2 mm gap; a short one stays below the tick labels.
TEST(AxisDrawingCli, TitleMakesWayForTheExponent) {
    const std::string axis =
        "margins = (10, 4, 4, 10), x = axis(notation = \"offset\", range = [0, 20000], label = ";
    const json plot_short = plot_of(axis + "\"t\")");
    const json plot_long = plot_of(axis + kLongTitle + ")");
    const json *tick = entry(plot_short, "x.tick:0"), *exponent = entry(plot_short, "x.exponent");
    const json *title_short = entry(plot_short, "x.label"), *title_long = entry(plot_long, "x.label");
    ASSERT_TRUE(tick && exponent && title_short && title_long);
    // The rule's test: (title width + w) / 2 > w − exponent width, with w = 66.
    EXPECT_LT((width_of(*title_short) + 66) * 0.5, 66 - width_of(*exponent));
    EXPECT_GT((width_of(*title_long) + 66) * 0.5, 66 - width_of(*exponent));
    const double below_labels = 50 + 1.2 + height_of(*tick) + 2.4;
    EXPECT_NEAR((*title_short)["top"].get<double>(), below_labels, 1e-9);
    EXPECT_NEAR((*title_long)["top"].get<double>(), below_labels + height_of(*exponent) + 1.2, 1e-9);
}

// The automatic margins make room for offset exponents: below a horizontal axis for the exponent over the
// tallest tick label (and the title when they would meet), above the plot for a vertical axis.
TEST(AxisDrawingCli, ExponentMargins) {
    const std::string axis = "x = axis(notation = \"offset\", range = [0, 20000]";
    struct Case {
        const char* what;
        std::string args;
        bool meet;
    };
    const Case cases[] = {
        {"no title", axis + ")", false},
        {"a short title", axis + ", label = \"t\")", false},
        {"a title that reaches the exponent", axis + ", label = " + kLongTitle + ")", true},
    };
    for (const Case& c : cases) {
        const json plot = plot_of(c.args);
        const json *tick = entry(plot, "x.tick:0"), *exponent = entry(plot, "x.exponent");
        ASSERT_TRUE(tick && exponent) << c.what;
        const json* title = entry(plot, "x.label");
        const double title_room = title ? height_of(*title) + 1.2 : 0;
        const Margins m = margins_of(plot);
        const double avail = 80 - m.left - m.right;
        EXPECT_EQ(title && (width_of(*title) + avail) * 0.5 > avail - width_of(*exponent), c.meet) << c.what;
        const double need = height_of(*tick) + title_room + 3.4;
        const double base = height_of(*exponent) + height_of(*tick) + 3.6 + (c.meet ? title_room : 0);
        EXPECT_NEAR(m.bottom, std::max({10.0, need, base + 1}), 1e-9) << c.what;
    }
    const json plot = plot_of("y = axis(notation = \"offset\", range = [0, 20000])");
    const json* exponent = entry(plot, "y.exponent");
    ASSERT_NE(exponent, nullptr);
    EXPECT_NEAR(margins_of(plot).top, std::max(4.0, height_of(*exponent) + 2.2), 1e-9);
}

// Room at the ends of an axis: in basic layout both ends get half the widest label + 1 mm; in extended
// layout each end gets what its own labels, at their real positions, reach beyond it + 1 mm.
TEST(AxisDrawingCli, EndMarginsOfTheLayoutModes) {
    // Labels "0" and "1,000,000,000,000" at the two ends of the x axis.
    const std::string axis = "x = axis(range = [0, 1000000000000], ticks = [0, 1000000000000]";
    const json basic = plot_of(axis + ")");
    const json *first = entry(basic, "x.tick:0"), *last = entry(basic, "x.tick:1000000000000");
    ASSERT_TRUE(first && last);
    const double wide = width_of(*last), narrow = width_of(*first), tall = height_of(*last);
    ASSERT_GT(wide / 2 + 1, 10); // wider than the default left margin allows
    const Margins b = margins_of(basic);
    EXPECT_NEAR(b.left, wide / 2 + 1, 1e-9);
    EXPECT_NEAR(b.right, wide / 2 + 1, 1e-9);

    const Margins e = margins_of(plot_of(axis + ", tick_rotation = 0)"));
    EXPECT_LT(narrow / 2 + 1, 10);
    EXPECT_NEAR(e.left, 10, 1e-9); // "0" needs less than the y axis's default room
    EXPECT_NEAR(e.right, wide / 2 + 1, 1e-9);
    EXPECT_NEAR(e.bottom, std::max(10.0, tall + 3.4), 1e-9);

    // Turned upright, the labels reach down by their width and along the axis by their height.
    const Margins u = margins_of(plot_of(axis + ", tick_rotation = 90)"));
    EXPECT_NEAR(u.right, std::max(4.0, tall / 2 + 1), 1e-9);
    EXPECT_NEAR(u.bottom, wide + 3.4, 1e-9);
}
} // namespace

// A turned tick label hangs from its tick by the end of its text: turned counter-clockwise below the axis,
// its right end stands at the tick and the text runs down to the left, clear of the next tick.
TEST(AxisDrawingCli, TurnedLabelsHangFromTheirTicks) {
    const json plot = AxisDocument("x = axis(range = [0, 10], ticks = [0, 5, 10], tick_rotation = -45, "
                                   "tick_text = [\"first label\", \"second label\", \"third label\"])")
                          .plot();
    ASSERT_TRUE(plot.is_object());
    const double x0 = plot["plot_area"]["x"].get<double>(), w = plot["plot_area"]["width"].get<double>();
    int seen = 0;
    for (const json& entry : plot["decorations"]) {
        const std::string name = entry["name"].get<std::string>();
        if (!name.starts_with("x.tick:"))
            continue;
        const double tick = x0 + std::stod(name.substr(7)) / 10 * w;
        const double left = entry["left"].get<double>(), right = entry["right"].get<double>();
        EXPECT_GE(right, tick) << name;
        EXPECT_LT(right - tick, 2.5) << name; // only the corner of the text's end reaches past the tick
        EXPECT_LT(left, tick - 5) << name;
        ++seen;
    }
    EXPECT_EQ(seen, 3);
}
