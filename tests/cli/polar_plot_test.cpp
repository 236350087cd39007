// Polar plots through the real command line: the projection record, plot area, axes, clip and decorations
// that `inspect --json` reports (read parsed, numbers compared as numbers), and the rendered SVG.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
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

// Keeps the report's order, so callers can compare the list as a sequence. The colon in the prefix
// matters: the axis title is named "theta.label" and must not be counted among the angle labels.
std::vector<std::string> angular_names(const json& plot) {
    std::vector<std::string> out;
    for (const std::string& name : quivane::test::decoration_names(plot))
        if (name.starts_with("theta:"))
            out.push_back(name);
    return out;
}

// The two assertions return from this helper only, and the calling test carries on. They keep the
// loop from indexing past the end when the report holds fewer numbers than expected.
void expect_numbers(const json& actual, const std::vector<double>& expected, const char* what) {
    ASSERT_TRUE(actual.is_array()) << what;
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(actual[i].get<double>(), expected[i]) << what << " " << i;
}

// Each contour of a path starts with a MoveTo, so counting these verbs counts the contours: 1 for
// a plain disc or sector, 2 when an inner radius adds the edge of the hole. The path data must
// parse, since the result is dereferenced directly.
std::size_t subpath_count(const json& clip) {
    auto path = quivane::core::parse_svg_path_data(clip["d"].get<std::string>());
    std::size_t n = 0;
    for (const auto& e : path->elements)
        n += e.verb == quivane::core::PathVerb::MoveTo ? 1 : 0;
    return n;
}

// The expected numbers follow from one another: 10 mm margins on the 80 × 60 chart leave an area
// of 60 × 40 at (10, 10), its middle is (40, 30), and half its shorter side gives the radius 20.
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
    // This is π/8, a label angle of 22.5 degrees. The record holds it in radians even though
    // `angleUnit` is "deg" and the theta domain below stays in degrees.
    EXPECT_DOUBLE_EQ(m["rLabelAngle"].get<double>(), 0.39269908169872414);
    expect_numbers(m["theta"], {0, 360}, "theta");
    EXPECT_EQ(m["radial"]["scale"], "linear");
    // The data radii are 1, 2 and 3, yet the domain starts at 0, so the centre of the circle
    // stands for zero and not for the smallest value.
    expect_numbers(m["radial"]["domain"], {0, 3}, "radial domain");
    EXPECT_DOUBLE_EQ(m["radial"]["constant"].get<double>(), 1);
    EXPECT_EQ(m["radial"]["reverse"], false);
    EXPECT_EQ(m["categories"], json::array());
    EXPECT_EQ(m["ranges"], json::array());
    EXPECT_EQ(m["radarFrame"], "polygon");
    // The checks above cover exactly these 13 keys. A key added to the record fails here until it
    // gets a check of its own. Reading through a const reference inserts nothing, so the lookups
    // don't change the count.
    EXPECT_EQ(m.size(), 13u);

    for (const auto& [key, value] : {std::pair{"x", 10.0}, {"y", 10.0}, {"width", 60.0}, {"height", 40.0}})
        EXPECT_DOUBLE_EQ(plot["plot_area"][key].get<double>(), value) << key;
    std::vector<std::string> axes;
    // nlohmann's default object type keeps its keys sorted, so "r" comes before "theta" here
    // whatever order the report was written in.
    for (auto it = plot["axes"].begin(); it != plot["axes"].end(); ++it)
        axes.push_back(it.key());
    EXPECT_EQ(axes, (std::vector<std::string>{"r", "theta"}));
    EXPECT_EQ(plot["axes"]["theta"]["scale"], "linear");
    expect_numbers(plot["axes"]["theta"]["domain"], {0, 360}, "theta domain");

    const json& clip = plot["clip_boundary"];
    EXPECT_EQ(clip["fillRule"], "evenodd");
    EXPECT_EQ(clip["geometryRecipe"]["kind"], "polar");
    EXPECT_EQ(clip["geometryRecipe"]["mode"], "boundary");
    // The clip recipe carries a full copy of the projection record. Comparing the whole object
    // catches a clip built from another centre, radius or domain than the one reported.
    EXPECT_EQ(clip["geometryRecipe"]["m"], m);
    EXPECT_EQ(subpath_count(clip), 1u);
}

TEST(PolarPlotCli, MainRoadDecorationsRadialFirstThenEightAngles) {
    const json plot = PolarDocument("").plot();
    const std::vector<std::string> all = quivane::test::decoration_names(plot);
    const std::vector<std::string> angles = angular_names(plot);
    // A full turn of 360 degrees is labelled in steps of 45. The end of the domain, 360, falls on
    // the same ray as 0 and gets no label of its own.
    EXPECT_EQ(angles, (std::vector<std::string>{"theta:0.label", "theta:45.label", "theta:90.label",
                                                "theta:135.label", "theta:180.label", "theta:225.label",
                                                "theta:270.label", "theta:315.label"}));
    // The next line reads the front element, so an empty list has to stop the test here.
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.front().starts_with("r.tick:"));
    // `all.size()` stands for "no angle label seen yet", so only the first match sets
    // `first_angle`, while `last_radial` is overwritten by each later match. The order holds when
    // the last radial label still comes before the first angular one.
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
    // On [0, 90] the labels go in steps of 20 and end at 80, as 90 is not a multiple. In radians
    // the second label is π/4, the same ray as 45 degrees. Only the inner radius changes the
    // number of contours in the clip.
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
        // Cutting the list down turns the comparison into one of leading names. The size check
        // matters: without it `resize` would pad a list that is too short with empty strings. A
        // short list stays as it is and fails the comparison.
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
    // The first case changes the unit of the theta domain, so a full turn reads 2π. The zero angle
    // goes in as 180 degrees and comes out as π, because the record keeps it in radians whatever
    // the unit. Clockwise is stored as the factor -1.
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
        // The JSON type of the expected value picks the comparison: arrays go element by element
        // through `expect_numbers`, and anything else is read as a single number.
        if (c.expected.is_array())
            expect_numbers(actual, c.expected.get<std::vector<double>>(), c.name);
        else
            EXPECT_DOUBLE_EQ(actual.get<double>(), c.expected.get<double>()) << c.name;
    }
}

// Margins of 5 mm leave 80 - 10 = 70 by 60 - 10 = 50, so the radius grows to 50 / 2 = 25. The
// centre stays at (40, 30) because opposite margins are equal.
TEST(PolarPlotCli, FixedMarginsKeepTheirArea) {
    const json plot = PolarDocument("margins = (5, 5, 5, 5)").plot();
    for (const auto& [key, value] : {std::pair{"x", 5.0}, {"y", 5.0}, {"width", 70.0}, {"height", 50.0}})
        EXPECT_DOUBLE_EQ(plot["plot_area"][key].get<double>(), value) << key;
    expect_numbers(plot["projection"]["center"], {40, 30}, "center");
    EXPECT_DOUBLE_EQ(plot["projection"]["outerRadius"].get<double>(), 25);
}

// The radius -3 counts with its size 3, which beats the other radius, 1. The domain becomes [0,
// 3], neither [-3, 1] nor [0, 1].
TEST(PolarPlotCli, NegativeRadiiWidenTheDomainByTheirSize) {
    const json plot = PolarDocument("", "p.line(theta = [0, 90], r = [-3, 1])\n").plot();
    expect_numbers(plot["projection"]["radial"]["domain"], {0, 3}, "radial domain");
}

// The offset pushes the title 10 mm down, past the room below the circle. Only the bottom margin
// may give way: x, y and width keep their plain values while the height drops below 40.
TEST(PolarPlotCli, MarginLoopMovesTheTitleInside) {
    const json plot = PolarDocument("theta = axis(label = \"angle\", label_offset = (0, 10))").plot();
    ASSERT_TRUE(plot.is_object());
    EXPECT_DOUBLE_EQ(plot["plot_area"]["x"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(plot["plot_area"]["y"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(plot["plot_area"]["width"].get<double>(), 60);
    EXPECT_LT(plot["plot_area"]["height"].get<double>(), 40);
    const json& last = plot["decorations"].back();
    EXPECT_EQ(last["name"], "theta.label");
    // The chart is 60 mm high and y runs downwards, so a bottom edge at 59 leaves the title one
    // millimetre from the chart's edge. The tolerance allows for a margin found by repeated
    // passes.
    EXPECT_NEAR(last["bottom"].get<double>(), 59, 1e-6);
}

// Both documents draw the same three points, so the legend is the only difference. One more
// decoration at the end of the list and an equal plot area show that it was placed without moving
// the circle.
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
    // The pointer refers into `plot`, which outlives both loops. The second loop walks the same
    // array by reference, so comparing addresses is enough to skip the bar itself.
    const json* bar = nullptr;
    for (const json& e : plot["decorations"])
        if (e["name"] == "colorbar")
            bar = &e;
    ASSERT_NE(bar, nullptr);
    for (const json& e : plot["decorations"]) {
        if (&e == bar)
            continue;
        // Two boxes are apart as soon as one lies wholly to the left, right, top or bottom of the
        // other. Boxes that share an edge count as apart, hence `<=` and `>=`.
        const bool apart = e["right"].get<double>() <= (*bar)["left"].get<double>() ||
                           e["left"].get<double>() >= (*bar)["right"].get<double>() ||
                           e["bottom"].get<double>() <= (*bar)["top"].get<double>() ||
                           e["top"].get<double>() >= (*bar)["bottom"].get<double>();
        EXPECT_TRUE(apart) << e["name"];
    }
}

TEST(PolarPlotCli, RenderClipsGridAndDataAndRepeatsItself) {
    // One document object serves both renders, so the last comparison is between two runs over the
    // same input and must match byte for byte.
    const PolarDocument doc("");
    const std::string first = doc.render_svg();
    const std::size_t grid = first.find("data-id=\"plot-grid\"");
    const std::size_t data = first.find("data-id=\"plot-data\"");
    ASSERT_NE(grid, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    // SVG paints elements in document order, so the grid has to be written first to lie beneath
    // the data.
    EXPECT_LT(grid, data);
    // With no style given, no background element is written at all. The styled counterpart is
    // `AreaBackgroundComesFirstWhenStyled`.
    EXPECT_EQ(first.find("plot-area-background"), std::string::npos);
    EXPECT_EQ(doc.render_svg(), first);
}

// A polar plot of `size` mm (W × H) in a chart of the same size, with `plot_args` and a line through four
// angles.
struct SizedPolarDocument : quivane::test::PlotDocument {
    // `size` is pasted into both the canvas and the plot, so it has to be a tuple in the
    // document's own notation, such as "(100, 80)". The default angles 0 to 3 span 3 degrees in a
    // degree plot but about 172 degrees in a radian one.
    SizedPolarDocument(const std::string& size, const std::string& plot_args,
                       const std::string& calls = "p.line(theta = [0, 1, 2, 3], r = [1, 2, 3, 2])\n")
        : PlotDocument("quivane-polar-sized-", "c = canvas(size = " + size + ")\n",
                       "size = " + size + ", projection = \"polar\"", plot_args, calls) {}
};

// The comparisons are strict, so a point on the edge is outside. A label may therefore touch the
// spine without being reported as covering it.
bool inside(const json& box, double x, double y) {
    return box["left"].get<double>() < x && x < box["right"].get<double>() && box["top"].get<double>() < y &&
           y < box["bottom"].get<double>();
}

// The boxes overlap only if their spans cross in both directions. Strict comparisons let
// neighbouring labels share an edge.
bool boxes_overlap(const json& a, const json& b) {
    return a["left"].get<double>() < b["right"].get<double>() &&
           a["right"].get<double>() > b["left"].get<double>() &&
           a["top"].get<double>() < b["bottom"].get<double>() &&
           a["bottom"].get<double>() > b["top"].get<double>();
}

// Plots whose labels stick out sideways while the height bounds the circle used to end in E_LAYOUT after
// twenty passes (each pass moved the circle by half the room it was given). The margins now settle: no
// warning, and every label keeps its millimetre from the chart's edges.
TEST(PolarPlotCli, MarginLoopSettlesTable) {
    // `size` goes into the document as text, while `width` and `height` repeat the same
    // millimetres as numbers for the edge checks. The two forms must agree in each row.
    struct Case {
        const char* name;
        std::string size;
        double width, height;
        std::string plot_args;
    };
    const Case cases[] = {
        {"radians north clockwise", "(100, 80)", 100, 80,
         "angle_unit = \"rad\", theta_zero = \"north\", theta_direction = \"cw\""},
        {"radians in a wide chart", "(160, 60)", 160, 60, "angle_unit = \"rad\""},
        {"radians in a tall chart", "(70, 120)", 70, 120, "angle_unit = \"rad\", theta_zero = \"south\""},
        {"titles on both axes", "(90, 70)", 90, 70,
         "angle_unit = \"rad\", theta = axis(label = \"angle\"), r = axis(label = \"radius\")"},
        {"a quarter turn", "(100, 80)", 100, 80, "angle_unit = \"rad\", theta = axis(range = [0, 1.5])"},
    };
    for (const Case& c : cases) {
        // The whole report is needed here, not just the plot, because the warnings sit beside the
        // plots at the top level.
        const json report = SizedPolarDocument(c.size, c.plot_args).inspect();
        ASSERT_TRUE(report.is_object()) << c.name;
        EXPECT_EQ(report["warnings"], json::array()) << c.name;
        const json& plot = report["plots"][0];
        for (const json& entry : plot["decorations"]) {
            const std::string what = std::string(c.name) + " " + entry["name"].get<std::string>();
            // A settled margin can put a label exactly on the one millimetre limit, so a small
            // tolerance absorbs rounding. In the 100 × 80 chart, labels must lie between 1 and 99
            // across and between 1 and 79 down.
            EXPECT_GE(entry["left"].get<double>(), 1 - 1e-6) << what;
            EXPECT_GE(entry["top"].get<double>(), 1 - 1e-6) << what;
            EXPECT_LE(entry["right"].get<double>(), c.width - 1 + 1e-6) << what;
            EXPECT_LE(entry["bottom"].get<double>(), c.height - 1 + 1e-6) << what;
        }
    }
}

// The radial labels sit beside the ray at `r_label_angle`: none covers the spine, none overlaps another,
// whatever the angle (an upright ray used to run through the middle of its labels).
TEST(PolarPlotCli, RadialLabelsKeepClearOfTheSpineTable) {
    for (const char* args :
         {"r_label_angle = 0", "r_label_angle = 22.5", "r_label_angle = 67.5", "r_label_angle = 85",
          "r_label_angle = 90", "r_label_angle = 95", "r_label_angle = 180", "r_label_angle = 250",
          "theta_zero = \"north\"", "theta_zero = \"north\", theta_direction = \"cw\", r_label_angle = 0"}) {
        // The fixed range [0, 12] makes the radial ticks independent of the data, whose radii only
        // reach 3.
        const json report =
            SizedPolarDocument("(80, 80)", std::string(args) + ", r = axis(range = [0, 12])").inspect();
        ASSERT_TRUE(report.is_object()) << args;
        EXPECT_EQ(report["warnings"], json::array()) << args;
        const json& plot = report["plots"][0];
        const json& m = plot["projection"];
        // Turns the label angle into the angle on the page: the direction sets its sign, then the
        // zero angle turns it. With the defaults, direction 1 and zero 0, `r_label_angle = 90`
        // gives π/2, an upright ray.
        const double phi =
            m["rLabelAngle"].get<double>() * m["direction"].get<double>() + m["thetaZero"].get<double>();
        // Page y grows downwards while the angles count anticlockwise from the right, so the
        // points below add the cosine to `cx` but subtract the sine from `cy`.
        const double cx = m["center"][0].get<double>(), cy = m["center"][1].get<double>();
        const double radius = m["outerRadius"].get<double>();
        std::vector<json> labels;
        for (const json& entry : plot["decorations"])
            if (entry["name"].get<std::string>().starts_with("r.tick:"))
                labels.push_back(entry);
        // Without a minimum, the loops below would pass on an empty or single-label list and prove
        // nothing.
        EXPECT_GE(labels.size(), 3u) << args;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Samples 1001 points from the centre to the rim. The check inside is an assertion, so
            // the first point found in a label ends the test instead of reporting the same label
            // hundreds of times.
            for (int k = 0; k <= 1000; ++k) {
                const double rho = radius * k / 1000.0;
                ASSERT_FALSE(inside(labels[i], cx + rho * std::cos(phi), cy - rho * std::sin(phi)))
                    << args << " " << labels[i]["name"] << " covers the spine at " << rho;
            }
            // Starting at `i + 1` tests each pair once and never a label against itself.
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(boxes_overlap(labels[i], labels[j]))
                    << args << " " << labels[i]["name"] << " " << labels[j]["name"];
            // Inside the rim, the outermost label too.
            for (const char* x : {"left", "right"})
                for (const char* y : {"top", "bottom"})
                    EXPECT_LE(std::hypot(labels[i][x].get<double>() - cx, labels[i][y].get<double>() - cy),
                              radius + 1e-9)
                        << args << " " << labels[i]["name"] << " crosses the rim";
        }
    }
}

// The radial title stands beside the radial spine it names (at its middle), not at the far left like a
// cartesian y title.
TEST(PolarPlotCli, RadialTitleBesideItsSpine) {
    for (const char* args : {"r_label_angle = 90", "r_label_angle = 22.5", "r_label_angle = 200"}) {
        const json report =
            SizedPolarDocument("(80, 80)",
                               std::string(args) + ", r = axis(range = [0, 12], label = \"radius\")")
                .inspect();
        ASSERT_TRUE(report.is_object()) << args;
        const json& plot = report["plots"][0];
        const json& m = plot["projection"];
        const double phi =
            m["rLabelAngle"].get<double>() * m["direction"].get<double>() + m["thetaZero"].get<double>();
        const double cx = m["center"][0].get<double>(), cy = m["center"][1].get<double>();
        // Half the radius is the distance from the centre to the middle of the spine, the point
        // the title is measured against.
        const double half = m["outerRadius"].get<double>() / 2;
        const json* title = nullptr;
        for (const json& entry : plot["decorations"])
            if (entry["name"] == "r.label")
                title = &entry;
        ASSERT_NE(title, nullptr) << args;
        // The title's position is taken as the centre of its reported box, which holds whichever
        // way the text is turned.
        const double tx = ((*title)["left"].get<double>() + (*title)["right"].get<double>()) / 2;
        const double ty = ((*title)["top"].get<double>() + (*title)["bottom"].get<double>()) / 2;
        // Its centre lies across from the spine's middle, within a few millimetres of it (its whole turned
        // box is kept off the spine, so an oblique spine puts it a little further out).
        EXPECT_LT(std::hypot(tx - (cx + half * std::cos(phi)), ty - (cy - half * std::sin(phi))), 8.0)
            << args;
        // And an upright spine does not run through it (the box of a turned title is larger than the text).
        for (int k = 0; k <= 100 && std::string_view(args) == "r_label_angle = 90"; ++k) {
            // `2 * half` is the full radius, so `k` runs from the centre to the rim and `k = 50`
            // hits the middle, right beside the title.
            const double rho = 2 * half * k / 100.0;
            EXPECT_FALSE(inside(*title, cx + rho * std::cos(phi), cy - rho * std::sin(phi)))
                << args << " " << rho;
        }
    }
}

// The members of a polar plot's axes give the points drawn: the radial axis runs along r_label_angle from
// the centre to the rim, the angular one along the rim, and its ticks are the angular labels.
TEST(PolarPlotCli, AxisMembersGiveThePolarPoints) {
    // The markers are read back by position, so the order of the targets here must match the order
    // of `expected` below, with the tick's centre last.
    const quivane::test::FontDocument doc(
        "quivane-polar-members-",
        "c = canvas(size = (80, 60))\n"
        "p = plot(size = (80, 60), projection = \"polar\", font_family = \"DejaVuSans.ttf\", "
        "theta = axis(range = [0, 90]))\n"
        "p.line(theta = [0, 45, 90], r = [1, 2, 3])\ninst = c.add(p)\n" +
            quivane::test::mark_targets(
                "inst.axes[\"r\"].min, inst.axes[\"r\"].max, inst.axes[\"theta\"].min, "
                "inst.axes[\"theta\"].max, inst.axes[\"theta\"].spine.at(fraction = 0.5), "
                "inst.axes[\"theta\"].ticks[0].center"));
    const json report = doc.inspect();
    ASSERT_TRUE(report.is_object());
    const json& plot = report["plots"][0];
    const json& m = plot["projection"];
    const double cx = m["center"][0].get<double>(), cy = m["center"][1].get<double>();
    const double radius = m["outerRadius"].get<double>();
    // No direction, zero angle or label angle is set in this document, so the label angle can be
    // used as the page angle without the conversion made in the tests above.
    const double phi = m["rLabelAngle"].get<double>();
    // The angular axis covers [0, 90], so its minimum is the rightmost point of the rim, its
    // maximum the topmost, and the middle of its spine lies at 45 degrees, π/4.
    const std::vector<std::pair<double, double>> expected{
        {cx, cy},
        {cx + radius * std::cos(phi), cy - radius * std::sin(phi)},
        {cx + radius, cy},
        {cx, cy - radius},
        {cx + radius * std::cos(std::numbers::pi / 4), cy - radius * std::sin(std::numbers::pi / 4)}};
    const std::vector<std::pair<double, double>> centres = quivane::test::marker_centres(doc.render_svg());
    // The extra marker is the tick's centre, checked separately because its distance from the rim
    // is not a fixed number. Stopping on a wrong count keeps the indexing below in range.
    ASSERT_EQ(centres.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(centres[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(centres[i].second, expected[i].second, 1e-6) << i;
    }
    // The first angular label ("0°") lies beyond the rim at angle 0.
    EXPECT_GT(centres.back().first, cx + radius);
    // The label for angle 0 is centred on the horizontal ray, so its centre has the same height as
    // the circle's.
    EXPECT_NEAR(centres.back().second, cy, 1e-6);
}

TEST(PolarPlotCli, AreaBackgroundComesFirstWhenStyled) {
    // The style block goes in as the prefix, ahead of the canvas line. The prefix is the third
    // parameter, so the default line call has to be written out again to reach it.
    const PolarDocument doc("", "p.line(theta = [0, 90, 180], r = [1, 2, 3])\n",
                            "style { plot::area { background: #eeeeee; } }\n");
    const std::string svg = doc.render_svg();
    const std::size_t background = svg.find("data-id=\"plot-area-background\"");
    ASSERT_NE(background, std::string::npos);
    EXPECT_LT(background, svg.find("data-id=\"plot-grid\""));
}

} // namespace
