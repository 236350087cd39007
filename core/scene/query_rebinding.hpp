#pragma once
// Queries and values carried from recorded instances to their replayed copies (the replay of a group's
// placements), and measured references measured again after the move.

#include <cstddef>
#include <map>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Recorded instance id -> what replaced it; an Object entry maps the id to that object's id, any other entry
// (and an id without entry) maps nothing.
using InstanceIdTable = std::map<std::size_t, Value>;

// A copy of the query that starts at the replayed instance, with every index and argument rebound.
Query rebind_query_instance(const Query& query, const InstanceIdTable& table);
// A copy of the value with every query and anchor reference moved to the replayed instances; measured
// values keep their old inner value, and an anchor that names a replayed instance is read again when it is
// resolved (its point is 0, 0 until then).
Value rebind_value_instances(const Value& value, const InstanceIdTable& table);
// The value rebound through the table, with every measured reference evaluated again (no self node);
// "E_TYPE" "测量引用没有产生数值" when a measured query now gives a view.
Result<Value> resolve_measured_values(Interpreter& interp, const Value& value, const InstanceIdTable& table,
                                      Loc loc);

} // namespace quivane::core
