#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"

namespace quivane::core {
namespace {

TEST(SvgPathData, WritesTheSystemForm) {
    VectorPath p;
    p.move_to({0, 0});
    p.line_to({10.5, -0.25});
    p.quad_to({1, 2}, {3, 4});
    p.cubic_to({0.1, 0.2}, {1e20, -0.0}, {5, 6});
    p.close();
    EXPECT_EQ(svg_path_data(p), "M0,0 L10.5,-0.25 Q1,2 3,4 C0.1,0.2 100000000000000000000,-0 5,6 Z");
    EXPECT_EQ(svg_path_data(VectorPath{}), "");
}

TEST(SvgPathData, ReadsAbsoluteRelativeAndShorthandCommands) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"M0,0 L10,0 L10,10 Z", "M0,0 L10,0 L10,10 Z"},
        {"m1 2 3 4 l1-1", "M1,2 L4,6 L5,5"},
        {"M0 0H5V5h-5v-5z", "M0,0 L5,0 L5,5 L0,5 L0,0 Z"},
        {"M0,0 C1,1 2,1 3,0 S5,-1 6,0", "M0,0 C1,1 2,1 3,0 C4,-1 5,-1 6,0"},
        {"M0,0 s1,1 2,0", "M0,0 C0,0 1,1 2,0"},
        {"M0,0 Q1,1 2,0 T4,0", "M0,0 Q1,1 2,0 Q3,-1 4,0"},
        {"M.5.5l.5e1-1E-1", "M0.5,0.5 L5.5,0.4"},
        {"M1,1 L2,2 Z L3,3", "M1,1 L2,2 Z M1,1 L3,3"},
        {"  \n", ""},
        {"", ""},
        {"M+1,-2", "M1,-2"},
        {"M007,-0 L123456789012345,-1234567890123456", "M7,-0 L123456789012345,-1234567890123456"},
        {"M9007199254740993,1e3 L1.,-2.50", "M9007199254740992,1000 L1,-2.5"},
    };
    for (const Case& c : cases) {
        auto p = parse_svg_path_data(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(svg_path_data(*p), c.want) << c.text;
    }
}

TEST(SvgPathData, RejectsTextOutsideTheGrammar) {
    for (const char* bad : {"L1,1", "M1", "M1,1 X2,2", "M1,1 L", "M1,1 L2,", "hello", "M1,1 A1,1 0 2 0 3,3",
                            "M1,1 L2,2,", "M1,1 e5"})
        EXPECT_FALSE(parse_svg_path_data(bad)) << bad;
}

TEST(SvgPathData, ArcsBecomeCubicsThroughTheEndPoint) {
    auto p = parse_svg_path_data("M0,0 A5,5 0 0 1 10,0");
    ASSERT_TRUE(p);
    ASSERT_GE(p->size(), 3u);
    for (std::size_t i = 1; i < p->size(); ++i)
        EXPECT_EQ(p->elements[i].verb, PathVerb::CubicTo);
    EXPECT_EQ(p->elements.back().end(), (Point{10, 0}));
    auto b = path_bounds(*p);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->y0, -5, 0.1); // the arc bulges upwards on the page
    auto flat = parse_svg_path_data("M0,0 A0,5 0 0 1 10,0");
    ASSERT_TRUE(flat);
    EXPECT_EQ(svg_path_data(*flat), "M0,0 L10,0");
    auto compact = parse_svg_path_data("M0,0a5,5 0 1010,0");
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->elements.back().end(), (Point{10, 0}));
}

TEST(SvgPathData, MemoAnswersAsTheReaderForEachText) {
    PathDataMemo memo;
    // Repeats, a change, text outside the grammar and a return to an earlier text: each answer is the
    // reader's for the text of that call, not the one kept from before.
    for (std::string_view text :
         {"M0,0 L1,0 L1,1 Z", "M0,0 L1,0 L1,1 Z", "M0,0 L2,0", "M0,0 L", "M0,0 L", "", "M0,0 L1,0 L1,1 Z"}) {
        const VectorPath* memo_path = memo.parse(text);
        std::optional<VectorPath> read = parse_svg_path_data(text);
        ASSERT_EQ(memo_path != nullptr, read.has_value()) << text;
        if (read)
            EXPECT_EQ(svg_path_data(*memo_path), svg_path_data(*read)) << text;
    }
}

TEST(SvgPathData, RoundTripsWrittenPaths) {
    VectorPath p = circle_path({1.25, -3.5}, 2.75, 1e-4);
    auto back = parse_svg_path_data(svg_path_data(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
}

} // namespace
} // namespace quivane::core
