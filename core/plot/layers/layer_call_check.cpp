/*
 * Refuses a plot method call whose arguments do not suit its plot, and returns the first failure
 * met. The written arguments are checked first; legends, colour bars and added axes then leave
 * early, while a data layer goes on to a trial build whose axis values are tested against log
 * scales and radar ranges. The plot's arguments, its count of earlier calls and its added axes are
 * copied out once and shared by the later steps. Where one argument can be blamed, the failure is
 * moved from the call to that argument.
 */
#include "core/plot/layers/layer_call_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/engine/argument_checks.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/plot_calls.hpp"
#include "core/model/object.hpp"
#include "core/plot/layers/axis_data_values.hpp"
#include "core/plot/layers/layer_handles.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Stops at the first key found; an empty key list gives false.
bool any_present(const ArgMap& args, std::initializer_list<std::string_view> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return find_attr(args, key); });
}

// An axis added to the plot before this call.
struct AddedAxis {
    // Unique within a plot and never empty, "x" or "y": the add_axis branch of
    // check_plot_layer_call refuses such names, so a search by name finds at most one entry.
    std::string name;
    // Decides the direction through horizontal_side: "top" and "bottom" make an x axis, any other
    // word a y axis.
    std::string side;
    ArgMap options; // the options of its `axis` object
};

// Every projection but "radar" is held to the polar list, so a cartesian plot must not be asked
// about here; the caller tests for that first.
bool kind_allowed(std::string_view projection, std::string_view kind) {
    static constexpr std::array<std::string_view, 4> kRadar{"line", "scatter", "area", "legend"};
    static constexpr std::array<std::string_view, 13> kPolar{
        "line", "scatter", "step",    "errorbar", "area",   "band",    "bar",
        "hist", "heatmap", "contour", "contourf", "legend", "colorbar"};
    if (projection == "radar")
        return std::find(kRadar.begin(), kRadar.end(), kind) != kRadar.end();
    return std::find(kPolar.begin(), kPolar.end(), kind) != kPolar.end();
}

bool horizontal_side(std::string_view side) {
    return side == "top" || side == "bottom";
}

// Where a value on a log axis came from in the call's data, and the argument that gave it: "y 的第 2 个值"
// or "第 1 个点的 y - yerr = 1 - 2", found by the value itself among the columns along the axis and the
// error ends around them; the value's place among the axis values, and no argument, when none of them
// gave it (a bar's baseline, a bin edge).
struct LogValueOrigin {
    // Goes in brackets at the end of the log axis message.
    std::string text;
    // Empty when no argument gave the value, which tells the caller to leave the error at the
    // call. Otherwise it views a string literal, so it stays valid after the local key list is
    // gone.
    std::string_view key;
};

// Searches the data columns first, then the error ends, and settles for the place on the axis
// last. The first match wins, so a value that occurs twice is reported at its earliest place. With
// y = [5, -1, 3] and value -1 the match is at i = 1 and the text names the 2nd value of y.
LogValueOrigin log_value_origin(const ArgMap& args, std::string_view kind, AxisDirection direction,
                                double value, std::size_t index) {
    const bool x = direction == AxisDirection::X;
    std::vector<std::string_view> keys{x ? "x" : "y"};
    // The bounds of a band run along y only, so they are no candidates for an x axis.
    if (!x)
        keys.insert(keys.end(), {"lower", "upper"});
    if (kind == "bar") {
        const bool vertical = get_text_attr(args, "orientation", "vertical") != "horizontal";
        // Positions lie along x for vertical bars and along y for horizontal ones; values take the
        // other axis. The comparison covers all four cases: y with vertical bars gives false ==
        // true, hence "values".
        keys.push_back(x == vertical ? "positions" : "values");
    }
    for (std::string_view key : keys) {
        if (find_attr(args, key) == nullptr)
            continue;
        const std::vector<double> column = get_number_list_attr(args, key);
        for (std::size_t i = 0; i < column.size(); ++i)
            if (column[i] == value)
                return {fmt::format("{} 的第 {} 个值", key, i + 1), key};
    }
    const std::string_view err = x ? "xerr" : "yerr";
    // Error ends are looked for in errorbar calls only; for other kinds the pointer stays null and
    // the search moves on to the fallback.
    const Value* stored = kind == "errorbar" ? find_attr(args, err) : nullptr;
    if (stored != nullptr) {
        const std::string_view key = x ? "x" : "y";
        const std::vector<double> column = get_number_list_attr(args, key);
        const std::size_t n = column.size();
        std::vector<double> lower;
        std::vector<double> upper;
        const Value& given = stored->follow_measured();
        // Two inner lists are read as separate lower and upper errors. A list of two plain numbers
        // fails this test and is taken as one error per point, the same on both sides.
        if (given.is_list() && given.as_list().size() == 2 &&
            given.as_list()[0].follow_measured().is_list() &&
            given.as_list()[1].follow_measured().is_list()) {
            lower = values_to_numbers(given.as_list()[0].follow_measured().as_list());
            upper = values_to_numbers(given.as_list()[1].follow_measured().as_list());
        } else {
            lower = number_list_or_fill(args, err, n, 0.0);
            upper = lower;
        }
        // Runs to the shortest of the three columns, so error lists of unequal length are never
        // read past their end.
        for (std::size_t i = 0; i < n && i < lower.size() && i < upper.size(); ++i) {
            for (const bool low : {true, false}) {
                const double error = low ? lower[i] : upper[i];
                const char* sign = low ? "-" : "+";
                // Repeats the sum and compares exactly, the lower end before the upper. A second
                // point at 4 with error 4 gives 4 - 4 = 0, so a refused 0 is traced to point 2 and
                // to the error argument, not to the column.
                if ((low ? column[i] - error : column[i] + error) == value)
                    return {fmt::format("第 {} 个点的 {} {} {} = {} {} {}", i + 1, key, sign, err,
                                        util::format_number(column[i]), sign, util::format_number(error)),
                            err};
            }
        }
    }
    // Here `index` counts along the prepared axis values, not along a list the user wrote, so the
    // text names the axis and the key stays empty.
    return {fmt::format("该轴的第 {} 个值", index + 1), {}};
}

// Checks of the prepared data on the axes the layer is bound to.
Status check_prepared_data(Interpreter& interp, const PreparedLayer& layer, std::string_view projection,
                           const ArgMap& plot_args, const std::vector<AddedAxis>& added, const ArgMap& args,
                           Loc loc) {
    // Each projection has its own rule: cartesian log axes need values above zero, a polar log
    // radius needs values other than zero, and radar values must match the categories in number
    // and lie in their ranges.
    if (projection == "cartesian") {
        for (AxisDirection direction : {AxisDirection::X, AxisDirection::Y}) {
            const std::string& name = direction == AxisDirection::X ? layer.x_axis : layer.y_axis;
            ArgMap options;
            // The plot's own two axes keep their options in the plot's arguments; any other name
            // is looked up among the added axes. A name found in neither leaves the options empty,
            // which reads as a linear scale.
            if (name == "x" || name == "y") {
                options = axis_object_options(plot_args, name);
            } else {
                auto found = std::find_if(added.begin(), added.end(),
                                          [&](const AddedAxis& a) { return a.name == name; });
                if (found != added.end())
                    options = found->options;
            }
            if (get_text_attr(options, "scale", "linear") != "log")
                continue;
            const std::vector<double> values = layer_axis_values(layer, direction);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // NaN compares false here, so missing values pass; zero and negative values are
                // refused.
                if (values[i] <= 0) {
                    const LogValueOrigin origin = log_value_origin(args, layer.kind, direction, values[i], i);
                    Diagnostic error =
                        runtime_error_owned(interp, "E_PLOT",
                                            fmt::format("{} 对数轴的数据及端点必须大于零，收到 {}（{}）",
                                                        name, util::format_number(values[i]), origin.text),
                                            loc);
                    // Without an argument to point at, the error keeps the location of the call.
                    if (origin.key.empty())
                        return error;
                    return relocate_diagnostic_to_argument(std::move(error), args, origin.key);
                }
            }
        }
    } else if (projection == "polar") {
        if (get_text_attr(axis_object_options(plot_args, "r"), "scale", "linear") == "log") {
            for (double v : layer_axis_values(layer, AxisDirection::Y)) {
                // Only zero is refused, negative radii pass, unlike on a cartesian log axis. NaN
                // passes too.
                if (v == 0)
                    return runtime_error(interp, "E_PLOT", "对数半径的数据必须非零", loc);
            }
        }
    } else if (projection == "radar") {
        const List ranges = get_list_attr(plot_args, "ranges");
        const std::vector<double> values = get_number_list_attr(args, "values");
        // One value per category (the plot's categories are fixed at its call).
        const std::size_t categories = get_list_attr(plot_args, "categories").size();
        // Skipped when the plot has no categories or the call gives no `values`. Five categories
        // with four values are refused here, before any range is looked at.
        if (categories > 0 && find_attr(args, "values") != nullptr && values.size() != categories)
            return relocate_diagnostic_to_argument(
                runtime_error_owned(
                    interp, "E_PLOT",
                    fmt::format("values 须与 categories 等长：values 有 {} 个值，categories 有 {} 个",
                                values.size(), categories),
                    loc),
                args, "values");
        // Ranges and values are paired by position up to the shorter list, so categories without a
        // range are not checked.
        for (std::size_t i = 0; i < ranges.size() && i < values.size(); ++i) {
            const Value& range = ranges[i].follow_measured();
            // An entry that is not a pair sets no limit, and a missing value cannot be out of
            // range; both are passed over.
            if (!range.is_list() || range.as_list().size() != 2 || !std::isfinite(values[i]))
                continue;
            auto bound = [](const Value& item) {
                const Value& number = item.follow_measured();
                // A bound that is no number counts as 0.
                return number.is_number() ? number.as_number().value : 0.0;
            };
            const double lo = bound(range.as_list()[0]);
            const double hi = bound(range.as_list()[1]);
            // Both ends belong to the range: with [0, 100] the value 100 passes and 120 is
            // refused. The negated form also refuses when a bound is NaN, since each comparison
            // with NaN is false.
            if (!(lo <= values[i] && values[i] <= hi))
                return relocate_diagnostic_to_argument(
                    runtime_error_owned(interp, "E_PLOT", radar_out_of_range(plot_args, i, values[i], lo, hi),
                                        loc),
                    args, "values");
        }
    }
    return ok_status();
}

// The layers that a legend or a colour bar of the plot names (a legend's `layers`, a colour bar's first
// argument) are handles of the plot's own data layers; a colour bar's has a colour scale. Each refusal
// points at the argument.
Status check_decoration_layers(Interpreter& interp, const Object& plot, std::string_view method,
                               const ArgMap& args, Loc loc) {
    const bool colorbar = method == "colorbar";
    const std::string_view key = colorbar ? "_0" : "layers";
    const Value* given = find_attr(args, key);
    if (given == nullptr)
        return ok_status();
    auto refuse = [&](std::string_view code, std::string message) {
        return relocate_diagnostic_to_argument(runtime_error_owned(interp, code, std::move(message), loc),
                                               args, key);
    };
    // A legend's list that is empty or holds no objects is refused by the option checks.
    const List* items = colorbar ? nullptr : given->follow_measured().if_list();
    // Gives both callers one loop: a colour bar's single handle becomes a span of one, a legend's
    // list is viewed in place, and anything else becomes an empty span that passes. The spans own
    // nothing and rely on `args` staying alive.
    const std::span<const Value> values = colorbar           ? std::span<const Value>(given, 1)
                                          : items != nullptr ? std::span<const Value>(*items)
                                                             : std::span<const Value>();
    for (const Value& value : values) {
        const LayerHandle handle = read_layer_handle(value, plot);
        // The fit decides the wording and the code: a handle of another plot is E_ARG, the other
        // refusals are E_PLOT. Only Layer leaves the switch, so below it the handle is known to be
        // a data layer of this plot.
        switch (handle.fit) {
        case HandleFit::NotHandle:
            return refuse("E_PLOT",
                          colorbar
                              ? fmt::format("colorbar 的位置参数需要本图表图层调用返回的句柄（如 h = "
                                            "p.heatmap(...) 后 p.colorbar(h)；给出标尺写作 scale = "
                                            "color_scale(...)），收到 {}",
                                            written_value(value))
                              : fmt::format("legend 需要图层列表：图层调用返回的句柄，如 l1 = p.line(...) "
                                            "后 layers = [l1]，收到 {}",
                                            written_value(value)));
        case HandleFit::NotLayer:
            return refuse("E_PLOT",
                          fmt::format("{} 需要数据图层的句柄，收到 {}(...) 的句柄", method, handle.kind));
        case HandleFit::OtherPlot:
            return refuse("E_ARG",
                          colorbar
                              ? fmt::format("colorbar 的图层属于另一个图表（{} 图层）：传入本图表图层调用返回"
                                            "的句柄，或用 scale = color_scale(...) 给出标尺",
                                            handle.kind)
                              : fmt::format("legend 的图层属于另一个图表（{} 图层）：layers 只列本图表图层调"
                                            "用返回的句柄；几个图表的图层用独立图例 legend(layers = [...])",
                                            handle.kind));
        case HandleFit::Layer:
            break;
        }
        // The position comes from a number stored in the handle, so it is held against the
        // recorded calls before it is used as an index. A position past the end skips the colour
        // scale test.
        if (colorbar && handle.call < plot.layers.size() &&
            !layer_call_has_color_scale(handle.kind, plot.layers[handle.call].second))
            return refuse("E_PLOT",
                          fmt::format("colorbar 的图层没有颜色映射（{} 图层）：传入 heatmap、contour、"
                                      "contourf 或带 color_scale 的图层的句柄",
                                      handle.kind));
    }
    return ok_status();
}

} // namespace

// `index` counts from 0 and is shown from 1: index 2 is reported as the 3rd value. A value beyond
// the named categories is described by its category number instead of a name.
std::string radar_out_of_range(const ArgMap& plot_args, std::size_t index, double value, double lo,
                               double hi) {
    const List categories = get_list_attr(plot_args, "categories");
    const std::string category = index < categories.size()
                                     ? "类别 " + util::quote_word(value_to_text(categories[index])) + " "
                                     : fmt::format("第 {} 个类别", index + 1);
    return fmt::format("雷达指标超出范围：values 的第 {} 个值 {} 不在{}的范围 [{}, {}] 内", index + 1,
                       util::format_number(value), category, util::format_number(lo),
                       util::format_number(hi));
}

// The order matters: option words and colours are judged before the projection's rules, and the
// trial build comes last, so it is reached only by data layers that passed all the checks before
// it.
Status check_plot_layer_call(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                             const ArgMap& args, Loc loc) {
    // 1, 2. Option values under the kind; a heat map takes its colours from one place. Words of a fixed
    // list (line styles, caps, markers ...) are checked against the catalog for every kind, a line too.
    const std::string catalog_name = fmt::format("plot.{}", method);
    // The catalog entry is named after the method, for example "plot.heatmap" for a heat map.
    QV_TRY(check_catalog_words(interp, catalog_name, args, loc));
    // Colours go into the drawing as written: each is read here as a shape's colour is.
    QV_TRY(check_catalog_colors(interp, catalog_name, args, loc));
    QV_TRY(check_plot_option_values(interp, method, args, loc));
    // A layer's hatch is a switch, a word or a hatch(...) paint: another paint would come out as plain lines.
    if (const Value* hatch = find_attr(args, "hatch");
        hatch != nullptr && hatch->follow_measured().is_object()) {
        // The kind is copied because the read borrow ends with this statement, while the message
        // below still needs the text.
        const std::string kind = hatch->follow_measured().as_object()->read()->kind;
        if (kind != "hatch")
            return runtime_error_owned(interp, "E_PLOT",
                                       fmt::format("hatch 须为 hatch(...)、文字或布尔值，收到 {}(...)", kind),
                                       loc);
    }
    if (method == "heatmap" && find_attr(args, "color_scale") != nullptr &&
        any_present(args, {"cmap", "vmin", "vmax"}))
        return runtime_error(interp, "E_PLOT", "color_scale 不与 cmap/vmin/vmax 同时指定", loc);

    // What the check reads of the plot: its own arguments and the axes added so far.
    ArgMap plot_args;
    std::size_t index = 0;
    std::vector<AddedAxis> added;
    {
        // The borrow is held for this block only. Everything needed later is copied out, so the
        // plot is not under this borrow during the trial build.
        auto read = plot->read();
        plot_args = read->args;
        // The number of calls recorded so far, handed to the trial build as the layer's index:
        // after two earlier calls it is 2.
        index = read->layers.size();
        for (const auto& [kind, call_args] : read->layers) {
            if (kind == "add_axis")
                added.push_back({get_text_attr(call_args, "name", ""),
                                 get_text_attr(call_args, "side", "right"),
                                 axis_object_options(call_args, "axis")});
        }
    }

    // 3-5. The projection's rules.
    const std::string projection = get_text_attr(plot_args, "projection", "cartesian");
    // How a polar layer joins its points: the words its projection knows, for every kind (a line too). A
    // cartesian plot has no use for them and leaves them alone.
    for (const auto& [key, first, second] :
         {std::array<std::string_view, 3>{"wrap", "shortest", "raw"}, {"interpolation", "polar", "chord"}}) {
        // Each row of the loop holds a key and the two words it accepts; a word close to one of
        // them gets a suggestion in the message.
        const Value* stored = find_attr(args, key);
        if (stored == nullptr || projection == "cartesian")
            continue;
        const std::string word = value_to_text(*stored);
        if (word != first && word != second) {
            const std::array<std::string_view, 2> words{first, second};
            return relocate_diagnostic_to_argument(
                runtime_error_owned(interp, "E_PLOT",
                                    fmt::format("{} 须为 {}/{}：{}{}", key, first, second,
                                                util::quote_word(word),
                                                util::suggestion_text(util::nearest_name(word, words))),
                                    loc),
                args, key);
        }
    }
    QV_TRY(check_layer_options(interp, method, projection, args, loc));
    // Stroke values go into the drawing as written (layers, legends and colour bars alike): each is held to
    // what a shape's stroke takes.
    QV_TRY(check_stroke_options(interp, args, true, loc));
    // Each projection refuses the width argument that belongs to the other; radar is left out
    // because its kinds include no bars, which the next check enforces.
    if (method == "bar" && ((projection == "polar" && find_attr(args, "data_width") != nullptr) ||
                            (projection == "cartesian" && find_attr(args, "angle_width") != nullptr)))
        return runtime_error(interp, "E_ARG", "极坐标柱使用 angle_width；直角坐标柱使用 data_width", loc);
    if (projection != "cartesian") {
        if (!kind_allowed(projection, method))
            return runtime_error_owned(interp, "E_PLOT", fmt::format("{} 不支持 {}", projection, method),
                                       loc);
        // Runs after the kind check, so an unsupported kind is reported as such even when the call
        // also carries cartesian arguments.
        if (any_present(args,
                        {"x", "y", "xerr", "yerr", "x_edges", "y_edges", "x_axis", "y_axis", "orientation"}))
            return runtime_error(interp, "E_PLOT", "极坐标图层使用 theta/r 数据", loc);
    }

    // 6. Decorations and added axes.
    if (method == "legend" || method == "colorbar")
        return check_decoration_layers(interp, *plot->read(), method, args, loc);
    // Earlier added axes are the ones compared, and "x" and "y" are taken by the plot's own axes.
    // An added axis has no data, so it returns before the list checks and the trial build.
    if (method == "add_axis") {
        const std::string name = get_text_attr(args, "name", "");
        if (name.empty() || name == "x" || name == "y" ||
            std::any_of(added.begin(), added.end(), [&](const AddedAxis& a) { return a.name == name; }))
            return runtime_error(interp, "E_PLOT", "坐标轴名称重复或为空", loc);
        return ok_status();
    }

    // 7. Axis references name an added axis of the right direction.
    if (!args.empty()) {
        for (AxisDirection direction : {AxisDirection::X, AxisDirection::Y}) {
            const bool x = direction == AxisDirection::X;
            const Value* reference = find_attr(args, x ? "x_axis" : "y_axis");
            if (reference == nullptr)
                continue;
            const std::string name = value_to_text(*reference);
            // A plot's own axis fits its own direction only. Writing x_axis = "y" goes on to the
            // search below and is refused, since no added axis can be called "y".
            if (name == (x ? "x" : "y"))
                continue;
            const bool found = std::any_of(added.begin(), added.end(), [&](const AddedAxis& a) {
                // Name and direction must both match: an axis on the right side can serve as
                // y_axis but not as x_axis.
                return a.name == name && horizontal_side(a.side) == x;
            });
            if (!found)
                return runtime_error(interp, "E_PLOT", "图层坐标轴不存在或方向不匹配", loc);
        }
    }

    // 8. Data lists hold missing values or unitless numbers only.
    for (std::string_view key : {"x", "y", "theta", "r", "positions", "values", "lower", "upper", "c"}) {
        const Value* stored = find_attr(args, key);
        if (stored == nullptr)
            continue;
        const Value& list = stored->follow_measured();
        // Only lists are examined here; an argument of another form is left to the trial build.
        if (!list.is_list())
            continue;
        const List& items = list.as_list();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Value& item = items[i];
            // Null marks a missing value and is allowed; a number that carries a unit is refused
            // just like an item that is no number.
            if (item.is_null())
                continue;
            if (!item.is_number() || !item.as_number().unit.empty())
                return relocate_diagnostic_to_argument(
                    runtime_error_owned(interp, "E_UNIT",
                                        fmt::format("绘图数据需要无单位数值：{} 的第 {} 个值为{}", key, i + 1,
                                                    describe_given_value(item)),
                                        loc),
                    args, key);
        }
    }

    // 9, 10. The layer prepared on trial, then checked against the plot's axes.
    const ArgMap style = axis_object_options(plot_args, "style");
    PreparedLayer layer;
    // The layer is built with the same style, projection and plot arguments that the axis checks
    // then use, and is dropped when this function returns; only the resulting status leaves.
    QV_TRY_ASSIGN(layer, build_plot_layer(interp, method, args, index, style, projection, plot_args, loc));
    return check_prepared_data(interp, layer, projection, plot_args, added, args, loc);
}

} // namespace quivane::core
