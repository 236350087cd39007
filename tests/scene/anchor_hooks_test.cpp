#include <memory>

#include <gtest/gtest.h>

#include "core/geometry/node_anchors.hpp"
#include "core/scene/anchor_points.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// Stand-ins for the geometry queries: every query resolves to the point (40, 30) of the canvas on a path
// whose tangent there is (1, 0), and self selectors resolve to the centre of the node being placed.
std::shared_ptr<int> path_token = std::make_shared<int>(0);

Result<AnchorPoint> fake_query(Interpreter& interp, const Query& query, const SelfNode* self, Loc loc) {
    if (self != nullptr) {
        const auto& node = *self->node;
        return AnchorPoint{node_anchor_point(node, "center"), self->owner, nullptr};
    }
    return AnchorPoint{
        {40, 30},
        1,
        std::shared_ptr<const PathAnchor>(path_token, reinterpret_cast<const PathAnchor*>(path_token.get()))};
}
Result<Point> fake_direction(Interpreter&, const AnchorPoint&, Loc) {
    return Point{1, 0};
}

// A scene whose interpreter resolves anchors through the stand-ins above.
struct HookedScene : Scene {
    HookedScene() {
        interp->services.anchor_query = fake_query;
        interp->services.anchor_direction = fake_direction;
    }
};

Value geometry(std::optional<std::size_t> instance) {
    return Value::geometry(std::make_shared<const Query>(Query{instance, {}}));
}

TEST(AnchorHooks, OffsetInTargetSpaceRunsAlongTheTangent) {
    HookedScene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(10, 10)}});
    auto placed =
        scene.place(rect, {{"target", geometry(1)}, {"offset", pair(5, 2)}, {"offset_space", txt("target")}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    json node = Scene::node_of(*placed);
    EXPECT_DOUBLE_EQ(node["x"].get<double>(), 45);
    EXPECT_DOUBLE_EQ(node["y"].get<double>(), 28); // the second component along the left normal (0, -1)
}

TEST(AnchorHooks, SelfSelectorsAndBoundAnchorQueries) {
    HookedScene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    auto centred = scene.place(rect, {{"anchor", geometry(std::nullopt)}, {"target", geometry(1)}});
    ASSERT_TRUE(centred.ok()) << centred.error().message;
    json node = Scene::node_of(*centred);
    EXPECT_DOUBLE_EQ(node["x"].get<double>(), 30);
    EXPECT_DOUBLE_EQ(node["y"].get<double>(), 25);

    auto bound = scene.place(rect, {{"anchor", geometry(1)}});
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().message, "anchor 选择器只能引用 self");
}

} // namespace
} // namespace quivane::core::testing
