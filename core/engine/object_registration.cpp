/*
 * Creates objects, keeps the registry that finds them by id, and reads lengths from argument maps.
 * Each registration first clears out entries that nothing can reach any more, judged by the
 * reference count and by the ids recorded through note_referenced_by_id. Code that stores an id
 * without an ObjectRef must therefore record it before further objects are registered.
 */
#include "core/engine/object_registration.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

Value register_new_object(Interpreter& interp, std::string kind, ArgMap args, Loc loc) {
    ++interp.next_id;
    Object object;
    object.kind = std::move(kind);
    object.args = std::move(args);
    object.file = interp.current_file;
    object.loc = loc;
    object.id = static_cast<std::size_t>(interp.next_id);
    auto ref = make_object_ref(std::move(object));
    // The registry gets its own reference; the value returned below holds another, which keeps the
    // count above 1 while the value lives.
    register_object(interp, static_cast<std::size_t>(interp.next_id), ref);
    return Value::object(std::move(ref));
}

void register_object(Interpreter& interp, std::size_t id, ObjectRef object) {
    // A count of 1 means the registry is the last holder. Anchors and queries hold no reference
    // that would count, so their ids are looked up separately.
    auto forgotten = [&](const std::pair<const std::size_t, ObjectRef>& entry) {
        return entry.second.use_count() == 1 && !interp.referenced_ids.contains(entry.first);
    };
    // The newest entries first, newest to oldest (an instance before the material it held): a loop body's
    // placement leaves as soon as its scope has ended, while its memory is still in the cache.
    constexpr int kRecent = 4;
    auto it = interp.instances.end();
    // `erase` returns the entry after the removed one, so the next `--it` reaches the one before
    // it. With ids 6, 7 and 8, erasing 8 gives the end, and the next step looks at 7. Kept entries
    // count towards the limit too.
    for (int i = 0; i < kRecent && it != interp.instances.begin(); ++i) {
        --it;
        if (forgotten(*it))
            it = interp.instances.erase(it);
    }
    constexpr std::size_t kFirstSweep = 4096;
    if (interp.instances.size() >= std::max(interp.registry_sweep_at, kFirstSweep)) {
        std::erase_if(interp.instances, forgotten);
        // Doubling keeps full sweeps rare as the registry grows. If 3000 entries survive, the next
        // sweep comes at 6000; if 500 survive, the mark of 1000 lies below the floor and 4096
        // applies.
        interp.registry_sweep_at = 2 * interp.instances.size();
    }
    // Entered after the clearing, so the new object is not itself a candidate in this call.
    interp.instances[id] = std::move(object);
}

void note_referenced_by_id(Interpreter& interp, std::size_t id) {
    interp.referenced_ids.insert(id);
}

Point read_length_pair_arg(const ArgMap& args, std::string_view name, Point fallback,
                           std::string_view default_unit, double dpi) {
    const Value* value = find_attr(args, name);
    if (value == nullptr)
        return fallback;
    // A measured value is followed to its plain value first, so a list that came from a geometry
    // query is accepted too.
    const List* items = value->follow_measured().if_list();
    if (items == nullptr || items->size() != 2)
        return fallback;
    Point out = fallback;
    if (auto x = length_to_mm((*items)[0], default_unit, dpi))
        out.x = *x;
    if (auto y = length_to_mm((*items)[1], default_unit, dpi))
        out.y = *y;
    return out;
}

double read_length_arg(const ArgMap& args, std::string_view name, std::string_view default_unit, double dpi,
                       double fallback) {
    const Value* value = find_attr(args, name);
    if (value == nullptr)
        return fallback;
    return length_to_mm(*value, default_unit, dpi).value_or(fallback);
}

Result<double> require_finite_length(const Interpreter& interp, const Value& value, Loc loc) {
    // Calls the overload that takes a unit context, not this function again.
    return require_finite_length(unit_context(interp), value, loc);
}

} // namespace quivane::core
