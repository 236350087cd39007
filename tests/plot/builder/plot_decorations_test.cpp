// Colour bars and legends built with the fixture font: geometry, gradient stops, ticks and their failures,
// legend sizes, samples and frames, and the layer a colour bar shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder_support.hpp"
#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/plot_decorations.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "fonts/font_fixtures.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;
using json = nlohmann::json;

namespace decorations_testing {

struct DecorationFixture : builder_testing::FixtureFontInterpreter {
    Object plot;
    ArgMap style{{"font_family", Value::text("DejaVu Sans")}, {"color", Value::text("#222222")}};
    DecorationFixture() {
        plot.kind = "plot";
        plot.file = "/doc/a.qui";
        plot.loc = Loc{7, 3, 70};
    }

    // A failed build is recorded with its message and gives back a null json. EXPECT is needed
    // here because gtest's ASSERT macros work only in functions that return void. With the default
    // length of 40, a value at fraction t of a linear vertical bar lies at y = 40 * (1 - t).
    json bar(const ArgMap& options, const ColorScale& scale, double length = 40) {
        auto node = build_colorbar(interp, plot, options, style, scale, length);
        EXPECT_TRUE(node.ok()) << (node.ok() ? "" : node.error().message);
        return node.ok() ? *node : json();
    }
};

// The result is a plain name-to-value map, so a test can add further keys such as boundaries
// afterwards. Tests also pass the same scale to map_value_to_color to get the expected colours
// instead of writing them out.
ColorScale scale_of(double lo, double hi, std::string norm = "linear") {
    return {{"vmin", Value::number(lo)},
            {"vmax", Value::number(hi)},
            {"norm", Value::text(std::move(norm))},
            {"cmap", Value::text("viridis")}};
}

double pair_item(const json& node, const char* key, std::size_t i) {
    return node[key][i].get<double>();
}

// The group with the gradient or boxes, the marks, the labels, the title and the multiplier. The
// result is a reference into the bar, so a temporary bar may be used only within the same full
// expression.
const json& inner(const json& bar) {
    return bar["children"][0];
}

// The children of the inner group that are paths with exactly two points and no fill: the tick marks.
std::vector<Segment> tick_marks(const json& bar) {
    std::vector<Segment> out;
    // The fill test leaves out the bar itself, whose fill is a gradient object or a colour.
    // Segments from all matching paths go into one list, so the tests do not depend on how many
    // paths the marks are split over.
    for (const json& child : inner(bar)["children"])
        if (child["kind"] == "path" && child["fill"] == "none")
            for (const Segment& s : line_segments(child["d"].get<std::string>()))
                out.push_back(s);
    return out;
}

// Chooses by exclusion, so labels set as formulas are kept along with plain text. A title or a
// multiplier is returned too if the group has one, which is why tests that count labels build bars
// without them.
std::vector<json> texts(const json& group) {
    std::vector<json> out;
    for (const json& child : group["children"])
        if (child["kind"] != "path" && child["kind"] != "points" && child["kind"] != "group")
            out.push_back(child);
    return out;
}

TEST(Colorbar, DefaultVerticalBar) {
    DecorationFixture f;
    const json bar = f.bar({}, scale_of(0, 1));
    EXPECT_EQ(bar["_barSize"], json::parse("[3.0, 40.0]"));
    EXPECT_DOUBLE_EQ(pair_item(bar, "_barOffset", 0), 0.0);
    EXPECT_GE(pair_item(bar, "_barOffset", 1), 0.0); // the extreme labels reach above the bar
    EXPECT_EQ(bar["_tick_overlap"], false);
    EXPECT_EQ(bar["_long_label"], false);
    const json& gradient = inner(bar)["children"][0]["fill"];
    EXPECT_EQ(gradient["kind"], "linearGradient");
    EXPECT_EQ(gradient["end"], json::parse("[0, 1]"));
    // 129 stops make 128 equal steps, so stop i sits at i / 128 and the second one at 0.0078125.
    ASSERT_EQ(gradient["stops"].size(), 129u);
    // vmax at the top of a vertical bar.
    EXPECT_EQ(gradient["stops"][0]["color"], map_value_to_color(scale_of(0, 1), 1));
    EXPECT_EQ(gradient["stops"][128]["color"], map_value_to_color(scale_of(0, 1), 0));
    EXPECT_DOUBLE_EQ(gradient["stops"][1]["at"].get<double>(), 0.0078125);
    // Checks the JSON type and not just the value: the opacity must be written as 1, not 1.0.
    EXPECT_TRUE(gradient["stops"][0]["opacity"].is_number_integer());
    // Nice ticks 0, 0.2, ..., 1: marks from x = 3 to 4.2, labels starting at 5.4, centred on their ticks.
    const std::vector<Segment> marks = tick_marks(bar);
    ASSERT_EQ(marks.size(), 6u);
    for (const Segment& m : marks) {
        EXPECT_DOUBLE_EQ(m.a.x, 3);
        EXPECT_NEAR(m.b.x, 4.2, 1e-12);
    }
    EXPECT_DOUBLE_EQ(marks[0].a.y, 40); // 0 at the bottom
    const std::vector<json> labels = texts(inner(bar));
    ASSERT_EQ(labels.size(), 6u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_NEAR(labels[i]["x"].get<double>(), 5.4, 1e-12);
        // A label's y is its top edge, so half the height is added to reach its centre. Comparing
        // by index also requires labels and marks to come in the same order.
        EXPECT_NEAR(labels[i]["y"].get<double>() + labels[i]["height"].get<double>() / 2, marks[i].a.y, 1e-9);
    }
}

// The mirror image of the default bar. Marks run 1.2 outwards from the edge at x = 0 and labels
// end another 1.2 further on, at -2.4, just as 3 + 1.2 + 1.2 = 5.4 on the right side.
TEST(Colorbar, LeftBarHasItsLabelsOnTheLeft) {
    DecorationFixture f;
    const json bar = f.bar({{"position", Value::text("left")}}, scale_of(0, 1));
    double widest = 0;
    for (const json& label : texts(inner(bar))) {
        EXPECT_NEAR(label["x"].get<double>() + label["width"].get<double>(), -2.4, 1e-9);
        widest = std::max(widest, label["width"].get<double>());
    }
    // The offset tells how far the contents reach to the left of the bar's own corner. A widest
    // label of 6 would start at -8.4 and give an offset of 8.4.
    EXPECT_NEAR(pair_item(bar, "_barOffset", 0), widest + 2.4, 1e-9);
    for (const Segment& m : tick_marks(bar)) {
        EXPECT_DOUBLE_EQ(m.a.x, 0);
        EXPECT_NEAR(m.b.x, -1.2, 1e-12);
    }
}

// Position "bottom" and an explicit horizontal orientation on a right-hand bar must give the same
// layout, so both run through one loop. Only "top" moves the marks to the other side.
TEST(Colorbar, HorizontalBars) {
    DecorationFixture f;
    for (const ArgMap& options :
         {ArgMap{{"position", Value::text("bottom")}},
          ArgMap{{"position", Value::text("right")}, {"orientation", Value::text("horizontal")}}}) {
        const json bar = f.bar(options, scale_of(0, 1), 50);
        EXPECT_EQ(bar["_barSize"], json::parse("[50.0, 3.0]"));
        const json& gradient = inner(bar)["children"][0]["fill"];
        EXPECT_EQ(gradient["end"], json::parse("[1, 0]"));
        // The first stop is now vmin, since the gradient runs from left to right. A vertical bar
        // starts at its top edge and therefore with vmax.
        EXPECT_EQ(gradient["stops"][0]["color"], map_value_to_color(scale_of(0, 1), 0));
        for (const Segment& m : tick_marks(bar)) { // below the bar
            EXPECT_DOUBLE_EQ(m.a.y, 3);
            EXPECT_NEAR(m.b.y, 4.2, 1e-12);
        }
    }
    // On top: ticks and labels above.
    const json top = f.bar({{"position", Value::text("top")}}, scale_of(0, 1), 50);
    for (const Segment& m : tick_marks(top))
        EXPECT_NEAR(m.b.y, -1.2, 1e-12);
}

// Ticks can come from the scale's boundaries, from a log axis or from the ticks option. The cases
// also fix which source wins and where a failure is reported.
TEST(Colorbar, TickRules) {
    DecorationFixture f;
    // Boundaries: one box per interval, coloured by its middle; the boundaries are the ticks.
    ColorScale boundary = scale_of(0, 10, "boundary");
    boundary.insert_or_assign("boundaries", nums({0, 1, 10}));
    const json bar = f.bar({}, boundary);
    const json& children = inner(bar)["children"];
    ASSERT_GE(children.size(), 2u);
    // The middles are plain averages of neighbouring boundaries: (0 + 1) / 2 = 0.5 and (1 + 10) /
    // 2 = 5.5. Boxes are stored from the lowest interval upwards.
    EXPECT_EQ(children[0]["fill"], map_value_to_color(boundary, 0.5));
    EXPECT_EQ(children[1]["fill"], map_value_to_color(boundary, 5.5));
    const std::vector<Segment> first = line_segments(children[0]["d"].get<std::string>());
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first[0].a.y, 40 - 4, 1e-9); // the box of [0, 1] covers a tenth, at the bottom
    EXPECT_EQ(tick_marks(bar).size(), 3u);

    // A log scale asks a temporary log axis; a log scale from 0 fails as that axis does.
    const json log_bar = f.bar({}, scale_of(1, 1000, "log"));
    const std::vector<Segment> log_marks = tick_marks(log_bar);
    ASSERT_FALSE(log_marks.empty());
    EXPECT_DOUBLE_EQ(log_marks.front().a.y, 40); // 1 at the bottom
    // 10 is one of the three decades between 1 and 1000, so it lies a third of the way up and two
    // thirds of 40 from the top, at about 26.67.
    EXPECT_TRUE(std::any_of(log_marks.begin(), log_marks.end(),
                            [](const Segment& m) { return std::abs(m.a.y - 40.0 * 2 / 3) < 1e-9; })); // 10
    EXPECT_FALSE(build_colorbar(f.interp, f.plot, {}, f.style, scale_of(0, 1000, "log"), 40).ok());

    // Explicit ticks win over everything; one inside, one outside the bounds.
    EXPECT_EQ(tick_marks(f.bar({{"ticks", nums({0.5})}}, boundary)).size(), 1u);
    auto outside = build_colorbar(f.interp, f.plot, {{"ticks", nums({2})}}, f.style, scale_of(0, 1), 40);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().code, "E_PLOT");
    EXPECT_EQ(outside.error().message, "色标刻度须位于颜色范围内");
    EXPECT_EQ(outside.error().loc.line, 7u);
    // Measured for a call, the failure points at the call.
    auto relocated = build_colorbar_for_call(f.interp, f.plot,
                                             {{"ticks", nums({2})}, {"__call_origin", call_origin(4, 1)}},
                                             f.style, scale_of(0, 1));
    ASSERT_FALSE(relocated.ok());
    EXPECT_EQ(relocated.error().loc.line, 4u);
    // The origin replaces the file as well as the line: the plot itself is in /doc/a.qui.
    EXPECT_EQ(relocated.error().file, "/layer.qui");
}

// The 2..9 digits of a short log range carry empty labels: they take no room, so they never overlap. Labels
// with text still do when the bar is too short for them.
TEST(Colorbar, EmptyLogLabelsNeverOverlap) {
    DecorationFixture f;
    // Three ranges span whole decades and one, 1 to 9, stays below a single decade. That last one
    // is where the digits between decades matter.
    for (const auto& [lo, hi] : {std::pair{1.0, 1000.0}, {1.0, 9.0}, {0.01, 100.0}, {1.0, 1e6}}) {
        const json bar = f.bar({}, scale_of(lo, hi, "log"));
        const std::vector<json> labels = texts(inner(bar));
        const bool has_empty = std::any_of(labels.begin(), labels.end(), [](const json& label) {
            // The kind is checked first because a label of another kind may have no content, and
            // reading a missing key from a const json is not allowed.
            return label["kind"] == "text" && label["content"] == "";
        });
        // Only 1 to 9 is required to have empty labels. The other ranges all end at 100 or more
        // and may go without them.
        EXPECT_TRUE(has_empty || hi >= 100) << lo << " " << hi;
        EXPECT_EQ(bar["_tick_overlap"], false) << lo << " " << hi;
    }
    // On a bar of 40 these ticks are only 0.4 apart, less than the height of their printed labels.
    EXPECT_EQ(f.bar({{"ticks", nums({0, 0.01, 0.02})}}, scale_of(0, 1))["_tick_overlap"], true);
}

// A symlog bar gets decade ticks on both sides of zero, labelled with their own values.
TEST(Colorbar, SymlogBarTicksAreDecades) {
    DecorationFixture f;
    const json bar = f.bar({}, scale_of(-1000, 1000, "symlog"));
    std::vector<std::string> contents;
    // Only text nodes are read, because their content can be compared as a string.
    for (const json& label : texts(inner(bar)))
        if (label["kind"] == "text")
            contents.push_back(label["content"].get<std::string>());
    // The UTF-8 bytes of the real minus sign, U+2212. An ASCII hyphen in the expected strings
    // would not match.
    const std::string minus = "\xE2\x88\x92";
    // The order is from the lowest value to the highest, so this also fixes the sequence in which
    // the labels are stored. Thousands are grouped with a comma.
    EXPECT_EQ(contents, (std::vector<std::string>{minus + "1,000", minus + "100", minus + "10", "0", "10",
                                                  "100", "1,000"}));
    EXPECT_EQ(bar["_tick_overlap"], false);
}

// The multiplier is detected by counting children: a bar that shows one has exactly one child more
// than the same bar without it.
TEST(Colorbar, MultiplierAndTitle) {
    DecorationFixture f;
    const std::size_t plain = inner(f.bar({}, scale_of(0, 25000)))["children"].size();
    const json offset = f.bar({{"notation", Value::text("offset")}}, scale_of(0, 25000));
    EXPECT_EQ(inner(offset)["children"].size(), plain + 1); // the "×10^4" formula
    // Values up to 5 need no power of ten, so asking for offset notation adds nothing.
    EXPECT_EQ(inner(f.bar({{"notation", Value::text("offset")}}, scale_of(0, 5)))["children"].size(),
              inner(f.bar({}, scale_of(0, 5)))["children"].size());
    // An exponent of 0 given by the user switches the multiplier off even where the range would
    // otherwise produce one.
    EXPECT_EQ(inner(f.bar({{"notation", Value::text("offset")}, {"exponent", Value::number(0)}},
                          scale_of(0, 25000)))["children"]
                  .size(),
              plain);

    // The title is turned by a quarter, so its width runs along the bar and is what has to fit the
    // length. This bar has no multiplier, which makes the title the last child.
    const json titled =
        f.bar({{"label", Value::text("a title much longer than the bar")}}, scale_of(0, 1), 10);
    const json& title = inner(titled)["children"].back();
    EXPECT_EQ(title["rotation"], -90);
    EXPECT_EQ(titled["_long_label"], true);
    EXPECT_EQ(f.bar({{"label", Value::text("t")}}, scale_of(0, 1))["_long_label"], false);
}

// Fixes the basic measures of an entry: a padding of 1.2 on each side, a sample 6 wide and a gap
// of 3 before the label. The label therefore starts at 1.2 + 6 + 3 = 10.2.
TEST(Legend, OneLineEntry) {
    DecorationFixture f;
    PreparedLayer line;
    line.kind = "line";
    line.color = "#1f77b4";
    line.options = {{"label", Value::text("a")}};
    auto node = build_legend(f.interp, f.plot, f.style, f.style, std::span(&line, 1));
    ASSERT_TRUE(node.ok());
    const std::vector<json> labels = texts(*node);
    ASSERT_EQ(labels.size(), 1u);
    const double lw = labels[0]["width"].get<double>(), lh = labels[0]["height"].get<double>();
    EXPECT_NEAR((*node)["width"].get<double>(), 2.4 + lw + 6 + 3, 1e-9);
    // The label's height sets the height of the row, and the sample line is centred on that row,
    // at 1.2 + lh / 2.
    EXPECT_NEAR((*node)["height"].get<double>(), 2.4 + lh, 1e-9);
    EXPECT_NEAR(labels[0]["x"].get<double>(), 10.2, 1e-9);
    // Child 0 is the background rectangle, child 1 the sample of the first entry, and its label
    // follows.
    const json& sample = (*node)["children"][1];
    const std::vector<Segment> segments = line_segments(sample["d"].get<std::string>());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_NEAR(segments[0].a.x, 1.2, 1e-12);
    EXPECT_NEAR(segments[0].b.x, 7.2, 1e-12);
    EXPECT_NEAR(segments[0].a.y, 1.2 + lh / 2, 1e-12);
    EXPECT_EQ(sample["strokeStyle"]["color"], "#1f77b4");
    // No frame: the rectangle is drawn without an outline.
    EXPECT_EQ((*node)["children"][0]["strokeStyle"]["color"], "none");
}

// Five equal entries are spread over a varying number of columns, and the number of rows is read
// back from the legend's height.
TEST(Legend, Columns) {
    DecorationFixture f;
    std::vector<PreparedLayer> layers(5);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i].kind = "line";
        layers[i].color = "#000000";
        layers[i].options = {{"label", Value::text("entry")}};
    }
    // The rows are 5 divided by the columns, rounded up. A fraction is cut off first: 2.9 counts
    // as 2 and gives 3 rows, while rounding it to 3 would give 2. Zero, negative, NaN and overly
    // large counts are refused.
    struct Case {
        double columns;
        bool ok;
        std::size_t rows;
    } cases[] = {{3, true, 2},      {10, true, 1},  {2.9, true, 3},  {0, false, 0},
                 {10001, false, 0}, {-1, false, 0}, {kNaN, false, 0}};
    // Derives the expected height from a legend with one entry, which works because all five
    // labels are the same text. Rows are 1.2 apart: with a row height of 4, three rows need 2.4 +
    // 12 + 2.4 = 16.8.
    auto height = [&](std::size_t rows) {
        auto one = build_legend(f.interp, f.plot, f.style, f.style, std::span(layers.data(), 1));
        const double row = (*one)["height"].get<double>() - 2.4;
        return 2.4 + rows * row + (rows - 1) * 1.2;
    };
    for (const Case& c : cases) {
        const ArgMap options = {{"columns", Value::number(c.columns)}};
        auto node = build_legend(f.interp, f.plot, options, f.style, layers);
        ASSERT_EQ(node.ok(), c.ok) << c.columns;
        if (!c.ok) {
            EXPECT_EQ(node.error().message, "图例 columns 需要正整数");
            EXPECT_EQ(node.error().loc.line, 7u);
            continue;
        }
        EXPECT_NEAR((*node)["height"].get<double>(), height(c.rows), 1e-9) << c.columns;
    }
}

// A heat map gets no entry even when it has a label, and neither does a line whose label is empty.
// What remains is the padding, 2 * 1.2 in each direction, and the background rectangle as the only
// child.
TEST(Legend, EmptyAndHeatMaps) {
    DecorationFixture f;
    PreparedLayer heat;
    heat.kind = "heatmap";
    heat.options = {{"label", Value::text("skipped")}};
    PreparedLayer blank;
    blank.kind = "line";
    blank.options = {{"label", Value::text("")}};
    const std::vector<PreparedLayer> layers{heat, blank};
    auto node = build_legend(f.interp, f.plot, {}, f.style, layers);
    ASSERT_TRUE(node.ok());
    EXPECT_NEAR((*node)["width"].get<double>(), 2.4, 1e-12);
    EXPECT_NEAR((*node)["height"].get<double>(), 2.4, 1e-12);
    EXPECT_EQ((*node)["children"].size(), 1u);
}

// With no layers the rectangle is the only thing to look at. A frame without a colour takes the
// style's text colour, and an explicit border_color draws the outline even when frame is false.
TEST(Legend, FrameAndOutline) {
    DecorationFixture f;
    struct Case {
        ArgMap options;
        std::string color;
    } cases[] = {
        {{}, "none"},
        {{{"frame", Value::boolean(true)}}, "#222222"},
        {{{"frame", Value::boolean(false)}, {"border_color", Value::text("#ff0000")}}, "#ff0000"},
    };
    for (const Case& c : cases) {
        ArgMap options = c.options;
        auto node = build_legend(f.interp, f.plot, options, f.style, {});
        ASSERT_TRUE(node.ok());
        EXPECT_EQ((*node)["children"][0]["strokeStyle"]["color"], c.color);
    }
}

TEST(Legend, SamplesByKind) {
    DecorationFixture f;
    PreparedLayer area;
    area.kind = "area";
    area.color = "#00ff00";
    area.options = {{"label", Value::text("area")}};
    PreparedLayer bar;
    bar.kind = "bar";
    bar.color = "#0000ff";
    bar.options = {{"label", Value::text("bar")}, {"hatch", Value::text("slash")}};
    // The hatch key stays present but is false, so this checks that its value is used and not
    // merely its presence.
    PreparedLayer unhatched = bar;
    unhatched.options.insert_or_assign("hatch", Value::boolean(false));
    PreparedLayer errors;
    errors.kind = "errorbar";
    errors.color = "#000000";
    errors.options = {{"label", Value::text("err")}, {"xerr", nums({1})}, {"yerr", nums({1})}};
    PreparedLayer scatter;
    scatter.kind = "scatter";
    scatter.color = "#ff0000";
    scatter.options = {{"label", Value::text("pts")}, {"marker_size", Value::number(8)}};
    scatter.shapes.push_back(marker_shape(0, 0, "square"));

    // Builds a legend for one layer, whose children are the rectangle, then the sample parts, then
    // the label. A failed build gives an empty array.
    const auto children = [&](const PreparedLayer& layer) {
        auto node = build_legend(f.interp, f.plot, f.style, f.style, std::span(&layer, 1));
        EXPECT_TRUE(node.ok());
        return node.ok() ? (*node)["children"] : json::array();
    };
    const json a = children(area);
    // An area is shown as a faint patch without an outline; a bar is opaque and outlined in its
    // own colour.
    EXPECT_EQ(a[1]["opacity"], 0.2);
    EXPECT_EQ(a[1]["strokeStyle"]["color"], "none");
    const json b = children(bar);
    EXPECT_EQ(b[1]["opacity"], 1.0);
    EXPECT_EQ(b[1]["strokeStyle"]["color"], "#0000ff");
    ASSERT_EQ(b[2]["kind"], "group"); // the hatch, clipped to the 6 × 2 mm sample
    EXPECT_EQ(b[2]["clip"]["width"], 6.0);
    // Without a hatch the label moves up to index 2, directly after the sample.
    EXPECT_NE(children(unhatched)[2]["kind"], "group");
    const json e = children(errors);
    const std::vector<Segment> segments = line_segments(e[1]["d"].get<std::string>());
    // The layer has both xerr and yerr, and the lines for the two directions share one path.
    ASSERT_EQ(segments.size(), 6u);
    EXPECT_DOUBLE_EQ(segments[0].a.x, segments[0].b.x); // yerr's vertical bar first
    EXPECT_NEAR(std::abs(segments[0].b.y - segments[0].a.y), 3, 1e-12);
    const json s = children(scatter);
    ASSERT_EQ(s[1]["kind"], "points");
    EXPECT_EQ(s[1]["marker"], "square");
    // An 8 mm marker widens the sample column to 8 mm: the label starts at 1.2 + 8 + 3.
    EXPECT_NEAR(s[2]["x"].get<double>(), 12.2, 1e-9);
}

// A handle's _index counts all calls on the plot, while the prepared layers leave out legends and
// axes. Calls 0, 2 and 4 here are therefore layers 0, 1 and 2, and the lookup has to translate
// between the two.
TEST(DecorationLayerScale, PicksTheLayerOfItsOwnPlot) {
    std::vector<PreparedLayer> layers(3);
    layers[1].color_scale = scale_of(0, 1);
    layers[2].color_scale = scale_of(5, 6);
    // Each run makes a new object with identical contents, so plot and other can be told apart
    // only by identity, not by comparing their layers.
    const auto plot_of_calls = [] {
        Object record;
        record.kind = "plot";
        record.layers = {{"line", {}}, {"legend", {}}, {"heatmap", {}}, {"add_axis", {}}, {"heatmap", {}}};
        return make_object_ref(std::move(record));
    };
    const ObjectRef plot = plot_of_calls(), other = plot_of_calls();
    const auto handle = [](const ObjectRef& owner, std::string kind, double index) {
        Object object;
        object.kind = "plotLayer";
        object.args = {{"_index", Value::number(index)},
                       {"_owner", Value::object(owner)},
                       {"_type", Value::text(std::move(kind))}};
        return Value::object(make_object_ref(std::move(object)));
    };
    const auto first = [](Value value) { return ArgMap{{"_0", std::move(value)}}; };
    auto own = plot->read();
    // Without a handle the first layer that has a colour scale is used. Addresses are compared
    // because the result points into the given layers, which must outlive it.
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, {}), &*layers[1].color_scale);
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(plot, "heatmap", 4))),
              &*layers[2].color_scale);
    // Call 2 is the first heat map. Using the index directly would return the scale of layer 2
    // instead.
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(plot, "heatmap", 2))),
              &*layers[1].color_scale);
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(plot, "line", 0))),
              nullptr); // the line has none
    // A handle of another plot's layer at the same position, of a decoration, past the calls, and a value
    // that is no handle name no layer of this plot: no other layer's scale stands in.
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(other, "heatmap", 4))), nullptr);
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(plot, "legend", 1))), nullptr);
    // An index this large fits no integer type, and converting it unchecked would be undefined
    // behaviour in C++. It has to be refused while it is still a double.
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(handle(plot, "heatmap", 1e30))), nullptr);
    EXPECT_EQ(find_decoration_layer_scale(*own, layers, first(Value::text("x"))), nullptr);
    // The span is cut down to the line, so even the search without a handle has nothing to find.
    EXPECT_EQ(find_decoration_layer_scale(*own, std::span(layers.data(), 1), {}), nullptr);

    // A legend lists the plot's own layers it is given, in that order, and nothing for another plot's.
    const ArgMap listed{{"layers", Value::list({handle(plot, "heatmap", 4), handle(other, "heatmap", 2),
                                                handle(plot, "line", 0)})}};
    EXPECT_EQ(legend_layers(*own, layers, listed),
              (std::vector<const PreparedLayer*>{&layers[2], &layers[0]}));
    EXPECT_EQ(legend_layers(*own, layers, {}).size(), 3u);
}

// The entries go in as raw JSON of mixed quality. Only the misplaced legend may lead to a warning,
// so the number 17, the numeric name and the non-boolean tick_overlap must all pass silently.
TEST(PlotLayoutCheck, ReadsEntriesAndWarnsAtThePlacement) {
    DecorationFixture f;
    // Malformed entries read as zeros; a manual legend far outside the chart, listed twice, warns once.
    const json entries = json::parse(R"([
        17, {"name": 3}, {"name": "legend", "left": -20, "top": 0, "right": -5, "bottom": 5, "manual": true},
        {"name": "legend", "left": -20, "top": 0, "right": -5, "bottom": 5, "manual": true},
        {"name": "colorbar", "left": "x", "tick_overlap": 1}
    ])");
    const ArgMap args{{"__placement_origin", call_origin(12, 4)}};
    check_plot_layout(f.interp, f.plot, args, entries, 80, 60, false, {});
    ASSERT_EQ(f.interp.warnings.size(), 1u);
    EXPECT_EQ(f.interp.warnings[0].code, "W_PLOT_LAYOUT");
    EXPECT_EQ(f.interp.warnings[0].message, "手动图例超出图表外框；已保留设置和完整内容");
    EXPECT_EQ(f.interp.warnings[0].loc.line, 12u);
    // Without a placement origin the plot's own location.
    check_plot_layout(f.interp, f.plot, {}, entries, 80, 60, false, {});
    // Warnings accumulate in the interpreter, so the second call's warning is at index 1.
    ASSERT_EQ(f.interp.warnings.size(), 2u);
    EXPECT_EQ(f.interp.warnings[1].loc.line, 7u);
}

// The multiplier is the last child and the title the one before it. Both bars are read by these
// positions, so a change in drawing order breaks the test.
TEST(Colorbar, TitleAndMultiplierPlaces) {
    DecorationFixture f;
    // Vertical: the title, turned, is centred on the bar's middle beside the widest tick label; the
    // multiplier sits above the bar's top-left corner.
    const json vertical =
        f.bar({{"label", Value::text("t")}, {"notation", Value::text("offset")}}, scale_of(0, 25000));
    const json& kids = inner(vertical)["children"];
    const json& formula = kids.back();
    const json& title = kids[kids.size() - 2];
    double widest = 0; // over the tick labels: every text child but the title and the multiplier
    // Adding 2 to k instead of subtracting it from the size keeps the unsigned comparison from
    // wrapping round on a short list.
    for (std::size_t k = 0; k + 2 < kids.size(); ++k)
        if (kids[k]["kind"] != "path")
            widest = std::max(widest, kids[k]["width"].get<double>());
    const double title_w = title["width"].get<double>(), title_h = title["height"].get<double>();
    // After a quarter turn about its centre the title's height is its horizontal extent, so the
    // centre is half of title_h beyond the near edge. The 3.6 is mark, gap and a second gap of 1.2
    // each. With widest 8 and title_h 4 the centre is at 3 + 2 + 8 + 3.6 = 16.6.
    EXPECT_NEAR(title["x"].get<double>() + title_w / 2, 3 + title_h / 2 + widest + 3.6, 1e-9);
    EXPECT_NEAR(title["y"].get<double>() + title_h / 2, 20, 1e-9);
    EXPECT_NEAR(formula["x"].get<double>(), 0, 1e-12);
    // The formula's bottom edge, not its top, is held 1.2 above the bar, so a taller formula grows
    // upwards.
    EXPECT_NEAR(formula["y"].get<double>() + formula["height"].get<double>(), -1.2, 1e-9);
    // Horizontal: the multiplier ends at the bar's end below the labels; the title below both.
    const json horizontal = f.bar({{"position", Value::text("bottom")},
                                   {"label", Value::text("t")},
                                   {"notation", Value::text("offset")}},
                                  scale_of(0, 25000), 50);
    const json& hk = inner(horizontal)["children"];
    const json& h_formula = hk.back();
    const json& h_title = hk[hk.size() - 2];
    EXPECT_NEAR(h_formula["x"].get<double>() + h_formula["width"].get<double>(), 50, 1e-9);
    EXPECT_GT(h_title["y"].get<double>(), h_formula["y"].get<double>());
    // Half of the bar's length of 50; the horizontal title is not turned, so its own width counts
    // here.
    EXPECT_NEAR(h_title["x"].get<double>() + h_title["width"].get<double>() / 2, 25, 1e-9);
}

} // namespace decorations_testing
