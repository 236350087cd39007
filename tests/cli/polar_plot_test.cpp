// Polar plots through the real command line: the projection record, plot area, axes, clip and decorations
// that `inspect --json` reports (read parsed, numbers compared as numbers), and the rendered SVG.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/document_run.hpp"
#include "core/geometry/svg_path.hpp"

using json = nlohmann::json;

namespace {

// c = canvas(size = (80, 60)); line 2 a polar plot in the fixture font with `plot_args`; then `calls`
// (a line through three angles unless given); c.add(p).
struct PolarDocument : quivane::test::PlotDocument {
    PolarDocument(const std::string& plot_args,
                  const std::string& calls = "p.line(theta = [0, 90, 180], r = [1, 2, 3])\n",
                  const std::string& prefix = "")
        : PlotDocument("quivane-polar-", prefix + "c = canvas(size = (80, 60))\n",
                       "size = (80, 60), projection = \"polar\"", plot_args, calls) {}
};

std::vector<std::string> names(const json& plot) {
    std::vector<std::string> out;
    for (const json& entry : plot["decorations"])
        out.push_back(entry["name"].get<std::string>());
    return out;
}

std::vector<std::string> angular_names(const json& plot) {
    std::vector<std::string> out;
    for (const std::string& name : names(plot))
        if (name.starts_with("theta:"))
            out.push_back(name);
    return out;
}

void expect_numbers(const json& actual, const std::vector<double>& expected, const char* what) {
    ASSERT_TRUE(actual.is_array()) << what;
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(actual[i].get<double>(), expected[i]) << what << " " << i;
}

std::size_t subpath_count(const json& clip) {
    auto path = quivane::core::parse_svg_path_data(clip["d"].get<std::string>());
    std::size_t n = 0;
    for (const auto& e : path->elements)
        n += e.verb == quivane::core::PathVerb::MoveTo ? 1 : 0;
    return n;
}

TEST(PolarPlotCli, MainRoadRecordAreaAxesAndClip) {
    const json plot = PolarDocument("").plot();
    ASSERT_TRUE(plot.is_object());
    const json& m = plot["projection"];
    EXPECT_EQ(m["kind"], "polar");
    expect_numbers(m["center"], {40, 30}, "center");
    EXPECT_DOUBLE_EQ(m["outerRadius"].get<double>(), 20);
    EXPECT_DOUBLE_EQ(m["innerRadius"].get<double>(), 0);
    EXPECT_EQ(m["angleUnit"], "deg");
    EXPECT_DOUBLE_EQ(m["thetaZero"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(m["direction"].get<double>(), 1);
    EXPECT_DOUBLE_EQ(m["rLabelAngle"].get<double>(), 0.39269908169872414);
    expect_numbers(m["theta"], {0, 360}, "theta");
    EXPECT_EQ(m["radial"]["scale"], "linear");
    expect_numbers(m["radial"]["domain"], {0, 3}, "radial domain");
    EXPECT_DOUBLE_EQ(m["radial"]["constant"].get<double>(), 1);
    EXPECT_EQ(m["radial"]["reverse"], false);
    EXPECT_EQ(m["categories"], json::array());
    EXPECT_EQ(m["ranges"], json::array());
    EXPECT_EQ(m["radarFrame"], "polygon");
    EXPECT_EQ(m.size(), 13u);

    for (const auto& [key, value] : {std::pair{"x", 10.0}, {"y", 10.0}, {"width", 60.0}, {"height", 40.0}})
        EXPECT_DOUBLE_EQ(plot["plot_area"][key].get<double>(), value) << key;
    std::vector<std::string> axes;
    for (auto it = plot["axes"].begin(); it != plot["axes"].end(); ++it)
        axes.push_back(it.key());
    EXPECT_EQ(axes, (std::vector<std::string>{"r", "theta"}));
    EXPECT_EQ(plot["axes"]["theta"]["scale"], "linear");
    expect_numbers(plot["axes"]["theta"]["domain"], {0, 360}, "theta domain");

    const json& clip = plot["clip_boundary"];
    EXPECT_EQ(clip["fillRule"], "evenodd");
    EXPECT_EQ(clip["geometryRecipe"]["kind"], "polar");
    EXPECT_EQ(clip["geometryRecipe"]["mode"], "boundary");
    EXPECT_EQ(clip["geometryRecipe"]["m"], m);
    EXPECT_EQ(subpath_count(clip), 1u);
}

TEST(PolarPlotCli, MainRoadDecorationsRadialFirstThenEightAngles) {
    const json plot = PolarDocument("").plot();
    const std::vector<std::string> all = names(plot);
    const std::vector<std::string> angles = angular_names(plot);
    EXPECT_EQ(angles, (std::vector<std::string>{"theta:0.label", "theta:45.label", "theta:90.label",
                                                "theta:135.label", "theta:180.label", "theta:225.label",
                                                "theta:270.label", "theta:315.label"}));
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().starts_with("r.tick:"));
    std::size_t last_radial = 0, first_angle = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].starts_with("r.tick:"))
            last_radial = i;
        if (all[i].starts_with("theta:") && first_angle == all.size())
            first_angle = i;
    }
    EXPECT_LT(last_radial, first_angle);
}

TEST(PolarPlotCli, OptionsTable) {
    struct Case {
        const char* name;
        std::string plot_args;
        std::vector<std::string> first_angles; // the first angular names (all when `all_angles`)
        bool all_angles;
        std::size_t clip_subpaths;
    };
    const Case cases[] = {
        {"quarter domain",
         "theta = axis(range = [0, 90])",
         {"theta:0.label", "theta:20.label", "theta:40.label", "theta:60.label", "theta:80.label"},
         true,
         1},
        {"radians", "angle_unit = \"rad\"", {"theta:0.label", "theta:0.7853981633974483.label"}, false, 1},
        {"inner radius", "inner_radius = 8", {"theta:0.label"}, false, 2},
    };
    for (const Case& c : cases) {
        const json plot = PolarDocument(c.plot_args).plot();
        ASSERT_TRUE(plot.is_object()) << c.name;
        std::vector<std::string> angles = angular_names(plot);
        if (!c.all_angles && angles.size() > c.first_angles.size())
            angles.resize(c.first_angles.size());
        EXPECT_EQ(angles, c.first_angles) << c.name;
        EXPECT_EQ(subpath_count(plot["clip_boundary"]), c.clip_subpaths) << c.name;
    }
}

TEST(PolarPlotCli, RecordOptionsTable) {
    struct Case {
        const char* name;
        std::string plot_args;
        const char* key;
        json expected;
    };
    const Case cases[] = {
        {"radians domain", "angle_unit = \"rad\"", "theta", json::array({0.0, 6.283185307179586})},
        {"zero angle", "theta_zero = 180", "thetaZero", 3.141592653589793},
        {"inner radius", "inner_radius = 8", "innerRadius", 8.0},
        {"clockwise", "theta_direction = \"cw\"", "direction", -1.0},
    };
    for (const Case& c : cases) {
        const json plot = PolarDocument(c.plot_args).plot();
        ASSERT_TRUE(plot.is_object()) << c.name;
        const json& actual = plot["projection"][c.key];
        if (c.expected.is_array())
            expect_numbers(actual, c.expected.get<std::vector<double>>(), c.name);
        else
            EXPECT_DOUBLE_EQ(actual.get<double>(), c.expected.get<double>()) << c.name;
    }
}

TEST(PolarPlotCli, FixedMarginsKeepTheirArea) {
    const json plot = PolarDocument("margins = (5, 5, 5, 5)").plot();
    for (const auto& [key, value] : {std::pair{"x", 5.0}, {"y", 5.0}, {"width", 70.0}, {"height", 50.0}})
        EXPECT_DOUBLE_EQ(plot["plot_area"][key].get<double>(), value) << key;
    expect_numbers(plot["projection"]["center"], {40, 30}, "center");
    EXPECT_DOUBLE_EQ(plot["projection"]["outerRadius"].get<double>(), 25);
}

TEST(PolarPlotCli, NegativeRadiiWidenTheDomainByTheirSize) {
    const json plot = PolarDocument("", "p.line(theta = [0, 90], r = [-3, 1])\n").plot();
    expect_numbers(plot["projection"]["radial"]["domain"], {0, 3}, "radial domain");
}

TEST(PolarPlotCli, MarginLoopMovesTheTitleInside) {
    const json plot = PolarDocument("theta = axis(label = \"angle\", label_offset = (0, 10))").plot();
    ASSERT_TRUE(plot.is_object());
    EXPECT_DOUBLE_EQ(plot["plot_area"]["x"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(plot["plot_area"]["y"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(plot["plot_area"]["width"].get<double>(), 60);
    EXPECT_LT(plot["plot_area"]["height"].get<double>(), 40);
    const json& last = plot["decorations"].back();
    EXPECT_EQ(last["name"], "theta.label");
    EXPECT_NEAR(last["bottom"].get<double>(), 59, 1e-6);
}

TEST(PolarPlotCli, LegendIsPlacedAfterTheAxesAndLeavesTheMarginsAlone) {
    const json plain = PolarDocument("").plot();
    const json plot = PolarDocument("", "p.line(theta = [0, 90, 180], r = [1, 2, 3], label = \"trend\")\n"
                                        "p.legend(position = \"top_right\")\n")
                          .plot();
    ASSERT_TRUE(plot.is_object());
    EXPECT_EQ(plot["decorations"].back()["name"], "legend");
    EXPECT_EQ(plot["decorations"].size(), plain["decorations"].size() + 1);
    EXPECT_EQ(plot["plot_area"], plain["plot_area"]);
}

// A colour bar beside a polar plot stands beyond the angle labels on its side ("0°" on the right).
TEST(PolarPlotCli, ColorbarLeavesTheAngleLabelsFree) {
    const json plot = PolarDocument("", "p.scatter(theta = [0, 90, 180], r = [1, 2, 3], c = [1, 2, 3], "
                                        "color_scale = color_scale(vmin = 1, vmax = 3))\np.colorbar()\n")
                          .plot();
    ASSERT_TRUE(plot.is_object());
    const json* bar = nullptr;
    for (const json& e : plot["decorations"])
        if (e["name"] == "colorbar")
            bar = &e;
    ASSERT_NE(bar, nullptr);
    for (const json& e : plot["decorations"]) {
        if (&e == bar)
            continue;
        const bool apart = e["right"].get<double>() <= (*bar)["left"].get<double>() ||
                           e["left"].get<double>() >= (*bar)["right"].get<double>() ||
                           e["bottom"].get<double>() <= (*bar)["top"].get<double>() ||
                           e["top"].get<double>() >= (*bar)["bottom"].get<double>();
        EXPECT_TRUE(apart) << e["name"];
    }
}

TEST(PolarPlotCli, RenderClipsGridAndDataAndRepeatsItself) {
    const PolarDocument doc("");
    const std::string first = doc.render_svg();
    const std::size_t grid = first.find("data-id=\"plot-grid\"");
    const std::size_t data = first.find("data-id=\"plot-data\"");
    ASSERT_NE(grid, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    EXPECT_LT(grid, data);
    EXPECT_EQ(first.find("plot-area-background"), std::string::npos);
    EXPECT_EQ(doc.render_svg(), first);
}

TEST(PolarPlotCli, AreaBackgroundComesFirstWhenStyled) {
    const PolarDocument doc("", "p.line(theta = [0, 90, 180], r = [1, 2, 3])\n",
                            "style { plot::area { background: #eeeeee; } }\n");
    const std::string svg = doc.render_svg();
    const std::size_t background = svg.find("data-id=\"plot-area-background\"");
    ASSERT_NE(background, std::string::npos);
    EXPECT_LT(background, svg.find("data-id=\"plot-grid\""));
}

} // namespace
