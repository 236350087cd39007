#pragma once
// The services that the interpreter calls in neighbouring subsystems: built-in dispatch, dictionary and
// colormap methods, geometry queries, object registration and placement, anchor geometry of scene nodes,
// and the font context.
//
// Each is declared here with the interface its callers rely on. Where the subsystem that owns a service has
// not been built yet, its body in services.cpp is a minimal one that fails with a clear diagnostic naming
// the missing service (or, for services that never fail, a direct implementation of the documented rule).
// The subsystem that builds a service replaces the body and keeps the declaration.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/scene_document.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// ---------------------------------------------------------------------------------------------------------
// Built-in dispatch.

// Runs a call that is not a call of a user function: a dotted path (receiver, method) or a plain name that
// no scope binds to a function. `named` holds the written named arguments plus `__arg_locations` and
// `__call_origin`. Diagnostics carry the interpreter's current file and `loc`.
Result<Value> call_builtin(Interpreter& interp, const std::vector<std::string>& path, List positional,
                           ArgMap named, const EnvRef& scope, Loc loc);

// Methods of dictionaries and colormaps; every other receiver goes to call_geometry_method.
Result<Value> call_collection_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                     List positional, ArgMap named, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Geometry queries.

// What a bound query evaluates to, as far as the interpreter cares: a plain value measured from the geometry
// (a number, text or list), or a geometric view (instance, bounds, path, anchor, collection...), which the
// interpreter keeps as the query itself and lets the consumer evaluate again.
struct QueryEvaluation {
    std::optional<Value> plain; // absent for a geometric view
};

// Evaluates a query against the placed instances. A query without instance fails with "E_ANCHOR" "self
// 只能作为 anchor 的自身选择器"; an unknown instance with "E_ANCHOR" "锚点实例不存在"; a fused-away instance
// with "E_FUSE" "已融合的实例不能再次引用". The query is not changed.
Result<QueryEvaluation> evaluate_query(Interpreter& interp, const Query& query, Loc loc);

// The element values of a geometry collection (one Geometry value per element, the query extended by an
// Index step), as a `for` loop iterates them.
Result<List> geometry_collection_items(Interpreter& interp, const Value& geometry, Loc loc);

// A method call on a geometry value: drops named arguments beginning with "__" and appends a Call step
// through extend_geometry_query; any other receiver fails with "E_CALL" "此对象没有几何查询方法".
Result<Value> call_geometry_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                   List positional, ArgMap named, Loc loc);

// A deep copy of query steps.
std::vector<QueryStep> clone_query_steps(const std::vector<QueryStep>& steps);

// ---------------------------------------------------------------------------------------------------------
// Scene construction.

// Registers a new unplaced object: the id is the incremented `next_id` (the first object of a load gets 1),
// `file` the current file; entered into `instances`. Never fails.
Value register_new_object(Interpreter& interp, std::string kind, ArgMap args, Loc loc);

// The `add` method of a container: places the first positional argument and returns the placed instance.
Result<Value> place_material(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc);

// The `fuse` method of a container: unites two placed instances into one path node of the container.
Result<Value> fuse_instances(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc);

// The fractions (fx to the right, fy downwards) of the nine box anchor names; nothing for other texts.
std::optional<Point> box_anchor_fractions(std::string_view name);

// The point of a box anchor on a node's box (rotated about its centre; fractions applied to the axis-aligned
// extent of the rotated box), in the coordinates of the node's container.
Point node_anchor_point(const nlohmann::json& node, std::string_view anchor);

// A point of a node's content coordinates mapped into its container (content scale, rotation, offset).
Point content_point_to_parent(const nlohmann::json& node, Point point);

// ---------------------------------------------------------------------------------------------------------
// Text layout: the font context of a load.

// A font context over a copy of the process-wide system font database, or over an empty database when
// `system_fonts` is false. May be null while text layout is not available.
std::shared_ptr<FontContext> make_font_context(bool system_fonts);

// The font files the document loaded, by synthetic family name (empty for a null context).
std::map<std::string, EmbeddedFont> loaded_font_files(const FontContext* fonts);

// The JSON argument object that text layout reads for a text, span or formula call ("content", "file",
// "loc", font sizes and line height in millimetres, font family sources, nested "spans", class styles).
Result<nlohmann::json> text_material_to_json(Interpreter& interp, const ArgMap& args, std::string_view file,
                                             Loc loc);

// Lays out a text (or a formula, when the object's "kind" is "formula") with the document's fonts, wrapped
// at `wrap_width` millimetres when given. The result is the laid-out scene node, or the first diagnostic of
// layout (fonts, formula parsing, limits) at `file` and `loc`.
Result<nlohmann::json> layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                   FontContext& fonts, Interpreter& interp, std::string_view file, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Path geometry kernel: head specifications.

// The arguments of a head specification: a Map whose `__head` entry is the boolean true (a head written in a
// stylesheet) or an object of kind "head"; nothing for any other value.
std::optional<ArgMap> head_spec_args(const Value& value);

} // namespace quivane::core
