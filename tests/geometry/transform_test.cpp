#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {
namespace {

using nlohmann::json;

void expect_transform_near(const AffineTransform& t, const AffineTransform& want, double eps = 1e-12) {
    EXPECT_NEAR(t.a, want.a, eps);
    EXPECT_NEAR(t.b, want.b, eps);
    EXPECT_NEAR(t.c, want.c, eps);
    EXPECT_NEAR(t.d, want.d, eps);
    EXPECT_NEAR(t.e, want.e, eps);
    EXPECT_NEAR(t.f, want.f, eps);
}

TEST(JsonNumberField, ReadsNumbersOfEveryKindAndFallsBackOtherwise) {
    struct Case {
        json value;
        const char* key;
        double want;
    } cases[] = {
        {json{{"w", 3}}, "w", 3},
        {json{{"w", -2}}, "w", -2},
        {json{{"w", 2.5}}, "w", 2.5},
        {json{{"w", "3"}}, "w", 7},
        {json{{"w", nullptr}}, "w", 7},
        {json{{"w", true}}, "w", 7},
        {json{{"v", 1}}, "w", 7},
        {json{{"width", 4}}, "Width", 7},
        {json::array({1, 2}), "w", 7},
        {json(5), "w", 7},
        {json{{"w", std::numeric_limits<std::uint64_t>::max()}}, "w", 18446744073709551616.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_number_field(c.value, c.key, 7), c.want) << c.value.dump();
}

TEST(NodeLocalTransform, RotatesAboutTheBoxCentre) {
    json node{{"x", 10}, {"y", 5}, {"width", 20}, {"height", 10}, {"rotation", 90}};
    AffineTransform t = node_local_transform(node);
    expect_transform_near(t, {0, 1, -1, 0, 25, 0});
    Point centre = t.apply({10, 5});
    EXPECT_NEAR(centre.x, 20, 1e-12);
    EXPECT_NEAR(centre.y, 10, 1e-12);
}

TEST(NodeLocalTransform, WithoutRotationIsATranslation) {
    expect_transform_near(node_local_transform(json{{"x", 3}, {"y", -4}, {"width", 8}, {"height", 6}}),
                          {1, 0, 0, 1, 3, -4});
    // No size: the node turns about its own origin.
    AffineTransform t = node_local_transform(json{{"x", 2}, {"y", 1}, {"rotation", 180}});
    Point o = t.apply({0, 0});
    EXPECT_NEAR(o.x, 2, 1e-12);
    EXPECT_NEAR(o.y, 1, 1e-12);
    expect_transform_near(node_local_transform(json("not a node")), AffineTransform::identity());
}

TEST(AffineInverse, InvertsAndComposesToIdentity) {
    AffineTransform inv = affine_inverse({2, 0, 0, 4, 6, 8});
    expect_transform_near(inv, {0.5, 0, 0, 0.25, -3, -2});
    AffineTransform t{1.5, 0.3, -0.7, 2.2, 5, -3};
    expect_transform_near(compose(t, affine_inverse(t)), AffineTransform::identity());
    expect_transform_near(affine_inverse(t) * t, AffineTransform::identity());
    AffineTransform singular = affine_inverse({1, 2, 2, 4, 0, 0});
    EXPECT_FALSE(std::isfinite(singular.a));
}

TEST(Compose, AppliesInnerFirst) {
    AffineTransform t = AffineTransform::translate(10, 0) * AffineTransform::scale(2, 3);
    Point p = t.apply({1, 1});
    EXPECT_EQ(p, (Point{12, 3}));
}

TEST(MaxStretch, IsTheLargerSingularValue) {
    EXPECT_NEAR(max_stretch({2, 0, 0, 3, 5, 5}), 3, 1e-15);
    for (double a : {0.1, 1.0, 2.5, -4.0})
        EXPECT_NEAR(max_stretch(AffineTransform::rotate(a)), 1, 1e-15);
    EXPECT_EQ(max_stretch({0, 0, 0, 0, 1, 1}), 0);
    EXPECT_NEAR(max_stretch(AffineTransform::rotate(0.7) * AffineTransform::scale(5, 5)), 5, 1e-12);
}

TEST(MapPath, MapsEveryPointAndKeepsKinds) {
    VectorPath p;
    p.move_to({0, 0});
    p.quad_to({1, 0}, {1, 1});
    p.cubic_to({2, 2}, {3, 2}, {4, 1});
    p.close();
    VectorPath m = map_path(AffineTransform::translate(1, 2), p);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m.elements[1], PathElement::quad_to({2, 2}, {2, 3}));
    EXPECT_EQ(m.elements[2], PathElement::cubic_to({3, 4}, {4, 4}, {5, 3}));
    EXPECT_EQ(m.elements[3].verb, PathVerb::ClosePath);
    EXPECT_TRUE(map_path(AffineTransform::scale(2, 2), VectorPath{}).empty());
}

} // namespace
} // namespace quivane::core
