/*
 * Computes the painted region of a node by choosing one of four routes: bars expanded into path
 * nodes, endpoint heads, a group's children, or a plain shape's fill and stroke. Transforms
 * accumulate on the way down, and each branch returns polygons already in the output frame, so
 * results can be united without further mapping. The order of the checks matters, since the first
 * matching branch decides which members of the node are read. Failures turn into an empty path and
 * let the rest of a group still contribute.
 */
#include "core/geometry/node_ink.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/stroke.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"

namespace quivane::core {

using nlohmann::json;

namespace {

VectorPath unite_all(VectorPath acc, const VectorPath& more) {
    return path_boolean(acc, more, BooleanOp::Union);
}

} // namespace

VectorPath node_ink_path(const json& node, const AffineTransform& parent, const RecipeBuilders& builders) {
    if (!node.is_object())
        return {};
    // Each bar is handed `parent` and not this node's own matrix, because the recursive call
    // applies the local transform of the node it receives.
    if (std::optional<NodeBars> bars = node_bars(node)) {
        VectorPath acc;
        for (std::size_t i = 0; i < bars->nodes(); ++i)
            acc = unite_all(std::move(acc), node_ink_path(bar_path_node(node, *bars, i), parent, builders));
        return acc;
    }
    AffineTransform m = parent * node_local_transform(node);

    if (json_object_field(node, node_key::kEndpointRecipe)) {
        auto outlines = evaluate_endpoint_heads(node, m, builders);
        if (!outlines.ok())
            return {};
        VectorPath acc;
        for (const PaintedOutline& p : outlines.value())
            acc = unite_all(std::move(acc), p.outline);
        return acc;
    }

    if (json_text_field_or(node, node_key::kKind, "") == "group") {
        // With width 50 and contentWidth 100 the children are drawn at half size. When both are
        // missing the scale is 1.
        double sx = json_number_field(node, node_key::kWidth, 1) /
                    std::max(json_number_field(node, node_key::kContentWidth, 1), 1e-12);
        double sy = json_number_field(node, node_key::kHeight, 1) /
                    std::max(json_number_field(node, node_key::kContentHeight, 1), 1e-12);
        // The content scale stands on the right, so it acts on a child's coordinates before the
        // group's own rotation and offset.
        AffineTransform g = m * AffineTransform::scale(sx, sy);
        VectorPath acc;
        if (const json* children = json_array_field(node, node_key::kChildren))
            for (const json& child : *children)
                acc = unite_all(std::move(acc), node_ink_path(child, g, builders));
        return acc;
    }

    // Parsing comes before the recipe is looked at, so a node whose path data does not parse gives
    // no ink even if it has a geometry recipe.
    std::optional<VectorPath> parsed = parse_node_path_data(node);
    if (!parsed)
        return {};
    double iw = json_number_field(node, node_key::kIntrinsicWidth, 0);
    double ih = json_number_field(node, node_key::kIntrinsicHeight, 0);
    double sx = iw > 0 ? json_number_field(node, node_key::kWidth, 1) / iw : 1;
    double sy = ih > 0 ? json_number_field(node, node_key::kHeight, 1) / ih : 1;
    AffineTransform n = m * AffineTransform::scale(sx, sy);
    VectorPath local = std::move(*parsed);
    // The recipe is evaluated for the output frame, then mapped back, so that fill and stroke
    // below can both start from `local` and apply `n` once. With a nearly singular `n` there is no
    // usable inverse and the parsed path stays.
    if (json_object_field(node, node_key::kGeometryRecipe) && std::fabs(n.determinant()) > 1e-30)
        local = map_path(affine_inverse(n), recipe_to_path(node, n, builders));

    VectorPath fill;
    // A missing "fill" reads as an empty text, which differs from "none", so the region is still
    // filled.
    if (json_text_field_or(node, node_key::kFill, "") != "none") {
        FillRule rule = json_text_field_or(node, node_key::kFillRule, "nonzero") == "evenodd"
                            ? FillRule::EvenOdd
                            : FillRule::NonZero;
        // Mapping comes before flattening, so the tolerance 1e-4 is measured in the output frame
        // whatever the node's scale. The union with an empty operand resolves self-overlaps under
        // the fill rule.
        fill = polygons_to_path(
            overlay_contours(flatten_to_contours(map_path(n, local), 1e-4), {}, BooleanOp::Union, rule));
    }
    const json* style = json_object_field(node, node_key::kStrokeStyle);
    if (style && json_number_field(*style, "width", 0) > 0 &&
        json_text_field_or(*style, "color", "") != "none") {
        VectorPath stroke = compound_stroke_outline(local, *style, n);
        // The stroke outline comes out of an overlay already: without a fill there is nothing to unite,
        // and a second sweep over its many vertices would cost as much as making it.
        if (fill.empty())
            return stroke;
        return path_boolean(fill, stroke, BooleanOp::Union);
    }
    return fill;
}

} // namespace quivane::core
