/*
 * Copies queries and values while exchanging recorded instance ids for the ids of the objects that
 * replaced them. Rebinding is mutually recursive: a query's index and argument steps hold values,
 * and geometry, measured and anchor values lead back to queries or instance ids. The two public
 * value functions first check that a container can be walked and then hand it to a static walk
 * that rebuilds it item by item. The resolving walk also runs measured queries through the
 * interpreter, and it stops at the first error. The inputs are left unchanged, so the recorded
 * values can be replayed again with another table.
 */
#include "core/scene/query_rebinding.hpp"

#include <memory>
#include <utility>

#include "core/model/object.hpp"
#include "core/scene/geometry_view.hpp"

namespace quivane::core {

namespace {

// The replayed object that the table gives for an instance id, or null.
const ObjectRef* mapped_object(const InstanceIdTable& table, std::size_t id) {
    auto found = table.find(id);
    if (found == table.end() || !found->second.is_object())
        return nullptr;
    // Points into the table's own entry, so it is valid just as long as that entry is neither
    // erased nor replaced.
    return &found->second.as_object();
}

} // namespace

Query rebind_query_instance(const Query& query, const InstanceIdTable& table) {
    Query out;
    // The recorded id stands unless the table maps it to an object. With 7 mapped to an object of
    // id 12, a query on 7 starts at 12 and a query on 8 stays at 8.
    out.instance = query.instance;
    if (query.instance)
        if (const ObjectRef* object = mapped_object(table, *query.instance))
            out.instance = (*object)->read()->id;
    out.steps.reserve(query.steps.size());
    for (const QueryStep& step : query.steps) {
        if (const auto* member = std::get_if<QueryMember>(&step)) {
            out.steps.push_back(*member);
        } else if (const auto* index = std::get_if<QueryIndex>(&step)) {
            // An index is a full value that may hold geometry references of its own, hence the
            // call back into the value rebinding, size check included.
            out.steps.push_back(QueryIndex{rebind_value_instances(index->index, table)});
        } else {
            // std::get throws for any other alternative, so a new kind of step needs its own
            // branch above.
            const auto& call = std::get<QueryCall>(step);
            QueryCall copy{call.name, {}, {}};
            for (const Value& arg : call.args)
                copy.args.push_back(rebind_value_instances(arg, table));
            for (const auto& [key, value] : call.named)
                copy.named.emplace(key, rebind_value_instances(value, table));
            out.steps.push_back(std::move(copy));
        }
    }
    return out;
}

static Value rebind_walk(const Value& value, const InstanceIdTable& table);

Value rebind_value_instances(const Value& value, const InstanceIdTable& table) {
    // A value too deep or too large to walk (which no query can use either) is kept as it is.
    if ((value.is_list() || value.is_dict() || value.is_map()) && !expanded_value_size(value))
        return value;
    // Nested containers recurse inside the walk and do not come back here, so their size is not
    // measured again at each level.
    return rebind_walk(value, table);
}

static Value rebind_walk(const Value& value, const InstanceIdTable& table) {
    switch (value.kind()) {
    case ValueKind::List: {
        List items;
        items.reserve(value.as_list().size());
        for (const Value& item : value.as_list())
            items.push_back(rebind_walk(item, table));
        return Value::list(std::move(items));
    }
    case ValueKind::Dict: {
        Dict entries;
        for (const auto& [key, item] : value.as_dict())
            entries.insert_or_assign(key, rebind_walk(item, table));
        return Value::dict(std::move(entries));
    }
    case ValueKind::Map: {
        ArgMap entries;
        for (const auto& [key, item] : value.as_map())
            entries.emplace(key, rebind_walk(item, table));
        return Value::map(std::move(entries));
    }
    case ValueKind::Geometry:
        // The query is held as shared and const, so the rebound one is a new object and other
        // holders of the old query keep theirs.
        return Value::geometry(
            std::make_shared<const Query>(rebind_query_instance(*value.as_geometry(), table)));
    case ValueKind::Measured: {
        const MeasuredValue& measured = value.as_measured();
        return Value::measured(std::make_shared<const Query>(rebind_query_instance(*measured.query, table)),
                               measured.value());
    }
    case ValueKind::Anchor: {
        const Anchor& anchor = value.as_anchor();
        if (anchor.reference)
            if (const ObjectRef* object = mapped_object(table, anchor.reference->instance)) {
                // Parent and id are taken from one read, so the anchor's new parent belongs to the
                // same state of the object as its reference.
                auto read = (*object)->read();
                return Value::anchor(
                    Anchor{read->parent, 0, 0, AnchorReference{read->id, anchor.reference->name}});
            }
        // Reached by an anchor without a reference and by one whose instance has no object in the
        // table; parent and point stay as they were.
        return value;
    }
    default:
        return value;
    }
}

static Result<Value> resolve_walk(Interpreter& interp, const Value& value, const InstanceIdTable& table,
                                  Loc loc);

Result<Value> resolve_measured_values(Interpreter& interp, const Value& value, const InstanceIdTable& table,
                                      Loc loc) {
    // Here a container that cannot be walked is an error: returning it as it is would pass off old
    // measurements as new ones.
    if ((value.is_list() || value.is_dict() || value.is_map()) && !expanded_value_size(value))
        return value_limit_diagnostic();
    return resolve_walk(interp, value, table, loc);
}

static Result<Value> resolve_walk(Interpreter& interp, const Value& value, const InstanceIdTable& table,
                                  Loc loc) {
    switch (value.kind()) {
    case ValueKind::List: {
        List items;
        for (const Value& item : value.as_list()) {
            // The first failing item ends the whole walk, and the partly built container is
            // dropped.
            QV_TRY_ASSIGN(Value resolved, resolve_walk(interp, item, table, loc));
            items.push_back(std::move(resolved));
        }
        return Value::list(std::move(items));
    }
    case ValueKind::Dict: {
        Dict entries;
        for (const auto& [key, item] : value.as_dict()) {
            QV_TRY_ASSIGN(Value resolved, resolve_walk(interp, item, table, loc));
            entries.insert_or_assign(key, std::move(resolved));
        }
        return Value::dict(std::move(entries));
    }
    case ValueKind::Map: {
        ArgMap entries;
        for (const auto& [key, item] : value.as_map()) {
            QV_TRY_ASSIGN(Value resolved, resolve_walk(interp, item, table, loc));
            entries.emplace(key, std::move(resolved));
        }
        return Value::map(std::move(entries));
    }
    case ValueKind::Geometry:
        return Value::geometry(
            std::make_shared<const Query>(rebind_query_instance(*value.as_geometry(), table)));
    case ValueKind::Measured: {
        auto query = std::make_shared<const Query>(rebind_query_instance(*value.as_measured().query, table));
        // Evaluated after rebinding, so the number is measured on the replayed object.
        QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, *query, nullptr, loc));
        if (view.kind != GeometryView::Kind::Value)
            return runtime_error(interp, "E_TYPE", "测量引用没有产生数值", loc);
        // The query is given away last, because the evaluation above still reads it.
        return Value::measured(std::move(query), std::move(view.value));
    }
    default:
        return value;
    }
}

} // namespace quivane::core
