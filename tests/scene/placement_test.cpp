/*
 * Runs placements two ways and checks what they leave behind. The direct tests build a Scene, make
 * materials, place them through its helper and compare the resulting node, the instance record and
 * the error text. The registry tests run short scripts or register objects by hand, then look at
 * which ids the interpreter still keeps and which canvas nodes outlive them. The last part checks
 * that equal shape parts are stored once and that a recipe keeps only the members of its kind.
 * Object ids are handed out in creation order, so many expectations depend on how many objects
 * were made before.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/placement.hpp"
#include "engine/interpreter_support.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// The anchor carries the canvas's own id as owner. Placement compares owners, so this point counts
// as lying in the same container, while one owned by a group is refused as a target on the canvas.
Value canvas_anchor(Scene& scene, double x, double y) {
    return Value::anchor(Anchor{scene.canvas->read()->id, x, y, std::nullopt});
}

TEST(Placement, RectangleOnTheCanvas) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(10, 10)}});
    auto placed = scene.place(rect);
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    json node = Scene::node_of(*placed);
    // The canvas takes id 1 and the rectangle 2, so the first instance is 3. Making another object
    // earlier in this test would shift every number below.
    EXPECT_EQ(node["id"], "instance-3");
    EXPECT_EQ(node["x"], 0.0);
    EXPECT_EQ(node["y"], 0.0);
    EXPECT_EQ(node["rotation"], 0.0);
    EXPECT_EQ(node["opacity"], 1.0);
    EXPECT_EQ(node["kind"], "path");

    auto instance = placed->as_object()->read();
    EXPECT_EQ(instance->kind, "instance");
    EXPECT_EQ(instance->id, 3u);
    EXPECT_EQ(instance->parent, 1u);
    EXPECT_TRUE(instance->sealed);
    EXPECT_EQ(instance->width, 10);
    // This is the location of the placing call. The material has its own location, which matters
    // for errors, as the refusals below show.
    EXPECT_EQ(instance->loc, (Loc{3, 1, 20}));
    // The instance keeps its material among its arguments. That link is what keeps an unnamed
    // material alive for as long as its instance is registered.
    ASSERT_NE(find_attr(instance->args, "__material"), nullptr);
    EXPECT_EQ(find_attr(instance->args, "__material")->as_object(), rect);
    EXPECT_EQ(scene.interp->instances.at(3), placed->as_object());

    auto canvas = scene.canvas->read();
    ASSERT_EQ(canvas->nodes.size(), 1u);
    EXPECT_EQ(canvas->nodes[0]->to_json(), node);
    EXPECT_EQ(canvas->nodes[0], instance->node); // one node, shared
    EXPECT_EQ(canvas->width, 0);                 // the canvas never grows
    // Each placement costs one step of the interpreter's budget, the same counter that the step
    // limit test fills up.
    EXPECT_EQ(scene.interp->steps, 1u);
}

// The material is 20 by 10 and the expected numbers are the node's unrotated top left corner.
// Centring on (40, 30) gives 40 - 10 and 30 - 5, so (30, 25).
TEST(Placement, AnchorsTargetsOffsetsAndRotation) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    struct Case {
        const char* name;
        ArgMap named;
        double x, y;
    };
    // Rotation by 90 degrees turns the box about its centre (10, 5) into one 10 wide and 20 tall,
    // reaching from (5, -5) to (15, 15). The top_left anchor means the corner of that turned box,
    // so bringing it to the origin moves the node by (-5, 5). An auto item in an offset counts as
    // zero, and an offset is added after anchoring: 40 - 20 + 1 = 21 and 30 - 10 + 2 = 22.
    const Case cases[] = {
        {"centre on a target", {{"anchor", txt("center")}, {"target", canvas_anchor(scene, 40, 30)}}, 30, 25},
        {"rotated top_left", {{"rotation", num(90)}}, -5, 5},
        {"offset with auto", {{"offset", pair(num(5), auto_word())}}, 5, 0},
        {"bottom_right plus offset",
         {{"anchor", txt("bottom_right")}, {"target", canvas_anchor(scene, 40, 30)}, {"offset", pair(1, 2)}},
         21,
         22},
    };
    for (const Case& c : cases) {
        // One material is placed again and again on the same canvas. Earlier nodes do not affect
        // where later ones land, so the cases can stand in any order.
        auto placed = scene.place(rect, c.named);
        ASSERT_TRUE(placed.ok()) << c.name << ": " << placed.error().message;
        json node = Scene::node_of(*placed);
        EXPECT_NEAR(node["x"].get<double>(), c.x, 1e-9) << c.name;
        EXPECT_NEAR(node["y"].get<double>(), c.y, 1e-9) << c.name;
    }
}

TEST(Placement, LineEndpointsAsAnchors) {
    Scene scene;
    ObjectRef line = scene.make("line", {{"dx", num(10)}, {"dy", num(0)}});
    // The end of this line lies at (10, 0) from its start, so putting it on (50, 20) leaves the
    // node at (40, 20). Only lines and arrows accept start and end as anchors.
    auto placed = scene.place(line, {{"anchor", txt("end")}, {"target", canvas_anchor(scene, 50, 20)}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    json node = Scene::node_of(*placed);
    EXPECT_NEAR(node["x"].get<double>(), 40, 1e-12);
    EXPECT_NEAR(node["y"].get<double>(), 20, 1e-12);
}

TEST(Placement, OpacityMultipliesTheMaterialOpacity) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(10, 10)}, {"opacity", num(0.8)}});
    auto placed = scene.place(rect, {{"opacity", num(0.5)}});
    ASSERT_TRUE(placed.ok());
    // The two opacities are multiplied, 0.8 × 0.5 = 0.4, so a placement can only make a material
    // fainter, given that values above 1 are refused.
    EXPECT_NEAR(Scene::node_of(*placed)["opacity"].get<double>(), 0.4, 1e-12);
}

TEST(Placement, PlacementSizeLaysOverTheMaterialSize) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    // An auto item leaves the material's own measure in force: the width becomes 30 while the
    // height stays 10.
    auto placed = scene.place(rect, {{"size", pair(num(30), auto_word())}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    json node = Scene::node_of(*placed);
    EXPECT_EQ(node["width"], 30.0);
    EXPECT_EQ(node["height"], 10.0);
}

TEST(Placement, Refusals) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(10, 10)}});
    ObjectRef box = scene.make("box", {});
    ObjectRef other = scene.make("group", {});
    // The group is a container of its own, so a point in it has no meaning on the canvas even
    // though both values are numerically (0, 0).
    Value foreign = Value::anchor(Anchor{other->read()->id, 0, 0, std::nullopt});
    struct Case {
        const char* name;
        ObjectRef material;
        ArgMap named;
        const char* code;
        const char* message;
    };
    // The texts are compared whole, because scripts' users see them, including the suggestion for
    // a near miss such as colour. The size cases show that zero is refused as well as negative
    // numbers, and the opacity cases that NaN does not slip through the range check.
    const Case cases[] = {
        {"opacity", rect, {{"opacity", num(1.5)}}, "E_ARG", "opacity 必须在 0–1 之间，收到 1.5"},
        {"NaN opacity", rect, {{"opacity", num(NAN)}}, "E_ARG", "opacity 必须在 0–1 之间，收到 NaN"},
        {"zero width", rect, {{"size", pair(0, 10)}}, "E_VALUE", "放置宽度必须大于零"},
        {"negative height", rect, {{"size", pair(10, -1)}}, "E_VALUE", "放置高度必须大于零"},
        {"box", box, {}, "E_TYPE", "box 不能作为图形放置"},
        {"unknown anchor",
         rect,
         {{"anchor", txt("middle")}},
         "E_LAYOUT",
         "未知 anchor \"middle\"，是否指 "
         "\"middle_left\"？可选：top_left、top_center、top_right、middle_left、"
         "center、middle_right、bottom_left、bottom_center、bottom_right"},
        {"plot anchor", rect, {{"anchor", txt("plot_center")}}, "E_LAYOUT", "plot 锚点需要原生图表实例"},
        {"start on a rectangle",
         rect,
         {{"anchor", txt("start")}},
         "E_LAYOUT",
         "start/end 需要线段或箭头实例"},
        {"offset space",
         rect,
         {{"offset_space", txt("page")}},
         "E_ARG",
         "offset_space 须为 container/target，收到 \"page\""},
        {"target space without target",
         rect,
         {{"offset_space", txt("target")}},
         "E_ANCHOR_DIRECTION",
         "offset_space=target 需要路径目标"},
        {"target space with an anchor",
         rect,
         {{"offset_space", txt("target")}, {"target", canvas_anchor(scene, 1, 1)}},
         "E_ANCHOR_DIRECTION",
         "目标没有路径方向，请使用 target=instance.path..."},
        {"target elsewhere", rect, {{"target", foreign}}, "E_LAYOUT", "target 必须位于同一画布或组"},
        {"target not a point",
         rect,
         {{"target", pair(1, 1)}},
         "E_ANCHOR",
         "target 需要锚点，收到列表；要放到某个位置，请写 target = c.top_left, offset = (x, y)"},
        {"unknown argument",
         rect,
         {{"colour", txt("red")}},
         "E_ARG",
         "add 不支持参数 colour，是否指 \"color\"？"},
    };
    for (const Case& c : cases) {
        auto placed = scene.place(c.material, c.named);
        ASSERT_FALSE(placed.ok()) << c.name;
        EXPECT_EQ(placed.error().code, c.code) << c.name;
        EXPECT_EQ(placed.error().message, c.message) << c.name;
        // Builders report at the material's own location, placement at the call.
        Loc where = c.material == box ? Loc{2, 1, 10} : Loc{3, 1, 20};
        // Two creation sites give two locations: the box fails while its shape is being built, so
        // it reports where it was made, and the other cases report where place was called.
        EXPECT_EQ(placed.error().loc, where) << c.name;
    }
    // A refused placement must leave the canvas as it was. One stray node from any of the cases
    // above would make this fail.
    EXPECT_TRUE(scene.canvas->read()->nodes.empty());

    // These two calls go past the Scene helper, since that always supplies a material. An empty
    // argument list and a first argument that is not an object get different messages.
    auto none = place_material(*scene.interp, scene.canvas, {}, {}, Loc{});
    EXPECT_EQ(none.error().message, "add 需要一个素材");
    auto number = place_material(*scene.interp, scene.canvas, {num(1)}, {}, Loc{});
    EXPECT_EQ(number.error().message, "add 需要素材");
}

TEST(Placement, SizeItemsThatDoNotConvertAreNotChecked) {
    Scene scene;
    ObjectRef star = scene.make("star", {});
    // The positivity check applies to items that convert to a number. The auto width has nothing
    // to compare and is skipped, while the height of 5 is checked and used.
    auto placed = scene.place(star, {{"size", pair(auto_word(), num(5))}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    EXPECT_EQ(Scene::node_of(*placed)["height"], 5.0);
}

// Follows one group from open to placed. While it is open it grows with each child and records
// each addition as a layer; placing it fixes its extent and seals it, after which additions fail.
TEST(Placement, GroupsGrowRecordAndSeal) {
    Scene scene;
    ObjectRef group = scene.make("group", {});
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    Value at30 = Value::anchor(Anchor{group->read()->id, 30, 0, std::nullopt});
    // A child left of the group's origin is allowed. It makes the running width differ from the
    // final one, which is what the two width checks below rely on.
    Value at_minus = Value::anchor(Anchor{group->read()->id, -10, 0, std::nullopt});

    ASSERT_TRUE(scene.place(group, rect, {{"target", at_minus}}).ok());
    // The child covers -10 to 10, but the open group measures from its origin to the furthest
    // right edge, so its width is 10 and not 20.
    EXPECT_EQ(group->read()->width, 10);
    auto second = scene.place(group, rect, {{"target", at30}});
    ASSERT_TRUE(second.ok());
    {
        auto g = group->read();
        // The second child covers 30 to 50, so the right edge moves to 50. The part left of the
        // origin is still not counted.
        EXPECT_EQ(g->width, 50);
        EXPECT_EQ(g->height, 10);
        ASSERT_EQ(g->layers.size(), 2u);
        // Each layer stores the id of the instance it produced together with the material, which
        // is enough to tie the recorded step to its child later.
        EXPECT_EQ(g->layers[1].first, "__add");
        EXPECT_EQ(get_number_attr(g->layers[1].second, "__result_id", 0),
                  static_cast<double>(second->as_object()->read()->id));
        EXPECT_EQ(find_attr(g->layers[1].second, "__material")->as_object(), rect);
        // Depth counts groups inside this one. A group that holds only plain shapes has depth 0.
        EXPECT_EQ(get_number_attr(g->args, "__depth", -1), 0);
        EXPECT_EQ(second->as_object()->read()->parent, g->id);
    }

    // This is caught before anything is added, while the group is still open, so the later checks
    // still find exactly two children.
    auto self = scene.place(group, group);
    EXPECT_EQ(self.error().message, "组合不能包含自身");

    auto placed = scene.place(group, {{"anchor", txt("center")}, {"target", canvas_anchor(scene, 40, 30)}});
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    // Placing the group is what seals it. Doing this earlier in the test would make the additions
    // above fail.
    EXPECT_TRUE(group->read()->sealed);
    json node = Scene::node_of(*placed);
    EXPECT_EQ(node["kind"], "group");
    // Now the part left of the origin counts: -10 to 50 is 60 wide. The children are shifted right
    // by 10 to start at zero, giving 0 and 40, and centring the 60 by 10 box on (40, 30) gives
    // (10, 25).
    EXPECT_EQ(node["width"], 60.0);
    EXPECT_EQ(node["contentWidth"], 60.0);
    EXPECT_EQ(node["children"][0]["x"], 0.0);
    EXPECT_EQ(node["children"][1]["x"], 40.0);
    EXPECT_EQ(node["x"], 10.0);
    EXPECT_EQ(node["y"], 25.0);

    auto late = scene.place(group, rect);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().code, "E_GROUP");
    EXPECT_EQ(late.error().message, "组合放置后不能修改");
}

TEST(Placement, GroupNestingIsBounded) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(1, 1)}});
    ObjectRef inner = scene.make("group", {});
    // The innermost group needs a child because an empty group cannot be placed, and the first
    // round of the loop would fail for that reason instead.
    ASSERT_TRUE(scene.place(inner, rect).ok());
    // 128 levels of groups inside groups are allowed; the 129th level is not.
    for (int level = 1; level <= 129; ++level) {
        ObjectRef outer = scene.make("group", {});
        auto placed = scene.place(outer, inner);
        // The innermost group has depth 0, so the group made in round n has depth n. Round 128
        // must still pass and round 129 must fail, which pins the limit from both sides.
        if (level == 129) {
            ASSERT_FALSE(placed.ok());
            EXPECT_EQ(placed.error().code, "E_LIMIT");
            EXPECT_EQ(placed.error().message, "组嵌套深度超过 128");
            return;
        }
        ASSERT_TRUE(placed.ok()) << level << ": " << placed.error().message;
        EXPECT_EQ(get_number_attr(outer->read()->args, "__depth", -1), level);
        // The group just filled becomes the content of the next one, so each round adds exactly
        // one level.
        inner = outer;
    }
}

TEST(Placement, EmptyGroupsAreRefused) {
    Scene scene;
    ObjectRef group = scene.make("group", {});
    auto placed = scene.place(group);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message, "不能放置空组");
    EXPECT_EQ(placed.error().loc, (Loc{2, 1, 10})); // the group's own location
}

TEST(Placement, StepLimit) {
    Scene scene;
    ObjectRef rect = scene.make("rect", {{"size", pair(1, 1)}});
    // The counter is set to its limit by hand, so the very next step is one too many and the test
    // need not run a million of them.
    scene.interp->steps = kMaxSteps;
    auto placed = scene.place(rect);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message, "执行步骤超过 1000000");
}

TEST(Placement, SameInputsGiveTheSameNodes) {
    // Every run builds a fresh Scene, so ids start over and nothing is carried from the first run
    // to the second. Equal results therefore depend on the inputs alone.
    auto run = [] {
        Scene scene;
        ObjectRef star = scene.make("star", {{"points", num(7)}, {"fill", txt("#3366cc")}});
        std::vector<json> nodes;
        for (int i = 0; i < 3; ++i)
            nodes.push_back(
                Scene::node_of(*scene.place(star, {{"rotation", num(i * 10)}, {"offset", pair(i, i)}})));
        return nodes;
    };
    EXPECT_EQ(run(), run());
}

// The ids come in the registry's own iteration order. The tests compare them with ascending lists,
// so they count on the registry being ordered by id.
std::vector<std::size_t> registered_ids(const Interpreter& interp) {
    std::vector<std::size_t> ids;
    for (const auto& [id, object] : interp.instances)
        ids.push_back(id);
    return ids;
}

// The script under test must bind its canvas to the name c. The ids are listed in the order in
// which the nodes were added.
std::vector<std::string> node_ids(const Evaluation& run) {
    std::vector<std::string> ids;
    for (const auto& node : run.get("c")->as_object()->read()->nodes)
        ids.push_back(node->to_json()["id"].get<std::string>());
    return ids;
}

// An instance that a statement places without binding it cannot be reached again, so the registry lets it
// go, with a material made for it alone; everything a name or another object still holds stays.
TEST(PlacementRegistry, UnboundPlacementsLeaveOnlyTheirNodes) {
    auto run = run_source(R"(c = canvas(size = (50, 50))
r = rect(size = (2, 2))
c.add(r)
c.add(rect(size = (1, 1)), offset = (5, 5))
b = c.add(rect(size = (3, 3)))
g = group()
g.add(rect(size = (1, 1)))
c.add(g, offset = (10, 10))
a = c.add(ellipse(size = (2, 2))).center
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // canvas 1, r 2 (bound), instance 3, rect 4, instance 5, rect 6 and instance 7 (b), group 8 (bound),
    // rect 9 (recorded by the group for its replay), instance 10 within g, instance 11 of g, ellipse 12
    // and instance 13 (its anchor is bound, and the anchor's reference reads it by id).
    std::vector<std::size_t> kept = {1, 2, 6, 7, 8, 9, 12, 13};
    // Gone are 3, 4 and 5 from the first two unbound placements, and 10 and 11 from the group.
    // Material 12 has no name but stays, because instance 13 still refers to it.
    EXPECT_EQ(registered_ids(*run.interp), kept);
    // The canvas holds nodes apart from the registry, so five remain. A released instance's node
    // is named by its place on the canvas, counting bound ones: b is third, so the next unbound
    // one is @4. The last keeps its numbered name, as its instance is still registered.
    EXPECT_EQ(node_ids(run), (std::vector<std::string>{"@1", "@2", "b", "@4", "instance-13"}));

    // The anchor still reads its instance by id.
    auto again = run_source(R"(c = canvas(size = (50, 50))
a = c.add(rect(size = (4, 2)), offset = (3, 1)).center
c.add(rect(size = (1, 1)), anchor = "center", target = a)
)");
    ASSERT_FALSE(again.error) << format_diagnostic(*again.error);
    auto nodes = again.get("c")->as_object()->read()->nodes;
    ASSERT_EQ(nodes.size(), 2u);
    // The first rectangle is 4 by 2 at (3, 1), so its centre is (5, 2). Centring a unit square
    // there gives 4.5 and 1.5, which is only possible if the instance behind the anchor can still
    // be found.
    EXPECT_EQ(nodes[1]->number("x", 0), 4.5);
    EXPECT_EQ(nodes[1]->number("y", 0), 1.5);
}

// Objects that only the registry holds and no anchor or query names are dropped once the registry has
// doubled, so a loop that makes and forgets objects does not accumulate them.
TEST(PlacementRegistry, ForgottenObjectsLeaveWhenTheRegistryDoubles) {
    Interpreter interp;
    std::vector<Value> held;
    for (std::size_t id = 1; id <= 4000; ++id)
        held.push_back(register_new_object(interp, "rect", {}, Loc{}));
    // Object 2 loses its handle below like its neighbours, so this mark is the one thing that
    // keeps it registered.
    note_referenced_by_id(interp, 2);
    // Dropping a handle leaves the registry as the last holder. Handles remain for 1, 1001, 2001,
    // 3001 and for everything above 3900.
    std::erase_if(held, [](const Value& v) {
        std::size_t id = v.as_object()->read()->id;
        return id % 1000 != 1 && id <= 3900;
    });
    // Object 4097 finds 4096 entries, of which 1, 1001, 2001, 3001, 3901 to 4096 (held) and 2 (named) stay.
    for (std::size_t id = 4001; id <= 4097; ++id)
        held.push_back(register_new_object(interp, "rect", {}, Loc{}));
    // Four single handles, 196 from 3901 to 4096 and the marked object 2 make 201 survivors.
    // Object 4097, whose registration triggered the sweep, is the 202nd.
    EXPECT_EQ(interp.instances.size(), 202u);
    for (std::size_t id : {1u, 2u, 1001u, 3001u, 3901u, 4097u})
        EXPECT_TRUE(interp.instances.contains(id)) << id;
    for (std::size_t id : {3u, 1000u, 3900u})
        EXPECT_FALSE(interp.instances.contains(id)) << id;
    // The newest entries leave at the next registration, without waiting for the registry to double.
    held.pop_back();
    for (int i = 0; i < 3; ++i)
        held.push_back(register_new_object(interp, "rect", {}, Loc{}));
    // One entry leaves and three arrive, so 202 becomes 204. The size would be 205 if the
    // forgotten object had waited for the next doubling.
    EXPECT_FALSE(interp.instances.contains(4097));
    EXPECT_EQ(interp.instances.size(), 204u);
    release_load_state(interp);
}

// A loop that binds each placement to a name keeps the instances that an anchor still names.
TEST(PlacementRegistry, AnchorsKeepTheirInstancesThroughLongLoops) {
    auto run = run_source(R"(c = canvas(size = (50, 50))
first = c.add(rect(size = (4, 2)), offset = (3, 1))
a = first.center
for i in range(5000) { r = c.add(rect(size = (1, 1)), offset = (i / 200, 10)) }
c.add(rect(size = (1, 1)), anchor = "center", target = a)
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // The canvas, the first material and its instance: each loop iteration's pair left.
    EXPECT_EQ(registered_ids(*run.interp), (std::vector<std::size_t>{1, 2, 3}));
    auto nodes = run.get("c")->as_object()->read()->nodes;
    // The first placement, 5000 from the loop and the last one make 5002 nodes, although only
    // three objects are left in the registry. The last node lands at 3 + 2 - 0.5 = 4.5, so the
    // anchor still led to its instance.
    ASSERT_EQ(nodes.size(), 5002u);
    EXPECT_EQ(nodes.back()->number("x", 0), 4.5);
}

// Equal shapes placed one after another hold one copy of their path data, fill, stroke and recipe; a
// shape that differs, if only in the sign of a zero, gets its own.
TEST(PlacementRegistry, EqualShapesShareTheirParts) {
    auto run = run_source(R"(c = canvas(size = (50, 50))
for i in range(3) { c.add(rect(size = (2, 1), fill = "#ff0000"), offset = (i, 0)) }
c.add(rect(size = (2, 1), fill = "#00ff00"))
c.add(rect(size = (2, 3), fill = "#00ff00", border_color = "#000000"))
)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    auto nodes = run.get("c")->as_object()->read()->nodes;
    ASSERT_EQ(nodes.size(), 5u);
    std::vector<const ShapePath*> shapes;
    for (const auto& node : nodes) {
        ASSERT_NE(node->shape(), nullptr);
        shapes.push_back(node->shape());
    }
    for (std::size_t i = 1; i < 3; ++i) {
        // Addresses are compared, not contents, because equal text in two separate copies would
        // not show sharing. The x positions must differ, since position belongs to each node and
        // is not among the shared parts.
        EXPECT_EQ(&shapes[i]->d.str(), &shapes[0]->d.str());
        EXPECT_EQ(shapes[i]->fill, shapes[0]->fill);
        EXPECT_EQ(shapes[i]->stroke, shapes[0]->stroke);
        EXPECT_EQ(shapes[i]->recipe, shapes[0]->recipe);
        EXPECT_NE(shapes[i]->x.value, shapes[0]->x.value);
    }
    // Each part is shared on its own. The first green rectangle has the red ones' size and so
    // their recipe, and the second shares only the fill with it because its height and border
    // differ.
    EXPECT_EQ(shapes[3]->recipe, shapes[0]->recipe);
    EXPECT_NE(shapes[3]->fill, shapes[0]->fill);
    EXPECT_EQ(*shapes[3]->fill, "#00ff00");
    EXPECT_EQ(shapes[4]->fill, shapes[3]->fill);
    EXPECT_NE(shapes[4]->stroke, shapes[3]->stroke);
    EXPECT_NE(shapes[4]->recipe, shapes[3]->recipe);
    EXPECT_NE(shapes[4]->d.str(), shapes[3]->d.str());

    ShapePartsCache cache;
    ShapeRecipe zero;
    zero.set_width(JsonNumber::raw(0.0));
    ShapeRecipe negative_zero = zero;
    // The two zeros are equal under ordinary comparison but are distinct numbers, so the cache has
    // to tell them apart by sign or one shape would take over the other's value.
    negative_zero.set_width(JsonNumber::raw(-0.0));
    auto first = cache.share(zero);
    EXPECT_EQ(cache.share(zero), first);
    EXPECT_NE(cache.share(negative_zero), first);
    ShapeStroke stroke;
    stroke.dash = {JsonNumber::raw(1.0)};
    auto kept = cache.share(stroke);
    // The first dash entry is equal in both, so a comparison that stopped at the shorter list
    // would wrongly treat the two strokes as one.
    stroke.dash.push_back(JsonNumber::raw(1.0));
    EXPECT_NE(cache.share(stroke), kept);
    nlohmann::json gradient = {{"kind", "linear"}};
    EXPECT_NE(cache.share(gradient), cache.share(gradient)); // only text fills are shared

    // Shapes that take turns between a few styles share them; a style that has not come back for longer
    // than the cache holds is made again, equal but not shared.
    std::vector<ShapeStroke> styles(3);
    styles[1].color = "#1a1a1a";
    styles[2].width = JsonNumber::raw(0.5);
    ShapePartsCache turns;
    std::vector<std::shared_ptr<const ShapeStroke>> held;
    // The first round stores three styles and the next two rounds must return the same objects, so
    // the cache has to remember more than just the latest part.
    for (int i = 0; i < 9; ++i)
        held.push_back(turns.share(ShapeStroke(styles[i % 3])));
    for (int i = 3; i < 9; ++i)
        EXPECT_EQ(held[i], held[i % 3]) << i;
    EXPECT_NE(held[0], held[1]);
    EXPECT_EQ(*turns.share(nlohmann::json("#ff0000")), "#ff0000");
    auto red = turns.share(nlohmann::json("#ff0000"));
    turns.share(nlohmann::json("#00ff00"));
    EXPECT_EQ(turns.share(nlohmann::json("#ff0000")), red);
    // This colour is a prefix of the stored one. Only a match over the full text may share.
    EXPECT_NE(turns.share(nlohmann::json("#ff00")), red);
    // Twenty strokes with different widths are enough to push the earlier styles out of the cache.
    for (int i = 0; i < 20; ++i) {
        ShapeStroke other;
        other.width = JsonNumber::raw(i + 1.0);
        turns.share(std::move(other));
    }
    auto remade = turns.share(ShapeStroke(styles[1]));
    // The old part is still owned by held, so its address cannot have been reused and a different
    // pointer really means a new object.
    EXPECT_NE(remade, held[1]);
    EXPECT_TRUE(same_shape_stroke(*remade, *held[1]));
}

// A recipe holds only the members of its kind: the others read as null and setting them does nothing, so
// that the JSON form and the comparisons are those of a recipe with one place per member.
TEST(ShapeRecipeMembers, OnlyTheKindsMembersAreHeld) {
    using Kind = ShapeRecipe::Kind;
    for (Kind kind : {Kind::Rect, Kind::Ellipse, Kind::Ring, Kind::Arc, Kind::Sector}) {
        ShapeRecipe recipe;
        recipe.kind = kind;
        // All six setters are called for every kind on purpose. Those foreign to the kind must
        // leave no trace, either in the getters or in the JSON below.
        recipe.set_width(JsonNumber::raw(1));
        recipe.set_height(JsonNumber::raw(2));
        recipe.set_radius(JsonNumber::raw(3));
        recipe.set_inner(JsonNumber::raw(4));
        recipe.set_start(JsonNumber::raw(5));
        recipe.set_sweep(JsonNumber::raw(6));
        recipe.origin = {JsonNumber::integer(0), JsonNumber::integer(0)};
        const bool sized = kind == Kind::Rect || kind == Kind::Ellipse;
        const bool angular = kind == Kind::Arc || kind == Kind::Sector;
        // A member that reads as null turns into -1 here, a value that none of the setters was
        // given.
        EXPECT_EQ(recipe.width().or_else(-1), sized ? 1 : -1);
        EXPECT_EQ(recipe.height().or_else(-1), sized ? 2 : -1);
        EXPECT_EQ(recipe.radius().or_else(-1), 3);
        EXPECT_EQ(recipe.inner().or_else(-1), kind == Kind::Ring ? 4 : -1);
        EXPECT_EQ(recipe.start().or_else(-1), angular ? 5 : -1);
        EXPECT_EQ(recipe.sweep().or_else(-1), angular ? 6 : -1);
        // There are three JSON forms: sized kinds with width and height, the ring with its inner
        // radius, and the angular kinds with start and sweep. Radius and origin occur in all of
        // them.
        const nlohmann::json expected =
            sized ? nlohmann::json{{"kind", shape_recipe_kind_name(kind)},
                                   {"width", 1.0},
                                   {"height", 2.0},
                                   {"radius", 3.0},
                                   {"origin", {0, 0}}}
            : kind == Kind::Ring
                ? nlohmann::json{{"kind", "ring"}, {"radius", 3.0}, {"inner", 4.0}, {"origin", {0, 0}}}
                : nlohmann::json{{"kind", shape_recipe_kind_name(kind)},
                                 {"radius", 3.0},
                                 {"start", 5.0},
                                 {"sweep", 6.0},
                                 {"origin", {0, 0}}};
        EXPECT_EQ(to_json(recipe), expected) << shape_recipe_kind_name(kind);
        ShapeRecipe other = recipe;
        EXPECT_TRUE(same_shape_recipe(recipe, other));
        // As in the cache, the sign of a zero counts as a difference, so -0.0 and 0.0 make two
        // recipes.
        other.set_radius(JsonNumber::raw(-0.0));
        recipe.set_radius(JsonNumber::raw(0.0));
        EXPECT_FALSE(same_shape_recipe(recipe, other));
    }
}

} // namespace
} // namespace quivane::core::testing
