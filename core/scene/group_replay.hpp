#pragma once
// The replay of a group: its recorded `add` and `fuse` steps run again into a fresh container under the
// style of one placement, with anchors, queries and measured values that named earlier children moved to
// their replayed copies, and every replayed child given back the node id of the child it copies.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/scene/query_rebinding.hpp"

namespace quivane::core {

// A recorded target or point carried to the replay container `container_id`: an anchor naming a replayed
// instance is read again on it, an anchor without reference moves to the container, a query is rebound.
// E_ANCHOR "锚点引用的实例尚未重放" / "target 需要锚点".
Result<Value> rebind_replayed_target(Interpreter& interp, const Value& target, std::size_t container_id,
                                     const InstanceIdTable& table, Loc loc);
Result<List> rebind_replayed_points(Interpreter& interp, const List& points, const ObjectRef& container,
                                    const InstanceIdTable& table, Loc loc);

// The node ids of a group's children by the id of the instance each one was recorded under, read from the
// group's own nodes: each recorded `add` appends its instance's node, each `fuse` removes its two inputs'
// nodes and appends the fused one. Empty when the records and the nodes do not line up.
using RecordedNodeIds = std::map<std::size_t, nlohmann::json>;
RecordedNodeIds recorded_node_ids(const Object& group);

// The replayed instance takes the node id of the recorded instance `old`, in its own node and in the
// replay container's nodes. The id is read from the recorded instance when the registry still holds it,
// else from `recorded` (an instance that a bare statement placed leaves the registry, its node stays).
void restore_replayed_id(const std::map<std::size_t, ObjectRef>& instances, std::size_t old,
                         const Value& replayed, const ObjectRef& container, const RecordedNodeIds& recorded);

// The most placements and fusions that one replay of `group` can run, nested group replays included
// (saturating; each nested group is counted as replaying).
double replay_step_demand(const Object& group);

// The "group_replay" material builder: the children of one placement of `group` replayed under `args`, as
// a JSON array of nodes. Refuses with E_LIMIT at once when the replay could run past the step limit.
Result<nlohmann::json> replay_group(Interpreter& interp, const Object& group, const ArgMap& args,
                                    SizeRequest size);

} // namespace quivane::core
