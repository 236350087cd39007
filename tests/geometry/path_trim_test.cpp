#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/head_shapes.hpp"
#include "core/geometry/path_trim.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace {

using nlohmann::json;

TEST(PathTrim, SplitSubpaths) {
    VectorPath closed;
    closed.move_to({0, 0});
    closed.line_to({10, 0});
    closed.line_to({10, 10});
    closed.close();
    auto subs = split_segment_subpaths(closed);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_TRUE(subs[0].closed);
    ASSERT_EQ(subs[0].segments.size(), 3u);
    EXPECT_EQ(subs[0].segments[2].start(), (Point{10, 10}));
    EXPECT_EQ(subs[0].segments[2].end(), (Point{0, 0}));

    closed.elements.pop_back();
    subs = split_segment_subpaths(closed);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_FALSE(subs[0].closed);
    EXPECT_EQ(subs[0].segments.size(), 2u);

    VectorPath lone;
    lone.move_to({0, 0});
    lone.close();
    subs = split_segment_subpaths(lone);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_TRUE(subs[0].closed && subs[0].segments.empty());

    VectorPath moves;
    moves.move_to({0, 0});
    moves.move_to({5, 5});
    moves.line_to({6, 5});
    subs = split_segment_subpaths(moves);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].segments[0].start(), (Point{5, 5}));

    VectorPath headless;
    headless.line_to({3, 4});
    subs = split_segment_subpaths(headless);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].segments[0].start(), (Point{0, 0}));
}

TEST(PathTrim, PointsByArcLength) {
    std::vector<Segment> segs{Segment::line({0, 0}, {3, 4}), Segment::line({3, 4}, {3, 10})};
    std::vector<double> lens = segment_lengths(segs);
    EXPECT_EQ(point_at_arc_length(segs, lens, 0), (Point{0, 0}));
    EXPECT_EQ(point_at_arc_length(segs, lens, 5), (Point{3, 4})); // the joint: end of the earlier segment
    EXPECT_EQ(point_at_arc_length(segs, lens, 8), (Point{3, 7}));
    EXPECT_EQ(point_at_arc_length(segs, lens, 99), (Point{3, 10}));

    // A quarter circle of radius 10 as one cubic: half way along is the 45-degree point.
    double k = 0.5522847498 * 10;
    std::vector<Segment> arc{Segment::cubic({10, 0}, {10, k}, {k, 10}, {0, 10})};
    std::vector<double> arc_len = segment_lengths(arc);
    EXPECT_NEAR(arc_len[0], kPi * 5, 3e-3); // the cubic strays a little from the circle
    Point mid = point_at_arc_length(arc, arc_len, arc_len[0] / 2);
    EXPECT_NEAR(mid.x, mid.y, 1e-9);
}

// The trim of a head of `head` at the end of the straight line (0,0)-(length,0), no border.
double end_trim(const json& head, double length) {
    VectorPath line;
    line.move_to({0, 0});
    line.line_to({length, 0});
    SegmentSubpath sub = split_segment_subpaths(line)[0];
    std::vector<double> lens = segment_lengths(sub.segments);
    Point tip{length, 0};
    VectorPath region =
        path_boolean(map_path(AffineTransform::translate(tip.x, tip.y), head_shape_outline(head, 1e-4)), {},
                     BooleanOp::Union);
    HeadCut cut = build_head_cut(head, region, {{1, 0}, tip}, AffineTransform::identity(), line, sub, lens,
                                 lens[0], false, 1e-4);
    EXPECT_FALSE(cut.at_start);
    return cut.trim;
}

TEST(PathTrim, TrimUnderHeads) {
    struct Case {
        json head;
        double length;
        double trim;
    };
    const Case cases[] = {
        {{{"shape", "triangle"}, {"size", {3, 2}}}, 10, 3},
        {{{"shape", "dot"}, {"size", {2, 2}}}, 10, 1},
        {{{"shape", "bar"}, {"size", {1, 4}}}, 10, 0.5},
        {{{"shape", "stealth"}, {"size", {3, 2}}}, 10, 3}, // trims as the triangle of its size
        {{{"shape", "triangle"}, {"size", {3, 2}}}, 2, 2}, // wholly under the head
    };
    for (const Case& c : cases)
        EXPECT_NEAR(end_trim(c.head, c.length), c.trim, 1e-4) << c.head.dump() << " on " << c.length;
}

TEST(PathTrim, LeavesAtTheFirstExitFromTheHeadsEnd) {
    // The cutter [5, 12] x [-1, 1] holds the end (10, 0.5). Seen from there the path leaves it at x = 5,
    // comes back in along y = 0 and leaves it again downwards; only the first exit counts.
    VectorPath cutter = rect_path(5, -1, 12, 1);
    VectorPath p;
    p.move_to({6, -3});
    p.line_to({6, 0});
    p.line_to({2, 0});
    p.line_to({2, 0.5});
    p.line_to({10, 0.5});
    SegmentSubpath sub = split_segment_subpaths(p)[0];
    std::vector<double> lens = segment_lengths(sub.segments);
    double total = 0;
    for (double l : lens)
        total += l;
    EXPECT_NEAR(trim_distance(cutter, sub, lens, total, false, 1e-4), 5, 1e-9);
    // The start (6, -3) lies outside: no trim there.
    EXPECT_EQ(trim_distance(cutter, sub, lens, total, true, 1e-4), 0);
}

} // namespace
} // namespace quivane::core::testing
