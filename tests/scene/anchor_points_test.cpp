/*
 * Checks how named anchors become points, first on bare JSON nodes and then through the
 * interpreter. The geometry tests cover the names, the extent of a rotated box and the mapping of
 * content coordinates to the parent. The last test places a rectangle in a scene and resolves
 * stored anchors, references to the placed instance and values that must be refused. The y axis
 * points down, so "top" is the smaller y.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/geometry/node_anchors.hpp"
#include "core/scene/anchor_points.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// The tolerance absorbs the rounding of sines and cosines in rotated boxes.
void expect_point(Point got, Point want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

// Fractions run from 0 at the left or top to 1 at the right or bottom. Another case or spelling
// gives no value instead of a near match.
TEST(BoxAnchors, FractionsAreExactNames) {
    EXPECT_EQ(box_anchor_fractions("bottom_center"), (Point{0.5, 1}));
    EXPECT_EQ(box_anchor_fractions("middle_right"), (Point{1, 0.5}));
    EXPECT_FALSE(box_anchor_fractions("Center"));
    EXPECT_FALSE(box_anchor_fractions("centre"));
}

TEST(BoxAnchors, RotatedBoxesUseTheirAxisAlignedExtent) {
    json node = {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 10}, {"rotation", 0}};
    expect_point(node_anchor_point(node, "bottom_right"), {20, 10}, "unrotated bottom_right");
    expect_point(node_anchor_point(node, "center"), {10, 5}, "unrotated center");
    // The box turns about its centre (10, 5), so its extent becomes 10 wide and 20 high: x from 5
    // to 15, y from -5 to 15.
    node["rotation"] = 90;
    expect_point(node_anchor_point(node, "top_left"), {5, -5}, "rotated top_left");
    expect_point(node_anchor_point(node, "bottom_right"), {15, 15}, "rotated bottom_right");
    expect_point(node_anchor_point(node, "no such anchor"), {5, -5}, "unknown names count as top_left");

    json square = {{"width", 10}, {"height", 10}, {"rotation", 45}};
    // The turned square is 10 * sqrt(2), about 14.14, high around its centre at y = 5, so its top
    // lies near -2.07. The node has no x or y, and both count as 0.
    expect_point(node_anchor_point(square, "top_center"), {5, -(10 * std::sqrt(2.0) - 10) / 2}, "45 degrees");
    expect_point(node_anchor_point(json::array(), "bottom_right"), {0, 0}, "not an object");
}

TEST(BoxAnchors, ContentPointsMapThroughScaleAndRotation) {
    json plot = {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 40}, {"contentWidth", 50}};
    // The content is 50 wide in a box of 100, so x is doubled: 25 becomes 50.
    expect_point(content_point_to_parent(plot, {25, 0}), {50, 0}, "content scale");
    json turned = {{"x", 10}, {"y", 20}, {"width", 20}, {"height", 10}, {"rotation", 90}};
    // (0, 0) of the box, turned a quarter about the centre (20, 25): (25, 15).
    expect_point(content_point_to_parent(turned, {0, 0}), {25, 15}, "rotation");
    json degenerate = {{"width", 10}, {"height", 10}, {"contentWidth", 0}};
    Point far = content_point_to_parent(degenerate, {1, 0});
    EXPECT_TRUE(std::isfinite(far.x));
    // A content width of 0 is treated as 1e-12 in the division, which gives a huge but finite 1e13
    // instead of infinity.
    EXPECT_NEAR(far.x, 10 / 1e-12, 1);
}

TEST(ResolveAnchor, StoredAndReReadAnchors) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    std::size_t canvas_id = scene.canvas->read()->id;
    // With no reference, the stored point is used as it is: the top left corner lands on (5, 5),
    // which the re-read below depends on.
    auto placed = scene.place(rect, {{"target", Value::anchor(Anchor{canvas_id, 5, 5, std::nullopt})}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    std::size_t instance_id = placed->as_object()->read()->id;

    // A stale point with a reference is re-read on the instance.
    Value referenced = Value::anchor(Anchor{canvas_id, -1, -1, AnchorReference{instance_id, "center"}});
    auto reread = resolve_single_anchor(*scene.interp, referenced, nullptr, Loc{});
    ASSERT_TRUE(reread.ok()) << reread.error().message;
    // The centre of the 20 by 10 rectangle at (5, 5) is (15, 10). The stored (-1, -1) would show
    // through if the reference were ignored.
    expect_point(reread->point, {15, 10}, "re-read");
    // The owner is the canvas in whose coordinates the point lies, not the instance it was read
    // from.
    EXPECT_EQ(reread->owner, canvas_id);
    EXPECT_EQ(reread->path, nullptr);

    // An instance that was never registered keeps the stored point.
    Value orphan = Value::anchor(Anchor{canvas_id, 3, 4, AnchorReference{999, "center"}});
    // This holds as long as the scene gives no instance the id 999.
    auto kept = resolve_single_anchor(*scene.interp, orphan, nullptr, Loc{});
    ASSERT_TRUE(kept.ok());
    expect_point(kept->point, {3, 4}, "orphan");

    // A plain number is no anchor. The messages are compared in full, so rewording one means
    // changing it here too.
    auto refused = resolve_single_anchor(*scene.interp, num(3), nullptr, Loc{6, 1, 50});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "E_ANCHOR");
    EXPECT_EQ(refused.error().message, "需要锚点");

    // The instance itself is a geometric view, not a point.
    auto view = resolve_single_anchor(*scene.interp,
                                      Value::geometry(std::make_shared<const Query>(Query{instance_id, {}})),
                                      nullptr, Loc{});
    // The same instance resolved above when an anchor name came with it; the query gives the
    // instance alone, which leaves no single point to choose.
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error().message, "需要一个锚点，不能使用几何视图");
}

} // namespace
} // namespace quivane::core::testing
