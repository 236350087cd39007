/*
 * Runs the recorded steps of a group in order and returns the resulting nodes as JSON. A table
 * maps each recorded instance id to its replayed value; it grows step by step, and later steps
 * look up in it the children they name, so the order of the records matters. Replayed nodes first
 * get fresh ids, which are then overwritten with those of the recorded nodes. The step count is
 * estimated beforehand, so a replay that would grow too large is refused before anything is
 * registered.
 */
#include "core/scene/group_replay.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/member_access.hpp"
#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/fuse.hpp"
#include "core/scene/placement.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// An instance id recorded as a Number (a measured one followed); 0 for anything else.
std::size_t recorded_id(const Value* value) {
    if (value == nullptr)
        return 0;
    const NumberValue* number = value->follow_measured().if_number();
    if (number == nullptr)
        return 0;
    double v = number->value;
    // Written as a negation so that NaN ends here too, along with zero and negative numbers.
    if (!(v > 0))
        return 0;
    // The literal rounds to 2^64 as a double, and converting a value that large to a 64-bit
    // integer is undefined, so it saturates instead. Smaller values lose their fraction: 7.9 gives
    // 7.
    if (v >= 18446744073709551615.0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

// Reads an id and removes its key in one go, so that the bookkeeping entry is not passed on as an
// argument of the replayed call. A missing key gives 0.
std::size_t take_id(ArgMap& step, std::string_view key) {
    auto it = step.find(key);
    if (it == step.end())
        return 0;
    std::size_t id = recorded_id(&it->second);
    step.erase(it);
    return id;
}

// Counts one per recorded step, plus the whole demand of a nested group at each place it is added.
// If A has 3 plain adds and B adds A twice, B costs 2 * (1 + 3) = 8. The memo computes a reused
// group once but still adds it at every use; a double grows towards infinity instead of wrapping
// round.
double demand_of(const Object& group, std::map<std::size_t, double>& memo) {
    double total = 0;
    for (const auto& [name, record] : group.layers) {
        total += 1;
        if (name == "__fuse")
            continue;
        const Value* material = find_attr(record, "__material");
        if (material == nullptr || !material->is_object())
            continue;
        const ObjectRef& ref = material->as_object();
        auto nested = ref->read();
        if (nested->kind != "group" || nested->layers.empty())
            continue;
        auto known = memo.find(nested->id);
        if (known == memo.end())
            known = memo.emplace(nested->id, demand_of(*nested, memo)).first;
        total += known->second;
    }
    return total;
}

} // namespace

Result<Value> rebind_replayed_target(Interpreter& interp, const Value& target, std::size_t container_id,
                                     const InstanceIdTable& table, Loc loc) {
    if (const Anchor* anchor = target.if_anchor()) {
        if (anchor->reference) {
            // The anchor is read anew by its member name, so it follows the size and place of the
            // replayed copy rather than the recorded coordinates. The lookup fails when the step
            // that makes the instance has not run yet.
            auto found = table.find(anchor->reference->instance);
            if (found == table.end())
                return runtime_error(interp, "E_ANCHOR", "锚点引用的实例尚未重放", loc);
            return get_member(interp, found->second, anchor->reference->name, loc);
        }
        // Without a reference the coordinates stay as recorded and just the owner changes, on a
        // copy because the recorded value must serve later replays.
        Anchor moved = *anchor;
        moved.owner = container_id;
        return Value::anchor(moved);
    }
    if (target.is_geometry())
        return Value::geometry(
            std::make_shared<const Query>(rebind_query_instance(*target.as_geometry(), table)));
    return runtime_error(interp, "E_ANCHOR", "target 需要锚点", loc);
}

// Keeps the order of the points, which `fuse_instances` matches one by one against its inputs; the
// first point that fails ends the call.
Result<List> rebind_replayed_points(Interpreter& interp, const List& points, const ObjectRef& container,
                                    const InstanceIdTable& table, Loc loc) {
    List out;
    out.reserve(points.size());
    for (const Value& point : points) {
        std::size_t id = container->read()->id;
        QV_TRY_ASSIGN(Value moved, rebind_replayed_target(interp, point, id, table, loc));
        out.push_back(std::move(moved));
    }
    return out;
}

// Replays the bookkeeping alone to learn which instance stands behind each node. Adds 1, 2 and 3
// followed by a fuse of 1 and 3 into 4 leave the order 2, 4, which is paired with `nodes[0]` and
// `nodes[1]`.
RecordedNodeIds recorded_node_ids(const Object& group) {
    std::vector<std::size_t> order;
    for (const auto& [name, record] : group.layers) {
        if (name == "__fuse") {
            std::size_t left = recorded_id(find_attr(record, "__left"));
            std::size_t right = recorded_id(find_attr(record, "__right"));
            std::erase_if(order, [&](std::size_t id) { return id == left || id == right; });
        }
        order.push_back(recorded_id(find_attr(record, "__result_id")));
    }
    RecordedNodeIds out;
    if (order.size() != group.nodes.size())
        return out;
    // `emplace` keeps the first entry when an id occurs twice, as can happen with records whose id
    // reads as 0.
    for (std::size_t i = 0; i < order.size(); ++i)
        out.emplace(order[i], group.nodes[i]->id());
    return out;
}

void restore_replayed_id(const std::map<std::size_t, ObjectRef>& instances, std::size_t old,
                         const Value& replayed, const ObjectRef& container,
                         const RecordedNodeIds& recorded_ids) {
    json recorded;
    // A registered instance without a node ends the call; `recorded_ids` is consulted just for ids
    // that are no longer registered.
    if (auto found = instances.find(old); found != instances.end()) {
        auto object = found->second->read();
        if (!object->node)
            return;
        recorded = object->node->id();
    } else if (auto known = recorded_ids.find(old); known != recorded_ids.end()) {
        recorded = known->second;
    } else {
        return;
    }
    if (!replayed.is_object())
        return;
    json fresh;
    {
        auto object = replayed.as_object()->write();
        if (!object->node)
            return;
        // Must be read before `set_id` replaces it, since the container's node is searched by this
        // fresh id below.
        fresh = object->node->id();
        // A typed node holds a text id; a recorded id of another type (never written by placement) is kept
        // in the JSON form only.
        if (recorded.is_string())
            object->node->set_id(recorded.get<std::string>());
    }
    if (!recorded.is_string())
        return;
    auto c = container->write();
    // After a fuse the container and the instance share one item, whose id has already changed, so
    // the loop may match nothing. It serves nodes that the container holds as separate items.
    for (const SceneItemPtr& node : c->nodes)
        if (node->id() == fresh)
            node->set_id(recorded.get<std::string>());
}

double replay_step_demand(const Object& group) {
    std::map<std::size_t, double> memo;
    return demand_of(group, memo);
}

Result<json> replay_group(Interpreter& interp, const Object& group, const ArgMap& args, SizeRequest size) {
    // Every placement of a reused group replays its nested groups again: the work grows with the product of
    // the reuse counts, so it is weighed against the step limit before any of it is done.
    if (static_cast<double>(interp.steps) + replay_step_demand(group) > static_cast<double>(interp.max_steps))
        return step_limit_error(interp, "执行步骤超过 1000000", group.loc);

    // Steps run into this new container and leave `group` unchanged, so the same group can be
    // placed again with other arguments.
    ObjectRef container = register_new_object(interp, "group", args, group.loc).as_object();
    const std::size_t container_id = container->read()->id;
    const RecordedNodeIds recorded_ids = recorded_node_ids(group);
    InstanceIdTable table;
    for (const auto& [name, record] : group.layers) {
        // A copy, because keys are removed and values rebound below while the recorded step must
        // stay intact.
        ArgMap step = record;
        std::size_t old = take_id(step, "__result_id");
        Value result;
        if (name == "__fuse") {
            // An id missing from the record reads as 0 and normally finds no entry, which ends in
            // the error below.
            auto left = table.find(take_id(step, "__left"));
            auto right = table.find(take_id(step, "__right"));
            if (left == table.end() || right == table.end())
                return runtime_error(interp, "E_FUSE", "无法重放融合对象", group.loc);
            auto points = step.find("points");
            // Points that are not a list are passed on unchanged, and `fuse_instances` refuses
            // them.
            if (points != step.end() && points->second.is_list()) {
                QV_TRY_ASSIGN(List moved, rebind_replayed_points(interp, points->second.as_list(), container,
                                                                 table, group.loc));
                points->second = Value::list(std::move(moved));
            }
            // Counted before the fusion runs, so the one that would exceed the limit is not
            // started.
            if (++interp.steps > interp.max_steps)
                return step_limit_error(interp, "执行步骤超过 1000000", group.loc);
            QV_TRY_ASSIGN(result, fuse_instances(interp, container, List{left->second, right->second},
                                                 std::move(step), group.loc));
        } else {
            Value material;
            // Taken out first: the material is passed as the positional argument, and the loop
            // below would otherwise resolve it like a style value.
            if (auto it = step.find("__material"); it != step.end()) {
                material = it->second;
                step.erase(it);
            }
            // Covers `target` as well, so measured values inside it are resolved before it is
            // rebound.
            for (auto& [key, value] : step) {
                QV_TRY_ASSIGN(value, resolve_measured_values(interp, value, table, group.loc));
            }
            if (auto target = step.find("target"); target != step.end()) {
                QV_TRY_ASSIGN(target->second,
                              rebind_replayed_target(interp, target->second, container_id, table, group.loc));
            }
            QV_TRY_ASSIGN(result,
                          place_material(interp, container, List{material}, std::move(step), group.loc));
        }
        // Has to come before the next line, which moves `result` into the table.
        restore_replayed_id(interp.instances, old, result, container, recorded_ids);
        table.insert_or_assign(old, std::move(result));
    }
    json children = json::array();
    for (const SceneItemPtr& node : container->read()->nodes)
        children.push_back(node->to_json());
    return children;
}

} // namespace quivane::core
