// Methods of objects: placement (`add`), union (`fuse`) and data or axis anchors (`data`, `axis`) on every
// object; on plots, the layer methods, `legend`, `colorbar` and `add_axis`, which are recorded in the plot's
// layers (the plot is built from them when it is placed) and answered with a "plotLayer" handle.

#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/engine/argument_checks.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

// The methods every object answers; plots add their layer methods.
constexpr std::string_view kEveryObjectMethods[] = {"add", "fuse", "data", "axis"};

} // namespace

Result<Value> call_object_method(Interpreter& interp, const ObjectRef& object, std::string_view method,
                                 List positional, ArgMap named, Loc loc) {
    if (method == "fuse")
        return interp.services.fuse_instances(interp, object, std::move(positional), std::move(named), loc);
    if (method == "data" || method == "axis") {
        QV_TRY(check_argument_kinds(interp.current_file, method == "data" ? "instance.data" : "instance.axis",
                                    named, loc));
        return interp.services.warn_negative_polar_anchor(interp, object, method, std::move(positional),
                                                          std::move(named), loc);
    }
    if (method == "add")
        return interp.services.place_material(interp, object, std::move(positional), std::move(named), loc);

    std::size_t next_index = 0;
    {
        auto plot = object->read();
        if (plot->kind != "plot")
            return runtime_error_owned(interp, "E_NAME",
                                       fmt::format("对象没有方法 {}{}", method,
                                                   util::unknown_word_hint(method, kEveryObjectMethods)),
                                       loc);
        if (plot->sealed)
            return runtime_error(interp, "E_PLOT", "已经放置的图表不能再修改", loc);
        next_index = plot->layers.size();
    }
    QV_TRY(check_builtin_call(interp, fmt::format("plot.{}", method), named, positional.size(), loc));

    // The handle holds the named arguments only; the recorded call and its check see the positional ones
    // too (the layer a colour bar shows).
    ArgMap handle_args = named;
    if (method != "add_axis") {
        for (std::size_t i = 0; i < positional.size(); ++i)
            insert_attr(named, fmt::format("_{}", i), std::move(positional[i]));
    }
    if (interp.services.check_plot_layer_call != nullptr)
        QV_TRY(interp.services.check_plot_layer_call(interp, object, method, named, loc));

    insert_attr(handle_args, "_type", Value::text(std::string(method)));
    insert_attr(handle_args, "_index", Value::number(static_cast<double>(next_index)));
    insert_attr(handle_args, "_owner", Value::object(object));
    Value handle = register_new_object(interp, "plotLayer", std::move(handle_args), loc);

    object->write()->layers.emplace_back(std::string(method), std::move(named));
    return handle;
}

} // namespace quivane::core
