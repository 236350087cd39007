#pragma once
// A fresh interpreter with a canvas, and short ways to make argument values and materials for the scene
// construction tests.

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"
#include "core/scene/placement.hpp"
#include "core/scene/scene_services.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core::testing {

inline constexpr double kPi = std::numbers::pi;
// An automatic coordinate of a size request.
inline constexpr double kAuto = NAN;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Value num(double v, std::string unit = {}) {
    return Value::number(v, std::move(unit));
}
inline Value txt(std::string s) {
    return Value::text(std::move(s));
}
inline Value pair(Value a, Value b) {
    return Value::list({std::move(a), std::move(b)});
}
inline Value pair(double a, double b) {
    return pair(num(a), num(b));
}
inline Value auto_word() {
    return txt("auto");
}

struct Scene {
    std::unique_ptr<Interpreter> interp = std::make_unique<Interpreter>();
    ObjectRef canvas;

    Scene() {
        interp->services = scene_services();
        interp->current_file = "/work/doc.qui";
        canvas = register_new_object(*interp, "canvas", {{"size", pair(80, 60)}}, Loc{1, 1, 0}).as_object();
        interp->canvas = canvas;
    }
    ~Scene() { release_load_state(*interp); }

    ObjectRef make(std::string kind, ArgMap args, Loc loc = Loc{2, 1, 10}) {
        return register_new_object(*interp, std::move(kind), std::move(args), loc).as_object();
    }
    Result<Value> place(const ObjectRef& container, const ObjectRef& material, ArgMap named = {},
                        Loc loc = Loc{3, 1, 20}) {
        return place_material(*interp, container, {Value::object(material)}, std::move(named), loc);
    }
    Result<Value> place(const ObjectRef& material, ArgMap named = {}) {
        return place(canvas, material, std::move(named));
    }

    // The node of a placed instance.
    static nlohmann::json node_of(const Value& instance) {
        return instance.as_object()->read()->node->to_json();
    }
};

// A built node in its JSON form, as the scene's readers see it.
inline Result<nlohmann::json> json_form(Result<SceneItem> item) {
    if (!item.ok())
        return std::move(item).error();
    return item->to_json();
}

inline double jnum(const nlohmann::json& j) {
    return j.is_number() ? j.get<double>() : NAN;
}

} // namespace quivane::core::testing
