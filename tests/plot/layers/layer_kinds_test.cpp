/*
 * Builds plot layers of several kinds through build_plot_layer and checks the prepared shapes,
 * markers, statistics, error messages and warnings. Tests create a Fixture, whose interpreter
 * collects diagnostics, and go through ok() for builds that must succeed or build() when they
 * inspect a refusal. Warnings stay in the interpreter from one build to the next, so an assertion
 * on the warning list covers the builds made earlier with the same fixture. Missing data is
 * written as NaN in the test vectors and reaches the layers as null, through nums().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace layer_kinds_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns NaN into a null value, so a missing point reaches the layer as null and not as a NaN
// number. Tests that need a real NaN number call Value::number(kNaN) directly instead.
Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(std::isnan(v) ? Value::null() : Value::number(v));
    return Value::list(std::move(items));
}

// Copies the shape's points into a vector, so that EXPECT_EQ can compare them with a literal list,
// order included.
std::vector<LayerPoint> points_of(const LayerShape& shape) {
    return {shape.points.begin(), shape.points.end()};
}

// Owns the interpreter that a test's builds share. Make a new Fixture inside a loop when the
// warnings of one case must not mix with those of the next.
struct Fixture {
    Interpreter interp;
    Fixture() { interp.current_file = "/doc.qui"; }

    // Returns the raw result, so that callers can look at the error. The location is fixed at
    // Loc{3, 1, 40}; the opacity test expects that same location in its error, so change both
    // together.
    Result<PreparedLayer> build(std::string_view kind, ArgMap args, std::string_view projection = "cartesian",
                                std::size_t index = 0, ArgMap style = {}, ArgMap plot_args = {}) {
        return build_plot_layer(interp, kind, args, index, style, projection, plot_args, Loc{3, 1, 40});
    }
    // A failed build is recorded with its message and an empty layer is returned. EXPECT is used
    // because gtest's ASSERT macros need a function that returns void. The test therefore goes on
    // after a failure, and size assertions in the callers guard later indexing.
    PreparedLayer ok(std::string_view kind, ArgMap args, std::string_view projection = "cartesian") {
        auto layer = build(kind, std::move(args), projection);
        EXPECT_TRUE(layer.ok()) << (layer.ok() ? "" : layer.error().message);
        return layer.ok() ? std::move(*layer) : PreparedLayer{};
    }
    // Joins code and message into one string. Comparing the whole vector then checks the number
    // and order of the warnings as well as their text.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const Diagnostic& d : interp.warnings)
            out.push_back(d.code + ": " + d.message);
        return out;
    }
};

TEST(LayerFrame, ColoursWidthsAndOpacity) {
    Fixture f;
    const ArgMap xy{{"x", nums({1, 2})}, {"y", nums({1, 2})}};
    struct Case {
        std::size_t index;
        ArgMap style;
        const char* color;
    };
    const ArgMap two_colors{{"colors", Value::list({Value::text("#111111"), Value::text("#222222")})}};
    // Without a colour list the layer index picks a default colour. With a list of two, index 2
    // wraps round to the first entry, as 2 mod 2 = 0.
    for (const Case& c : {Case{3, {}, "#cc79a7"}, Case{7, {}, "#0072b2"}, Case{2, two_colors, "#111111"}}) {
        auto layer = f.build("line", xy, "cartesian", c.index, c.style);
        ASSERT_TRUE(layer.ok());
        EXPECT_EQ(layer->color, c.color);
        // The chosen colour (colour-normalised like every colour option) is written into the options, so
        // every later reader sees the same one.
        EXPECT_EQ(value_to_text(layer->options.at("color")), c.color);
    }

    ArgMap styled = xy;
    styled["border_color"] = Value::text("#00ff00");
    styled["line_width"] = Value::number(2, "mm");
    const PreparedLayer line = f.ok("line", styled);
    EXPECT_EQ(line.shapes[0].stroke(), "#00ff00"); // line colour defaults to the border colour
    // A width given as 2 mm comes out as 2, so stroke widths in a prepared shape are in
    // millimetres.
    EXPECT_DOUBLE_EQ(line.shapes[0].stroke_width, 2);
    EXPECT_NEAR(f.ok("line", xy).shapes[0].stroke_width, 0.21166666666666664, 1e-15);

    ArgMap band{{"x", nums({1, 2})}, {"lower", nums({0, 0})}, {"upper", nums({1, 1})}};
    EXPECT_DOUBLE_EQ(f.ok("band", band).shapes[0].opacity, 0.2);
    // Both ends of the opacity range are allowed, so a fully transparent line still builds.
    for (double opacity : {0.0, 1.0}) {
        ArgMap a = xy;
        a["opacity"] = Value::number(opacity);
        EXPECT_TRUE(f.build("line", a).ok()) << opacity;
    }
    // The NaN goes in as a number here, not as null. It must fail the range check like 1.5,
    // although a NaN compares false with both limits.
    for (double opacity : {1.5, kNaN}) {
        ArgMap a = xy;
        a["opacity"] = Value::number(opacity);
        auto layer = f.build("line", a);
        ASSERT_FALSE(layer.ok());
        EXPECT_EQ(layer.error().message, "opacity 须在 0 到 1 之间");
        // The error carries the location that was handed to build_plot_layer, which is what lets a
        // user find the layer.
        EXPECT_EQ(layer.error().loc, (Loc{3, 1, 40}));
    }
}

TEST(LayerFrame, PolarKeysAndNegativeRadius) {
    Fixture f;
    // In a polar plot theta and r win over x: the x values of 5 are given too, but do not appear
    // in the points.
    const PreparedLayer layer =
        f.ok("line", {{"theta", nums({0, 90})}, {"r", nums({1, -1})}, {"x", nums({5, 5})}}, "polar");
    // The radius stays −1 in the prepared points, although the warning speaks of flipping by half
    // a turn. Code that reads these points has to expect negative radii.
    EXPECT_EQ(points_of(layer.shapes[0]), (std::vector<LayerPoint>{{0, 1}, {90, -1}}));
    f.ok("line", {{"theta", nums({0, 90})}, {"r", nums({1, -1})}}, "polar");
    // Both builds above contain a negative radius, yet the list holds one warning: the same
    // message is not repeated within an interpreter.
    EXPECT_EQ(f.warnings(), std::vector<std::string>{
                                "W_POLAR_NEGATIVE_RADIUS: 极坐标包含负半径坐标；已翻转半周并取绝对值"});

    // With values alone, the radar line takes the index of each value as its x, giving 0, 1 and 2.
    // The outline is marked closed, so the last axis joins the first without a repeated point.
    const PreparedLayer radar = f.ok("line", {{"values", nums({4, 5, 6})}}, "radar");
    EXPECT_EQ(points_of(radar.shapes[0]), (std::vector<LayerPoint>{{0, 4}, {1, 5}, {2, 6}}));
    EXPECT_TRUE(radar.shapes[0].closed);
}

TEST(SeriesLayers, StepForms) {
    struct Case {
        const char* where;
        std::vector<LayerPoint> points;
    };
    // The data is (0,0), (1,1), (2,0). "post" keeps the old y until the next x and then jumps,
    // "pre" jumps at the old x and then runs across, and "mid" jumps halfway, at 0.5 and 1.5. A
    // jump adds points with the same x, so the order of the points matters as much as their
    // values.
    const Case cases[] = {
        {"post", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}}},
        {"mid", {{0, 0}, {0.5, 0}, {0.5, 1}, {1, 1}, {1.5, 1}, {1.5, 0}, {2, 0}}},
        {"pre", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        const PreparedLayer layer =
            f.ok("step", {{"x", nums({0, 1, 2})}, {"y", nums({0, 1, 0})}, {"where", Value::text(c.where)}});
        ASSERT_EQ(layer.shapes.size(), 1u);
        EXPECT_EQ(points_of(layer.shapes[0]), c.points) << c.where;
    }
}

TEST(SeriesLayers, RunsOfValidPointsAndMarkers) {
    Fixture f;
    const PreparedLayer line =
        f.ok("line", {{"x", nums({1, 2, 3})}, {"y", nums({1, kNaN, 3})}, {"marker", Value::text("square")}});
    // Two one-point runs, then one marker per valid point.
    ASSERT_EQ(line.shapes.size(), 2u);
    // Markers of a line are kept in the layer's marker set and not on its run shapes, so a run
    // must not carry a marker of its own.
    EXPECT_FALSE(line.shapes[0].marker().has_value());
    ASSERT_EQ(line.markers.count(), 2u);
    EXPECT_EQ(line.markers.paint_of(1)->marker, "square");
    // The missing middle point leaves no gap in the marker list: marker 1 is data point 3. Marker
    // numbers and data indices therefore differ after a missing point.
    EXPECT_EQ(line.markers.points, (std::vector<LayerPoint>{{1, 1}, {3, 3}}));
    EXPECT_EQ(f.warnings(),
              std::vector<std::string>{"W_PLOT_MISSING: 图层包含缺失数据点；折线断开，散点跳过"});

    // A layer whose single point is missing is refused, whereas a layer with some valid points is
    // built with a warning.
    auto none = f.build("line", {{"x", nums({1})}, {"y", nums({kNaN})}});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "图层没有有效数据");
}

TEST(SeriesLayers, MarkerValuesKeptPerMarkerOnlyWhenTheyDiffer) {
    Fixture f;
    const Value x = nums({1, 2, 3});
    const Value y = nums({1, kNaN, 3});
    // The skipped point's size does not count.
    const PreparedLayer same = f.ok("scatter", {{"x", x}, {"y", y}, {"marker_size", nums({2, 5, 2})}});
    // Equal values are stored once for the whole set and the list stays empty. Readers must go
    // through size_of(), which answers with the shared value, and not index sizes directly.
    EXPECT_TRUE(same.markers.sizes.empty());
    EXPECT_DOUBLE_EQ(same.markers.size_of(1), 2);
    EXPECT_TRUE(same.markers.opacities.empty());
    EXPECT_TRUE(same.markers.paint_index.empty());

    // The second point is missing, so its size 5 and opacity 1 are dropped along with it: {2, 5,
    // 3} becomes {2, 3} and {0.5, 1, 0.25} becomes {0.5, 0.25}.
    const PreparedLayer varied = f.ok(
        "scatter", {{"x", x}, {"y", y}, {"marker_size", nums({2, 5, 3})}, {"opacity", nums({0.5, 1, 0.25})}});
    EXPECT_EQ(varied.markers.sizes, (std::vector<double>{2, 3}));
    EXPECT_EQ(varied.markers.opacities, (std::vector<double>{0.5, 0.25}));
    // shape(1) has to use the opacity of marker 1, which is data point 3, and not a shared value.
    EXPECT_DOUBLE_EQ(varied.markers.shape(1).opacity, 0.25);
}

TEST(SeriesLayers, EcdfTiesAndAreas) {
    Fixture f;
    // Sorted, the samples are 1, 2, 2, 3, and a sample raises the curve by 1/4. The tie at 2 makes
    // one jump of 2/4, from 0.25 to 0.75, and not two steps at the same x. The curve starts at
    // height 0 on the smallest sample.
    const PreparedLayer ecdf = f.ok("ecdf", {{"values", nums({3, 1, 2, 2})}});
    EXPECT_EQ(points_of(ecdf.shapes[0]),
              (std::vector<LayerPoint>{{1, 0}, {1, 0.25}, {2, 0.25}, {2, 0.75}, {3, 0.75}, {3, 1}}));
    EXPECT_EQ(ecdf.baseline_axis, AxisDirection::Y);

    const PreparedLayer area = f.ok("area", {{"x", nums({0, 1})}, {"y", nums({1, 3})}});
    EXPECT_EQ(area.baseline_axis, AxisDirection::Y);
    // The outline runs along the baseline from left to right and comes back along the values from
    // right to left, so the closed polygon does not cross itself.
    EXPECT_EQ(points_of(area.shapes[0]), (std::vector<LayerPoint>{{0, 0}, {1, 0}, {1, 3}, {0, 1}}));
    // A baseline of 1 leaves baseline_axis unset, unlike the zero baseline above. The reference
    // values are the y values 1 and 3, not the heights 0 and 2 above the baseline.
    const PreparedLayer raised =
        f.ok("area", {{"x", nums({0, 1})}, {"y", nums({1, 3})}, {"baseline", Value::number(1)}});
    EXPECT_FALSE(raised.baseline_axis.has_value());
    EXPECT_EQ(*raised.reference_values, (std::vector<double>{1, 3}));
}

TEST(SeriesLayers, ErrorBarsAndScatterColours) {
    Fixture f;
    // A single xerr applies to both points and to both sides. The pair of lists in yerr gives the
    // lower errors first and then the upper ones.
    const PreparedLayer bars = f.ok("errorbar", {{"x", nums({1, 2})},
                                                 {"y", nums({1, 2})},
                                                 {"xerr", Value::number(0.5)},
                                                 {"yerr", Value::list({nums({0.1, 0.2}), nums({1, 1})})}});
    // The detail of a segment is the number of its data point counted from 1, so the x and y
    // segments of one point share a detail.
    std::vector<std::uint64_t> details;
    for (const LayerShape& s : bars.shapes)
        details.push_back(s.detail);
    EXPECT_EQ(details, (std::vector<std::uint64_t>{1, 1, 2, 2})); // all x segments before all y segments
    // Point 2 has x = 2 and xerr 0.5, so its segment runs from 1.5 to 2.5 at y = 2.
    EXPECT_EQ(points_of(bars.shapes[1]), (std::vector<LayerPoint>{{1.5, 2}, {2.5, 2}}));
    // The y segment of point 2 is lopsided: 2 − 0.2 = 1.8 below and 2 + 1 = 3 above.
    EXPECT_EQ(points_of(bars.shapes[3]), (std::vector<LayerPoint>{{2, 1.8}, {2, 3}}));

    // The scale is registered in the fixture's own interpreter, the same one that builds the
    // layers using it.
    Value scale = register_new_object(f.interp, "color_scale",
                                      {{"vmin", Value::number(1)}, {"vmax", Value::number(3)}}, Loc{});
    const PreparedLayer scatter = f.ok(
        "scatter",
        {{"x", nums({1, 2, 3})}, {"y", nums({1, 2, 3})}, {"c", nums({1, 2, 3})}, {"color_scale", scale}});
    ASSERT_EQ(scatter.markers.count(), 3u);
    // The values 1 and 3 lie at vmin and vmax, the two ends of the scale, so their fills must
    // differ.
    EXPECT_NE(scatter.markers.paint_of(0)->fill, scatter.markers.paint_of(2)->fill);

    // A missing colour value removes its point from the markers.
    const PreparedLayer gap = f.ok(
        "scatter",
        {{"x", nums({1, 2, 3})}, {"y", nums({1, 2, 3})}, {"c", nums({1, kNaN, 3})}, {"color_scale", scale}});
    ASSERT_EQ(gap.markers.count(), 2u);
    EXPECT_EQ(gap.markers.points[1], (LayerPoint{3, 3}));
    EXPECT_EQ(gap.markers.paints.size(), 2u); // one paint per colour
    EXPECT_EQ(f.warnings(),
              std::vector<std::string>{"W_PLOT_MISSING: 图层包含缺失数据点；折线断开，散点跳过"});

    // A colour scale has nothing to map without c, so the build is refused and does not fall back
    // to the series colour.
    auto no_c = f.build("scatter", {{"x", nums({1})}, {"y", nums({1})}, {"color_scale", scale}});
    ASSERT_FALSE(no_c.ok());
    EXPECT_EQ(no_c.error().message, "散点 color_scale 需要 c 数据");
}

TEST(SampleLayers, BarsAndHistograms) {
    Fixture f;
    // The missing second value drops its bar, which leaves one shape. Horizontally the value runs
    // along x from 0 to 5, and the bar covers 1 ± 0.4 on y.
    const PreparedLayer bar = f.ok("bar", {{"positions", nums({1, 2})},
                                           {"values", nums({5, kNaN})},
                                           {"orientation", Value::text("horizontal")}});
    ASSERT_EQ(bar.shapes.size(), 1u);
    EXPECT_EQ(bar.baseline_axis, AxisDirection::X);
    EXPECT_EQ(points_of(bar.shapes[0]), (std::vector<LayerPoint>{{0, 0.6}, {0, 1.4}, {5, 1.4}, {5, 0.6}}));

    // The range 1 to 3 in two bins gives the edges 1, 2, 3. Both 2s lie on the inner edge and go
    // to the right, and the largest sample 3 joins the last bin, hence 1 and 3.
    const PreparedLayer hist = f.ok("hist", {{"values", nums({1, 2, 2, 3})}, {"bins", Value::number(2)}});
    EXPECT_EQ(hist.statistics["counts"].dump(), "[1.0,3.0]");
    EXPECT_EQ(hist.statistics["edges"].dump(), "[1.0,2.0,3.0]");
    EXPECT_EQ(hist.statistics["excluded"], 0);

    // Equal samples have no range to divide, so it is widened by 0.5 on both sides, from 4.5 to
    // 5.5. Ten bins come from the default, and empty bins get shapes too.
    const PreparedLayer constant = f.ok("hist", {{"values", nums({5, 5, 5})}});
    ASSERT_EQ(constant.shapes.size(), 10u);
    EXPECT_DOUBLE_EQ(constant.statistics["edges"][0].get<double>(), 4.5);
    EXPECT_DOUBLE_EQ(constant.statistics["edges"][10].get<double>(), 5.5);

    const PreparedLayer density = f.ok("hist", {{"values", nums({0.2, 0.3, 0.7, 0.8})},
                                                {"bins", nums({0, 0.5, 1})},
                                                {"stat", Value::text("density")}});
    // A density height is count / (total · width): here 2 / (4 · 0.5) = 1 for both bins.
    EXPECT_EQ(density.statistics["heights"].dump(), "[1.0,1.0]");

    // Refused are a count of zero, a count that is too large, a text, edges that repeat and a list
    // with a missing edge.
    for (const Value& bins : {Value::number(0), Value::number(100001), Value::text("auto"), nums({0, 0, 1}),
                              nums({0, kNaN, 3})}) {
        auto layer = f.build("hist", {{"values", nums({1, 2})}, {"bins", bins}});
        ASSERT_FALSE(layer.ok());
        EXPECT_EQ(layer.error().code, "E_PLOT");
    }

    // A polar histogram wraps angles into one turn.
    const PreparedLayer polar =
        f.ok("hist", {{"values", nums({-30})}, {"bins", nums({0, 180, 360})}}, "polar");
    EXPECT_EQ(polar.statistics["counts"].dump(), "[0.0,1.0]");
}

TEST(SampleLayers, AutomaticHistogramEdgesAreTheSamplesEnds) {
    // i · (hi − lo) / n + lo rounds below hi for these ranges: the largest sample must still be counted, and
    // no warning may speak of explicit edges.
    struct Case {
        std::vector<double> values;
        double bins;
    };
    const Case cases[] = {{{-3, 0.3}, 3}, {{-3, -1, 0.3}, 10}, {{0.25, -3, 0.3}, 50}, {{-2.9, 0, -1}, 3}};
    for (const Case& c : cases) {
        Fixture f;
        const PreparedLayer hist =
            f.ok("hist", {{"values", nums(c.values)}, {"bins", Value::number(c.bins)}});
        const nlohmann::json& edges = hist.statistics["edges"];
        ASSERT_EQ(edges.size(), static_cast<std::size_t>(c.bins) + 1);
        // The comparison is exact on purpose. An edge one rounding step below the largest sample
        // would leave that sample out of the last bin.
        EXPECT_EQ(edges.front().get<double>(), *std::min_element(c.values.begin(), c.values.end()));
        EXPECT_EQ(edges.back().get<double>(), *std::max_element(c.values.begin(), c.values.end()));
        EXPECT_EQ(hist.statistics["excluded"], 0) << edges.dump();
        EXPECT_EQ(hist.statistics["total"], static_cast<double>(c.values.size()));
        // gtest evaluates the streamed text when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(f.warnings().empty()) << f.warnings().front();
    }
}

TEST(SampleLayers, AutomaticHistogramBinsOfExtremeSamples) {
    // Legal samples whose automatic edges used to come out equal, non-finite or NaN: ends of opposite sign
    // near the largest numbers (their difference overflows), neighbouring numbers, integers beyond 2^53 and
    // subnormals. Each gets finite, increasing edges of finite widths that hold every sample.
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    // Examples of what goes wrong: 1e308 − (−1e308) is 2e308, beyond the largest double of about
    // 1.8e308. Between 1 and the next double there is no room for nine inner edges.
    // 9007199254740993 has no double of its own and rounds to 9007199254740992, so that case holds
    // two distinct samples.
    const Case cases[] = {
        {"overflowing width", {1e308, -1e308}},
        {"neighbouring numbers", {1, 1.0000000000000002}},
        {"integers beyond 2^53", {9007199254740992.0, 9007199254740993.0, 9007199254740994.0}},
        {"subnormals", {4.9e-324, 0, -4.9e-324}},
        {"largest number alone", {1.7976931348623157e308}},
    };
    for (const Case& c : cases) {
        Fixture f;
        const PreparedLayer hist = f.ok("hist", {{"values", nums(c.values)}, {"bins", Value::number(10)}});
        const std::vector<double> edges = hist.statistics["edges"].get<std::vector<double>>();
        ASSERT_EQ(edges.size(), 11u) << c.name;
        for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
            EXPECT_LT(edges[i], edges[i + 1]) << c.name << " at " << i;
            // The difference is tested for each bin, because the edges can be finite while a width
            // between them overflows.
            EXPECT_TRUE(std::isfinite(edges[i + 1] - edges[i])) << c.name << " at " << i;
        }
        // These are inequalities, unlike in the test before: for neighbouring numbers the range
        // has to be widened past the samples to fit eleven distinct edges.
        EXPECT_LE(edges.front(), *std::min_element(c.values.begin(), c.values.end())) << c.name;
        EXPECT_GE(edges.back(), *std::max_element(c.values.begin(), c.values.end())) << c.name;
        EXPECT_EQ(hist.statistics["excluded"], 0) << c.name;
        EXPECT_EQ(hist.statistics["total"], static_cast<double>(c.values.size())) << c.name;
        // Finite edges are not enough, since the corners of the bars are computed from them and
        // must be finite as well.
        for (const LayerShape& shape : hist.shapes)
            for (const LayerPoint& p : shape.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
    }
    // One bin over a range whose width overflows cannot be drawn: the message says so, at `bins`.
    Fixture f;
    // The single bin would be 3.4e308 wide, which is more than a double can hold.
    auto one = f.build("hist", {{"values", nums({1.7e308, -1.7e308})}, {"bins", Value::number(1)}});
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().code, "E_PLOT");
    EXPECT_EQ(one.error().message,
              "样本范围无法分成 1 个有限宽度的等宽分箱（宽度超出数值范围）；请增加 bins 或写出分箱边界列表");
}

TEST(SampleLayers, HistogramCountsOfUnsortedSamplesWithMissingOnesAndSamplesOnEdges) {
    // Unsorted, a missing value, repeated samples at both ends and samples on edges: a sample on an edge
    // belongs to the bin on its right, the largest to the last bin.
    Fixture f;
    // The edges lie 0.25 apart from 0 to 2. Bin 0 takes both 0s, bin 1 takes 0.25, bin 2 takes 0.5
    // twice and 0.74, and the last bin takes 1.75, 1.9 and the three 2s. That makes 11 samples,
    // the missing one not counted.
    const PreparedLayer hist =
        f.ok("hist", {{"values", nums({2, 0.5, kNaN, 0, 1.75, 0, 2, 0.25, 0.5, 2, 1.9, 0.74})},
                      {"bins", Value::number(8)}});
    EXPECT_EQ(hist.statistics["edges"].front(), 0.0);
    EXPECT_EQ(hist.statistics["edges"].back(), 2.0);
    EXPECT_EQ(hist.statistics["counts"].dump(), "[2.0,1.0,3.0,0.0,0.0,0.0,0.0,5.0]");
    EXPECT_EQ(hist.statistics["total"], 11.0);
    EXPECT_EQ(f.warnings(), std::vector<std::string>{"W_PLOT_MISSING: 图层包含缺失值，将排除"});

    // Edges that are no short decimals (0.1 + i · 0.9 / 6, where (edge − 0.1) · 6 / 0.9 falls below i for
    // 0.25 and 0.7): each edge as a sample counts in its own bin.
    const PreparedLayer ends = f.ok("hist", {{"values", nums({1, 0.1})}, {"bins", Value::number(6)}});
    const std::vector<double> edges = ends.statistics["edges"].get<std::vector<double>>();
    ASSERT_EQ(edges.size(), 7u);
    // The edges are fed back as samples. Their smallest and largest values are still 0.1 and 1, so
    // the same edges come out. Seven samples fall into six bins, and the last bin holds both 0.85
    // and 1.
    const PreparedLayer on_edges = f.ok("hist", {{"values", nums(edges)}, {"bins", Value::number(6)}});
    EXPECT_EQ(on_edges.statistics["edges"], ends.statistics["edges"]);
    EXPECT_EQ(on_edges.statistics["counts"].dump(), "[1.0,1.0,1.0,1.0,1.0,2.0]");
}

TEST(SampleLayers, PolarBarWidthsAndHistogramWeights) {
    struct Case {
        const char* angle_unit;
        double width;
        const char* error; // empty: accepted
    };
    // The limit is one full turn in the plot's unit: 360 degrees or about 6.28 radians. So 7 is
    // too wide in radians while 6 passes, and 20 passes in degrees.
    const Case cases[] = {
        {"deg", 400, "角宽不能超过一周"}, {"deg", 20, ""}, {"rad", 7, "角宽不能超过一周"}, {"rad", 6, ""},
        {"deg", 0, "柱宽必须大于零"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The angle unit is passed with the plot's arguments and not the layer's, so the bar has
        // to look it up there.
        auto layer = f.build(
            "bar",
            {{"positions", nums({10})}, {"values", nums({1})}, {"angle_width", Value::number(c.width)}},
            "polar", 0, {}, {{"angle_unit", Value::text(c.angle_unit)}});
        if (*c.error == 0) {
            EXPECT_TRUE(layer.ok()) << c.angle_unit << " " << c.width;
        } else {
            ASSERT_FALSE(layer.ok()) << c.angle_unit << " " << c.width;
            EXPECT_EQ(layer.error().message, c.error);
        }
    }

    Fixture f;
    // A missing weight leaves its sample out with a warning; the others are counted with their weights.
    const PreparedLayer weighted = f.ok("hist", {{"values", nums({1, 2, 3})},
                                                 {"weights", nums({2, kNaN, 1})},
                                                 {"bins", nums({0, 2, 4})},
                                                 {"stat", Value::text("probability")}});
    // Sample 1 adds its weight 2 to the first bin and sample 3 adds 1 to the second. Counts and
    // total are sums of weights, and the probability setting does not change them.
    EXPECT_EQ(weighted.statistics["counts"].dump(), "[2.0,1.0]");
    EXPECT_EQ(weighted.statistics["total"], 3.0);
    EXPECT_EQ(f.warnings(), std::vector<std::string>{"W_PLOT_MISSING: 直方图排除缺失权重"});
    // A negative weight and a weight list shorter than the samples are both refused.
    for (const Value& weights : {nums({1, -1}), nums({1})}) {
        auto layer = f.build("hist", {{"values", nums({1, 2})}, {"weights", weights}});
        ASSERT_FALSE(layer.ok());
        EXPECT_EQ(layer.error().code, "E_PLOT");
    }
}

TEST(SampleLayers, QuantilesWhiskersAndViolins) {
    Fixture f;
    // The quartiles fall on the samples 2 and 4, so the box is 2 high. The usual limit of 1.5 box
    // heights would lie at 4 + 3 = 7, but the upper whisker ends at 4, the last sample before it,
    // and 100 becomes an outlier.
    const PreparedLayer box = f.ok("boxplot", {{"values", nums({1, 2, 3, 4, 100})}});
    EXPECT_EQ(box.statistics["q1"], 2.0);
    EXPECT_EQ(box.statistics["median"], 3.0);
    EXPECT_EQ(box.statistics["q3"], 4.0);
    EXPECT_EQ(box.statistics["lower"], 1.0);
    EXPECT_EQ(box.statistics["upper"], 4.0);
    EXPECT_EQ(box.statistics["outliers"].dump(), "[100.0]");
    ASSERT_EQ(box.shapes.size(), 7u); // box, median, four whisker lines, one outlier
    EXPECT_EQ(box.shapes.back().marker(), "circle");

    // Quartiles between samples are interpolated linearly: 1 + 0.25 · (2 − 1) = 1.25, and 1.75 on
    // the other side.
    const PreparedLayer pair =
        f.ok("boxplot", {{"values", nums({1, 2})}, {"outliers", Value::boolean(false)}});
    EXPECT_EQ(pair.statistics["q1"], 1.25);
    EXPECT_EQ(pair.statistics["q3"], 1.75);

    // Equal samples give no density to draw, even with an explicit bandwidth. What remains is the
    // median line at 2, as wide as the violin would be: 0.8 around position 0.
    const PreparedLayer single =
        f.ok("violin", {{"values", nums({2, 2, 2})}, {"bandwidth", Value::number(1)}});
    ASSERT_EQ(single.shapes.size(), 1u);
    EXPECT_EQ(points_of(single.shapes[0]), (std::vector<LayerPoint>{{-0.4, 2}, {0.4, 2}}));
    EXPECT_EQ(f.warnings(),
              std::vector<std::string>{"W_PLOT_MISSING: 样本不足或为常量，小提琴图仅显示中位数"});

    const PreparedLayer violin = f.ok("violin", {{"values", nums({1, 2, 3})}, {"points", Value::number(2)}});
    ASSERT_EQ(violin.shapes.size(), 2u);
    // Two grid points on each of the two sides make four outline points. The grid ends at the
    // samples 1 and 3 and does not reach beyond them.
    EXPECT_EQ(violin.shapes[0].points.size(), 4u);
    EXPECT_EQ(violin.statistics["positions"].dump(), "[1.0,3.0]");
    // The refusal quotes the value given; a fraction is refused rather than cut to a whole number.
    const std::pair<double, const char*> refused[] = {
        {1.0, "1"}, {10001.0, "10001"}, {-5.0, "-5"}, {kNaN, "NaN"}, {2.9, "2.9"}};
    for (const auto& [points, written] : refused) {
        auto layer = f.build("violin", {{"values", nums({1, 2, 3})}, {"points", Value::number(points)}});
        ASSERT_FALSE(layer.ok()) << points;
        EXPECT_EQ(layer.error().message, std::string("points 须为 2 到 10000 的整数，收到数值 ") + written);
    }
}

// The median line lies over the box (or violin body): in the default colours it must not take the fill's
// own colour. Explicit median colours and lines that already stand out are kept.
TEST(SampleLayers, MedianLineContrastsWithTheFill) {
    Fixture f;
    struct Case {
        const char* kind;
        ArgMap extra;
        std::size_t median_shape;
        const char* expected; // nullptr: any colour other than the fill
    };
    // Yellow takes a black median and navy a white one. The case with a white fill and a blue
    // colour keeps its blue line, because it already differs from the fill.
    const Case cases[] = {
        {"boxplot", {}, 1, nullptr},
        {"violin", {}, 1, nullptr},
        {"boxplot", {{"color", Value::text("#ffff00")}}, 1, "#000000"},
        {"boxplot", {{"color", Value::text("#000080")}}, 1, "#ffffff"},
        {"boxplot",
         {{"median_color", Value::text("#0072b2")}, {"color", Value::text("#0072b2")}},
         1,
         "#0072b2"},
        {"boxplot", {{"fill", Value::text("#ffffff")}, {"color", Value::text("#0072b2")}}, 1, "#0072b2"},
        {"violin", {{"line_color", Value::text("#222222")}}, 1, "#222222"},
    };
    for (const Case& c : cases) {
        ArgMap args = c.extra;
        args.insert_or_assign("values", nums({1, 2, 3, 4, 6}));
        const PreparedLayer layer = f.ok(c.kind, args);
        ASSERT_GT(layer.shapes.size(), c.median_shape) << c.kind;
        const LayerShape& body = layer.shapes[0];
        const LayerShape& median = layer.shapes[c.median_shape];
        // A closed body and an open median confirm that the two indices still point at the
        // intended shapes. If the order of the shapes changes, this fails before the colours are
        // compared.
        ASSERT_TRUE(body.closed) << c.kind;
        ASSERT_FALSE(median.closed) << c.kind;
        if (c.expected != nullptr) {
            EXPECT_EQ(median.stroke(), c.expected) << c.kind;
        } else {
            ASSERT_TRUE(body.fill().is_string());
            EXPECT_NE(median.stroke(), body.fill().get<std::string>()) << c.kind;
            // "none" also differs from the fill, but such a line would not be drawn at all.
            EXPECT_NE(median.stroke(), "none") << c.kind;
        }
    }
}

// A box's whiskers, caps and outliers stand on the page beside it: they continue its border, which for a
// default box (stroked in its own fill colour) is the fill's darker shade, so that a yellow box keeps
// visible whiskers. Its median follows one rule for all the series colours: black, white only on fills
// too dark for black.
TEST(SampleLayers, BoxLinesShowOnThePageAndMediansFollowOneRule) {
    Fixture f;
    struct Case {
        ArgMap extra;
        const char* border;
        const char* median;
    };
    // The default border halves each channel of the fill and rounds halves up: 0xff = 255 becomes
    // 128 = 0x80, and 0xd5 = 213 becomes 107 = 0x6b. An explicit border colour is used as it
    // stands, and in that case the median takes it too.
    const Case cases[] = {
        {{{"color", Value::text("#ffff00")}}, "#808000", "#000000"},
        {{{"color", Value::text("#0072B2")}}, "#003959", "#000000"},
        {{{"color", Value::text("#D55E00")}}, "#6b2f00", "#000000"},
        {{{"color", Value::text("#000080")}}, "#000040", "#ffffff"},
        {{{"color", Value::text("#ffff00")}, {"border_color", Value::text("#ff0000")}}, "#ff0000", "#ff0000"},
        {{{"color", Value::text("#0072b2")}, {"fill", Value::text("#ffffff")}}, "#0072b2", "#0072b2"},
        {{{"color", Value::text("#ffff00")},
          {"whisker_color", Value::text("#00ff00")},
          {"median_color", Value::text("#0000ff")}},
         "#808000",
         "#0000ff"},
    };
    for (const Case& c : cases) {
        ArgMap args = c.extra;
        // The sample 100 is there to produce an outlier, which is the seventh shape checked below.
        args.insert_or_assign("values", nums({1, 2, 3, 4, 100}));
        const PreparedLayer box = f.ok("boxplot", args);
        ASSERT_EQ(box.shapes.size(), 7u); // box, median, four whisker lines, one outlier
        const std::string label = value_to_json(Value::map(c.extra)).dump();
        EXPECT_EQ(box.shapes[0].stroke(), c.border) << label;
        EXPECT_EQ(box.shapes[1].stroke(), c.median) << label;
        // A case without whisker_color expects its whiskers in the border colour.
        const std::string whisker = get_text_attr(c.extra, "whisker_color", c.border);
        for (std::size_t i = 2; i < 6; ++i)
            EXPECT_EQ(box.shapes[i].stroke(), whisker) << label << " line " << i;
        // The outlier follows the border even when whisker_color is set: in the last case the
        // whiskers are green and the outlier stays #808000.
        EXPECT_EQ(box.shapes[6].fill(), c.border) << label;
    }
}

// `marker_fill` as a list gives each point its own fill (markers of one colour share a paint); a list of
// another length than the points is refused like the other per-point lists.
TEST(SeriesLayers, MarkerFillListGivesEachPointItsFill) {
    Fixture f;
    const Value fills = Value::list(
        {Value::text("#ff0000"), Value::text("#00ff00"), Value::text("#ff0000"), Value::text("#0000ff")});
    const PreparedLayer layer =
        f.ok("scatter", {{"x", nums({1, 2, 3, 4})}, {"y", nums({1, 2, 3, 4})}, {"marker_fill", fills}});
    ASSERT_EQ(layer.markers.count(), 4u);
    const char* expected[] = {"#ff0000", "#00ff00", "#ff0000", "#0000ff"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(layer.markers.paint_of(i)->fill, expected[i]) << i;
    // Four points use three distinct colours, so the two red markers share one paint.
    EXPECT_EQ(layer.markers.paints.size(), 3u);
    // A missing point keeps the fills of the others in their places.
    const PreparedLayer gap =
        f.ok("scatter", {{"x", nums({1, 2, 3, 4})}, {"y", nums({1, kNaN, 3, 4})}, {"marker_fill", fills}});
    ASSERT_EQ(gap.markers.count(), 3u);
    // Marker 1 is data point 3 and must take the third fill, red. Counting fills by marker would
    // give it the green of the missing point.
    EXPECT_EQ(gap.markers.paint_of(1)->fill, "#ff0000");
    EXPECT_EQ(gap.markers.paint_of(2)->fill, "#0000ff");
    // One colour stays one paint.
    const PreparedLayer one =
        f.ok("scatter", {{"x", nums({1, 2})}, {"y", nums({1, 2})}, {"marker_fill", Value::text("#123456")}});
    EXPECT_EQ(one.markers.paints.size(), 1u);
    EXPECT_EQ(one.markers.paint_of(1)->fill, "#123456");
    // A list with one entry is not spread over the points, although a single colour is. The
    // message names both lengths, 3 points and 1 value.
    auto short_list = f.build("scatter", {{"x", nums({1, 2, 3})},
                                          {"y", nums({1, 2, 3})},
                                          {"marker_fill", Value::list({Value::text("#ff0000")})}});
    ASSERT_FALSE(short_list.ok());
    EXPECT_EQ(short_list.error().message,
              "逐点尺寸、透明度、颜色需要等长数组：数据有 3 个点，marker_fill 有 1 个值");
}

} // namespace layer_kinds_test
