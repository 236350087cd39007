#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/model/diagnostic.hpp"
#include "core/model/object.hpp"
#include "core/scene/query_rebinding.hpp"
#include "engine/interpreter_support.hpp"

namespace quivane::core::testing {
namespace {

struct Replayed {
    Evaluation run = run_source(R"(c = canvas(size = (80, 60))
a = c.add(rect(size = (20, 10)))
b = c.add(rect(size = (30, 10)))
wa = a.bounds.width
ca = a.center
)");
    std::size_t a_id = run.get("a")->as_object()->read()->id;
    std::size_t b_id = run.get("b")->as_object()->read()->id;
    InstanceIdTable table{{a_id, *run.get("b")}, {999, Value::number(1)}};
};

TEST(QueryRebinding, QueriesAndAnchorsMoveToTheReplayedInstance) {
    Replayed r;
    ASSERT_FALSE(r.run.error) << format_diagnostic(*r.run.error);
    Query query{r.a_id, {QueryMember{"path"}, QueryCall{"nearest", {}, {{"to", *r.run.get("ca")}}}}};
    Query moved = rebind_query_instance(query, r.table);
    EXPECT_EQ(moved.instance, r.b_id);
    const auto& call = std::get<QueryCall>(moved.steps[1]);
    const Anchor& to = call.named.at("to").as_anchor();
    EXPECT_EQ(to.reference->instance, r.b_id);
    EXPECT_EQ(to.x, 0);
    EXPECT_EQ(to.y, 0);

    // Ids without an entry, or with an entry that is not an object, stay.
    EXPECT_EQ(rebind_query_instance(Query{r.b_id, {}}, r.table).instance, r.b_id);
    EXPECT_EQ(rebind_query_instance(Query{999, {}}, r.table).instance, 999u);
    EXPECT_FALSE(rebind_query_instance(Query{std::nullopt, {}}, r.table).instance);

    // A measured value keeps its old number when rebound, and is measured again when resolved.
    Value measured = *r.run.get("wa");
    Value rebound = rebind_value_instances(Value::list({measured}), r.table);
    EXPECT_EQ(rebound.as_list()[0].follow_measured().as_number().value, 20);
    auto resolved = resolve_measured_values(*r.run.interp, Value::list({measured}), r.table, Loc{});
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->as_list()[0].follow_measured().as_number().value, 30);
    EXPECT_EQ(resolved->as_list()[0].as_measured().query->instance, r.b_id);
}

TEST(QueryRebinding, ResolvingNeedsValues) {
    Replayed r;
    // A measured reference whose rebound query starts at self has no self node in a replay.
    auto self_query =
        std::make_shared<const Query>(Query{std::nullopt, {QueryMember{"bounds"}, QueryMember{"width"}}});
    auto failed =
        resolve_measured_values(*r.run.interp, Value::measured(self_query, Value::number(1)), r.table, Loc{});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "self 只能作为 anchor 的自身选择器");
    // A measured query that now gives a view is refused.
    auto view_query = std::make_shared<const Query>(Query{r.a_id, {QueryMember{"bounds"}}});
    auto refused =
        resolve_measured_values(*r.run.interp, Value::measured(view_query, Value::number(1)), r.table, Loc{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "E_TYPE");
    EXPECT_EQ(refused.error().message, "测量引用没有产生数值");
    // Plain values pass unchanged; a Geometry value is rebound without being evaluated.
    auto text = resolve_measured_values(*r.run.interp, Value::text("x"), r.table, Loc{});
    EXPECT_EQ(text->as_text().text, "x");
    auto geometry = resolve_measured_values(*r.run.interp, Value::geometry(view_query), r.table, Loc{});
    EXPECT_EQ(geometry->as_geometry()->instance, r.b_id);
}

} // namespace
} // namespace quivane::core::testing
