// Statement execution: scopes, loops and their limits, index assignment, standalone statements, naming of
// placed instances.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "interpreter_support.hpp"

namespace quivane::core {
namespace {

using testing::run_source;

// Runs short document texts and checks what they leave behind: variables in the root scope, a
// diagnostic, the pending control flow or the interpreter's counters. Most tests use run_source;
// those that need a lowered limit or objects made without document text set up an Evaluation by
// hand and call execute_block, bind_name or the registration functions directly. This helper
// writes a list literal of zeros, such as [0,0] for 2, to drive loops exactly up to their limits
// and one past them.
std::string number_list(std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i)
        out += i ? ",0" : "0";
    return out + "]";
}

using testing::ErrorCase;

// Adds nothing to the fixture; it exists to give the TEST_P body one ErrorCase per row of the
// table below.
class StatementErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StatementErrors, ReportCodeMessageAndPosition) {
    const ErrorCase& c = GetParam();
    auto run = run_source(c.source);
    ASSERT_TRUE(run.error) << c.source;
    EXPECT_EQ(run.error->code, c.code) << c.source;
    EXPECT_EQ(run.error->message, c.message) << c.source;
    EXPECT_EQ(run.error->loc.line, c.line) << c.source;
    EXPECT_EQ(run.error->loc.column, c.column) << c.source;
}

// The column shows which part is blamed. A bad condition or iterable is reported at its own
// expression, so the 3 in for x in 3 gives column 10, while loop limits and failed unpacking point
// at the loop statement. A wrong key type points at the key, column 10 in d = {} d[1] = 2, but a
// missing key points at the start of the assignment, column 8. The advice to assign the result
// appears only when the refused statement is a call, so x.y goes without it.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementErrors,
    ::testing::Values(
        ErrorCase{"while true { }", "E_LIMIT", "循环次数超过 10,000", 1, 1},
        ErrorCase{"x = 1\nwhile 1 { }", "E_TYPE", "条件必须为布尔值，收到数值 1", 2, 7},
        ErrorCase{"if 1 { }", "E_TYPE", "条件必须为布尔值，收到数值 1", 1, 4},
        ErrorCase{"if false { } else if \"x\" { }", "E_TYPE", "条件必须为布尔值，收到文本 \"x\"", 1, 22},
        ErrorCase{"for x in 3 { }", "E_TYPE", "需要列表、字典或几何集合 / expected iterable：收到数值 3", 1,
                  10},
        ErrorCase{"for a, b in {\"b\": 1} { }", "E_TYPE", "循环解包需要列表或元组，收到文本 \"b\"", 1, 1},
        ErrorCase{"for a, b in [[1, 2, 3]] { }", "E_ARG", "循环解包数量不匹配：2 个名字，元素有 3 项", 1, 1},
        ErrorCase{"f(1)", "E_STATEMENT",
                  "独立语句只能调用容器的 add/fuse 或图表的图层与装饰方法（如 "
                  "p.line(...)、p.legend(...)）；要调用它，请把结果赋给名字，例如 _ = f(...)",
                  1, 1},
        ErrorCase{"x = 1\nx.y", "E_STATEMENT",
                  "独立语句只能调用容器的 add/fuse 或图表的图层与装饰方法（如 p.line(...)、p.legend(...)）",
                  2, 1},
        ErrorCase{"x = 1\nx.other(2)", "E_STATEMENT",
                  "独立语句只能调用容器的 add/fuse 或图表的图层与装饰方法（如 "
                  "p.line(...)、p.legend(...)）；要调用它，请把结果赋给名字，例如 _ = x.other(...)",
                  2, 1},
        ErrorCase{"d = {} d[\"a\"][\"b\"] = 1", "E_INDEX", "不存在字典键 a", 1, 8},
        ErrorCase{"d = {\"a\": 1} d[\"a\"][\"b\"] = 1", "E_TYPE", "索引赋值需要字典", 1, 14},
        ErrorCase{"d = {} d[1] = 2", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings", 1, 10},
        ErrorCase{"q[\"a\"] = 2", "E_NAME", "未知名称 q", 1, 1},
        ErrorCase{"a = 1\na.b[\"k\"] = 1", "E_TYPE", "索引赋值需要字典变量", 2, 1},
        ErrorCase{"l = [1] l[\"a\"] = 1", "E_TYPE", "索引赋值需要字典", 1, 9}));

TEST(Statements, WhileRunsAtMostTenThousandIterations) {
    auto run = run_source("n = 0\nwhile n < 10000 { n = n + 1 }");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("n")->as_number().value, 10000);
    // The 10,001st iteration is refused before its body runs, so n stays at 10,000. Assignments
    // made before the failure remain readable in the root scope.
    auto over = run_source("n = 0\nwhile n < 10001 { n = n + 1 }");
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->message, "循环次数超过 10,000");
    EXPECT_EQ(over.get("n")->as_number().value, 10000);
    auto once = run_source("n = 0\nwhile true { n = n + 1\nbreak }");
    ASSERT_FALSE(once.error);
    EXPECT_EQ(once.get("n")->as_number().value, 1);
}

TEST(Statements, ForAcceptsTenThousandItemsAndRefusesMore) {
    auto run = run_source("n = 0\nfor x in " + number_list(10000) + " { n = n + 1 }");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("n")->as_number().value, 10000);
    // A list's length is known up front, so one item too many stops the whole loop, whereas while
    // fails only after 10,000 rounds.
    auto over = run_source("n = 0\nfor x in " + number_list(10001) + " { n = n + 1 }");
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->code, "E_LIMIT");
    EXPECT_EQ(over.error->message, "循环次数超过 10,000");
    EXPECT_EQ(over.get("n")->as_number().value, 0); // refused before the first iteration
}

TEST(Statements, StepLimitCountsEveryExecutedStatement) {
    // 1 outer loop + 999 inner loops + 999 * 1000 bodies = 1,000,000 steps.
    std::string loops = "for a in " + number_list(999) + " { for b in " + number_list(1000) + " { x = 1 } }";
    auto exact = run_source(loops);
    ASSERT_FALSE(exact.error) << format_diagnostic(*exact.error);
    EXPECT_EQ(exact.interp->steps, 1'000'000u);
    // Both loops stay below the 10,000 iteration limit, so only the step limit can stop this text.
    // The added assignment would be step 1,000,001 and is refused before it runs, which leaves y
    // unset.
    auto over = run_source(loops + "\ny = 2");
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->code, "E_LIMIT");
    EXPECT_EQ(over.error->message, "执行步骤超过 1,000,000");
    EXPECT_EQ(over.error->loc.line, 2u);
    EXPECT_FALSE(over.get("y"));
}

TEST(Statements, LoweredStepLimitCountsStatementsAndPlacementsAndNamesItself) {
    // The fuzz target lowers the limit; statements and placements share it, and the message tells the
    // limit that was passed.
    struct LimitCase {
        std::uint64_t max_steps;
        std::size_t line; // of the failure; 0 for none
    };
    const std::string text = "c = canvas(size = (10, 10))\nc.add(rect(size = (1, 1)))\nx = 1";
    for (LimitCase limit : {LimitCase{4, 0}, LimitCase{3, 3}, LimitCase{2, 2}, LimitCase{1, 2}}) {
        SCOPED_TRACE(limit.max_steps);
        // run_source offers no way to set max_steps, so its setup is repeated here with the limit
        // lowered before execution starts.
        testing::Evaluation run;
        run.interp->services = scene_services();
        run.interp->current_file = "/work/doc.qui";
        run.interp->max_steps = limit.max_steps;
        start_stack_guard(*run.interp);
        auto statements = parse_module_text(text, run.interp->current_file);
        ASSERT_TRUE(statements.ok());
        auto flow = execute_block(*run.interp, *statements, run.root);
        if (limit.line == 0) {
            EXPECT_TRUE(flow.ok()) << format_diagnostic(flow.error());
            continue;
        }
        ASSERT_FALSE(flow.ok());
        EXPECT_EQ(flow.error().code, "E_LIMIT");
        EXPECT_EQ(flow.error().message, "执行步骤超过 " + std::to_string(limit.max_steps));
        EXPECT_EQ(flow.error().loc.line, limit.line);
    }
}

TEST(Statements, LoopsBindPatternsAndHandleFlow) {
    auto run = run_source(R"(
        for k in {"b": 1, "a": 2} { last = k }
        total = 0
        for (a, (b, c)) in [[1, [2, 3]], [10, [20, 30]]] { total = total + a + b + c }
        skipped = 0
        for _ in [1, 2, 3] { skipped = skipped + 1 }
        found = 0
        for v in [1, 2, 3, 4] { if v == 2 { continue } if v == 4 { break } found = found + v }
        function first_big(xs) { for v in xs { if v > 2 { return v } } return -1 }
        big = first_big([1, 5, 7])
    )");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_FALSE(run.get("last")); // assigned only inside the loop body
    // Nested patterns unpack nested lists: 1 + 2 + 3 from the first item and 10 + 20 + 30 from the
    // second.
    EXPECT_EQ(run.get("total")->as_number().value, 66);
    EXPECT_EQ(run.get("skipped")->as_number().value, 3);
    EXPECT_EQ(run.get("found")->as_number().value, 4); // 1 + 3
    // The return inside the loop leaves the whole function at 5, so neither 7 nor the final return
    // -1 is reached.
    EXPECT_EQ(run.get("big")->as_number().value, 5);
}

TEST(Statements, DictionaryLoopYieldsKeysInInsertionOrder) {
    auto run = run_source(R"(order = "" for k in {"b": 1, "a": 2} { order = order + k })");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Sorted keys would give ab instead.
    EXPECT_EQ(run.get("order")->as_text().text, "ba");
}

TEST(Statements, BodiesGetTheirOwnScope) {
    auto run = run_source(R"(
        kept = 1
        if true { kept = 2 fresh = 3 }
        for x in [1] { kept = kept + 1 }
    )");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Assigning to a name that an enclosing scope holds changes it there, so kept goes from 1 to 2
    // to 3. A name first assigned in a body, or bound by the loop, ends with that body.
    EXPECT_EQ(run.get("kept")->as_number().value, 3);
    EXPECT_FALSE(run.get("fresh"));
    EXPECT_FALSE(run.get("x"));
}

TEST(Statements, IndexAssignmentIntoNestedDictionaries) {
    auto run = run_source(R"(
        d = {"a": {"x": 1}, "b": 2}
        copy = d
        d["a"]["y"] = 3
        d["a"]["x"] = 4
        d["c"] = 5
    )");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    const Dict& d = run.get("d")->as_dict();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.at(2).first, "c");
    const Dict& a = d.find("a")->as_dict();
    // Overwriting x keeps its place at index 0, while the new key y is appended after it, just as
    // c went to the end of d.
    EXPECT_EQ(a.at(0).first, "x");
    EXPECT_EQ(a.at(0).second.as_number().value, 4);
    EXPECT_EQ(a.at(1).first, "y");
    // The earlier copy is a value of its own.
    EXPECT_EQ(run.get("copy")->as_dict().find("a")->as_dict().size(), 1u);
}

TEST(Statements, IndexAssignmentReachesTheScopeThatHoldsTheName) {
    auto run = run_source(R"(
        d = {}
        function put(k) { d[k] = 1 }
        if true { d["x"] = 2 }
    )");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // The if body has a scope of its own, yet the entry lands in the root's d rather than in a new
    // dictionary local to the body.
    EXPECT_EQ(run.get("d")->as_dict().size(), 1u);
}

TEST(Statements, TopLevelFlowIsReportedToTheCaller) {
    auto run = run_source("x = 1 break y = 2");
    ASSERT_FALSE(run.error);
    // execute_block does not treat a stray break as an error: it stops before y = 2 and hands the
    // flow back. Loading an entry document is what turns it into E_STATEMENT.
    ASSERT_TRUE(run.flow);
    EXPECT_EQ(run.flow->kind, Flow::Kind::Break);
    EXPECT_FALSE(run.get("y"));
}

TEST(Statements, LaterFunctionDefinitionWins) {
    auto run = run_source("x = f() function f() { return 1 } function f() { return 2 }");
    ASSERT_FALSE(run.error);
    // The call comes before both definitions, so functions must be defined ahead of the other
    // statements, with the last one replacing the first.
    EXPECT_EQ(run.get("x")->as_number().value, 2);
}

TEST(Statements, StandaloneMethodCallOnAPlotIsAccepted) {
    // The statement passes the check and reaches built-in dispatch (whatever that answers).
    testing::Evaluation run;
    run.interp->current_file = "/work/doc.qui";
    Value plot = register_new_object(*run.interp, "plot", {}, Loc{});
    ASSERT_TRUE(assign_in_scope(run.root, "p", plot));
    auto statements = parse_module_text("p.line(x = [1])", "/work/doc.qui");
    ASSERT_TRUE(statements.ok());
    auto flow = execute_block(*run.interp, *statements, run.root);
    // Success and failure are both accepted here; only E_STATEMENT would mean that the standalone
    // call was refused.
    if (!flow.ok()) {
        EXPECT_NE(flow.error().code, "E_STATEMENT");
    }
}

// A container with one placed instance whose node carries `id`, as placement leaves them.
struct Placed {
    Value container;
    Value instance;
};

// Builds the placement by hand: the instance and the container's node list hold the same shared
// node, and the instance records the container's id as its parent. Binding code can follow that
// link to find the container's entry for the instance.
Placed place_one(Interpreter& interp, const std::string& id) {
    Value container = register_new_object(interp, "canvas", {}, Loc{});
    Value instance = register_new_object(interp, "instance", {}, Loc{});
    auto node = std::make_shared<SceneItem>(nlohmann::json{{"kind", "rect"}, {"id", id}});
    {
        auto object = instance.as_object()->write();
        object->node = node;
        object->parent = container.as_object()->read()->id;
    }
    container.as_object()->write()->nodes.push_back(node);
    return {container, instance};
}

TEST(Statements, BindingNamesPlacedInstancesAndTheirContainerCopies) {
    testing::Evaluation run;
    // Ids count from 1 and place_one registers the container first, so the two instances get ids 2
    // and 4, which the node names match.
    auto first = place_one(*run.interp, "instance-2");
    auto second = place_one(*run.interp, "instance-4");
    ASSERT_TRUE(bind_name(*run.interp, "box", first.instance, run.root, Loc{}).ok());
    ASSERT_TRUE(bind_name(*run.interp, "box", second.instance, run.root, Loc{}).ok());
    EXPECT_EQ(first.instance.as_object()->read()->node->to_json()["id"], "box");
    // The new id must show in the container's list as well as on the instance; the second placed
    // instance bound to box gets the suffix #2 to keep the ids distinct.
    EXPECT_EQ(first.container.as_object()->read()->nodes[0]->to_json()["id"], "box");
    EXPECT_EQ(second.instance.as_object()->read()->node->to_json()["id"], "box#2");
    EXPECT_EQ(second.container.as_object()->read()->nodes[0]->to_json()["id"], "box#2");
    // Plain values are not renamed and do not count.
    ASSERT_TRUE(bind_name(*run.interp, "box", Value::number(1), run.root, Loc{}).ok());
    EXPECT_EQ(run.interp->bound_names["box"], 2u);
}

TEST(Statements, RegisteredObjectsGetIdsFromOne) {
    Interpreter interp;
    interp.current_file = "/work/doc.qui";
    Value a = register_new_object(interp, "rect", {}, Loc{2, 3, 4});
    Value b = register_new_object(interp, "rect", {}, Loc{});
    EXPECT_EQ(a.as_object()->read()->id, 1u);
    EXPECT_EQ(a.as_object()->read()->file, "/work/doc.qui");
    EXPECT_EQ(b.as_object()->read()->id, 2u);
    EXPECT_EQ(interp.instances.size(), 2u);
    // This interpreter is not owned by an Evaluation, whose destructor would otherwise make this
    // call.
    release_load_state(interp);
}

TEST(Statements, ImportedNamesAreReadOnlyButLoopsMayShadowThem) {
    testing::TempDir dir;
    dir.write("lib.qui",
              "export x = 1\nexport d = {\"k\": 1} export function twice(v) { return v * 2 }\ny = 3");
    std::string main = dir.write("main.qui", "");
    // t(x) sees the imported 1 and gives 2. The loop may reuse x because it binds the name in its
    // own scope and leaves the import untouched.
    auto ok = run_source(R"(import { x, twice as t } from "lib.qui" a = t(x) for x in [5] { b = x })", main);
    ASSERT_FALSE(ok.error) << format_diagnostic(*ok.error);
    EXPECT_EQ(ok.get("a")->as_number().value, 2);
    // Both forms of assignment are refused: rebinding an imported name and changing an entry of an
    // imported dictionary.
    for (const char* source :
         {"import { x } from \"lib.qui\"\nx = 2", R"(import { d } from "lib.qui" d["k"] = 2)"}) {
        auto refused = run_source(source, main);
        ASSERT_TRUE(refused.error) << source;
        EXPECT_EQ(refused.error->code, "E_BINDING") << source;
        EXPECT_EQ(refused.error->message, "导入的名字不可赋值") << source;
    }
}

} // namespace
} // namespace quivane::core
