#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"

namespace quivane::core {
namespace {

// A compact picture of a path's subpaths: "<begin><start x,y>[verbs](z)", e.g. "M0,0[LQ]z".
std::string describe(const VectorPath& path) {
    std::string out;
    for (const Subpath& sub : subpaths(path)) {
        if (!out.empty())
            out += ' ';
        out += sub.begin == Subpath::Begin::MoveTo       ? 'M'
               : sub.begin == Subpath::Begin::AfterClose ? 'A'
                                                         : 'S';
        out += std::to_string(static_cast<int>(sub.start.x)) + ',' +
               std::to_string(static_cast<int>(sub.start.y));
        out += '[';
        for (const PathElement& el : sub.drawing)
            out += el.verb == PathVerb::LineTo ? 'L' : el.verb == PathVerb::QuadTo ? 'Q' : 'C';
        out += ']';
        if (sub.closed)
            out += 'z';
    }
    return out;
}

TEST(Subpaths, SplitAtMoveToAndClosePath) {
    VectorPath empty;
    EXPECT_EQ(describe(empty), "");

    struct Case {
        std::vector<PathElement> elements;
        const char* subpaths;
    };
    const Point a{1, 2}, b{3, 4}, c{5, 6};
    using E = PathElement;
    const Case cases[] = {
        {{E::move_to(a), E::line_to(b), E::quad_to(a, c), E::close()}, "M1,2[LQ]z"},
        {{E::move_to(a), E::line_to(b), E::move_to(c), E::cubic_to(a, b, c)}, "M1,2[L] M5,6[C]"},
        // A lone MoveTo is a subpath without drawing; so is one closed at once.
        {{E::move_to(a), E::move_to(b), E::close()}, "M1,2[] M3,4[]z"},
        // Drawing after ClosePath goes on from the start of the closed subpath; a second ClosePath closes
        // nothing.
        {{E::move_to(a), E::line_to(b), E::close(), E::close(), E::line_to(c), E::close()},
         "M1,2[L]z A1,2[L]z"},
        // Drawing before any MoveTo starts at (0, 0); after a leading ClosePath it counts as after a close.
        {{E::line_to(b), E::close(), E::line_to(c)}, "S0,0[L]z A0,0[L]"},
        {{E::close(), E::line_to(c), E::move_to(a)}, "A0,0[L] M1,2[]"},
    };
    for (const Case& row : cases) {
        VectorPath path{row.elements};
        EXPECT_EQ(describe(path), row.subpaths) << svg_path_data(path);
    }
}

TEST(Subpaths, SegmentsOfASubpathCloseBackToTheStart) {
    auto path = parse_svg_path_data("M 0 0 L 4 0 L 4 3 Z M 1 1 L 2 1 L 1 1 Z");
    ASSERT_TRUE(path.has_value());
    std::vector<std::size_t> counts;
    std::vector<Point> last_ends;
    for (const Subpath& sub : subpaths(*path)) {
        std::size_t n = 0;
        Point end;
        for_each_subpath_segment(sub, [&](const Segment& s) {
            ++n;
            end = s.end();
        });
        counts.push_back(n);
        last_ends.push_back(end);
    }
    // The first gets its closing line; the second already ends at its start.
    EXPECT_EQ(counts, (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(last_ends, (std::vector<Point>{{0, 0}, {1, 1}}));
}

} // namespace
} // namespace quivane::core
