/*
 * Turns the tick values of a plot axis into label nodes and keeps those labels from colliding.
 * Text comes from the axis's own list or from the automatic tick text, and the label builder makes
 * it into a JSON node whose width, height and ascent are read back as boxes for the overlap tests.
 * Those tests drive two separate remedies: rebuilding the whole set with a smaller tick count, or
 * dropping single labels where two pieces of a broken axis meet. The tick count travels through
 * the axis options, so building labels changes the axis it is given.
 */
#include "core/plot/labels/tick_labels.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "core/engine/interpreter.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/text/text_materials.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// JSON has no number for NaN or infinity, so such a value is stored as null.
json finite_or_null(double v) {
    return std::isfinite(v) ? json(v) : json();
}

double node_size(const json& node, const char* key) {
    if (!node.is_object())
        return 0;
    const auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<double>() : 0;
}

} // namespace

// A missing ascent is NaN rather than 0, because 0 is a valid ascent and the two must stay
// distinguishable.
double node_ascent(const json& node) {
    if (!node.is_object())
        return std::numeric_limits<double>::quiet_NaN();
    const auto it = node.find("ascent");
    return it != node.end() && it->is_number() ? it->get<double>() : std::numeric_limits<double>::quiet_NaN();
}

// Only a text node whose content is a string of length zero counts; a node without content does
// not. The string check must come before get_ref, which throws on another type.
bool is_empty_tick_label(const json& node) {
    if (!node.is_object())
        return false;
    const auto kind = node.find("kind");
    const auto content = node.find("content");
    return kind != node.end() && *kind == "text" && content != node.end() && content->is_string() &&
           content->get_ref<const std::string&>().empty();
}

Result<json> format_tick_label(Interpreter& interp, const ArgMap& options, const ArgMap& style,
                               const Object& material, double v, double lo, double hi, double font_size) {
    QV_TRY_ASSIGN(TickLabelText text, tick_label_text(options, v, lo, hi, interp.current_file, material.loc));
    QV_TRY_ASSIGN(json node,
                  build_label_text(interp, Value::text(std::move(text.text)), style, material, font_size));
    // Replaced only after the build, so the node keeps the measurements made from the text handed
    // to the builder.
    if (text.content)
        node["content"] = std::move(*text.content);
    return node;
}

Result<json> build_offset_multiplier_label(Interpreter& interp, std::int64_t exponent, const ArgMap& style,
                                           const Object& material, double font_size) {
    return build_label_text(interp, Value::text(offset_multiplier_text(exponent)), style, material,
                            font_size);
}

// The axis's own settings are laid over the cascaded style, which is a copy, so the caller's map
// stays as it was. The colour is read from "tick_color" but stored as "color".
ArgMap tick_label_style(ArgMap cascaded, const ArgMap& axis_options) {
    for (const char* key : {"font_family", "font_weight", "font_style"})
        if (const Value* own = find_attr(axis_options, key))
            insert_attr(cascaded, key, *own);
    if (const Value* color = find_attr(axis_options, "tick_color"))
        insert_attr(cascaded, "color", *color);
    return cascaded;
}

std::vector<TickLabelBox> tick_label_boxes(const std::vector<TickLabel>& labels) {
    std::vector<TickLabelBox> boxes;
    boxes.reserve(labels.size());
    for (const TickLabel& label : labels)
        boxes.push_back({label.value, node_size(label.node, "width"), node_size(label.node, "height"),
                         node_ascent(label.node)});
    return boxes;
}

bool axis_tick_labels_thinned(const PlotAxis& axis) {
    return find_attr(axis.options, "ticks") == nullptr && get_list_attr(axis.options, "tick_text").empty() &&
           find_attr(axis.options, "breaks") == nullptr;
}

void drop_tick_labels_crowding_breaks(std::vector<TickLabel>& labels, const PlotAxis& axis) {
    if (axis.segments.size() < 2 || find_attr(axis.options, "ticks") != nullptr ||
        !get_list_attr(axis.options, "tick_text").empty())
        return;
    // Both bounds are inclusive and the first matching piece wins. Values outside every piece
    // share the index one past the end, so they count as lying in the same piece.
    const auto piece_of = [&](double v) {
        for (std::size_t i = 0; i < axis.segments.size(); ++i)
            if (axis.segments[i].domain_lo <= v && v <= axis.segments[i].domain_hi)
                return i;
        return axis.segments.size();
    };
    const std::vector<TickLabelBox> boxes = tick_label_boxes(labels);
    std::vector<TickLabel> kept;
    kept.reserve(labels.size());
    std::size_t last = boxes.size(); // the box of the last label kept
    double last_position = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::optional<double> position = axis_value_to_offset(axis, labels[i].value);
        // Only neighbours from different pieces are tested, and the earlier one stays. With pieces
        // 0..10 and 50..60, if 50 overlaps 10 it is dropped and 52 is then tested against 10. The
        // value of the last kept label is read from its box, since the label itself has been moved
        // away.
        if (position && last < boxes.size() && piece_of(labels[i].value) != piece_of(boxes[last].value) &&
            tick_label_pair_overlaps(boxes[last], last_position, boxes[i], *position, axis))
            continue;
        // A label without a position on the axis is kept but never becomes the one that later
        // labels are tested against.
        if (position) {
            last = i;
            last_position = *position;
        }
        kept.push_back(std::move(labels[i]));
    }
    labels = std::move(kept);
}

Result<std::vector<TickLabel>> build_axis_tick_labels(Interpreter& interp, PlotAxis& axis,
                                                      const ArgMap& style, const Object& material,
                                                      double plot_font_size, PlotLayoutMode mode,
                                                      double length) {
    const List texts = get_list_attr(axis.options, "tick_text");
    const double font_size = style_length_or(interp, axis.options, "tick_font_size",
                                             style_length_or(interp, style, "font_size", plot_font_size));
    const bool labelled = get_bool_attr(axis.options, "tick_labels", true);
    const double rotation = tick_label_turn(axis);
    // Each axis thins its own automatic labels, whatever the other axes or the layers ask for.
    const bool thinned = axis_tick_labels_thinned(axis);
    std::vector<TickLabel> labels;
    std::vector<TickLabel> previous;
    // Ticks and labels are rebuilt on each pass, because the automatic text depends on the count
    // as well. An axis that is not thinned returns after the pass with 5, and the pass with 1
    // returns even if labels still overlap.
    for (int n = 5;; --n) {
        insert_attr(axis.options, "_tick_count", Value::number(n));
        previous = std::move(labels);
        labels.clear();
        const std::vector<double> ticks = axis_major_ticks(axis);
        for (std::size_t i = 0; labelled && i < ticks.size(); ++i) {
            json node;
            // Texts pair with ticks by tick index, so a label skipped below does not shift the
            // later ones. With two texts and three ticks, the third tick gets automatic text.
            if (i < texts.size()) {
                QV_TRY_ASSIGN(node, build_label_text(interp, texts[i], style, material, font_size));
            } else {
                QV_TRY_ASSIGN(node, format_tick_label(interp, axis.options, style, material, ticks[i],
                                                      axis.domain_lo, axis.domain_hi, font_size));
            }
            if (mode == PlotLayoutMode::Basic && is_empty_tick_label(node))
                continue;
            node["rotation"] = finite_or_null(rotation);
            labels.push_back({ticks[i], std::move(node)});
        }
        // Thinning stops before it would leave a single label: one number gives no scale to read.
        if (n < 5 && labels.size() < 2 && previous.size() >= 2) {
            // The count goes back to the one that produced the returned labels, so that the
            // options and the labels agree: if 3 leaves one label and 4 had given two, 4 is stored
            // again.
            insert_attr(axis.options, "_tick_count", Value::number(n + 1));
            return previous;
        }
        if (!thinned || n < 2 || !tick_labels_overlap(tick_label_boxes(labels), axis, length))
            return labels;
    }
}

} // namespace quivane::core
