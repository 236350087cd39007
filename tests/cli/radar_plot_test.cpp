// Radar plots through the real command line: the projection record with its categories and ranges, the plot
// area, the clip and the decorations that `inspect --json` reports (read parsed, numbers compared as
// numbers).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/document_run.hpp"

using json = nlohmann::json;

// Named, not anonymous: the test programs are built several files to a translation unit.
namespace radar_plot_cli {

// c = canvas(size = (80, 60)); line 2 a radar plot over the categories a, b and c in the fixture font with
// `plot_args`; then `calls`; c.add(p).
struct RadarDocument : quivane::test::PlotDocument {
    RadarDocument(const std::string& plot_args, const std::string& calls = "p.line(values = [2, 7, 4])\n")
        : PlotDocument("quivane-radar-", "c = canvas(size = (80, 60))\n",
                       "size = (80, 60), projection = \"radar\", categories = [\"a\", \"b\", \"c\"]",
                       plot_args, calls) {}
};

void expect_numbers(const json& actual, const std::vector<double>& expected, const std::string& what) {
    ASSERT_TRUE(actual.is_array()) << what;
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(actual[i].get<double>(), expected[i]) << what << " " << i;
}

void expect_ranges(const json& actual, const std::vector<std::vector<double>>& expected) {
    ASSERT_TRUE(actual.is_array());
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_numbers(actual[i], expected[i], "range " + std::to_string(i));
}

TEST(RadarPlotCli, MainRoadRecordAreaAndClip) {
    const json plot = RadarDocument("").plot();
    ASSERT_TRUE(plot.is_object());
    const json& m = plot["projection"];
    EXPECT_EQ(m["kind"], "radar");
    expect_numbers(m["center"], {40, 30}, "center");
    EXPECT_DOUBLE_EQ(m["outerRadius"].get<double>(), 20);
    EXPECT_DOUBLE_EQ(m["thetaZero"].get<double>(), 1.5707963267948966);
    EXPECT_DOUBLE_EQ(m["direction"].get<double>(), -1);
    expect_numbers(m["theta"], {0, 360}, "theta");
    EXPECT_EQ(m["radial"]["scale"], "linear");
    EXPECT_EQ(m["radial"]["reverse"], false);
    expect_numbers(m["radial"]["domain"], {0, 7}, "radial domain");
    EXPECT_EQ(m["categories"], json::array({"a", "b", "c"}));
    expect_ranges(m["ranges"], {{0, 7}, {0, 7}, {0, 7}});
    EXPECT_EQ(m["radarFrame"], "polygon");
    for (const auto& [key, value] : {std::pair{"x", 10.0}, {"y", 10.0}, {"width", 60.0}, {"height", 40.0}})
        EXPECT_DOUBLE_EQ(plot["plot_area"][key].get<double>(), value) << key;
    EXPECT_EQ(plot["clip_boundary"]["geometryRecipe"]["m"], m);
}

TEST(RadarPlotCli, MainRoadDecorationsTicksThenLabelPerCategory) {
    const std::vector<std::string> all = quivane::test::decoration_names(RadarDocument("").plot());
    std::vector<std::string> labels;
    std::string category; // the category whose ticks come before its label
    for (const std::string& name : all) {
        EXPECT_FALSE(name.starts_with("r.tick:")) << name;
        EXPECT_FALSE(name.ends_with(".tick:0")) << name;
        if (name.ends_with(".label")) {
            labels.push_back(name);
            category.clear();
            continue;
        }
        const std::size_t tick = name.find(".tick:");
        ASSERT_NE(tick, std::string::npos) << name;
        if (category.empty())
            category = name.substr(0, tick);
        EXPECT_EQ(name.substr(0, tick), category) << name;
        EXPECT_EQ(name.substr(0, tick) + ".label", "abc"[labels.size()] + std::string(".label")) << name;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"a.label", "b.label", "c.label"}));
    // The first label clear of the centre stays (2; 1 would sit on the centre), and every other one from
    // there where its neighbour leaves room; the outermost ring's label would sit on the frame, beside the
    // category label: left out.
    EXPECT_NE(std::find(all.begin(), all.end(), "a.tick:2"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "a.tick:4"), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), "a.tick:1"), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), "a.tick:7"), all.end());
}

TEST(RadarPlotCli, CircleFrameAndMarkers) {
    const json plot = RadarDocument("radar_frame = \"circle\"", "p.scatter(values = [1, 2, 3])\n").plot();
    ASSERT_TRUE(plot.is_object());
    EXPECT_EQ(plot["projection"]["radarFrame"], "circle");
    EXPECT_EQ(plot["clip_boundary"]["geometryRecipe"]["m"]["radarFrame"], "circle");
}

TEST(RadarPlotCli, RangesGiveTheCommonDomainZeroToOne) {
    const json plot =
        RadarDocument("ranges = [[0, 4], [10, 20], [-1, 1]]", "p.line(values = [2, 15, 0])\n").plot();
    ASSERT_TRUE(plot.is_object());
    expect_numbers(plot["projection"]["radial"]["domain"], {0, 1}, "radial domain");
    expect_ranges(plot["projection"]["ranges"], {{0, 4}, {10, 20}, {-1, 1}});
    // Each spoke is labelled at round steps of its own range (1 on [0, 4], 2 on [10, 20], 0.5 on [-1, 1]),
    // not at fifths of it (0.8, 1.6, 2.4 ...). Labels that crowd the centre or meet the frame of this small
    // radar are left out; the spoke of [0, 4] keeps two.
    const std::map<std::string, double> steps = {{"a", 1}, {"b", 2}, {"c", 0.5}};
    std::map<std::string, int> counts;
    for (const std::string& name : quivane::test::decoration_names(plot)) {
        const std::size_t tick = name.find(".tick:");
        if (tick == std::string::npos)
            continue;
        const std::string category = name.substr(0, tick);
        const double value = std::stod(name.substr(tick + 6));
        const double multiple = value / steps.at(category);
        EXPECT_NEAR(multiple, std::round(multiple), 1e-9) << name;
        ++counts[category];
    }
    EXPECT_GE(counts["a"], 2);
    for (const auto& [category, step] : steps)
        EXPECT_GE(counts[category], 1) << category;
}

TEST(RadarPlotCli, OffsetNotationGivesOneExponentPerCategory) {
    const std::vector<std::string> all = quivane::test::decoration_names(
        RadarDocument("r = axis(notation = \"offset\")", "p.line(values = [1000, 5000, 3000])\n").plot());
    for (const char* name : {"a.exponent", "b.exponent", "c.exponent"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
}

// A radar plot's axes are its spokes: axes["b"] runs from the centre to the end of b's range.
TEST(RadarPlotCli, CategoryAxesAreTheSpokes) {
    const quivane::test::FontDocument doc(
        "quivane-radar-members-",
        "c = canvas(size = (80, 60))\n"
        "p = plot(size = (80, 60), projection = \"radar\", categories = [\"a\", \"b\", \"c\"], "
        "font_family = \"DejaVuSans.ttf\")\n"
        "p.line(values = [2, 7, 4])\ninst = c.add(p)\n" +
            quivane::test::mark_targets(
                "inst.axes[\"b\"].min, inst.axes[\"b\"].max, inst.axes[\"b\"].spine.at(fraction = 0.5)"));
    const json report = doc.inspect();
    ASSERT_TRUE(report.is_object());
    const json& m = report["plots"][0]["projection"];
    const double cx = m["center"][0].get<double>(), cy = m["center"][1].get<double>();
    const double radius = m["outerRadius"].get<double>();
    const double phi = m["thetaZero"].get<double>() + m["direction"].get<double>() * 2 * std::numbers::pi / 3;
    const std::vector<std::pair<double, double>> expected{
        {cx, cy},
        {cx + radius * std::cos(phi), cy - radius * std::sin(phi)},
        {cx + radius / 2 * std::cos(phi), cy - radius / 2 * std::sin(phi)}};
    const std::vector<std::pair<double, double>> centres = quivane::test::marker_centres(doc.render_svg());
    ASSERT_EQ(centres.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(centres[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(centres[i].second, expected[i].second, 1e-6) << i;
    }
}

} // namespace radar_plot_cli
