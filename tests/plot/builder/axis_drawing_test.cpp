// The nodes that a placed cartesian plot draws around its data: plot-area backgrounds, grid lines, spines,
// break marks, tick marks, the box frame and the restyling of axis paths. Built with the fixture font; the
// plot area is fixed at (10, 4, 66, 46) by margins, so the x axis line is y = 50 and the y axis line x = 10.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder_support.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/model/object.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/scene/scene_services.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/text/text_materials.hpp"
#include "fonts/font_fixtures.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;
using json = nlohmann::json;

namespace {

constexpr double kPoint = 25.4 / 72;

struct PlacedPlot : FixtureFontInterpreter {
    Object material;

    explicit PlacedPlot(const std::string& sheet = "") {
        if (!sheet.empty()) {
            auto rules = parse_stylesheet(sheet, "/doc/a.qss", Loc{1, 1, 0});
            EXPECT_TRUE(rules.ok());
            if (rules.ok())
                interp.style_rules = rules->rules;
        }
        material.kind = "plot";
        material.file = "/doc/a.qui";
        material.loc = Loc{2, 5, 30};
        material.layers = {{"line", {{"x", nums({0, 4})}, {"y", nums({0, 8})}}}};
    }

    Value object(std::string kind, ArgMap args) {
        return register_new_object(interp, std::move(kind), std::move(args), Loc{1, 1, 0});
    }
    Value axis(ArgMap args) { return object("axis", std::move(args)); }

    // The plot node; the area is fixed by margins (10, 4, 4, 10) unless `automatic` and the text is
    // DejaVu Sans.
    json build(ArgMap args, bool automatic = false) {
        args.insert_or_assign("font_family", Value::text("DejaVu Sans"));
        if (!automatic && args.count("plot_area") == 0 && args.count("margins") == 0)
            args.insert_or_assign("margins", nums({10, 4, 4, 10}));
        material.args = args;
        auto node = build_cartesian_plot(interp, material, material.args);
        EXPECT_TRUE(node.ok()) << (node.ok() ? "" : node.error().message);
        return node.ok() ? *node : json();
    }
};

// The children's ids, where they have one.
std::vector<std::string> child_ids(const json& plot) {
    std::vector<std::string> out;
    for (const json& child : plot["children"])
        if (!child.value("id", std::string()).empty())
            out.push_back(child["id"].get<std::string>());
    return out;
}

const json* child(const json& plot, std::string_view id) {
    for (const json& c : plot["children"])
        if (c.value("id", std::string()) == id)
            return &c;
    return nullptr;
}

// The axis nodes: the children after the data group.
std::vector<json> axis_nodes(const json& plot) {
    std::vector<json> out;
    bool after_data = false;
    for (const json& c : plot["children"]) {
        if (after_data)
            out.push_back(c);
        after_data = after_data || c.value("id", std::string()) == "plot-data";
    }
    return out;
}

// The paths that the first axis (x) drew: the axis nodes before its first tick label.
std::vector<json> x_axis_paths(const json& plot) {
    std::vector<json> out;
    for (const json& node : axis_nodes(plot)) {
        if (node["kind"] != "path")
            break;
        out.push_back(node);
    }
    return out;
}

// The paths that the second axis (y) drew: the paths between the x axis's texts and the y axis's texts.
std::vector<json> y_axis_paths(const json& plot) {
    std::vector<json> out;
    int stretch = 0; // 0 x paths, 1 x texts, 2 y paths
    for (const json& node : axis_nodes(plot)) {
        const bool path = node["kind"] == "path";
        if (stretch == 0 && !path)
            stretch = 1;
        else if (stretch == 1 && path)
            stretch = 2;
        else if (stretch == 2 && !path)
            break;
        if (stretch == 2)
            out.push_back(node);
    }
    return out;
}

Segment only_segment(const json& path) {
    const std::vector<Segment> segments = line_segments(path["d"].get<std::string>());
    EXPECT_EQ(segments.size(), 1u) << path["d"];
    return segments.empty() ? Segment{} : segments[0];
}

bool same_line(const Segment& s, Point a, Point b) {
    constexpr double eps = 1e-9;
    return std::abs(s.a.x - a.x) < eps && std::abs(s.a.y - a.y) < eps && std::abs(s.b.x - b.x) < eps &&
           std::abs(s.b.y - b.y) < eps;
}

// Whether some path of the list is the line from a to b.
bool has_line(const std::vector<json>& paths, Point a, Point b) {
    for (const json& path : paths)
        for (const Segment& s : line_segments(path["d"].get<std::string>()))
            if (same_line(s, a, b))
                return true;
    return false;
}

} // namespace

TEST(AxisDrawing, PlotAreaBackground) {
    struct Case {
        const char* what;
        std::string sheet;
        std::string plot_class;
        bool broken;
        bool axis_background;
        std::vector<std::string> ids;     // the children with an id, in order
        std::vector<std::string> corners; // the path data of the plot-area backgrounds, in order
    };
    const std::string rule = "plot::area { background: #f4f4f4; }";
    const Case cases[] = {
        {"no rule, no background", "", "", false, false, {"plot-grid", "plot-data"}, {}},
        {"the area part's background",
         rule,
         "",
         false,
         false,
         {"plot-area-background", "plot-grid", "plot-data"},
         {"M0,46 L66,46 L66,0 L0,0 Z"}},
        {"a rule for another class",
         "plot.shaded::area { background: #f4f4f4; }",
         "",
         false,
         false,
         {"plot-grid", "plot-data"},
         {}},
        {"a rule for the plot's class",
         "plot.shaded::area { background: #f4f4f4; }",
         "shaded",
         false,
         false,
         {"plot-area-background", "plot-grid", "plot-data"},
         {"M0,46 L66,46 L66,0 L0,0 Z"}},
        // [0, 4] and [6, 10] of 32 mm each around the 2 mm gap: one rectangle per visible piece.
        {"a broken x axis",
         rule,
         "",
         true,
         false,
         {"plot-area-background", "plot-area-background", "plot-grid", "plot-data"},
         {"M0,46 L32,46 L32,0 L0,0 Z", "M34,46 L66,46 L66,0 L34,0 Z"}},
        {"axis backgrounds come first",
         rule,
         "",
         false,
         true,
         {"axis-background-y", "axis-background-x", "plot-area-background", "plot-grid", "plot-data"},
         {"M0,46 L66,46 L66,0 L0,0 Z"}},
    };
    for (const Case& c : cases) {
        PlacedPlot p(c.sheet);
        ArgMap args;
        if (!c.plot_class.empty())
            args.insert_or_assign("class", Value::text(c.plot_class));
        if (c.broken)
            args.insert_or_assign(
                "x", p.axis({{"range", nums({0, 10})}, {"breaks", Value::list({nums({4, 6})})}}));
        if (c.axis_background) {
            args.insert_or_assign("x", p.axis({{"background", Value::text("#eeeeee")}}));
            args.insert_or_assign("y", p.axis({{"background", Value::text("#eeeeee")}}));
        }
        const json plot = p.build(args);
        EXPECT_EQ(child_ids(plot), c.ids) << c.what;
        std::vector<std::string> corners;
        for (const json& node : plot["children"]) {
            if (node.value("id", std::string()) != "plot-area-background")
                continue;
            corners.push_back(node["d"].get<std::string>());
            EXPECT_EQ(node["fill"], "#f4f4f4") << c.what;
            EXPECT_EQ(node["strokeStyle"]["color"], "none") << c.what;
            EXPECT_EQ(node["x"], 10.0) << c.what;
            EXPECT_EQ(node["y"], 4.0) << c.what;
            EXPECT_EQ(node["width"], 66.0) << c.what;
            EXPECT_EQ(node["height"], 46.0) << c.what;
        }
        EXPECT_EQ(corners, c.corners) << c.what;
    }
}

TEST(AxisDrawing, GridLines) {
    // x over [0, 4]: majors every 16.5 mm; y over [0, 8]: majors every 11.5 mm from the bottom.
    struct Case {
        const char* what;
        std::string sheet;
        ArgMap x, y;
        std::optional<ArgMap> style; // plot_style options
        std::size_t vertical, horizontal;
        std::string color;
        double width;
        bool dashed;
    };
    const ArgMap x_range{{"range", nums({0, 4})}};
    const ArgMap y_range{{"range", nums({0, 8})}};
    auto with = [](ArgMap base, std::string key, Value value) {
        base.insert_or_assign(std::move(key), std::move(value));
        return base;
    };
    const Case cases[] = {
        {"no grid by default", "", x_range, y_range, std::nullopt, 0, 0, "", 0, false},
        {"major x lines", "", with(x_range, "grid", Value::text("major")), y_range, std::nullopt, 5, 0,
         "#dddddd", 0.3 * kPoint, false},
        {"major y lines", "", x_range, with(y_range, "grid", Value::text("major")), std::nullopt, 0, 5,
         "#dddddd", 0.3 * kPoint, false},
        {"plot_style grid options", "", with(x_range, "grid", Value::text("major")), y_range,
         ArgMap{{"grid_color", Value::text("#ff0000")},
                {"grid_line_width", Value::number(1)},
                {"grid_line_dash", nums({2, 1})}},
         5, 0, "#ff0000", 1, true},
        {"the grid part's line colour", "plot::grid { line_color: #00aa00; }",
         with(x_range, "grid", Value::text("major")), y_range, std::nullopt, 5, 0, "#00aa00", 0.3 * kPoint,
         false},
    };
    for (const Case& c : cases) {
        PlacedPlot p(c.sheet);
        ArgMap args{{"x", p.axis(c.x)}, {"y", p.axis(c.y)}};
        if (c.style)
            args.insert_or_assign("style", p.object("plot_style", *c.style));
        const json plot = p.build(args);
        const json* grid = child(plot, "plot-grid");
        ASSERT_NE(grid, nullptr) << c.what;
        EXPECT_EQ((*grid)["clip"], json::parse(R"({"x": 0.0, "y": 0.0, "width": 66.0, "height": 46.0})"))
            << c.what;
        std::size_t vertical = 0, horizontal = 0;
        for (const json& line : (*grid)["children"]) {
            const Segment s = only_segment(line);
            if (s.a.x == s.b.x) {
                ++vertical;
                const double p_x = 16.5 * (vertical - 1);
                EXPECT_TRUE(same_line(s, {p_x, 0}, {p_x, 46})) << c.what;
            } else {
                ++horizontal;
                const double p_y = 46 - 11.5 * (horizontal - 1);
                EXPECT_TRUE(same_line(s, {0, p_y}, {66, p_y})) << c.what;
            }
            EXPECT_EQ(line["strokeStyle"]["color"], c.color) << c.what;
            EXPECT_NEAR(line["strokeStyle"]["width"].get<double>(), c.width, 1e-12) << c.what;
            EXPECT_EQ(!line["strokeStyle"]["dash"].empty(), c.dashed) << c.what;
            EXPECT_EQ(line["opacity"], 1) << c.what;
        }
        EXPECT_EQ(vertical, c.vertical) << c.what;
        EXPECT_EQ(horizontal, c.horizontal) << c.what;
    }
}

TEST(AxisDrawing, MinorGridLinesAreHalfOpaque) {
    PlacedPlot p;
    const json plot = p.build({{"x", p.axis({{"range", nums({0, 4})},
                                             {"grid", Value::text("both")},
                                             {"minor_ticks", Value::text("auto")}})}});
    const json* grid = child(plot, "plot-grid");
    ASSERT_NE(grid, nullptr);
    std::size_t majors = 0, minors = 0;
    for (const json& line : (*grid)["children"]) {
        const Segment s = only_segment(line);
        const double steps = s.a.x / 16.5; // majors at 0, 16.5, ..., 66
        const bool on_major = std::abs(steps - std::round(steps)) < 1e-9;
        if (on_major) {
            ++majors;
            EXPECT_EQ(minors, 0u) << "majors come first";
            EXPECT_EQ(line["opacity"], 1) << s.a.x;
        } else {
            ++minors;
            EXPECT_EQ(line["opacity"], 0.5) << s.a.x;
        }
    }
    EXPECT_EQ(majors, 5u);
    EXPECT_EQ(minors, 16u); // four fifths between each pair of majors
}

TEST(AxisDrawing, MinorGridWithoutMinorTicksUsesTheAutomaticValues) {
    // `grid = "both"` asks for minor lines: without `minor_ticks` they (and the minor tick marks) stand at
    // the automatic minor values; an explicit list or "auto" still decides, and "major" draws none.
    struct Case {
        const char* what;
        ArgMap x;
        std::size_t minor_lines;
        std::size_t tick_marks; // major and minor tick marks of the x axis
    };
    const auto x = [](std::string grid, std::optional<Value> minor) {
        ArgMap args{{"range", nums({0, 4})}, {"grid", Value::text(std::move(grid))}};
        if (minor)
            args.insert_or_assign("minor_ticks", *minor);
        return args;
    };
    const Case cases[] = {
        {"both, no minor_ticks", x("both", std::nullopt), 16, 5 + 16},
        {"both, minor_ticks auto", x("both", Value::text("auto")), 16, 5 + 16},
        {"both, explicit minor ticks", x("both", nums({0.5, 2.5})), 2, 5 + 2},
        {"major, no minor_ticks", x("major", std::nullopt), 0, 5},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        const json plot = p.build({{"x", p.axis(c.x)}, {"y", p.axis({{"range", nums({0, 8})}})}});
        const json* grid = child(plot, "plot-grid");
        ASSERT_NE(grid, nullptr) << c.what;
        std::size_t minor_lines = 0;
        for (const json& line : (*grid)["children"])
            minor_lines += line["opacity"] == 0.5 ? 1 : 0;
        EXPECT_EQ(minor_lines, c.minor_lines) << c.what;
        // The x axis's paths after its spine: one vertical mark per tick below the line y = 50.
        std::size_t marks = 0;
        for (const json& path : x_axis_paths(plot)) {
            const Segment s = only_segment(path);
            marks += s.a.x == s.b.x && std::abs(s.a.y - 50) < 1e-9 && s.b.y > 50 ? 1 : 0;
        }
        EXPECT_EQ(marks, c.tick_marks) << c.what;
    }
}

TEST(AxisDrawing, SpinesBreakMarksAndFrames) {
    struct Case {
        const char* what;
        ArgMap plot;
        ArgMap x;
        std::vector<std::pair<Point, Point>> present, absent;
    };
    const Point x_spine_a{10, 50}, x_spine_b{76, 50};
    const std::pair<Point, Point> x_spine{x_spine_a, x_spine_b}, y_spine{{10, 50}, {10, 4}};
    const std::pair<Point, Point> tick_0{{10, 50}, {10, 51.2}}, tick_4{{76, 50}, {76, 51.2}};
    const ArgMap broken{{"range", nums({0, 10})}, {"breaks", Value::list({nums({4, 6})})}};
    ArgMap bigger_marks = broken;
    bigger_marks.insert_or_assign("break_mark_size", Value::number(2));
    const Case cases[] = {
        {"spines along both axes", {}, {{"range", nums({0, 4})}}, {x_spine, y_spine, tick_0, tick_4}, {}},
        {"frame none: ticks without spines",
         {{"frame", Value::text("none")}},
         {{"range", nums({0, 4})}},
         {tick_0, tick_4},
         {x_spine, y_spine}},
        {"spine false hides one spine",
         {},
         {{"range", nums({0, 4})}, {"spine", Value::boolean(false)}},
         {y_spine, tick_0},
         {x_spine}},
        // Pieces [0, 4] over 10..42 and [6, 10] over 44..76.
        {"broken axis: two pieces and a mark at each end of the gap",
         {},
         broken,
         {{{10, 50}, {42, 50}},
          {{44, 50}, {76, 50}},
          {{41.5, 50.5}, {42.5, 49.5}},
          {{43.5, 50.5}, {44.5, 49.5}},
          {{42, 50}, {42, 51.2}},
          {{44, 50}, {44, 51.2}}},
         {x_spine}},
        {"break_mark_size",
         {},
         bigger_marks,
         {{{41, 51}, {43, 49}}, {{43, 51}, {45, 49}}},
         {{{41.5, 50.5}, {42.5, 49.5}}}},
        {"frame none: no break marks either",
         {{"frame", Value::text("none")}},
         broken,
         {{{42, 50}, {42, 51.2}}},
         {{{10, 50}, {42, 50}}, {{41.5, 50.5}, {42.5, 49.5}}, {{43.5, 50.5}, {44.5, 49.5}}}},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        ArgMap args = c.plot;
        args.insert_or_assign("x", p.axis(c.x));
        const json plot = p.build(args);
        std::vector<json> paths;
        for (const json& node : axis_nodes(plot))
            if (node["kind"] == "path")
                paths.push_back(node);
        for (const auto& [a, b] : c.present)
            EXPECT_TRUE(has_line(paths, a, b)) << c.what << ": (" << a.x << ", " << a.y << ")";
        for (const auto& [a, b] : c.absent)
            EXPECT_FALSE(has_line(paths, a, b)) << c.what << ": (" << a.x << ", " << a.y << ")";
        if (c.x.count("breaks") != 0) {
            // Ticks only inside the pieces: no tick mark lies in the gap.
            for (const json& path : x_axis_paths(plot)) {
                const Segment s = only_segment(path);
                EXPECT_FALSE(s.a.x > 42 + 1e-9 && s.a.x < 44 - 1e-9 && s.a.x == s.b.x) << c.what;
            }
        }
    }
}

TEST(AxisDrawing, BoxFrame) {
    PlacedPlot p;
    const json plain = p.build({});
    const json boxed = p.build({{"frame", Value::text("box")}});
    const std::vector<json> before = axis_nodes(plain), after = axis_nodes(boxed);
    ASSERT_EQ(after.size(), before.size() + 2);
    // The top and right edges come after every axis's nodes, in the plot's text colour, 0.6 pt wide.
    const json& top = after[after.size() - 2];
    const json& right = after[after.size() - 1];
    EXPECT_TRUE(same_line(only_segment(top), {10, 4}, {76, 4}));
    EXPECT_TRUE(same_line(only_segment(right), {76, 4}, {76, 50}));
    for (const json* edge : {&top, &right}) {
        EXPECT_EQ((*edge)["strokeStyle"]["color"], "#222222");
        EXPECT_NEAR((*edge)["strokeStyle"]["width"].get<double>(), 0.6 * kPoint, 1e-12);
    }
    // The plot's colour and the style's line width draw the frame.
    PlacedPlot q;
    const json styled = q.build({{"frame", Value::text("box")},
                                 {"color", Value::text("#336699")},
                                 {"style", q.object("plot_style", {{"line_width", Value::number(1)}})}});
    const std::vector<json> nodes = axis_nodes(styled);
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_EQ(nodes.back()["strokeStyle"]["color"], "#336699");
    EXPECT_NEAR(nodes.back()["strokeStyle"]["width"].get<double>(), 1, 1e-12);
}

TEST(AxisDrawing, LineOptionsRestyleAxisPaths) {
    struct Case {
        const char* what;
        ArgMap x;
        std::string color;
        double width;
        bool dashed;
        std::string cap;
    };
    const Case cases[] = {
        {"defaults", {}, "#222222", 0.6 * kPoint, false, "butt"},
        {"line options of the axis",
         {{"line_color", Value::text("#aa0000")},
          {"line_width", Value::number(0.5)},
          {"line_dash", nums({2, 1})},
          {"line_cap", Value::text("round")}},
         "#aa0000",
         0.5,
         true,
         "round"},
        // The axis's colour draws its spine when it has no line colour.
        {"the axis colour", {{"color", Value::text("#0000aa")}}, "#0000aa", 0.6 * kPoint, false, "butt"},
        {"a colour text is normalised",
         {{"line_color", Value::text("rgb(255, 0, 0)")}},
         "#ff0000",
         0.6 * kPoint,
         false,
         "butt"},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        ArgMap x = c.x;
        x.insert_or_assign("minor_ticks", Value::text("auto"));
        const json plot = p.build({{"x", p.axis(x)}});
        const std::vector<json> x_paths = x_axis_paths(plot);
        // Spine, five majors and the minors between them.
        EXPECT_GT(x_paths.size(), 6u) << c.what;
        for (const json& path : x_paths) {
            const json& stroke = path["strokeStyle"];
            EXPECT_EQ(stroke["color"], c.color) << c.what;
            EXPECT_NEAR(stroke["width"].get<double>(), c.width, 1e-12) << c.what;
            EXPECT_EQ(!stroke["dash"].empty(), c.dashed) << c.what;
            EXPECT_EQ(stroke["cap"], c.cap) << c.what;
        }
        // The other axis keeps its plain stroke.
        const std::vector<json> y_paths = y_axis_paths(plot);
        EXPECT_FALSE(y_paths.empty()) << c.what;
        for (const json& path : y_paths) {
            EXPECT_EQ(path["strokeStyle"]["color"], "#222222") << c.what;
            EXPECT_TRUE(path["strokeStyle"]["dash"].empty()) << c.what;
        }
    }
}

TEST(AxisDrawing, AxisBackgroundNeedsAnArea) {
    // Without tick labels the box is the bare axis line: drawn only when padding gives it both sides.
    struct Case {
        const char* what;
        ArgMap x;
        std::optional<std::string> d;
    };
    const Case cases[] = {
        {"a bare axis line",
         {{"background", Value::text("#eeeeee")}, {"tick_labels", Value::boolean(false)}},
         std::nullopt},
        {"padded",
         {{"background", Value::text("#eeeeee")},
          {"tick_labels", Value::boolean(false)},
          {"padding", nums({1})}},
         "M9,49 L77,49 L77,51 L9,51 Z"},
        {"a border colour alone",
         {{"border_color", Value::text("#000000")},
          {"tick_labels", Value::boolean(false)},
          {"padding", nums({1})}},
         "M9,49 L77,49 L77,51 L9,51 Z"},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        const json plot = p.build({{"x", p.axis(c.x)}});
        const json* background = child(plot, "axis-background-x");
        ASSERT_EQ(background != nullptr, c.d.has_value()) << c.what;
        if (!background)
            continue;
        EXPECT_EQ((*background)["d"], *c.d) << c.what;
        EXPECT_EQ((*background)["fill"], c.x.count("background") ? json("#eeeeee") : json("none")) << c.what;
        EXPECT_EQ(plot["plotDecorations"].back()["name"], "x.background") << c.what;
    }
}

// An axis background has no outline unless one is asked for: a border colour (0.3 mm by default) or a
// border width (black by default).
TEST(AxisDrawing, AxisBackgroundOutlineOnlyWhenAsked) {
    struct Case {
        const char* what;
        ArgMap border;
        const char* color;
        double width;
    };
    const Case cases[] = {
        {"background and padding only", {}, "none", 0.0},
        {"a border colour", {{"border_color", Value::text("#ff0000")}}, "#ff0000", 0.3},
        {"a border width", {{"border_width", new_mm_length(1)}}, "#000000", 1.0},
        {"both",
         {{"border_color", Value::text("#ff0000")}, {"border_width", new_mm_length(0.5)}},
         "#ff0000",
         0.5},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        ArgMap x{{"background", Value::text("#eeeeee")}, {"padding", nums({1})}};
        x.insert(c.border.begin(), c.border.end());
        const json plot = p.build({{"x", p.axis(x)}});
        const json* background = child(plot, "axis-background-x");
        ASSERT_NE(background, nullptr) << c.what;
        const json& stroke = (*background)["strokeStyle"];
        EXPECT_EQ(stroke["color"], c.color) << c.what;
        EXPECT_NEAR(stroke["width"].get<double>(), c.width, 1e-12) << c.what;
    }
}

// An offset exponent that the labels cannot use (dividing by it overflows) gives way to the domain's own
// power of ten, and says so; an exponent that works says nothing. The y domain is about -0.4 to 8.4.
TEST(AxisDrawing, UnusableOffsetExponentIsReported) {
    struct Case {
        double exponent;
        const char* notice; // nullptr: no notice
    };
    const Case cases[] = {
        {-309, "y exponent -309 使刻度数值溢出；已改用数据自身的指数 0"},
        {-308, "y exponent -308 使刻度数值溢出；已改用数据自身的指数 0"},
        {-5, nullptr},
        {3, nullptr},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        p.build(
            {{"y", p.axis({{"notation", Value::text("offset")}, {"exponent", Value::number(c.exponent)}})}});
        std::vector<std::string> notices;
        for (const Diagnostic& d : p.interp.warnings)
            if (d.code == "W_PLOT_LAYOUT" && d.message.find("exponent") != std::string::npos)
                notices.push_back(d.message);
        if (c.notice == nullptr)
            EXPECT_TRUE(notices.empty()) << c.exponent << ": " << (notices.empty() ? "" : notices.front());
        else
            EXPECT_EQ(notices, std::vector<std::string>{c.notice}) << c.exponent;
    }
}

namespace {

// The decoration entries of one axis's tick labels, in axis order.
std::vector<json> tick_entries(const json& plot, std::string_view axis) {
    std::vector<json> out;
    const std::string prefix = std::string(axis) + ".tick:";
    for (const json& entry : plot["plotDecorations"])
        if (entry.value("name", std::string()).starts_with(prefix))
            out.push_back(entry);
    return out;
}

// The overlap warnings about tick labels.
std::vector<std::string> tick_overlap_warnings(const Interpreter& interp) {
    std::vector<std::string> out;
    for (const Diagnostic& d : interp.warnings)
        if (d.code == "W_PLOT_LAYOUT" && d.message.find("刻度标签重叠") != std::string::npos)
            out.push_back(d.message);
    return out;
}

} // namespace

// Long category names beside the y axis take much of the chart's width; the x labels were thinned over the
// area the plot had before, and ran together ("1,000,0001,200,000") at some widths. Over a sweep of widths
// no two neighbouring x labels overlap, and no overlap is reported.
TEST(AxisDrawing, TickLabelsNeverRunTogetherOverASweepOfWidths) {
    for (int width = 100; width <= 200; width += 2) {
        PlacedPlot p;
        p.material.layers = {{"bar",
                              {{"positions", nums({1, 2, 3})},
                               {"values", nums({1400000, 900000, 1200000})},
                               {"orientation", Value::text("horizontal")}}}};
        const Value names = Value::list({Value::text("a very long category name one"),
                                         Value::text("another rather long category"),
                                         Value::text("third category with words")});
        const json plot = p.build({{"size", nums({static_cast<double>(width), 70})},
                                   {"y", p.axis({{"ticks", nums({1, 2, 3})}, {"tick_text", names}})}},
                                  true);
        const std::vector<json> labels = tick_entries(plot, "x");
        ASSERT_GE(labels.size(), 2u) << width;
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_LT(labels[i - 1]["right"].get<double>(), labels[i]["left"].get<double>())
                << "width " << width << ": " << labels[i - 1]["name"] << " and " << labels[i]["name"];
        EXPECT_EQ(tick_overlap_warnings(p.interp), std::vector<std::string>{}) << width;
    }
}

// Labels turned by 45° whose turned outlines stay apart are no overlap, although their upright bounds
// meet; labels that do run into each other still are.
TEST(AxisDrawing, TurnedTickLabelsAreCheckedByTheirTurnedOutlines) {
    struct Case {
        const char* what;
        double step;
        bool reported;
    };
    // 45° labels about 3.3 mm thick on an 80 mm chart: 6 mm apart along the axis they stand 4.2 mm apart
    // across their slant, 3 mm apart only 2.1 mm.
    const Case cases[] = {
        {"eleven labels apart", 100000, false},
        {"twenty-one labels crowded", 50000, true},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        p.material.layers = {{"line", {{"x", nums({0, 1000000})}, {"y", nums({0, 8})}}}};
        std::vector<double> ticks;
        for (double v = 0; v <= 1000000; v += c.step)
            ticks.push_back(v);
        const json plot =
            p.build({{"size", nums({80, 60})},
                     {"x", p.axis({{"tick_rotation", Value::number(45)}, {"ticks", nums(ticks)}})}},
                    true);
        const std::vector<json> labels = tick_entries(plot, "x");
        ASSERT_EQ(labels.size(), ticks.size()) << c.what;
        // The upright bounds of neighbours meet in both cases: only the turned outlines tell them apart.
        EXPECT_GT(labels[1]["right"].get<double>(), labels[2]["left"].get<double>()) << c.what;
        EXPECT_EQ(!tick_overlap_warnings(p.interp).empty(), c.reported) << c.what;
    }
}

namespace {

// The decoration entries called `name`, in list order.
std::vector<json> entries_named(const json& plot, std::string_view name) {
    std::vector<json> out;
    for (const json& entry : plot["plotDecorations"])
        if (entry.value("name", std::string()) == name)
            out.push_back(entry);
    return out;
}

std::vector<std::string> layout_warnings(const Interpreter& interp) {
    std::vector<std::string> out;
    for (const Diagnostic& d : interp.warnings)
        if (d.code == "W_PLOT_LAYOUT")
            out.push_back(d.message);
    return out;
}

bool boxes_meet(const json& a, const json& b) {
    return a["left"].get<double>() < b["right"].get<double>() &&
           a["right"].get<double>() > b["left"].get<double>() &&
           a["top"].get<double>() < b["bottom"].get<double>() &&
           a["bottom"].get<double>() > b["top"].get<double>();
}

} // namespace

// The labels either side of a break stand the gap apart: the later one gives way, its tick stays, and no
// overlap is reported, with automatic and with fixed margins, on either axis.
TEST(AxisDrawing, TickLabelsEitherSideOfABreakStayApart) {
    struct Case {
        const char* what;
        std::string axis;
        bool automatic;
    };
    const Case cases[] = {
        {"x, automatic margins", "x", true},
        {"x, fixed margins", "x", false},
        {"y, automatic margins", "y", true},
    };
    for (const Case& c : cases) {
        PlacedPlot p;
        p.material.layers = {{"line", {{"x", nums({0, 100})}, {"y", nums({0, 100})}}}};
        const json plot = p.build(
            {{"size", nums({100, 80})},
             {c.axis, p.axis({{"range", nums({0, 100})}, {"breaks", Value::list({nums({10, 90})})}})}},
            c.automatic);
        const std::vector<json> labels = tick_entries(plot, c.axis);
        ASSERT_GE(labels.size(), 3u) << c.what;
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(boxes_meet(labels[i], labels[j]))
                    << c.what << ": " << labels[i]["name"] << " and " << labels[j]["name"];
        EXPECT_EQ(entries_named(plot, c.axis + ".tick:10").size(), 1u) << c.what;
        EXPECT_EQ(entries_named(plot, c.axis + ".tick:90").size(), 0u) << c.what;
        EXPECT_EQ(tick_overlap_warnings(p.interp), std::vector<std::string>{}) << c.what;
    }
}

// Colour bars of one side stand side by side in call order, and the automatic margins hold them all.
// With fixed margins they stand the same way, and the missing room reported is that of the outermost.
TEST(AxisDrawing, MarginsHoldEveryColourBarOfASide) {
    struct Case {
        const char* what;
        std::string position;
        int bars;
        ArgMap bar; // options of every bar
        bool with_right_axis;
    };
    const Case cases[] = {
        {"two on the right", "right", 2, {}, false},
        {"three on the right, titled", "right", 3, {{"label", Value::text("level")}}, false},
        {"two on the right beyond a right-hand axis", "right", 2, {}, true},
        {"two on the left", "left", 2, {{"label", Value::text("level")}}, false},
        {"two at the bottom", "bottom", 2, {}, false},
        {"two at the top", "top", 2, {}, false},
    };
    for (const Case& c : cases) {
        for (const bool automatic : {true, false}) {
            PlacedPlot p;
            p.material.layers = {{"heatmap", {{"z", Value::list({nums({0, 1}), nums({2, 3})})}}}};
            if (c.with_right_axis)
                p.material.layers.push_back({"add_axis",
                                             {{"name", Value::text("y2")},
                                              {"side", Value::text("right")},
                                              {"axis", p.axis({{"range", nums({0, 1000000})}})}}});
            for (int i = 0; i < c.bars; ++i) {
                ArgMap options = c.bar;
                options.insert_or_assign("position", Value::text(c.position));
                p.material.layers.push_back({"colorbar", options});
            }
            const json plot = p.build({{"size", nums({120, 90})}}, automatic);
            const std::string what = std::string(c.what) + (automatic ? ", automatic" : ", fixed");
            const std::vector<json> bars = entries_named(plot, "colorbar");
            ASSERT_EQ(bars.size(), static_cast<std::size_t>(c.bars)) << what;
            for (std::size_t i = 1; i < bars.size(); ++i) {
                EXPECT_FALSE(boxes_meet(bars[i - 1], bars[i])) << what << ": bar " << i;
                // Outwards in call order.
                const double before = c.position == "right"  ? bars[i - 1]["right"].get<double>()
                                      : c.position == "left" ? -bars[i - 1]["left"].get<double>()
                                      : c.position == "top"  ? -bars[i - 1]["top"].get<double>()
                                                             : bars[i - 1]["bottom"].get<double>();
                const double now = c.position == "right"  ? bars[i]["left"].get<double>()
                                   : c.position == "left" ? -bars[i]["right"].get<double>()
                                   : c.position == "top"  ? -bars[i]["bottom"].get<double>()
                                                          : bars[i]["top"].get<double>();
                EXPECT_LE(before, now + 1e-9) << what << ": bar " << i;
            }
            const std::vector<std::string> warnings = layout_warnings(p.interp);
            if (automatic) {
                for (const json& bar : bars) {
                    EXPECT_GE(bar["left"].get<double>(), 0.0) << what;
                    EXPECT_GE(bar["top"].get<double>(), 0.0) << what;
                    EXPECT_LE(bar["right"].get<double>(), 120.0) << what;
                    EXPECT_LE(bar["bottom"].get<double>(), 90.0) << what;
                }
                EXPECT_EQ(warnings, std::vector<std::string>{}) << what;
            } else if (c.position == "right") {
                // Margins (10, 4, 4, 10): the outermost bar decides the missing room on the right.
                char expected[64];
                std::snprintf(expected, sizeof expected, "右侧缺少约 %.2f mm",
                              bars.back()["right"].get<double>() - 120 + 1);
                ASSERT_EQ(warnings.size(), 1u) << what;
                EXPECT_NE(warnings[0].find(expected), std::string::npos) << what << ": " << warnings[0];
            }
        }
    }
}
