#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/execute.hpp"
#include "core/model/object.hpp"
#include "core/parser/parser.hpp"
#include "core/scene/group_replay.hpp"
#include "engine/interpreter_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kGroupCanvas = "c = canvas(size = (80, 60))\n";
// A picture and a caption anchored under it, a square fused from two halves, and an anonymous dot.
constexpr const char* kGroup = R"(g = group()
pic = g.add(rect(size = (10, 6), fill = "#3366cc"))
cap = g.add(rect(size = (8, 2), fill = "#000000"), anchor = "top_left", target = pic.bottom_left, offset = (0, 1))
left = g.add(rect(size = (3, 3), fill = "#000000"), offset = (12, 0))
right = g.add(rect(size = (3, 3), fill = "#000000"), offset = (14, 0))
sq = g.fuse(left, right, fill = "#000000")
g.add(ellipse(size = (1, 1), fill = "#cc0000"), offset = (pic.width + 1mm, 8))
)";

std::vector<json> placed_group_nodes(const Evaluation& run) {
    std::vector<json> out;
    for (const SceneItemPtr& node : run.interp->canvas->read()->nodes)
        out.push_back(node->to_json());
    return out;
}

// The children's ids and positions of a placed group node.
std::vector<std::string> child_ids(const json& node) {
    std::vector<std::string> out;
    for (const json& child : node["children"])
        out.push_back(child["id"].get<std::string>());
    return out;
}

TEST(GroupReplay, CopiesAndReplaysGiveTheSameChildren) {
    // Without style rules and text properties the nodes are copied; a style block makes every placement
    // replay the recorded steps; a colour set at the placement replays as well.
    const char* placements[] = {
        "c.add(g)\nc.add(g, offset = (30, 20))",
        "style { ellipse { border_width: 0; } }\nc.add(g)\nc.add(g, offset = (30, 20))",
        "c.add(g, color = \"#ff0000\")\nc.add(g, offset = (30, 20), font_size = 14)",
    };
    std::vector<json> reference;
    for (const char* placement : placements) {
        Evaluation run = run_source(std::string(kGroupCanvas) + kGroup + placement + "\n");
        ASSERT_FALSE(run.error) << placement << ": " << run.error->message;
        std::vector<json> nodes = placed_group_nodes(run);
        ASSERT_EQ(nodes.size(), 2u) << placement;
        for (json& node : nodes) {
            EXPECT_EQ(node["kind"], "group");
            EXPECT_EQ(child_ids(node), (std::vector<std::string>{"pic", "cap", "sq", "@1"})) << placement;
            // Only the placement differs between the copies.
            node.erase("id");
            node.erase("x");
            node.erase("y");
            for (json& child : node["children"])
                child.erase("geometryRecipe");
        }
        EXPECT_EQ(nodes[0], nodes[1]) << placement;
        if (reference.empty())
            reference = nodes;
        else
            EXPECT_EQ(nodes[0].dump(), reference[0].dump()) << placement;
        // The caption sits 1 mm under the picture, the dot after the measured width of the picture.
        const json& children = nodes[0]["children"];
        EXPECT_DOUBLE_EQ(children[1]["y"].get<double>() - children[0]["y"].get<double>(), 7);
        EXPECT_DOUBLE_EQ(children[3]["x"].get<double>(), 11);
    }
}

TEST(GroupReplay, ReplayedInstancesFollowTheirRecordedRelations) {
    // The placement's own style reaches the replayed children: under a rule that widens every rectangle's
    // border, the caption still starts 1 mm under the replayed picture and the dot after its width.
    Evaluation run =
        run_source(std::string("style { rect { border_color: #000000; border_width: 2mm; } }\n") +
                   kGroupCanvas + kGroup + "c.add(g)\n");
    ASSERT_FALSE(run.error) << run.error->message;
    std::vector<json> nodes = placed_group_nodes(run);
    ASSERT_EQ(nodes.size(), 1u);
    const json& children = nodes[0]["children"];
    ASSERT_EQ(children.size(), 4u);
    // The fused square was fused again on the replayed halves: its recipe names their replayed nodes.
    EXPECT_EQ(children[2]["geometryRecipe"]["kind"], "fuse");
    EXPECT_EQ(children[2]["geometryRecipe"]["nodes"][0]["id"], "left");
    EXPECT_DOUBLE_EQ(children[1]["y"].get<double>() - children[0]["y"].get<double>(), 7);
    EXPECT_DOUBLE_EQ(children[3]["x"].get<double>(), 11);
}

TEST(GroupReplay, ContentBoundsAndSize) {
    Evaluation run = run_source(std::string(kGroupCanvas) + "g = group()\n"
                                                            "g.add(rect(size = (10, 5)), offset = (5, 5))\n"
                                                            "g.add(rect(size = (10, 5)), offset = (15, 10))\n"
                                                            "c.add(g)\n"
                                                            "c.add(g, size = (40, auto))\n");
    ASSERT_FALSE(run.error) << run.error->message;
    std::vector<json> nodes = placed_group_nodes(run);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]["contentWidth"], 20.0);
    EXPECT_EQ(nodes[0]["contentHeight"], 10.0);
    EXPECT_EQ(nodes[0]["width"], 20.0);
    EXPECT_EQ(nodes[0]["children"][0]["x"], 0.0);
    EXPECT_EQ(nodes[1]["width"], 40.0);
    EXPECT_EQ(nodes[1]["height"], 10.0);
}

struct GroupErrorRow {
    const char* body;
    const char* code;
    const char* message;
};

TEST(GroupReplay, Refusals) {
    const GroupErrorRow rows[] = {
        {"g = group()\ng.add(g)", "E_GROUP", "组合不能包含自身"},
        {"g = group()\ng.add(rect(size = (1, 1)))\nc.add(g)\ng.add(rect(size = (1, 1)))", "E_GROUP",
         "组合放置后不能修改"},
        {"g = group()\nc.add(g)", "E_GROUP", "不能放置空组"},
        {"style { rect { fill: #000000; } }\ng = group()\nc.add(g)", "E_GROUP", "不能放置空组"},
    };
    for (const GroupErrorRow& row : rows) {
        Evaluation run = run_source(std::string(kGroupCanvas) + row.body + "\n");
        ASSERT_TRUE(run.error) << row.body;
        EXPECT_EQ(run.error->code, row.code) << row.body;
        EXPECT_EQ(run.error->message, row.message) << row.body;
    }
}

TEST(GroupReplay, RebindingRecordedTargets) {
    Evaluation run = run_source(std::string(kGroupCanvas) + "r = c.add(rect(size = (4, 2)))\n");
    ASSERT_FALSE(run.error);
    Interpreter& interp = *run.interp;
    ObjectRef replay = run.get("c")->as_object();
    std::size_t replay_id = replay->read()->id;
    std::size_t old = run.get("r")->as_object()->read()->id;
    InstanceIdTable table{{old, *run.get("r")}};

    // An anchor that names a replayed instance is read again on it.
    Value named = Value::anchor(Anchor{99, 0, 0, AnchorReference{old, "bottom_right"}});
    auto moved = rebind_replayed_target(interp, named, replay_id, table, Loc{});
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    ASSERT_TRUE(moved->if_anchor());
    EXPECT_DOUBLE_EQ(moved->if_anchor()->x, 4);
    EXPECT_DOUBLE_EQ(moved->if_anchor()->y, 2);

    // A plain anchor moves to the replay container.
    auto plain = rebind_replayed_target(interp, Value::anchor(Anchor{99, 3, 4, std::nullopt}), replay_id,
                                        table, Loc{});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->if_anchor()->owner, replay_id);
    EXPECT_DOUBLE_EQ(plain->if_anchor()->x, 3);

    auto missing =
        rebind_replayed_target(interp, Value::anchor(Anchor{99, 0, 0, AnchorReference{old + 100, "center"}}),
                               replay_id, table, Loc{});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "E_ANCHOR");
    EXPECT_EQ(missing.error().message, "锚点引用的实例尚未重放");

    auto number = rebind_replayed_target(interp, Value::number(3), replay_id, table, Loc{});
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error().message, "target 需要锚点");
}

// Runs the text with the step limit lowered to `limit`.
Evaluation run_limited(const std::string& text, std::uint64_t limit) {
    Evaluation out;
    out.interp->services = scene_services();
    out.interp->current_file = "/work/doc.qui";
    out.interp->max_steps = limit;
    start_stack_guard(*out.interp);
    auto statements = parse_module_text(text, "/work/doc.qui");
    EXPECT_TRUE(statements.ok());
    auto flow = execute_block(*out.interp, *statements, out.root);
    if (!flow.ok())
        out.error = flow.error();
    return out;
}

TEST(GroupReplay, NestedReplaysCountAgainstTheStepLimit) {
    // Four levels, each placing the level below 4 times, under a style block: one placement of the top
    // replays 4 + 16 + 64 + 256 group placements and 256 rectangles.
    std::string nest = std::string("style { rect { fill: #000000; } }\n") + kGroupCanvas +
                       "g0 = group()\ng0.add(rect(size = (1, 1)))\n";
    for (int level = 1; level <= 4; ++level)
        nest += "g" + std::to_string(level) + " = group()\nfor k in range(4) { g" + std::to_string(level) +
                ".add(g" + std::to_string(level - 1) + ", offset = (k * 2, 0)) }\n";
    Evaluation before = run_limited(nest, 1000000);
    ASSERT_FALSE(before.error) << before.error->message;
    const std::uint64_t base = before.interp->steps;
    Evaluation small = run_limited(nest + "c.add(g4)\n", 1000000);
    ASSERT_FALSE(small.error) << small.error->message;

    // One step short of the statement, the top placement and its replay: refused before the replay ran.
    Evaluation limited = run_limited(nest + "c.add(g4)\n", base + 2 + 596 - 1);
    ASSERT_TRUE(limited.error);
    EXPECT_EQ(limited.error->code, "E_LIMIT");
    EXPECT_EQ(limited.interp->steps, base + 2);

    auto g4 = small.get("g4")->as_object()->read();
    EXPECT_EQ(replay_step_demand(*g4), 4 + 16 + 64 + 256 + 256);
}

TEST(GroupReplay, CopiedNodesCountAgainstTheStepLimit) {
    // Twelve levels, each placing the level below twice, copied (no style rules): 29 placements, but 2^12
    // leaves at the top and as many nodes again below it.
    std::string nest = std::string(kGroupCanvas) + "g0 = group()\ng0.add(rect(size = (1, 1)))\n";
    for (int level = 1; level <= 12; ++level) {
        std::string name = "g" + std::to_string(level), below = "g" + std::to_string(level - 1);
        nest += name + " = group()\n" + name + ".add(" + below + ")\n" + name + ".add(" + below +
                ", offset = (1, 1))\n";
    }
    nest += "c.add(g12)\n";
    Evaluation whole = run_limited(nest, 1000000);
    ASSERT_FALSE(whole.error) << whole.error->message;
    EXPECT_GT(whole.interp->steps, 2 * 4096u);

    Evaluation limited = run_limited(nest, 1000);
    ASSERT_TRUE(limited.error);
    EXPECT_EQ(limited.error->code, "E_LIMIT");
}

} // namespace
} // namespace quivane::core::testing
