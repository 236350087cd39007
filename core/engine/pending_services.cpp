// Stand-in bodies of the hooks declared in pending_services.hpp. Each is replaced, by deleting it here, when
// the part of the library that owns it is built.

#include "core/engine/pending_services.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/member_access.hpp"
#include "core/model/arg_map.hpp"
#include "core/model/object.hpp"

namespace quivane::core {

// Accepts the call whatever its options are: no parameter is read.
Status check_plot_option_values(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    return ok_status();
}

// Accepts the layer call without looking at the plot, the method or the arguments.
Status check_plot_layer_call(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                             const ArgMap& args, Loc loc) {
    return ok_status();
}

Result<Value> warn_negative_polar_anchor(Interpreter& interp, const ObjectRef& object,
                                         std::string_view method, List positional, ArgMap named, Loc loc) {
    // Bookkeeping keys must not end up in the QueryCall. erase returns the next iterator, so the
    // loop advances by itself only when it keeps an entry.
    for (auto it = named.begin(); it != named.end();) {
        if (is_bookkeeping_key(it->first))
            it = named.erase(it);
        else
            ++it;
    }
    Query query;
    bool polar = false;
    {
        // The handle from read() lives only in this block and is gone before extend_geometry_query
        // runs; the id and the polar flag are copied out.
        auto read = object->read();
        query.instance = read->id;
        if (read->node && read->node->is_object()) {
            auto projection = read->node->find("plotProjection");
            if (projection != read->node->end() && projection->is_object())
                polar = json_get_str_or(*projection, "kind", "") == "polar";
        }
    }
    const Value* r = find_attr(named, "r");
    // A radius of zero does not warn. The warning neither stops the call nor changes r: the
    // negative value is passed on in the QueryCall.
    if (polar && r != nullptr && r->is_number() && r->as_number().value < 0)
        record_warning(
            interp, runtime_error(interp, "W_POLAR_NEGATIVE_RADIUS", "负半径已转换为正半径并旋转半周", loc));
    return extend_geometry_query(
        interp, query, QueryCall{std::string(method), std::move(positional), std::move(named)}, loc);
}

} // namespace quivane::core
