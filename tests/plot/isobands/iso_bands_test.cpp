// The extraction is judged by what its rings enclose (area, probe points, ring and hole counts), never by
// the placement of vertices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/plot/isobands/iso_bands.hpp"

using namespace quivane::core;

namespace iso_bands_test {

// Both non-finite values appear only as input that RefusedInput expects to be turned away. NaN
// compares false with every number, so no threshold test could place it on either side.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Shoelace sum over the edges of a closed ring: positive when the ring runs counter-clockwise with
// y pointing up, negative when clockwise. The unit square (0,0), (1,0), (1,1), (0,1), (0,0) sums
// to 2 and gives 1. The ring must repeat its first point, or the closing edge is left out.
double signed_area(const IsoRing& ring) {
    double twice = 0.0;
    // Writing k + 1 < size rather than k < size - 1 keeps an empty ring from wrapping the unsigned
    // size around.
    for (std::size_t k = 0; k + 1 < ring.size(); ++k)
        twice += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return twice / 2;
}

// Even-odd containment over rings that repeat their first point at the end.
bool inside_ring(const IsoRing& ring, IsoPoint p) {
    bool in = false;
    // Casts a ray from p towards larger x and flips the answer at each edge it crosses. The two y
    // comparisons differ only when the edge spans p.y, so horizontal edges are skipped before the
    // division by b.y - a.y, and a vertex level with p is not counted twice where the ring passes
    // through it.
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const IsoPoint a = ring[k];
        const IsoPoint b = ring[k + 1];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
            in = !in;
    }
    return in;
}

// Flips once for every ring around p, so nesting needs no special handling. In the nested shape,
// (2.5, 3.5) lies in the outer exterior, its hole and the inner exterior: three flips, inside.
// (3.5, 3.5) also lies in the inner hole: four flips, outside. An empty level contains nothing.
bool inside(const std::vector<IsoPolygon>& level, IsoPoint p) {
    bool in = false;
    for (const IsoPolygon& polygon : level) {
        in ^= inside_ring(polygon.exterior, p);
        for (const IsoRing& hole : polygon.holes)
            in ^= inside_ring(hole, p);
    }
    return in;
}

// Absolute values make the sum independent of ring direction, which expect_well_formed checks
// separately. The result is the covered area only while holes lie within their own exterior and
// polygons do not overlap.
double area(const std::vector<IsoPolygon>& level) {
    double sum = 0.0;
    for (const IsoPolygon& polygon : level) {
        sum += std::abs(signed_area(polygon.exterior));
        for (const IsoRing& hole : polygon.holes)
            sum -= std::abs(signed_area(hole));
    }
    return sum;
}

std::size_t hole_count(const std::vector<IsoPolygon>& level) {
    std::size_t n = 0;
    for (const IsoPolygon& polygon : level)
        n += polygon.holes.size();
    return n;
}

// What the header promises of every ring: closed, no repeated consecutive point, inside the field, outer
// rings counter-clockwise, holes clockwise and inside their own outer ring.
void expect_well_formed(const IsoBandAnswer& answer, std::size_t cols, std::size_t rows) {
    // A failed ASSERT returns from this function only, so the caller carries on with the answer it
    // has.
    ASSERT_TRUE(answer.ok()) << answer.error;
    auto check_ring = [&](const IsoRing& ring) {
        // Three corners plus the repeated first point is the smallest ring that encloses an area.
        // The ASSERT leaves just the lambda, which keeps front() and back() off an empty ring
        // while the remaining rings are still checked.
        ASSERT_GE(ring.size(), 4u);
        EXPECT_EQ(ring.front(), ring.back());
        for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            EXPECT_FALSE(ring[k] == ring[k + 1]);
        for (const IsoPoint& p : ring) {
            EXPECT_TRUE(p.x >= 0 && p.x <= static_cast<double>(cols)) << p.x;
            EXPECT_TRUE(p.y >= 0 && p.y <= static_cast<double>(rows)) << p.y;
        }
    };
    for (const auto& level : answer.levels)
        for (const IsoPolygon& polygon : level) {
            check_ring(polygon.exterior);
            EXPECT_GT(signed_area(polygon.exterior), 0);
            for (const IsoRing& hole : polygon.holes) {
                check_ring(hole);
                EXPECT_LT(signed_area(hole), 0);
                // One vertex of the hole stands for all of it, which holds as long as the hole
                // does not cross its outer ring.
                EXPECT_TRUE(inside_ring(polygon.exterior, hole[0]));
            }
        }
}

// Flattens the rows so that value (i, j) lands at j * cols + i, and checks every ring before
// handing the answer on. Needs at least one row, and rows of equal length, since the column count
// is taken from the first. Meant for fields that must be accepted; refused input calls
// extract_iso_bands directly.
IsoBandAnswer extract(const std::vector<std::vector<double>>& rows, std::vector<double> thresholds) {
    std::vector<double> values;
    for (const auto& row : rows)
        values.insert(values.end(), row.begin(), row.end());
    IsoBandAnswer answer = extract_iso_bands(values, rows[0].size(), rows.size(), thresholds);
    expect_well_formed(answer, rows[0].size(), rows.size());
    return answer;
}

// A point in grid units, and whether the region must contain it.
struct Probe {
    IsoPoint at;
    bool in;
};

// One hand-worked field: z[j][i] holds row j, column i, and the counts and area describe the
// region at or above the single threshold.
struct Shape {
    const char* what;
    std::vector<std::vector<double>> z;
    double threshold;
    std::size_t polygons;
    std::size_t holes;
    double area; // negative: not checked
    std::vector<Probe> probes;
};

// The saddle areas add up piece by piece. At threshold 0.6 the crossing lies 0.4 from each value
// of 1, so each separated part is a border corner of 0.25, two strips of 0.5 * 0.4 = 0.2 and a
// triangle of 0.4 * 0.4 / 2 = 0.08, or 0.73. At 0.5 the joined region has two corners (0.5), four
// strips (1.0) and the middle cell less two triangles of 0.125 (0.75), or 2.25.
TEST(IsoBands, RegionsOfSmallFields) {
    // Grid units: value (i, j) at (i + 0.5, j + 0.5); the field runs on to the border with its outermost
    // values, so a region that reaches an outermost value reaches the border.
    const std::vector<Shape> shapes{
        {"single peak: a diamond between the crossings halfway to the neighbours",
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         0.5,
         1,
         0,
         0.5,
         {{{1.5, 1.5}, true}, {{1.5, 1.1}, true}, {{1.1, 1.1}, false}, {{0.5, 0.5}, false}}},
        {"ring with a hole: an octagon around a diamond",
         {{0, 0, 0, 0, 0}, {0, 1, 1, 1, 0}, {0, 1, 0, 1, 0}, {0, 1, 1, 1, 0}, {0, 0, 0, 0, 0}},
         0.5,
         1,
         1,
         9.0 - 4 * 0.125 - 0.5,
         {{{2.5, 2.5}, false}, {{1.5, 2.5}, true}, {{3.5, 3.5}, true}, {{0.3, 0.3}, false}}},
        {"nested: a ring with a hole inside the hole of another",
         {{1, 1, 1, 1, 1, 1, 1},
          {1, 0, 0, 0, 0, 0, 1},
          {1, 0, 1, 1, 1, 0, 1},
          {1, 0, 1, 0, 1, 0, 1},
          {1, 0, 1, 1, 1, 0, 1},
          {1, 0, 0, 0, 0, 0, 1},
          {1, 1, 1, 1, 1, 1, 1}},
         0.5,
         2,
         2,
         -1,
         {{{3.5, 3.5}, false},
          {{2.5, 3.5}, true},
          {{1.5, 3.5}, false},
          {{0.2, 3.5}, true},
          {{6.9, 6.9}, true}}},
        {"saddle, rising diagonal, centre mean at the threshold: joined",
         {{1, 0}, {0, 1}},
         0.5,
         1,
         0,
         0.5 + 1.0 + 0.75,
         {{{1, 1}, true}, {{0.2, 1.8}, false}}},
        {"saddle, rising diagonal, centre mean below the threshold: separated",
         {{1, 0}, {0, 1}},
         0.6,
         2,
         0,
         2 * (0.25 + 0.2 + 0.2 + 0.08),
         {{{1, 1}, false}, {{0.6, 0.6}, true}, {{1.4, 1.4}, true}}},
        {"saddle, falling diagonal: joined",
         {{0, 1}, {1, 0}},
         0.5,
         1,
         0,
         2.25,
         {{{1, 1}, true}, {{0.2, 0.2}, false}}},
        {"saddle, falling diagonal: separated",
         {{0, 1}, {1, 0}},
         0.6,
         2,
         0,
         1.46,
         {{{1, 1}, false}, {{1.4, 0.6}, true}, {{0.6, 1.4}, true}}},
        {"plateau exactly at the threshold belongs to the region",
         {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}},
         1.0,
         1,
         0,
         1.0,
         {{{2, 2}, true}, {{1.2, 2}, false}}},
        {"a single value exactly at the threshold encloses nothing",
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         1.0,
         0,
         0,
         0.0,
         {{{1.5, 1.5}, false}}},
        {"whole field at the threshold: the field up to its border",
         {{2, 2, 2}, {2, 2, 2}},
         2.0,
         1,
         0,
         6.0,
         {{{0.1, 0.1}, true}, {{2.9, 1.9}, true}}},
        {"region touching the border closes along it",
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
         0.5,
         1,
         0,
         3.0,
         {{{0.2, 1.5}, true}, {{0.9, 2.9}, true}, {{1.1, 1.5}, false}}},
        {"nothing at or above the threshold", {{0, 1}, {2, 3}}, 3.5, 0, 0, 0.0, {{{1, 1}, false}}},
        {"a crossing placed by linear interpolation",
         {{0, 4}, {0, 4}},
         1.0,
         1,
         0,
         2 * (2.0 - 0.75),
         {{{0.8, 1}, true}, {{0.7, 1}, false}}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        const IsoBandAnswer answer = extract(s.z, {s.threshold});
        ASSERT_EQ(answer.levels.size(), 1u);
        const auto& level = answer.levels[0];
        // An island within a hole counts as a polygon of its own, so the nested shape has two
        // polygons with one hole each.
        EXPECT_EQ(level.size(), s.polygons);
        EXPECT_EQ(hole_count(level), s.holes);
        if (s.area >= 0) { // negative: not worked out by hand
            // For the interpolated crossing, threshold 1 between 0 and 4 lies a quarter of the way
            // from x = 0.5, at 0.75. The region spans 0.75 to 2 over a height of 2, giving 2.5.
            EXPECT_NEAR(area(level), s.area, 1e-12);
        }
        for (const Probe& p : s.probes)
            EXPECT_EQ(inside(level, p.at), p.in) << p.at.x << ", " << p.at.y;
    }
}

TEST(IsoBands, EveryValueFallsOnItsSideOfEveryThreshold) {
    // A rough field with many regions, holes and saddles: each value clearly above a threshold lies inside
    // that threshold's region, each value clearly below it outside; regions shrink as thresholds rise.
    const std::size_t cols = 23;
    const std::size_t rows = 17;
    std::vector<double> values;
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < cols * rows; ++k) {
        // A linear congruential step whose unsigned overflow wraps modulo 2^32. With the fixed
        // seed the field is the same on every run.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones of such a generator, and scales the
        // remaining 24 to the range from 0 up to but not including 10.
        values.push_back(static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 10.0);
    }
    // Must stay in rising order, because the area comparison below sets each level against the one
    // before it.
    const std::vector<double> thresholds{0.5, 2.0, 3.3, 5.0, 7.7, 9.5};
    const IsoBandAnswer answer = extract_iso_bands(values, cols, rows, thresholds);
    expect_well_formed(answer, cols, rows);
    ASSERT_EQ(answer.levels.size(), thresholds.size());
    // Starts at infinity so that the first level passes whatever its area.
    double previous = std::numeric_limits<double>::infinity();
    std::size_t holes = 0;
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        const auto& level = answer.levels[t];
        holes += hole_count(level);
        for (std::size_t j = 0; j < rows; ++j)
            for (std::size_t i = 0; i < cols; ++i) {
                const double v = values[j * cols + i];
                // A value practically equal to the threshold lies on the boundary itself, where
                // even-odd containment may go either way.
                if (std::abs(v - thresholds[t]) < 1e-9)
                    continue;
                const IsoPoint node{static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5};
                EXPECT_EQ(inside(level, node), v > thresholds[t])
                    << "value " << v << " at " << i << ", " << j;
            }
        const double a = area(level);
        EXPECT_LE(a, previous);
        previous = a;
    }
    EXPECT_GT(holes, 0u); // the field is rough enough to exercise holes
}

TEST(IsoBands, RefusedInput) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::size_t cols;
        std::size_t rows;
        std::vector<double> thresholds;
    };
    const std::vector<Case> cases{
        {"empty field", {}, 0, 0, {1}},
        {"value count does not match the size", {1, 2, 3}, 2, 2, {1}},
        {"NaN value", {1, kNaN, 3, 4}, 2, 2, {1}},
        {"infinite value", {1, kInf, 3, 4}, 2, 2, {1}},
        {"NaN threshold", {1, 2, 3, 4}, 2, 2, {1, kNaN}},
        {"infinite threshold", {1, 2, 3, 4}, 2, 2, {-kInf}},
        {"field too large to index", {1}, std::size_t{1} << 40, std::size_t{1} << 40, {1}},
        {"too many cells times thresholds", {1}, 9999, 9999, {1, 2}},
    };
    for (const Case& c : cases) {
        // Called directly because extract would assert that the answer is ok. The two oversized
        // cases pass a single value, so no huge field is ever allocated; 2^40 by 2^40 cells is
        // 2^80, beyond a 64-bit size.
        const IsoBandAnswer answer = extract_iso_bands(c.values, c.cols, c.rows, c.thresholds);
        EXPECT_FALSE(answer.ok()) << c.what;
        EXPECT_TRUE(answer.levels.empty()) << c.what;
    }
    // Distinct refusals say different things.
    EXPECT_NE(extract_iso_bands(std::vector<double>{1, kNaN, 3, 4}, 2, 2, std::vector<double>{1}).error,
              extract_iso_bands(std::vector<double>{1, 2, 3, 4}, 2, 2, std::vector<double>{kNaN}).error);
}

// The difference of the two values, 3.4e308, exceeds the largest double. A plain (threshold - a) /
// (b - a) would divide by infinity and put the crossing at x = 0.5, for an area of 3. The right
// crossing is x = 1, leaving a region 1 wide and 2 high.
TEST(IsoBands, ExtremeFiniteValuesStayFinite) {
    const IsoBandAnswer answer = extract({{-1.7e308, 1.7e308}, {-1.7e308, 1.7e308}}, {0.0});
    ASSERT_EQ(answer.levels[0].size(), 1u);
    EXPECT_NEAR(area(answer.levels[0]), 2.0 * 1.0, 1e-9); // the crossing sits halfway between the values
}

} // namespace iso_bands_test
