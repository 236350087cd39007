#pragma once
// The one table of services that the interpreter reaches through function pointers because their code sits
// above the engine or lands later: placement and fusing, geometry queries, text layout, plot checks, the
// builders of material kinds that other modules own, endpoint heads, anchor resolution and the recipe
// builders the renderer needs.
//
// Each Interpreter owns its table (`Interpreter::services`). A default-constructed table holds the
// stand-ins: a service that is not built yet fails with a clear diagnostic naming what is missing, or
// applies its documented fallback. The command-line layer fills the table from the modules that provide
// the services; tests put fakes into the table of their own interpreter, never into process-wide state.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/plot_calls.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct Interpreter;
struct Object;
struct FontContext; // text layout: font database, caches and the font files a document loaded

// What a bound query evaluates to, as far as the interpreter cares: a plain value measured from the geometry
// (a number, text or list), or a geometric view (instance, bounds, path, anchor, collection...), which the
// interpreter keeps as the query itself and lets the consumer evaluate again.
struct QueryEvaluation {
    std::optional<Value> plain; // absent for a geometric view
};

// The `size` argument as (width, height) in millimetres; NaN for a coordinate that is automatic.
struct SizeRequest {
    double width;
    double height;
};

// A position on an exact query path (side, shared path and position); defined by the geometry queries.
struct PathAnchor;

// One resolved point: x and y in millimetres in the coordinates of container `owner`, and, when the point
// lies on a path, where on it (from which a direction can be taken).
struct AnchorPoint {
    Point point;
    std::size_t owner = 0;
    std::shared_ptr<const PathAnchor> path;
};

// The node being placed, for self selectors, with the id of the container it goes into.
struct SelfNode {
    const nlohmann::json* node = nullptr;
    std::size_t owner = 0;
};

// A builder of a material kind that another module owns ("text", "span", "formula", "image", "plot",
// "legend", "colorbar", and "group_replay" for the replay of a group's recorded steps, which returns the
// replayed children).
using MaterialBuilder = Result<nlohmann::json> (*)(Interpreter& interp, const Object& material,
                                                   const ArgMap& args, SizeRequest size);

// The endpoint heads and caps of open outlines: receives the node built so far (with "strokeStyle", and
// "zeroAngle" for a line of length 0) and the path its "d" was written from (nullptr: read "d"), and returns
// the node completed with its "endpointRecipe".
using EndpointHeadsStep = Result<nlohmann::json> (*)(Interpreter& interp, nlohmann::json node,
                                                     const VectorPath* d_path, const ArgMap& args, Loc loc);

// How a query resolves to a single anchor point, and how a direction is taken at a path position.
using AnchorQueryResolver = Result<AnchorPoint> (*)(Interpreter& interp, const Query& query,
                                                    const SelfNode* self, Loc loc);
using AnchorDirectionResolver = Result<Point> (*)(Interpreter& interp, const AnchorPoint& anchor, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Stand-ins, the defaults of the table.

// A query without instance fails with "E_ANCHOR" "self 只能作为 anchor 的自身选择器"; an unknown instance
// with "E_ANCHOR" "锚点实例不存在"; a fused-away instance with "E_FUSE" "已融合的实例不能再次引用"; the
// instance itself is a geometric view; any step fails as not supported yet.
Result<QueryEvaluation> standin_evaluate_query(Interpreter& interp, const Query& query, Loc loc);
Result<List> standin_geometry_collection_items(Interpreter& interp, const Value& geometry, Loc loc);
Result<Value> standin_place_material(Interpreter& interp, const ObjectRef& container, List positional,
                                     ArgMap named, Loc loc);
Result<Value> standin_fuse_instances(Interpreter& interp, const ObjectRef& container, List positional,
                                     ArgMap named, Loc loc);
std::shared_ptr<FontContext> standin_make_font_context(bool system_fonts);
std::map<std::string, EmbeddedFont> standin_loaded_font_files(const FontContext* fonts);
Result<nlohmann::json> standin_text_material_to_json(Interpreter& interp, const ArgMap& args,
                                                     std::string_view file, Loc loc);
Result<nlohmann::json> standin_layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                           FontContext& fonts, Interpreter& interp, std::string_view file,
                                           Loc loc);
Result<nlohmann::json> standin_layout_formula(const nlohmann::json& request, FontContext& fonts,
                                              Interpreter& interp, std::string_view file, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// The table.

struct Services {
    // Geometry queries.
    // Evaluates a query against the placed instances; the query is not changed.
    Result<QueryEvaluation> (*evaluate_query)(Interpreter& interp, const Query& query,
                                              Loc loc) = standin_evaluate_query;
    // The element values of a geometry collection (one Geometry value per element, the query extended by an
    // Index step), as a `for` loop iterates them.
    Result<List> (*geometry_collection_items)(Interpreter& interp, const Value& geometry,
                                              Loc loc) = standin_geometry_collection_items;
    // Resolution of a query to one anchor point and of a direction on a path; null: a geometry value is
    // handed to `evaluate_query` and any view it yields is refused as not being an anchor.
    AnchorQueryResolver anchor_query = nullptr;
    AnchorDirectionResolver anchor_direction = nullptr;

    // Scene construction.
    // The `add` method of a container: places the first positional argument and returns the placed instance.
    Result<Value> (*place_material)(Interpreter& interp, const ObjectRef& container, List positional,
                                    ArgMap named, Loc loc) = standin_place_material;
    // The `fuse` method of a container: unites two placed instances into one path node of the container.
    Result<Value> (*fuse_instances)(Interpreter& interp, const ObjectRef& container, List positional,
                                    ArgMap named, Loc loc) = standin_fuse_instances;
    // Builders by material kind; a kind without one fails with E_TYPE when it is placed.
    std::map<std::string, MaterialBuilder, std::less<>> material_builders;
    // Null: scene construction uses its own endpoint step.
    EndpointHeadsStep endpoint_heads = nullptr;

    // Text layout: the font context of a load.
    // A font context over a copy of the process-wide system font database, or over an empty database when
    // `system_fonts` is false. May be null while text layout is not available.
    std::shared_ptr<FontContext> (*make_font_context)(bool system_fonts) = standin_make_font_context;
    // The font files the document loaded, by synthetic family name (empty for a null context).
    std::map<std::string, EmbeddedFont> (*loaded_font_files)(const FontContext* fonts) =
        standin_loaded_font_files;
    // The JSON argument object that text layout reads for a text, span or formula call ("content", "file",
    // "loc", font sizes and line height in millimetres, font family sources, nested "spans", class styles).
    Result<nlohmann::json> (*text_material_to_json)(Interpreter& interp, const ArgMap& args,
                                                    std::string_view file,
                                                    Loc loc) = standin_text_material_to_json;
    // Lays out a text (or a formula, when the object's "kind" is "formula") with the document's fonts,
    // wrapped at `wrap_width` millimetres when given: the laid-out scene node, or the first diagnostic of
    // layout at `file` and `loc`.
    Result<nlohmann::json> (*layout_text)(const nlohmann::json& request, std::optional<double> wrap_width,
                                          FontContext& fonts, Interpreter& interp, std::string_view file,
                                          Loc loc) = standin_layout_text;
    // Lays out one formula (a formula material's argument object, or an inline formula span whose
    // "font_size" is the span's size): the formula node, or the first diagnostic. The stand-in fails with
    // E_FORMULA, so that a formula is never silently left blank.
    Result<nlohmann::json> (*layout_formula)(const nlohmann::json& request, FontContext& fonts,
                                             Interpreter& interp, std::string_view file,
                                             Loc loc) = standin_layout_formula;

    // Plots.
    // Option checks of built-in calls (plots, axes, colour bars, legends, colour scales and the options that
    // any call may carry); core/engine/plot_calls.hpp.
    Status (*check_plot_option_values)(Interpreter& interp, std::string_view name, const ArgMap& args,
                                       Loc loc) = &quivane::core::check_plot_option_values;
    // Checks of a plot layer method call (`line` .. `contourf`, `legend`, `colorbar`, `add_axis`) against
    // its plot, with the layer prepared on trial; null: such calls are recorded unchecked.
    Status (*check_plot_layer_call)(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                                    const ArgMap& args, Loc loc) = nullptr;
    // The methods `data` and `axis` of an object: a query on the object with one call step, evaluated at
    // once; a negative `r` on a polar plot first records "W_POLAR_NEGATIVE_RADIUS".
    Result<Value> (*warn_negative_polar_anchor)(Interpreter& interp, const ObjectRef& object,
                                                std::string_view method, List positional, ArgMap named,
                                                Loc loc) = &quivane::core::warn_negative_polar_anchor;

    // Rendering: the "fuse" and polar recipe outlines.
    RecipeBuilders recipes;
    // Whether the evaluation's text layout keeps the shaped glyphs of its runs (FontContext::glyph_runs):
    // only the PNG and PDF drawing sets them, so a command whose output draws no glyphs turns this off.
    bool glyph_runs = true;
};

} // namespace quivane::core
