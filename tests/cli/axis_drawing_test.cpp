// Axes of placed plots through the real command line: the decoration records and plot area that
// `inspect --json` reports (read parsed), with the fixture font beside the document.

#include <gtest/gtest.h>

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
#include "fonts/font_fixtures.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// c = canvas(size = (100, 80)), p = plot(size = (80, 60), <plot_args>) in the fixture font, the calls
// (a line from (0, 0) to (4, 8) unless given), c.add(p).
struct AxisDocument : quivane::test::DocumentRun {
    AxisDocument(const std::string& plot_args, const std::string& calls = "p.line(x = [0, 4], y = [0, 8])\n")
        : DocumentRun("quivane-axes-", "c = canvas(size = (100, 80))\np = plot(size = (80, 60), "
                                       "font_family = \"DejaVuSans.ttf\"" +
                                           std::string(plot_args.empty() ? "" : ", ") + plot_args + ")\n" +
                                           calls + "c.add(p)\n") {
        std::filesystem::copy_file(quivane::test::font_fixture_path("DejaVuSans.ttf"),
                                   dir / "DejaVuSans.ttf");
    }

    json plot() const {
        const json report = inspect();
        return report.is_object() ? report["plots"][0] : json();
    }
};

std::vector<std::string> names(const json& plot) {
    std::vector<std::string> out;
    for (const json& entry : plot["decorations"])
        out.push_back(entry["name"].get<std::string>());
    return out;
}

const json* entry(const json& plot, std::string_view name) {
    for (const json& e : plot["decorations"])
        if (e["name"] == name)
            return &e;
    return nullptr;
}

TEST(AxisDrawingCli, MainRoad) {
    AxisDocument doc("");
    const json plot = doc.plot();
    EXPECT_EQ(names(plot),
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
        for (const std::string& name : names(plot))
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

} // namespace
