/*
 * Checks the geometry that scene scripts can ask of placed shapes: bounds, painted ink, paths and
 * their segments, nodes and points, and searches for nearest points, ray hits, corners, extrema
 * and inflections. Most tests append statements to a shared prelude through run_query() and read
 * the resulting variables with number_of(). The later ones build their own long paths, since they
 * compare indexed lookups with a scan over every segment, or measure how query work counts against
 * the step limit. Coordinates are in millimetres with y growing down the page, which decides the
 * sign of normals and angles.
 */
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/geometry/query_path.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/object.hpp"
#include "engine/interpreter_support.hpp"

namespace quivane::core::testing {
namespace {

// A canvas, a 20 × 10 rectangle placed at (5, 5), an open polyline (0,0) → (10,0) → (10,10), a circle of
// radius 5 at the origin with a 1 mm border, and a path of two subpaths.
constexpr const char* kPrelude = R"(c = canvas(size = (80, 60))
r = c.add(rect(size = (20, 10)), offset = (5, 5))
p = c.add(polyline(points = [(0, 0), (10, 0), (10, 10)]))
e = c.add(ellipse(size = (10, 10), border_color = "#000000", border_width = 1mm))
two = c.add(path(commands = [move_to(0, 0), line_to(4, 0), move_to(0, 5), line_to(4, 5)]))
)";

// The prelude binds c, r, p, e and two, so a body that reuses one of these names replaces the
// shape. The box of e starts at the origin, which puts the centre of the circle at (5, 5).
Evaluation run_query(const std::string& body) {
    return run_source(std::string(kPrelude) + body + "\n");
}

// Never stops the test itself: a missing variable or a value of another type is recorded as a
// failure and yields NaN. NaN equals nothing, itself included, so the comparison in the caller
// fails too.
double number_of(const Evaluation& run, const std::string& name) {
    std::optional<Value> value = run.get(name);
    EXPECT_TRUE(value) << name;
    if (!value)
        return std::nan("");
    // Both the type test and the read use what follow_measured() yields, not the value as it was
    // bound.
    const Value& inner = value->follow_measured();
    EXPECT_TRUE(inner.is_number()) << name;
    return inner.is_number() ? inner.as_number().value : std::nan("");
}

// One failing script, appended to the prelude, with the exact code and message it must produce.
// Messages are compared whole, so the lists of available members in them are part of what is
// tested.
struct ErrorRow {
    const char* body;
    const char* code;
    const char* message;
};

// Each row runs in a fresh evaluation of the prelude. Where a call is wrong in two ways, the row
// fixes which error wins: r.path.foo(1) reports the positional argument before the unknown name,
// and start.foo() the missing argument before the unknown method.
TEST(GeometryQueries, ErrorsCarryTheirCodesAndTexts) {
    // The limits follow from the prelude. The outline of r has 4 segments and a length of 2 x (20
    // + 10) = 60, so index 4 and distance 61 are just outside. Node 1 of p is the corner (10, 0),
    // where the path arrives rightward and leaves downward, so it has no single tangent. The ray
    // from (-5, 0) runs along the first side of p. The point (5, 5) is the centre of e, equally
    // far from its whole outline. A between() from a point to itself gives an empty path, which
    // the last three rows query.
    const ErrorRow rows[] = {
        {"c.add(rect(size = (1, 1)), target = r.path.segments[4])", "E_INDEX",
         "路径段索引越界：索引 4，共 4 项（0–3）"},
        {"c.add(rect(size = (1, 1)), target = r.path.subpaths)", "E_ANCHOR",
         "需要一个锚点，不能使用几何视图"},
        {"x = r.path.subpaths.center", "E_TYPE", "先选择集合中的元素，再访问属性"},
        {"x = r.center.tangent", "E_ANCHOR_DIRECTION", "此锚点没有路径方向"},
        {"x = r.bounds.center.tangent", "E_ANCHOR_DIRECTION", "此锚点没有路径方向"},
        {"x = c.center.normal", "E_ANCHOR_DIRECTION", "此锚点没有路径方向"},
        {"x = c.center.foo", "E_NAME", "未知锚点属性 foo；可选：x、y、tangent、normal、tangent_angle"},
        {"c.add(rect(size = (1, 1)), target = self.bounds.center)", "E_ANCHOR",
         "self 只能作为 anchor 的自身选择器"},
        {"x = r.path.at(distance = 61)", "E_PATH", "distance 超出路径范围"},
        {"x = r.path.at(t = 0.5)", "E_PATH", "t 需要先选择曲线段"},
        {"x = r.path.at(fraction = 1.5)", "E_PATH", "fraction 超出 0..1"},
        {"x = r.path.at(fraction = 0.5, t = 0.5)", "E_ARG",
         "at 恰好选择 fraction、distance、t 之一，收到 fraction、t"},
        {"x = r.path.extrema(axis = \"z\")", "E_ARG", "axis 须为 x/y，收到 \"z\""},
        {"x = r.path.corners(axis = \"x\")", "E_ARG", "未知特征查询参数 axis：corners 不接受参数"},
        {"x = p.path.nodes[1].tangent", "E_ANCHOR_DIRECTION",
         "尖角或尖点的方向不唯一，请使用 with_side(\"incoming\"|\"outgoing\")"},
        {"x = p.path.nodes[3]", "E_INDEX", "节点索引越界：索引 3，共 3 项（0–2）"},
        {"x = p.path.nodes[1.5]", "E_INDEX", "索引需要非负整数，收到 1.5"},
        {"x = p.path.nodes[\"a\"]", "E_UNIT", "需要有限的无单位数值，收到文本 \"a\""},
        {"x = r.bounds[0]", "E_TYPE", "此几何值不能索引"},
        {"x = p.path.intersections(ray(origin = [-5, 0], direction = [1, 0]))", "E_GEOMETRY",
         "射线与路径存在连续重合区间"},
        {"x = e.path.nearest(to = [5, 5])", "E_GEOMETRY", "最近点构成连续区间，请明确选取路径位置"},
        {"x = e.path.nearest(to = [10mm])", "E_ARG", "坐标需要两个物理长度"},
        {"x = e.path.nearest(from = [1, 1])", "E_ARG", "nearest 需要 to"},
        {"x = two.path.segments", "E_PATH", "连续路径操作需要先选择 subpaths[i]"},
        {"x = two.path.start", "E_PATH", "连续路径操作需要先选择 subpaths[i]"},
        {"x = r.path.controls", "E_PATH", "controls 需要先选择曲线段"},
        {"x = r.path.foo()", "E_NAME",
         "未知路径方法 "
         "foo；可选：at、between、in_space、nearest、extrema、corners、inflections、intersections"},
        {"x = r.path.foo(1)", "E_ARG", "搜索查询使用具名参数"},
        {"x = r.path.start.foo()", "E_ARG", "with_side 需要一个 side 参数"},
        {"x = r.path.start.foo(1)", "E_NAME", "锚点仅支持 with_side"},
        {"x = r.path.start.with_side(\"left\")", "E_ARG", "side 须为 incoming/outgoing，收到 \"left\""},
        {"x = r.bounds.area", "E_NAME",
         "矩形区域提供九点锚点与 width/height，没有 area；可选：width、height，及九点锚点 "
         "top_left…bottom_right"},
        {"x = r.area", "E_NAME",
         "未知属性 "
         "area；已放置实例的成员：ink、path、bounds、width、height、top_left、top_center、top_right、middle_"
         "left、center、middle_right、bottom_left、bottom_center、bottom_right"},
        {"x = r.path.bounds.foo", "E_NAME",
         "矩形区域提供九点锚点与 width/height，没有 foo；可选：width、height，及九点锚点 "
         "top_left…bottom_right"},
        {"x = r.path.length", "E_NAME",
         "未知路径属性 "
         "length；可选：bounds、start、end、subpaths、segments、nodes、controls、path，及九点锚点 "
         "top_left…bottom_right"},
        {"x = r.path.start.z", "E_NAME", "未知锚点属性 z；可选：x、y、tangent、normal、tangent_angle"},
        {"x = len(r.bounds)", "E_TYPE", "需要几何集合"},
        {"x = r.path.start.with_side(\"incoming\").tangent.foo", "E_NAME", "列表 没有属性 foo"},
        {"f = c.add(ellipse(size = (10, 10)))\nx = f.ink.bounds", "E_GEOMETRY", "绘制区域为空"},
        {"x = e.ink.area", "E_NAME", "ink 提供 bounds/boundary"},
        {"x = r.path.at(fraction = 0.5).between(r.path.start, r.path.end)", "E_ARG",
         "with_side 需要一个 side 参数"},
        {"x = r.path.between(r.path.end, r.path.start)", "E_PATH", "反向区间或跨闭合接缝须显式 wrap=true"},
        {"x = r.path.between(r.path.start, p.path.end)", "E_PATH", "between 端点须来自同一子路径"},
        {"x = r.path.between(r.center, r.path.end)", "E_PATH", "between 端点须在路径上"},
        {"x = r.path.in_space(\"world\")", "E_ARG", "space 须为 local/parent，收到 \"world\""},
        {"x = p.path.between(p.path.start, p.path.start).nodes[0]", "E_INDEX",
         "节点索引越界：索引 0，集合为空"},
        {"x = p.path.between(p.path.start, p.path.start).at(fraction = 0.5)", "E_PATH", "路径为空"},
        {"x = p.path.between(p.path.start, p.path.start).end", "E_PATH", "路径为空"},
    };
    // The body is attached to every check, since many rows share a code and some share a message.
    for (const ErrorRow& row : rows) {
        Evaluation run = run_query(row.body);
        // The checks below dereference the error, so a script that unexpectedly succeeds has to
        // end the test here.
        ASSERT_TRUE(run.error) << row.body;
        EXPECT_EQ(run.error->code, row.code) << row.body;
        EXPECT_EQ(run.error->message, row.message) << row.body;
    }
}

// Reads one value through each kind of member. Expected numbers follow from r spanning (5, 5) to
// (25, 15) and p running (0, 0), (10, 0), (10, 10).
TEST(GeometryQueries, MembersAndPositions) {
    // Every answer is bound to a variable of its own, so a single evaluation serves all the
    // checks. The line that creates sized passes a queried width back in as an argument, and the
    // loop at the end walks a geometry collection directly.
    Evaluation run = run_query(R"(w = r.bounds.width
bx = r.bottom_right.x
px = r.path.bottom_right.x
n = len(p.path.nodes)
sx = r.path.start.x
ex = r.path.segments[2].end.x
mx = r.path.at(fraction = 0.5).x
dx = r.path.at(distance = 20).x
tx = r.path.segments[1].at(t = 0.5).y
angle = p.path.nodes[1].with_side("outgoing").tangent_angle
normal = p.path.nodes[0].normal[1]
k = len(two.path.subpaths)
sub = two.path.subpaths[1].center.y
cy = c.center.y
ink = e.ink.bounds.width
sized = c.add(rect(size = (r.bounds.width, 2)))
sw = sized.width
cs = 0
for s in p.path.segments { cs = cs + 1 }
)");
    // format_diagnostic() runs only if the assertion fails, so the error is not dereferenced on a
    // clean run.
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_DOUBLE_EQ(number_of(run, "w"), 20);
    EXPECT_DOUBLE_EQ(number_of(run, "bx"), 25);
    EXPECT_DOUBLE_EQ(number_of(run, "px"), 25);
    EXPECT_DOUBLE_EQ(number_of(run, "n"), 3);
    EXPECT_DOUBLE_EQ(number_of(run, "sx"), 5);
    EXPECT_DOUBLE_EQ(number_of(run, "ex"), 5); // segment 2 runs from (25, 15) to (5, 15)
    // Half of the 60 mm outline is 30 mm: 20 along the top to (25, 5), then 10 down to (25, 15).
    EXPECT_NEAR(number_of(run, "mx"), 25, 1e-9);
    // 20 mm is exactly the length of the top side, so the position is the corner (25, 5).
    EXPECT_NEAR(number_of(run, "dx"), 25, 1e-9);
    // Here t belongs to one segment and not to the whole path: segment 1 runs from (25, 5) to (25,
    // 15), and its middle has y = 10.
    EXPECT_NEAR(number_of(run, "tx"), 10, 1e-12);
    // The side after the corner of p points down the page, which is +90 degrees because y grows
    // downward. Without with_side the corner would be refused.
    EXPECT_NEAR(number_of(run, "angle"), 90, 1e-12);
    EXPECT_NEAR(number_of(run, "normal"), -1, 1e-12); // the left normal of a rightward start points up
    EXPECT_DOUBLE_EQ(number_of(run, "k"), 2);
    // Bounds are taken of the chosen subpath alone, which lies flat at y = 5. The box of the whole
    // path would give 2.5.
    EXPECT_DOUBLE_EQ(number_of(run, "sub"), 5);
    EXPECT_DOUBLE_EQ(number_of(run, "cy"), 30);
    // Half of the 1 mm border lies outside the outline on each side, so 10 mm becomes 11, while
    // bounds and path ignore the border.
    EXPECT_NEAR(number_of(run, "ink"), 11, 1e-9);
    // The width measured on r was accepted as a size, so the new rectangle is 20 mm wide as well.
    EXPECT_DOUBLE_EQ(number_of(run, "sw"), 20);
    // An open path of three points has two segments; a closing side would make it three.
    EXPECT_DOUBLE_EQ(number_of(run, "cs"), 2);
}

// Outlines without an exact form take the painted outline of the path kernel: strokes with their joins,
// dashes, compound lines and heads, in the container's coordinates wherever the shape is placed.
TEST(GeometryQueries, InkOfPaintedOutlines) {
    // The oval is placed away from the origin so that a result in the shape's own coordinates
    // would show up in ox. The ring and the twin have no fill, which leaves the stroke alone to
    // decide their ink.
    Evaluation run = run_query(
        R"(oval = c.add(ellipse(size = (20, 10), border_color = "#000000", border_width = 1mm), offset = (30, 20))
ow = oval.ink.bounds.width
oh = oval.ink.bounds.height
ox = oval.ink.bounds.top_left.x - oval.bounds.top_left.x
box = c.add(rect(size = (20, 10), border_color = "#000000", border_width = 0.3mm))
bw = box.ink.bounds.width
bh = box.ink.bounds.height
ring = c.add(ellipse(size = (10, 10), fill = "none", border_color = "#000000", border_width = 1mm, border_dash = [1, 1]))
dw = ring.ink.bounds.width
twin = c.add(rect(size = (10, 10), fill = "none", border_color = "#000000", border_width = 1mm, border_style = "double"))
tw = twin.ink.bounds.width
arrow = c.add(line(length = 20, line_width = 0.5mm, end_head = head(size = (2, 4))))
ah = arrow.ink.bounds.height
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // A border centred on the outline adds half its width at each side: 20 + 2 x 0.5 = 21, and 11
    // for the height.
    EXPECT_NEAR(number_of(run, "ow"), 21, 1e-3);
    EXPECT_NEAR(number_of(run, "oh"), 11, 1e-3);
    // Ink starts half a border to the left of the bounds. Both corners are in canvas coordinates,
    // so the offset of 30 cancels out.
    EXPECT_NEAR(number_of(run, "ox"), -0.5, 1e-3);
    EXPECT_NEAR(number_of(run, "bw"), 20.3, 1e-6);
    EXPECT_NEAR(number_of(run, "bh"), 10.3, 1e-6);
    // Only a range is checked, because how far the ink reaches depends on where the dashes fall. A
    // dash across an extreme point gives the full 11 mm; a gap there gives less.
    EXPECT_GT(number_of(run, "dw"), 10);
    EXPECT_LE(number_of(run, "dw"), 11 + 1e-6);
    // The outer edge of a double border lies where that of a solid one of the same width would: 10
    // + 2 x 0.5.
    EXPECT_NEAR(number_of(run, "tw"), 11, 1e-6);
    EXPECT_NEAR(number_of(run, "ah"), 4, 1e-3); // the head is wider than the stroke
}

// Covers the searches that return lists, where the number of answers matters as much as their
// positions.
TEST(GeometryQueries, SearchMethods) {
    // Besides the number of hits, the two ray lines show that intersections() takes its ray either
    // by position or by name.
    Evaluation run = run_query(R"(near = e.path.nearest(to = [12, 12])
nx = near[0].x
ny = near[0].y
nn = len(near)
box = c.add(rect(size = (10, 10)))
mids = len(box.path.nearest(to = [5, 5]))
hits = len(e.path.intersections(ray(origin = [-10, 5], direction = [1, 0])))
away = len(e.path.intersections(ray = ray(origin = [-10, 5], direction = [-1, 0])))
corners = len(r.path.corners())
round = len(e.path.corners())
flat = len(r.path.extrema(axis = "x"))
ey = len(e.path.extrema())
curve = c.add(path(commands = [move_to(0, 0), cubic_to(1, 1, 2, -1, 3, 0)]))
inflection = curve.path.inflections()[0].x
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // The nearest point to (12, 12) lies on the diagonal through the centre (5, 5), one radius
    // out: 5 + 5 / sqrt(2), about 8.536 in both coordinates.
    const double d = 5 + 5 / std::sqrt(2.0);
    EXPECT_NEAR(number_of(run, "nx"), d, 1e-9);
    EXPECT_NEAR(number_of(run, "ny"), d, 1e-9);
    EXPECT_DOUBLE_EQ(number_of(run, "nn"), 1);
    EXPECT_DOUBLE_EQ(number_of(run, "mids"), 4); // the four edge midpoints of a square from its centre
    // The ray runs through the centre at y = 5, entering the circle at (0, 5) and leaving it at
    // (10, 5).
    EXPECT_DOUBLE_EQ(number_of(run, "hits"), 2);
    // Same start but pointing away. A ray extends one way only, so the circle behind it is not
    // hit.
    EXPECT_DOUBLE_EQ(number_of(run, "away"), 0);
    EXPECT_DOUBLE_EQ(number_of(run, "corners"), 4);
    EXPECT_DOUBLE_EQ(number_of(run, "round"), 0);
    // The left and right sides of r hold x constant along their whole length, so there is no
    // single extreme point to return.
    EXPECT_DOUBLE_EQ(number_of(run, "flat"), 0);
    EXPECT_DOUBLE_EQ(number_of(run, "ey"), 2); // bottom and top; the seam on the right is no y extremum
    // The control points have x = 0, 1, 2, 3, which makes x = 3t. The curve is symmetric about its
    // middle, so it bends the other way at t = 0.5, where x is 1.5.
    EXPECT_NEAR(number_of(run, "inflection"), 1.5, 1e-9);
}

// Uses queried points as placement targets and checks the top-left corner each new 2 x 2 square
// ends up with.
TEST(GeometryQueries, PlacementWithQueriesAndRepeatedAnswers) {
    // The squares try the anchor forms in turn: a named anchor, a self selector resolved on the
    // new shape, and a point on a path. The last one also has its offset measured in the direction
    // of the path.
    Evaluation run = run_query(R"(a = c.add(rect(size = (2, 2)), target = r.bottom_right, anchor = "center")
b = c.add(rect(size = (2, 2)), anchor = self.bottom_right, target = c.center)
m = c.add(rect(size = (2, 2)), target = e.path.at(fraction = 0.25), anchor = "center")
o = c.add(rect(size = (2, 2)), target = p.path.at(fraction = 0.25), anchor = "center", offset = (0, 3), offset_space = "target")
q1 = e.path.nearest(to = [9, 2])[0].x
q2 = e.path.nearest(to = [9, 2])[0].x
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Fetches the scene node of a named instance, whose x and y are its placed position.
    auto node = [&](const char* name) { return run.get(name)->as_object()->read()->node; };
    // Centring on (25, 15) puts the corner of a 2 mm square 1 mm up and to the left, at (24, 14).
    EXPECT_DOUBLE_EQ(node("a")->number("x", 0), 24);
    EXPECT_DOUBLE_EQ(node("a")->number("y", 0), 14);
    // The bottom right corner of the square meets the canvas centre (40, 30), so its top left is
    // (38, 28).
    EXPECT_DOUBLE_EQ(node("b")->number("x", 0), 38);
    EXPECT_DOUBLE_EQ(node("b")->number("y", 0), 28);
    // The point is (5, 10), and centring takes 1 mm off each coordinate.
    EXPECT_NEAR(node("m")->number("x", 0), 4, 1e-9); // a quarter turn from the right: the bottom point
    EXPECT_NEAR(node("m")->number("y", 0), 9, 1e-9);
    // Along the rightward tangent, 3 mm along the left normal is 3 mm up the page.
    EXPECT_NEAR(node("o")->number("x", 0), 4, 1e-9);
    // A quarter of the 20 mm path is (5, 0). The offset moves that to (5, -3), and centring gives
    // (4, -4).
    EXPECT_NEAR(node("o")->number("y", 0), -4, 1e-9);
    // Compared exactly: asking the same question twice must give the identical number, not merely
    // a close one.
    EXPECT_EQ(number_of(run, "q1"), number_of(run, "q2"));
}

} // namespace
} // namespace quivane::core::testing

namespace quivane::core::testing {
namespace {

// A path of `curves` cubic curves that all overlap one another, ending near (30, 15).
std::string overlapping_path(int curves) {
    // The remainders give each curve slightly different control points inside the same small area,
    // so the curves differ but keep crossing. The first one is cubic_to(20, 0, 0, 30, 30, 15).
    std::string commands = "move_to(0, 0)";
    for (int i = 0; i < curves; ++i)
        commands += fmt::format(", cubic_to({}, {}, {}, {}, {}, {})", 20 + i % 7, i % 13, i % 11, 30 - i % 5,
                                30 + i % 3, 15 + i % 9);
    return "c = canvas(size = (120, 60))\nw = c.add(path(commands = [" + commands +
           "], border_color = \"#3366cc\", border_width = 0.5))\n";
}

// The curve kernel's work in a query counts against the steps of the load: on a path whose curves all
// overlap, a loop of ink outlines or of nearest points (each searching every segment, from a point that
// all the curves pass close by) ends in E_LIMIT within a few turns, while the same loop on a path of two
// curves runs through.
TEST(GeometryQueries, WorkOnOverlappingCurvesCountsAgainstTheSteps) {
    // The counterpart of overlapping_path(): the same two-line layout and border, but two curves
    // that follow one another across the page.
    const std::string ordinary = "c = canvas(size = (120, 60))\nw = c.add(path(commands = [move_to(0, 0), "
                                 "cubic_to(20, 0, 40, 60, 60, 30), cubic_to(80, 0, 100, 60, 120, 30)], "
                                 "border_color = \"#3366cc\", border_width = 0.5))\n";
    // A query loop, and the number of overlapping curves needed to make it exceed the limit.
    struct Row {
        const char* name;
        int curves;
        const char* loop;
    };
    // Outlining ink is the dearer query, so 150 curves and two turns are enough. The nearest loop
    // shifts its target by 0.001 mm a turn, so no two turns ask the same question.
    const Row rows[] = {
        {"ink", 150, "for i in range(2) { b = w.ink.bounds.width }"},
        {"nearest", 1000, "for i in range(80) { x = w.path.nearest(to = (31 + i / 1000, 19))[0].x }"},
    };
    constexpr std::uint64_t kMargin = 40000; // steps left for the loop
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ordinary path comes first and has to finish under the same margin. Without it, a
        // limit too small for any path would also satisfy the crowded case.
        for (const std::string& setup : {ordinary, overlapping_path(row.curves)}) {
            const bool crowded = setup != ordinary;
            // The setup is run alone first to learn its own step count. Adding the margin to that
            // count leaves both paths the same number of steps for the loop, however long the
            // setup text is.
            Evaluation before = run_source(setup);
            ASSERT_FALSE(before.error) << format_diagnostic(*before.error);
            // The interpreter is prepared by hand here because the step limit has to be in place
            // before the script starts.
            Evaluation run;
            run.interp->services = scene_services();
            run.interp->current_file = "/work/doc.qui";
            run.interp->max_steps = before.interp->steps + kMargin;
            start_stack_guard(*run.interp);
            // Setup and loop are parsed as one module, so line numbers in errors count from the
            // start of the setup.
            auto statements = parse_module_text(setup + row.loop + "\n", "/work/doc.qui");
            ASSERT_TRUE(statements.ok());
            auto flow = execute_block(*run.interp, *statements, run.root);
            if (!crowded) {
                EXPECT_TRUE(flow.ok()) << format_diagnostic(flow.error());
                continue;
            }
            // On an unexpected success, the message gives the steps the loop really used, which
            // helps when the margin has to be adjusted.
            ASSERT_FALSE(flow.ok()) << run.interp->steps - before.interp->steps << " steps";
            EXPECT_EQ(flow.error().code, "E_LIMIT") << flow.error().message;
            EXPECT_EQ(flow.error().loc.line, 3u);
        }
    }
}

// On a path of many segments the search looks segments up in a box tree; its answers are those of a scan
// over every segment.
TEST(GeometryQueries, NearestOnLongPathsMatchesAFullScan) {
    // Builds one path of 150 curves, each advancing 1 mm in x, so that there are many segments
    // with small, neighbouring boxes.
    std::string source = R"(c = canvas(size = (200, 100))
cmds = [move_to(0, 50)]
for i in range(150) {
    cmds = append(cmds, cubic_to(i + 0.3, 20 + i / 10, i + 0.7, 80, i + 1, 50))
}
w = c.add(path(commands = cmds))
)";
    // Some probes lie within the span of the path, others far beyond its ends, where the nearest
    // segment is the first or the last.
    const Point probes[] = {{10.25, 30}, {75.5, 50}, {149.9, 95}, {-20, 50}, {300, -40}, {60, 64.5}};
    // Each probe adds three statements, and the first nearest candidate is kept as n0, n1 and so
    // on before its coordinates are read.
    for (std::size_t i = 0; i < std::size(probes); ++i)
        source += fmt::format("n{} = w.path.nearest(to = [{}, {}])[0]\nx{} = n{}.x\ny{} = n{}.y\n", i,
                              probes[i].x, probes[i].y, i, i, i, i);
    Evaluation run = run_source(source);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    auto node = run.get("w")->as_object()->read()->node->to_json();
    // The reference path comes from the placed node itself, so it already has the position the
    // script's answers refer to.
    NodePathResult built = node_query_path(node, AffineTransform{});
    ASSERT_TRUE(built.path);
    // One curve is one segment and move_to adds none. If the count differed, the scan would not be
    // covering the path that was written.
    ASSERT_EQ(built.path->route_list()[0].segments.size(), 150u);
    for (std::size_t i = 0; i < std::size(probes); ++i) {
        // Starting from infinity lets the first candidate always win. The strict comparison below
        // then keeps the earliest of several equal distances.
        double best = std::numeric_limits<double>::infinity();
        Point at;
        for (const QuerySegment& s : built.path->route_list()[0].segments)
            for (const NearestCandidate& c : segment_nearest(s, probes[i]).candidates)
                if (c.distance < best) {
                    // Distance and point are updated together, so at always belongs to the best
                    // distance found so far.
                    best = c.distance;
                    at = segment_point(s, c.t);
                }
        std::string n = std::to_string(i);
        // Points are compared rather than segment and parameter, since a joint can be named from
        // either of the two segments that meet there.
        EXPECT_NEAR(number_of(run, "x" + n), at.x, 1e-9) << "probe " << i;
        EXPECT_NEAR(number_of(run, "y" + n), at.y, 1e-9) << "probe " << i;
    }
}

} // namespace
} // namespace quivane::core::testing

namespace quivane::core::testing {
namespace {

// Rays on a long path look segments up in the box tree; the hits are those of every segment, and an edge
// along the ray is still found.
TEST(GeometryQueries, RayHitsOnLongPathsMatchAFullScan) {
    // y flips between 50 and 60, as 110 - 50 = 60 and 110 - 60 = 50, which gives a zigzag of 100
    // sides. Placement moves its box to the origin, so on the canvas it runs between y = 0 and y =
    // 10. The last query asks a single segment instead of the whole path.
    std::string source = R"(c = canvas(size = (200, 100))
pts = []
y = 50
for i in range(101) {
    pts = append(pts, (i, y))
    y = 110 - y
}
w = c.add(polyline(points = pts))
a = len(w.path.intersections(ray(origin = [-10, 5], direction = [1, 0])))
b = len(w.path.intersections(ray(origin = [50.5, -20], direction = [0, 1])))
d = len(w.path.intersections(ray(origin = [-10, -10], direction = [1, 1])))
e = len(w.path.intersections(ray(origin = [-1, 0], direction = [-1, 0])))
s = len(w.path.subpaths[0].segments[3].intersections(ray(origin = [-10, 5], direction = [1, 0])))
)";
    Evaluation run = run_source(source);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    auto node = run.get("w")->as_object()->read()->node->to_json();
    NodePathResult built = node_query_path(node, AffineTransform{});
    ASSERT_TRUE(built.path);
    // The slow reference: it collects the hits of every segment as positions on route 0 and
    // normalises them against the same routes before counting.
    auto scan = [&](Point origin, Point direction) {
        std::vector<Position> hits;
        const auto& segments = built.path->route_list()[0].segments;
        for (std::size_t i = 0; i < segments.size(); ++i)
            for (double t : ray_segment_hits(segments[i], origin, direction).t)
                hits.push_back(Position{0, i, t});
        normalize_position_hits(hits, built.path->route_list());
        // Returned as a double so that it compares directly with number_of().
        return static_cast<double>(hits.size());
    };
    EXPECT_EQ(number_of(run, "a"), scan({-10, 5}, {1, 0}));
    // The ray at y = 5 crosses each of the 100 sides once. The fixed number guards against the
    // query and the scan being wrong in the same way.
    EXPECT_EQ(number_of(run, "a"), 100);
    EXPECT_EQ(number_of(run, "b"), scan({50.5, -20}, {0, 1}));
    EXPECT_EQ(number_of(run, "d"), scan({-10, -10}, {1, 1}));
    // The ray starts left of the path and points further left, so nothing can be hit.
    EXPECT_EQ(number_of(run, "e"), 0);
    // Only the selected side counts, although the same ray hits all 100 on the full path.
    EXPECT_EQ(number_of(run, "s"), 1);

    // A slope of 40 sides, then a horizontal edge (its points land 10 mm higher: the polyline is placed by
    // the top-left corner of its box) along the ray.
    Evaluation overlap = run_source(R"(c = canvas(size = (200, 100))
pts = [(0, 10)]
for i in range(40) {
    pts = append(pts, (i + 1, 10 + (i + 1) / 2))
}
pts = append(pts, (60, 30))
pts = append(pts, (80, 30))
w = c.add(polyline(points = pts))
x = w.path.intersections(ray(origin = [-10, 20], direction = [1, 0]))
)");
    // The flat edge from (60, 30) to (80, 30) lands at y = 20, exactly on the ray. The shared
    // stretch has no single hit point, so the whole query has to fail rather than return the
    // crossings it found.
    ASSERT_TRUE(overlap.error);
    EXPECT_EQ(overlap.error->message, "射线与路径存在连续重合区间");
}

} // namespace
} // namespace quivane::core::testing
