/*
 * Checks the arguments of plot-related calls at the moment they are made, and evaluates anchor
 * queries on plots. check_plot_option_values bundles interpreter, arguments and location in an
 * OptionCheck and runs the groups of checks that fit the call's name, stopping at the first
 * failure; calls that hold no relevant option leave early. check_layer_options does the same for
 * the methods that add layers, and the catalog checks compare enumerated words. The order of the
 * checks matters: it decides which fault is reported first, and some later checks rely on what
 * earlier ones have established.
 */
#include "core/engine/plot_calls.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/colormap/colormap_registry.hpp"
#include "core/engine/api_catalog.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/scales/plot_axis.hpp"
#include "core/style/style_values.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

// Renders a value on one line for an error message: texts quoted, objects as kind(...), lists in
// round brackets. A nested list is folded to "(…)", so the recursion goes one level deep however
// deep the data is.
std::string written_value(const Value& value) {
    const Value& v = value.follow_measured();
    if (v.is_text())
        return util::quote_word(v.as_text().text);
    if (v.is_object())
        return v.as_object()->read()->kind + "(...)";
    if (const List* items = v.if_list()) {
        std::string out = "(";
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i > 0)
                out += ", ";
            // Items 0 to 7 are written out. With nine or more, the separator is already in place
            // and the ellipsis closes the list: "(1, 2, 3, 4, 5, 6, 7, 8, …)".
            if (i == 8) {
                out += "…";
                break;
            }
            const Value& item = (*items)[i].follow_measured();
            out += item.is_list() ? std::string("(…)") : written_value(item);
        }
        return out + ")";
    }
    std::string text = value_to_text(value);
    if (value.is_number() && !value.as_number().unit.empty())
        text += value.as_number().unit;
    return text;
}

namespace {

// The most columns a legend lays out (its layout refuses more too).
constexpr double kMaxLegendColumns = 10000;

// The checks of one call: the interpreter's file, unit and DPI, the arguments and the call's location.
struct OptionCheck {
    // The interpreter and the arguments are held by reference, so an OptionCheck must not outlive
    // the call that it checks.
    Interpreter& interp;
    const ArgMap& args;
    Loc loc;
    // Initialised from args, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    ArgKeyFilter keys{args}; // most calls hold none of the many options probed

    Diagnostic error(std::string_view message, std::string_view code = "E_PLOT") const {
        return runtime_error(interp, code, message, loc);
    }
    // An error about the option `key`, pointed at where that argument was written.
    Diagnostic error_for(std::string_view pattern, std::string_view key) const {
        // The pattern is a run-time string whose one "{}" receives the key. A caller that formats
        // the pattern beforehand must write "{{}}" there, so that a placeholder is left for this
        // step.
        return relocate_diagnostic_to_argument(
            runtime_error_owned(interp, "E_PLOT", fmt::format(fmt::runtime(pattern), key), loc), args, key);
    }
    // An error about the option `key` that quotes the value given: "{message}，收到 {value}".
    Diagnostic error_given(std::string_view message, std::string_view key, const Value& given) const {
        return relocate_diagnostic_to_argument(
            runtime_error_owned(interp, "E_PLOT", fmt::format("{}，收到 {}", message, written_value(given)),
                                loc),
            args, key);
    }
    // Returns the value as stored, or nullptr when the option is absent. Checks that accept a
    // Measured value look through it themselves.
    const Value* find(std::string_view key) const { return find_attr(args, keys, key); }
    bool present(std::string_view key) const { return find(key) != nullptr; }
    std::string text(std::string_view key, std::string_view fallback = "") const {
        return get_text_attr(args, key, fallback);
    }

    // A stored Number without unit and with a finite value.
    Result<double> unitless(const Value& stored) const {
        // A unit is refused even on zero, so 0mm does not pass as 0.
        if (stored.is_number() && stored.as_number().unit.empty() && std::isfinite(stored.as_number().value))
            return stored.as_number().value;
        return error("需要有限的无单位数值", "E_UNIT");
    }
    // A finite length in millimetres.
    Result<double> length(const Value& value) const {
        // The sign is not tested here. Offsets may be negative, and callers that need a positive
        // length compare the result with zero themselves.
        std::optional<double> mm = length_to_mm(value, interp.default_unit, interp.layout_dpi);
        if (mm && std::isfinite(*mm))
            return *mm;
        return error("需要有限的物理长度", "E_UNIT");
    }
};

// An option and the words it takes. The words stand at the front and the first empty entry ends
// them, which unknown_word relies on; nine is the length of the longest list, the legend
// positions.
struct Choice {
    std::string_view key;
    std::array<std::string_view, 9> choices; // empty entries unused
};

// The error for a word that is none of `choices`: the option, the allowed words and the word given.
Diagnostic unknown_word(const OptionCheck& c, const Choice& choice, const Value& given) {
    // Counts the words up to the first empty entry, so that the message lists no blanks: four for
    // the colour bar positions, nine for those of a legend.
    std::size_t count = 0;
    while (count < choice.choices.size() && !choice.choices[count].empty())
        ++count;
    std::string text = value_to_text(given);
    return relocate_diagnostic_to_argument(
        runtime_error_owned(c.interp, "E_PLOT",
                            plot_word_message(choice.key, {choice.choices.data(), count}, text), c.loc),
        c.args, choice.key);
}

// The test for empty entries matters: without it an empty text would equal the unused entries and
// be accepted for every option with fewer than nine words.
bool is_choice(const Choice& choice, std::string_view text) {
    for (std::string_view option : choice.choices)
        if (!option.empty() && option == text)
            return true;
    return false;
}

// Options of polar and radar plots: their words are checked there only.
constexpr std::size_t kFirstPolarChoice = 8;
// The order carries meaning. check_choices skips the entries from index kFirstPolarChoice on, now
// "angle_unit" at 8, unless the plot is polar or radar. A new general option therefore goes before
// "angle_unit", and both that constant and the array size rise by one.
constexpr std::array<Choice, 11> kChoices{{
    {"tick_direction", {"in", "out", "inout"}},
    {"grid", {"none", "major", "both"}},
    {"marker", {"none", "circle", "square", "triangle", "triangle_down", "diamond"}},
    {"where", {"pre", "mid", "post"}},
    {"orientation", {"vertical", "horizontal"}},
    {"origin", {"lower", "upper"}},
    {"mode", {"raster", "vector"}},
    {"stat", {"count", "probability", "density"}},
    // Polar and radar plots.
    {"angle_unit", {"deg", "rad"}},
    {"theta_direction", {"ccw", "cw"}},
    {"radar_frame", {"polygon", "circle"}},
}};

// The zero angle of a polar plot: a number of degrees (or radians with the unit "rad") or a compass word.
Status check_theta_zero(const OptionCheck& c) {
    const Value* stored = c.find("theta_zero");
    if (stored == nullptr)
        return ok_status();
    if (stored->is_text()) {
        for (std::string_view word : {"east", "north", "west", "south"})
            if (stored->as_text().text == word)
                return ok_status();
    } else if (stored->is_number()) {
        const NumberValue& number = stored->as_number();
        // Any finite angle passes, with no limit to one turn: -90 and 450deg are both accepted,
        // while a length such as 90mm is not.
        if (std::isfinite(number.value) &&
            (number.unit.empty() || number.unit == "deg" || number.unit == "rad"))
            return ok_status();
    }
    return c.error_given("theta_zero 须为角度或 east/north/west/south", "theta_zero", *stored);
}

// Checks the worded options by walking kChoices, so with several wrong words the first in table
// order is reported. The table is applied whatever the call's name is, except for the polar
// entries, which count only for a plot whose projection is polar or radar.
Status check_choices(const OptionCheck& c, std::string_view name) {
    bool polar = false;
    if (name == "plot") {
        const std::string projection = c.text("projection", "cartesian");
        polar = projection == "polar" || projection == "radar";
    }
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
        const Choice& choice = kChoices[i];
        const Value* stored = c.find(choice.key);
        if (stored == nullptr || (i >= kFirstPolarChoice && !polar))
            continue;
        // Documents written before the words were introduced give the direction as 1 or -1.
        if (choice.key == "theta_direction" && stored->is_number() && stored->as_number().unit.empty() &&
            std::abs(stored->as_number().value) == 1)
            continue;
        if (!is_choice(choice, c.text(choice.key)))
            return unknown_word(c, choice, *stored);
    }
    return ok_status();
}

// A named position of a legend (nine anchors) or a colour bar (four sides).
constexpr Choice kLegendPositions{"position",
                                  {"top_left", "top_center", "top_right", "middle_left", "center",
                                   "middle_right", "bottom_left", "bottom_center", "bottom_right"}};
// These words apply when the position is a text; a position given as a list is checked as a pair
// of lengths instead.
constexpr Choice kColorbarPositions{"position", {"left", "right", "top", "bottom"}};

// Options that take a flag, a positive size, a dash pattern; texts; pairs of offsets; sizes and lengths.
constexpr std::array<std::string_view, 6> kSwitchKeys{"tick_labels", "reverse", "spine",
                                                      "outliers",    "closed",  "periodic"};
// "bandwidth" is the exception in this list: check_switches_and_sizes reads it as a plain number
// or the word "scott", and the other two as lengths.
constexpr std::array<std::string_view, 3> kPositiveSizeKeys{"font_size", "grid_line_width", "bandwidth"};
constexpr std::string_view kGridDashKey = "grid_line_dash";
constexpr std::array<std::string_view, 2> kLabelKeys{"label", "title"};
constexpr std::array<std::string_view, 3> kOffsetKeys{"label_offset", "tick_offset", "exponent_offset"};
// With zero_refused, 0 is an error as well as a negative size: thickness = 0mm fails, while
// tick_length = 0mm passes.
struct Size {
    std::string_view key;
    bool zero_refused;
};
constexpr std::array<Size, 8> kSizes{{{"label_font_size", true},
                                      {"tick_font_size", true},
                                      {"tick_length", false},
                                      {"minor_tick_length", false},
                                      {"break_mark_size", false},
                                      {"sample_width", true},
                                      {"thickness", true},
                                      {"length", true}}};
constexpr std::string_view kColormapKey = "cmap";

// Shorter keys first, then by bytes: most comparisons of a search are decided by the length alone.
constexpr bool shorter_key_first(std::string_view a, std::string_view b) {
    // For example "mode" comes before "label", because four characters are fewer than five. The
    // sort and the binary search must use this same order, or keys would be missed.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Every option that the checks of any call probe (those of legends, colour bars, axes, colour scales and
// plots aside), in shorter_key_first order: a call that holds none of them passes those checks without
// probing each.
constexpr auto kGeneralOptionKeys = [] {
    // The size is the sum of the tables copied below plus one each for the dash and colormap keys,
    // 35 in total. A table added to the copying must be added here too, and an entry left empty
    // would have no first character for kGeneralOptionStarts to read.
    std::array<std::string_view, kChoices.size() + kSwitchKeys.size() + kPositiveSizeKeys.size() + 1 +
                                     kLabelKeys.size() + kOffsetKeys.size() + kSizes.size() + 1>
        keys{};
    std::size_t n = 0;
    for (const Choice& choice : kChoices)
        keys[n++] = choice.key;
    // The tables are arrays of different lengths and so of different types; as spans they share
    // one type and can be walked in one loop.
    for (auto list :
         {std::span<const std::string_view>(kSwitchKeys),
          std::span<const std::string_view>(kPositiveSizeKeys), std::span<const std::string_view>(kLabelKeys),
          std::span<const std::string_view>(kOffsetKeys)})
        for (std::string_view key : list)
            keys[n++] = key;
    for (const Size& size : kSizes)
        keys[n++] = size.key;
    keys[n++] = kGridDashKey;
    keys[n++] = kColormapKey;
    std::sort(keys.begin(), keys.end(), shorter_key_first);
    return keys;
}();

// For each key length below 32, one bit per first byte from 'a' to 'z' that a general option key of that
// length begins with: most keys of a call (the size and colour of a shape, the bookkeeping) are told apart
// from every general option by these two bytes, without a search.
constexpr auto kGeneralOptionStarts = [] {
    // Needs keys shorter than 32 bytes that begin with a lower-case letter, or the index and the
    // shift would leave their ranges. "cmap", for instance, sets bit 2 ('c' - 'a') of starts[4].
    std::array<std::uint32_t, 32> starts{};
    for (std::string_view key : kGeneralOptionKeys)
        starts[key.size()] |= std::uint32_t{1} << (key.front() - 'a');
    return starts;
}();

// A false answer is final, a true one is only a maybe: "mark" has the length and first letter of
// "mode" and passes, so the caller must still search. The range tests come first because the table
// index and the shift below depend on them.
bool may_be_general_option(std::string_view key) {
    if (key.empty() || key.size() >= kGeneralOptionStarts.size() || key.front() < 'a' || key.front() > 'z')
        return false;
    return (kGeneralOptionStarts[key.size()] >> (key.front() - 'a')) & 1u;
}

// One hit is enough, and which option it was does not matter, since the checks that follow probe
// their keys themselves. The two-byte test stands before the binary search to spare most keys the
// search.
bool holds_general_option(const ArgMap& args) {
    for (const auto& entry : args)
        if (may_be_general_option(entry.first) &&
            std::binary_search(kGeneralOptionKeys.begin(), kGeneralOptionKeys.end(),
                               std::string_view(entry.first), shorter_key_first))
            return true;
    return false;
}

// Checks flags, positive sizes and the grid dash, in that order. It does not depend on the call's
// name, so an option is held to the same rule wherever it is written.
Status check_switches_and_sizes(const OptionCheck& c) {
    for (std::string_view key : kSwitchKeys) {
        const Value* stored = c.find(key);
        // A flag must be a real boolean; 0 and 1 are not taken for false and true.
        if (stored != nullptr && !stored->is_bool())
            return c.error_for("{} 需要布尔值", key);
    }
    for (std::string_view key : kPositiveSizeKeys) {
        const Value* stored = c.find(key);
        if (stored == nullptr)
            continue;
        double size = 0.0;
        // The word "scott" is accepted as it stands. Any other bandwidth must be a finite number
        // without a unit, not a length like the other keys of this list.
        if (key == "bandwidth") {
            if (value_to_text(*stored) == "scott")
                continue;
            QV_TRY_ASSIGN(size, c.unitless(*stored));
        } else {
            QV_TRY_ASSIGN(size, c.length(*stored));
        }
        if (!(size > 0))
            return c.error_for("{} 必须大于零", key);
    }
    // A dash pattern: pairs of positive lengths.
    if (const Value* stored = c.find(kGridDashKey)) {
        const Value& value = stored->follow_measured();
        // Only a non-empty list is examined here: [2, 1] passes, [2, 1, 3] fails for its odd count
        // and [2, 0] for the zero.
        if (value.is_list() && !value.as_list().empty()) {
            const List& items = value.as_list();
            if (items.size() % 2 != 0)
                return c.error("dash 需要成对的正长度");
            for (const Value& item : items) {
                std::optional<double> mm = length_to_mm(item, c.interp.default_unit, c.interp.layout_dpi);
                if (!mm || !(*mm > 0))
                    return c.error("dash 需要成对的正长度");
            }
        }
    }
    return ok_status();
}

// A legend lists the layers it is given: a list of the handles that layer calls returned. An empty list, or
// a value that is no list, would leave a legend of nothing but its title.
Status check_legend_layers(const OptionCheck& c) {
    const Value* layers = c.find("layers");
    if (layers == nullptr)
        return ok_status();
    const List* items = layers->follow_measured().if_list();
    // Each item must be an object, but its kind is not asked, so a handle is recognised only as
    // far as that. The loop ends at the first item that fails.
    bool usable = items != nullptr && !items->empty();
    for (std::size_t i = 0; usable && i < items->size(); ++i)
        usable = (*items)[i].follow_measured().is_object();
    // The empty list gets a message of its own, because quoting it as "()" would tell the writer
    // little.
    if (items != nullptr && items->empty())
        return c.error_for("legend 需要图层列表，收到空列表：列出图层调用返回的句柄，如 l1 = p.line(...) 后 "
                           "layers = [l1]",
                           "layers");
    if (!usable)
        return c.error_given("legend 需要图层列表：图层调用返回的句柄，如 l1 = p.line(...) 后 layers = [l1]",
                             "layers", *layers);
    return ok_status();
}

// Serves legends and colour bars alike: position, gap and background are checked the same way, and
// then each goes on to its own options. check_choices must have run before, since the orientation
// is compared here as a word already known to be valid.
Status check_decoration_placement(const OptionCheck& c, std::string_view name) {
    const Value* position = c.find("position");
    if (position != nullptr && position->is_text()) {
        // The same option name takes different words: "top" is right for a colour bar and wrong
        // for a legend, which has "top_center".
        const Choice& choice = name == "colorbar" ? kColorbarPositions : kLegendPositions;
        if (!is_choice(choice, position->as_text().text))
            return unknown_word(c, choice, *position);
    }
    if (position != nullptr && position->is_list()) {
        if (position->as_list().size() != 2)
            return c.error_given("position 需要 2 个值", "position", *position);
        for (const Value& item : position->as_list())
            QV_TRY(c.length(item));
    }
    if (const Value* gap = c.find("gap")) {
        double mm = 0.0;
        QV_TRY_ASSIGN(mm, require_finite_length(c.interp, *gap, c.loc));
        if (mm < 0)
            return c.error_given("gap 不能为负数", "gap", *gap);
    }
    if (const Value* background = c.find("background"); background != nullptr && background->is_text())
        QV_TRY(check_color_values(*background, c.interp.current_file, c.loc, "E_PLOT"));

    if (name == "colorbar") {
        if (position != nullptr && position->is_text() && c.present("orientation")) {
            const std::string& side = position->as_text().text;
            const bool horizontal_side = side == "top" || side == "bottom";
            // The bar must run along its side: "top" and "bottom" need "horizontal", "left" and
            // "right" need "vertical". This is tested only when both options are written, so a
            // side alone raises no conflict.
            if ((c.text("orientation") == "horizontal") != horizontal_side)
                return c.error("orientation 与色标所在侧边冲突");
        }
        if (position != nullptr && !position->is_text() && c.present("gap"))
            return c.error("手动色标位置不使用 gap", "E_ARG");
        // Starting from minus infinity lets any finite first tick pass. After that each must
        // exceed the one before, so [0, 5, 5] fails at its third value.
        double previous = -INFINITY;
        for (const Value& item : get_list_attr(c.args, "ticks")) {
            double tick = 0.0;
            QV_TRY_ASSIGN(tick, c.unitless(item));
            if (!(tick > previous))
                return c.error("色标刻度须递增且位于颜色范围内");
            previous = tick;
        }
    } else {
        if (const Value* columns = c.find("columns")) {
            double n = 0.0;
            QV_TRY_ASSIGN(n, c.unitless(*columns));
            // Accepts whole numbers from 1 up: 2.5 leaves a remainder of 0.5 and is refused.
            // Writing !(n >= 1) covers zero and negative counts.
            if (!(n >= 1) || n - std::floor(n) != 0)
                return c.error_given("columns 需要正整数", "columns", *columns);
            if (n > kMaxLegendColumns)
                return c.error_given("columns 最多 10000", "columns", *columns);
        }
        if (const Value* frame = c.find("frame"); frame != nullptr && !frame->is_bool())
            return c.error_given("frame 需要布尔值", "frame", *frame);
    }
    return ok_status();
}

// Checks three groups of options that several calls share. They are looked up by key alone, so the
// rules hold for an axis as they do for a colour bar.
Status check_labels_offsets_sizes(const OptionCheck& c) {
    for (std::string_view key : kLabelKeys) {
        const Value* stored = c.find(key);
        if (stored == nullptr || stored->is_text())
            continue;
        bool text_object = false;
        if (stored->is_object()) {
            auto object = stored->as_object()->read();
            // A label may be a text or formula object instead of a plain string. Objects of other
            // kinds, and values that are neither, get the same "E_ARG".
            text_object = object->kind == "text" || object->kind == "formula";
        }
        if (!text_object)
            return c.error("label 需要字符串、text(...) 或 formula(...)", "E_ARG");
    }
    for (std::string_view key : kOffsetKeys) {
        const Value* stored = c.find(key);
        if (stored == nullptr)
            continue;
        const Value& value = stored->follow_measured();
        // An offset is a pair of finite lengths of either sign, so it can point in both
        // directions.
        if (!value.is_list() || value.as_list().size() != 2)
            return c.error_for("{} 需要两个物理长度", key);
        for (const Value& item : value.as_list())
            QV_TRY(c.length(item));
    }
    for (const Size& size : kSizes) {
        const Value* stored = c.find(size.key);
        if (stored == nullptr)
            continue;
        double mm = 0.0;
        QV_TRY_ASSIGN(mm, require_finite_length(c.interp, *stored, c.loc));
        // Negative sizes are refused for all these keys, and zero only where the table says so.
        if (mm < 0 || (size.zero_refused && mm == 0))
            return c.error_for("{} 必须为正", size.key);
    }
    return ok_status();
}

// Ticks are the values listed; a count would otherwise be read as no ticks at all.
Status check_tick_list(const OptionCheck& c) {
    if (const Value* ticks = c.find("ticks"); ticks != nullptr && !ticks->follow_measured().is_list())
        return c.error_given("ticks 需要刻度值列表（如 [0, 5, 10]；自动刻度时不写 ticks）", "ticks", *ticks);
    return ok_status();
}

// A colour bar shows a colour scale made by color_scale(...); a word such as "log" names none.
Status check_colorbar_scale(const OptionCheck& c) {
    const Value* scale = c.find("scale");
    if (scale == nullptr)
        return ok_status();
    const Value& given = scale->follow_measured();
    if (given.is_object() && given.as_object()->read()->kind == "color_scale")
        return ok_status();
    return c.error_given(
        "colorbar 需要 color_scale：scale 写作 color_scale(cmap = \"viridis\", vmin = 0, vmax = 1)", "scale",
        *scale);
}

// Checks an axis in stages: which options need one another, then the tick values, then a trial
// build, then the counts that go with the breaks. The plain mistakes come first so that they are
// reported in their own words and not as a failure of the trial build.
Status check_axis_options(const OptionCheck& c) {
    if (c.present("range")) {
        if (get_number_list_attr(c.args, "range").size() != 2)
            return c.error_given("range 需要两个值", "range", *c.find("range"));
        for (const Value& item : get_list_attr(c.args, "range"))
            QV_TRY(c.unitless(item));
    }
    // Breaks cut an axis into segments, so its ends must be written down; the options that shape
    // segments need breaks in turn.
    if (c.present("breaks") && !c.present("range"))
        return c.error("断轴需要显式 range");
    if (!c.present("breaks") &&
        (c.present("segment_lengths") || c.present("break_gap") || c.present("break_mark_size")))
        return c.error("分段参数需要 breaks");
    // Minor ticks are placed automatically ("auto") or at the values listed; a count or any other word
    // would otherwise be read as no minor ticks at all.
    if (const Value* minor = c.find("minor_ticks");
        minor != nullptr && !minor->follow_measured().is_list() && c.text("minor_ticks") != "auto")
        return c.error_given("minor_ticks 需要 \"auto\" 或刻度值列表（如 [0.5, 1.5]）", "minor_ticks",
                             *minor);
    const bool log = c.text("scale", "linear") == "log";
    // Both lists follow the same rules but are checked apart: previous starts again for the minor
    // ticks, which may lie anywhere among the major ones.
    for (std::string_view key : {"ticks", "minor_ticks"}) {
        double previous = -INFINITY;
        for (const Value& item : get_list_attr(c.args, key)) {
            double tick = 0.0;
            QV_TRY_ASSIGN(tick, c.unitless(item));
            if (!(tick > previous))
                return c.error_for(fmt::format("{{}} 须严格递增：{} 不大于前一个值 {}",
                                               util::format_number(tick), util::format_number(previous)),
                                   key);
            // A logarithm exists only for positive values, so a tick at 0 is refused on a log axis
            // although it is fine on a linear one.
            if (log && !(tick > 0))
                return c.error_for(
                    fmt::format("对数轴的 {{}} 必须为正值，收到 {}", util::format_number(tick)), key);
            previous = tick;
        }
    }
    // The axis built on trial, without data, catches what depends on the range.
    ArgMap trial = c.args;
    // The trial works on a copy, so the call's own arguments stay whole. Minor ticks have been
    // checked above and are left out of the build.
    remove_attr(trial, "minor_ticks");
    auto built = build_axis(c.interp.current_file, std::move(trial), "x", 0.0, "bottom", {}, c.loc);
    if (!built.ok())
        return std::move(built).error();

    // Breaks lie between segments, so n of them make n + 1 segments: two breaks need two gaps and
    // three segment lengths. A single length instead of a list is not counted.
    const std::size_t breaks = get_list_attr(c.args, "breaks").size();
    if (const Value* gap = c.find("break_gap");
        gap != nullptr && gap->is_list() && gap->as_list().size() != breaks)
        return c.error("break_gap 需要每个断口一个长度");
    if (const Value* lengths = c.find("segment_lengths");
        lengths != nullptr && lengths->is_list() && lengths->as_list().size() != breaks + 1)
        return c.error("segment_lengths 需要每段一个长度");
    return ok_status();
}

// Without the option the notation counts as "plain", so an exponent written alone is refused as
// well: it needs notation = "offset".
Status check_notation(const OptionCheck& c) {
    const std::string notation = c.text("notation", "plain");
    if (notation != "plain" && notation != "scientific" && notation != "offset")
        return c.error("notation 须为 plain/scientific/offset");
    if (notation != "offset" && (c.present("exponent") || c.present("exponent_offset")))
        return c.error("exponent/exponent_offset 仅用于 offset 计数法");
    if (const Value* exponent = c.find("exponent")) {
        double e = 0.0;
        QV_TRY_ASSIGN(e, c.unitless(*exponent));
        // Within these bounds ten to the power of e is a double that is neither zero nor infinite.
        // Comparing with the floor refuses fractions such as 2.5.
        if (e != std::floor(e) || e < -323 || e > 308)
            return c.error_given("exponent 须为 -323 到 308 的整数", "exponent", *exponent);
    }
    if (notation == "scientific" && c.present("format")) {
        // The test for an empty format protects back(), which needs at least one character. A
        // format such as ".2e" passes and ".2f" does not.
        const std::string format = c.text("format");
        if (format.empty() || format.back() != 'e')
            return c.error("scientific 的 format 必须为指数格式");
    }
    return ok_status();
}

// Accepts a cmap value, a list of at least two valid colours or the name of a known colormap.
// Anything else falls to the message at the end, which adds a description of the name when a text
// was given.
Status check_colormap(const OptionCheck& c) {
    const Value* stored = c.find(kColormapKey);
    if (stored == nullptr || stored->is_cmap())
        return ok_status();
    if (stored->is_list()) {
        const List colors = get_list_attr(c.args, kColormapKey);
        if (colors.size() < 2)
            return c.error("颜色序列少于两种颜色");
        for (const Value& color : colors)
            QV_TRY(check_color_values(color, c.interp.current_file, c.loc, "E_PLOT"));
        return ok_status();
    }
    if (stored->is_text() && find_colormap(stored->as_text().text))
        return ok_status();
    std::string message = "未知配色";
    if (stored->is_text())
        message += " " + describe_unknown_colormap(stored->as_text().text);
    // The description may end in a full-width question mark, which already closes the sentence;
    // the semicolon is then left out.
    message += message.ends_with("？") ? "需要预设名称、颜色序列或 cmap 对象"
                                       : "；需要预设名称、颜色序列或 cmap 对象";
    return relocate_diagnostic_to_argument(runtime_error_owned(c.interp, "E_PLOT", std::move(message), c.loc),
                                           c.args, kColormapKey);
}

// Checks the colours outside the range, then the norm and the options that go with it, and at last
// the range itself. The range is tested only when both ends are known at the call.
Status check_color_scale(const OptionCheck& c) {
    // Values outside the range are painted in these as given: each must be one colour.
    for (std::string_view key : {"under", "over"}) {
        const Value* given = c.find(key);
        if (given == nullptr)
            continue;
        if (given->follow_measured().is_list())
            return c.error_given(fmt::format("{} 需要一种颜色", key), key, *given);
        // The error from the colour check carries the call's location, so it is moved to the
        // argument "under" or "over" that caused it.
        Status color = check_color_values(*given, c.interp.current_file, c.loc, "E_PLOT");
        if (!color.ok())
            return relocate_diagnostic_to_argument(std::move(color).error(), c.args, key);
    }
    const std::string norm = c.text("norm", "linear");
    if (norm != "linear" && norm != "log" && norm != "symlog" && norm != "centered" && norm != "boundary")
        return c.error("未知颜色归一化");
    if (norm == "boundary") {
        // A missing boundary (NaN) would leave colours looked up among NaN bins: refused like a disorder.
        const std::vector<double> boundaries = get_number_list_attr(c.args, "boundaries");
        // At least two boundaries are needed to enclose one bin: [0, 1, 1] fails at its third
        // value. The test of i == 0 comes before boundaries[i - 1], so the first element has no
        // neighbour looked up.
        bool increasing = boundaries.size() >= 2;
        for (std::size_t i = 0; increasing && i < boundaries.size(); ++i)
            increasing = !std::isnan(boundaries[i]) && (i == 0 || boundaries[i] > boundaries[i - 1]);
        if (!increasing)
            return c.error("boundary 需要严格递增的 boundaries");
        if (c.present("vmin") || c.present("vmax"))
            return c.error("离散标尺使用 boundaries，不同时指定 vmin/vmax");
    } else {
        if (c.present("boundaries"))
            return c.error("boundaries 仅用于 boundary 标尺");
        // An end that is absent or "auto" is taken from the data of the layer that uses the scale.
        bool both = true;
        // Both ends are visited even if the first is "auto", so a wrong vmax is still refused when
        // vmin is left to the data.
        for (std::string_view key : {"vmin", "vmax"}) {
            const Value* end = c.find(key);
            if (end == nullptr || (end->is_text() && end->as_text().text == "auto")) {
                both = false;
                continue;
            }
            QV_TRY(c.unitless(*end));
        }
        // With an end still open, neither the order of the range nor the position of the centre
        // can be judged. Only the constant is checked before leaving.
        if (!both)
            return get_number_attr(c.args, "constant", 1.0) > 0 ? ok_status()
                                                                : c.error("constant 必须大于零");
    }
    const auto [lo, hi] = color_scale_bounds(c.args);
    // Equal ends are refused too, since lo < hi is strict. A log norm also needs a positive lower
    // end, so vmin = 0 with vmax = 1 passes for "linear" and fails for "log".
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) || (norm == "log" && !(lo > 0)))
        return c.error("颜色范围须递增、有限；对数颜色范围必须为正");
    if (norm == "centered") {
        const double center = get_number_attr(c.args, "center", 0.0);
        // The centre defaults to 0 and must lie strictly inside, so vmin = 0 and vmax = 10 without
        // a centre is refused.
        if (!(lo < center && center < hi))
            return c.error("center 须严格位于颜色范围内");
    }
    if (!(get_number_attr(c.args, "constant", 1.0) > 0))
        return c.error("constant 必须大于零");
    return ok_status();
}

// The arguments of a polar or radar plot that its placement would refuse, refused at the call instead, so
// that a plot never placed is checked too and a later fault is not reported first. Options set by a
// stylesheet are known only at the placement, which checks them again.
Status check_projection_options(const OptionCheck& c, std::string_view projection) {
    const bool radar = projection == "radar";
    if (c.present("x") || c.present("y"))
        return c.error("极坐标使用 theta/r 轴");
    // Gives the arguments of an axis option, or nullptr when it is not written. check_plot_options
    // has already made sure that a value given for r or theta is an axis(...).
    auto axis_args = [&](std::string_view key) -> const ArgMap* {
        const Value* stored = c.find(key);
        return stored != nullptr && stored->is_object() ? &stored->as_object()->read()->args : nullptr;
    };
    // The radial axis first, then the angular one, as the placement looks at them.
    for (std::string_view key : {"r", "theta"})
        if (const ArgMap* axis = axis_args(key); axis != nullptr && !get_list_attr(*axis, "breaks").empty())
            return c.error("极坐标和雷达图不支持断轴");
    if (const ArgMap* theta = axis_args("theta")) {
        if (get_text_attr(*theta, "scale", "linear") != "linear" || get_bool_attr(*theta, "reverse", false))
            return c.error("角轴使用线性刻度；方向由 theta_direction 控制");
        // One full turn in the unit of the plot, which serves both as the widest range allowed and
        // as the default end for the ticks.
        const double period = c.text("angle_unit", "deg") == "rad" ? 2 * std::numbers::pi : 360.0;
        double t0 = 0.0, t1 = period;
        // The range may exceed a turn by one part in a million million, so that a full circle
        // written in rounded radians still passes. Without a range of two values the ticks are
        // held to 0 up to one turn.
        if (const std::vector<double> range = get_number_list_attr(*theta, "range"); range.size() == 2) {
            // Written as "not (t0 < t1)" with finite ends, as the placement checks it.
            if (!std::isfinite(range[0]) || !std::isfinite(range[1]) || !(range[0] < range[1]) ||
                range[1] - range[0] > period * 1.000000000001)
                return c.error("角范围必须递增且不能超过一周");
            t0 = range[0];
            t1 = range[1];
        }
        // The angular ticks of a polar plot stand on its rim (a radar plot's spokes are its categories).
        if (!radar && find_attr(*theta, "ticks") != nullptr)
            for (double t : get_number_list_attr(*theta, "ticks"))
                if (t < t0 || t > t1)
                    return c.error("角刻度须位于角范围内");
    }
    // What follows concerns the spokes of a radar plot; a polar plot is done here.
    if (!radar)
        return ok_status();
    if (const ArgMap* r = axis_args("r"); r != nullptr && (get_text_attr(*r, "scale", "linear") != "linear" ||
                                                           get_bool_attr(*r, "reverse", false)))
        return c.error("雷达图使用线性、非反向径向尺度");
    if (const Value* ranges = c.find("ranges")) {
        const List* rows = ranges->follow_measured().if_list();
        // One pair of low and high is needed for each category, so three categories take three
        // pairs. A value that is no list fails before its size is read, and the loop stops at the
        // first bad pair.
        bool sound = rows != nullptr && rows->size() == get_list_attr(c.args, "categories").size();
        for (std::size_t i = 0; sound && i < rows->size(); ++i) {
            const List* pair = (*rows)[i].follow_measured().if_list();
            if (pair == nullptr || pair->size() != 2) {
                sound = false;
                break;
            }
            const NumberValue* lo = (*pair)[0].follow_measured().if_number();
            const NumberValue* hi = (*pair)[1].follow_measured().if_number();
            // Both ends must be finite numbers in rising order: (0, 5) passes, (5, 5) and (5, 0)
            // do not.
            sound = lo != nullptr && hi != nullptr && std::isfinite(lo->value) && std::isfinite(hi->value) &&
                    lo->value < hi->value;
        }
        if (!sound)
            return c.error_given("ranges 须与 categories 等长且递增", "ranges", *ranges);
    }
    return ok_status();
}

// Checks the options of the plot itself in a fixed order: frame, plot area, axes, excluded
// combinations, then whatever depends on the projection. The axes must be verified before
// check_projection_options, which reads their arguments without asking for the kind again.
Status check_plot_options(const OptionCheck& c) {
    const std::string frame = c.text("frame", "axes");
    if (frame != "axes" && frame != "box" && frame != "none")
        return c.error("frame 须为 axes/box/none");
    // The plot area is a box in the chart's lengths; a list such as (0.3, 0.1, 0.6, 0.5) would be dropped.
    if (const Value* area = c.find("plot_area");
        area != nullptr && (!area->is_object() || area->as_object()->read()->kind != "box"))
        return c.error_given("plot_area 需要 box(offset = (左, 上), size = (宽, 高))", "plot_area", *area);
    if (const Value* area = c.find("plot_area"); area != nullptr && area->is_object()) {
        ArgMap box_args = area->as_object()->read()->args;
        // Both pairs default to (0, 0). A box without an offset therefore starts at the corner and
        // passes, while one without a size has zero width and height and is refused below.
        const Point offset =
            read_length_pair_arg(box_args, "offset", {0, 0}, c.interp.default_unit, c.interp.layout_dpi);
        const Point size =
            read_length_pair_arg(box_args, "size", {0, 0}, c.interp.default_unit, c.interp.layout_dpi);
        if (!(offset.x >= 0 && offset.y >= 0 && size.x > 0 && size.y > 0))
            return c.error("plot_area 的左、上须非负，宽、高须大于零", "E_LAYOUT");
    }
    // Only an object of kind "axis" will do; the projection is not considered yet, so a wrong
    // value for r is reported before the misplaced r itself.
    for (std::string_view key : {"x", "y", "theta", "r"}) {
        const Value* stored = c.find(key);
        if (stored == nullptr)
            continue;
        if (!stored->is_object() || stored->as_object()->read()->kind != "axis")
            return c.error_for("{} 需要 axis(...)", key);
    }
    if (c.present("margins") && c.present("plot_area"))
        return c.error("margins 与 plot_area 互斥", "E_ARG");
    // The chart keeps its size: room inside it is made by its margins or plot area, not by a padding.
    if (const Value* padding = c.find("padding"))
        return c.error_given("padding 不用于图表；图表内的留白用 margins = (左, 上, 右, 下) 或 plot_area = "
                             "box(...)",
                             "padding", *padding);
    const std::string projection = c.text("projection", "cartesian");
    // Options of one projection only, refused elsewhere rather than dropped.
    for (const auto& [key, where, fits] :
         {std::tuple<std::string_view, std::string_view, bool>{
              "radar_frame", "雷达图（projection = \"radar\"）", projection == "radar"},
          {"category_labels", "雷达图（projection = \"radar\"）", projection == "radar"},
          {"r_label_angle", "极坐标图与雷达图（projection = \"polar\" 或 \"radar\"）",
           projection == "polar" || projection == "radar"}}) {
        // The entry carries its own answer on whether the projection fits, because "r_label_angle"
        // belongs to two projections and the other two options to radar alone.
        if (const Value* stored = c.find(key); stored != nullptr && !fits)
            return c.error_given(fmt::format("{} 只用于{}", key, where), key, *stored);
    }
    if (projection == "cartesian") {
        for (std::string_view key : {"theta", "r", "angle_unit", "theta_zero", "theta_direction",
                                     "inner_radius", "categories", "ranges"}) {
            if (c.present(key))
                return c.error("极坐标参数需要 projection=polar 或 radar");
        }
    } else if (projection != "polar" && projection != "radar") {
        return c.error("未知图表投影");
    } else {
        QV_TRY(check_projection_options(c, projection));
    }
    // A Cartesian plot with theta_zero has been refused above, so this matters for polar and radar
    // plots. Coming last, it reports a bad zero angle only when nothing else is wrong.
    return check_theta_zero(c);
}

} // namespace

// Does nothing for other projections. Categories are told apart by their text, collected in a set:
// "a", "b", "a" makes three entries but only two distinct ones and is refused, as is any list
// shorter than three.
Status check_radar_categories_first(const Interpreter& interp, const ArgMap& args, Loc loc) {
    if (get_text_attr(args, "projection", "cartesian") != "radar")
        return ok_status();
    const List categories = get_list_attr(args, "categories");
    std::set<std::string> seen;
    for (const Value& item : categories)
        seen.insert(value_to_text(item));
    if (categories.size() < 3 || seen.size() != categories.size())
        return runtime_error(interp, "E_PLOT", "雷达图需要至少三个唯一类别", loc);
    return ok_status();
}

// Compares the value's text with the allowed words exactly, so the case of letters counts. A value
// of another kind is turned into text first and is refused only if that text is none of the words.
Status check_plot_word(const Interpreter& interp, std::string_view key,
                       std::span<const std::string_view> words, const Value& value, Loc loc) {
    const std::string text = value_to_text(value);
    if (std::find(words.begin(), words.end(), text) != words.end())
        return ok_status();
    return runtime_error_owned(interp, "E_PLOT", plot_word_message(key, words, text), loc);
}

// Builds the sentence that both the option tables and the catalog checks use, so they read alike.
// The words are joined by slashes, as in "none/major/both", and a suggestion drawn from the
// nearest allowed word is appended after the word given.
std::string plot_word_message(std::string_view key, std::span<const std::string_view> words,
                              std::string_view word, util::MessageLanguage language) {
    std::string joined;
    for (std::string_view choice : words) {
        if (!joined.empty())
            joined += '/';
        joined += choice;
    }
    std::string near = util::suggestion_text(util::nearest_name(word, words), language);
    if (language == util::MessageLanguage::English)
        return fmt::format("{} must be {}, got \"{}\"{}", key, joined, word, near);
    return fmt::format("{} 须为 {}，收到 \"{}\"{}", key, joined, word, near);
}

// Applies to enumerated parameters of type "enum" when the value is a text. Other kinds of value
// and the key "scale" pass unexamined here; check_colorbar_scale, for one, handles that key for
// colour bars.
Status check_plot_catalog_word(const Interpreter& interp, const ApiParameter& parameter, std::string_view key,
                               const Value& value, Loc loc) {
    if (!parameter.enumerated || parameter.type() != "enum" || key == "scale" ||
        !value.follow_measured().is_text())
        return ok_status();
    return check_plot_word(interp, key, parameter.values(), value, loc);
}

// Leaves it to check_catalog_arguments to pair arguments with the parameters of the named entry,
// and supplies the check for one pair. A failure is moved from the call to the argument that holds
// the wrong word.
Status check_catalog_words(const Interpreter& interp, std::string_view catalog_name, const ArgMap& args,
                           Loc loc) {
    return check_catalog_arguments(
        catalog_name, args,
        [&](const ApiSignature&, const ApiParameter& parameter, std::string_view key,
            const Value& value) -> Status {
            Status checked = check_plot_catalog_word(interp, parameter, key, value, loc);
            if (!checked.ok())
                return relocate_diagnostic_to_argument(std::move(checked).error(), args, key);
            return ok_status();
        });
}

// Runs the groups of checks from general to specific, and QV_TRY returns the first error. Keep
// check_choices ahead of the placement checks and check_tick_list ahead of check_axis_options, as
// the later ones read words and lists that the earlier ones have tested.
Status check_plot_option_values(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    if (name == "rgb" || name == "hsv" || name == "oklch" || name == "line" || name == "head")
        return ok_status();
    // These five calls have options that kGeneralOptionKeys does not hold, such as "columns" or
    // "norm", so finding no general option is no reason for them to leave early.
    const bool own_checks =
        name == "legend" || name == "colorbar" || name == "axis" || name == "color_scale" || name == "plot";
    if (!own_checks && !holds_general_option(args))
        return ok_status();
    const OptionCheck c{interp, args, loc};
    QV_TRY(check_choices(c, name));
    QV_TRY(check_switches_and_sizes(c));
    if (name == "legend" || name == "colorbar")
        QV_TRY(check_decoration_placement(c, name));
    if (name == "legend")
        QV_TRY(check_legend_layers(c));
    QV_TRY(check_labels_offsets_sizes(c));
    if (name == "axis" || name == "colorbar")
        QV_TRY(check_tick_list(c));
    if (name == "colorbar")
        QV_TRY(check_colorbar_scale(c));
    if (name == "axis")
        QV_TRY(check_axis_options(c));
    if (name == "axis" || name == "colorbar")
        QV_TRY(check_notation(c));
    QV_TRY(check_colormap(c));
    if (name == "color_scale")
        QV_TRY(check_color_scale(c));
    if (name == "plot")
        QV_TRY(check_plot_options(c));
    return ok_status();
}

// Checks the options of a layer method such as `contourf`, for which the projection of its plot
// must be known. Options that a method does not use are refused by their presence alone, so even
// periodic = false is an error outside the contours of a polar plot.
Status check_layer_options(Interpreter& interp, std::string_view method, std::string_view projection,
                           const ArgMap& args, Loc loc) {
    const OptionCheck c{interp, args, loc};
    // A dash is pairs of lengths (on, off); a single number would be drawn solid.
    for (std::string_view key : {"line_dash", "border_dash"}) {
        const Value* stored = c.find(key);
        if (stored == nullptr)
            continue;
        const List* items = stored->follow_measured().if_list();
        // The list must hold complete pairs: [2, 1] passes, while an empty list and [2, 1, 3] do
        // not.
        bool usable = items != nullptr && !items->empty() && items->size() % 2 == 0;
        for (std::size_t i = 0; usable && i < items->size(); ++i) {
            std::optional<double> mm = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
            usable = mm && *mm > 0;
        }
        if (!usable) {
            // A single length arrives in millimetres; it is quoted in points, the unit of a bare number.
            const Value& single = stored->follow_measured();
            // There are 72 points to 25.4 millimetres, so 2pt arrives as 0.70555…mm. Rounding to
            // six decimals removes the noise of the conversion, and the message quotes 2pt again.
            if (single.is_number() && single.as_number().unit == "mm")
                return c.error_given(
                    fmt::format("{} 需要成对的正长度（如 [2, 1]）", key), key,
                    Value::number(std::round(single.as_number().value * 72 / 25.4 * 1e6) / 1e6, Unit("pt")));
            return c.error_given(fmt::format("{} 需要成对的正长度（如 [2, 1]）", key), key, *stored);
        }
    }
    // A layer's colour mapping is read from a color_scale(...) value only: anything else would be passed
    // over.
    if (const Value* scale = c.find("color_scale"); scale != nullptr) {
        // The kind is asked only after the value is known to be an object. A word such as "log"
        // thus ends in the message and not in a failed conversion.
        const Value& given = scale->follow_measured();
        if (!given.is_object() || given.as_object()->read()->kind != "color_scale")
            return c.error_given("color_scale 需要 color_scale(...) 的值，如 color_scale(cmap = \"viridis\", "
                                 "vmin = 0, vmax = 1)",
                                 "color_scale", *scale);
    }
    // Filled contours and heat maps take every colour from their colour scale.
    if (method == "contourf" || method == "heatmap") {
        for (std::string_view key :
             {"color", "fill", "border_color", "border_width", "border_style", "border_dash",
              "border_dash_offset", "border_cap", "border_join", "border_miter_limit", "border_opacity"}) {
            // The first of these options that is present is reported, whatever its value, and the
            // message names both the option and the method.
            if (const Value* stored = c.find(key))
                return c.error_given(
                    fmt::format("{} 不用于 {}：颜色来自 cmap、vmin/vmax 或 color_scale", key, method), key,
                    *stored);
        }
    }
    // Only a field around the circle of a polar plot closes on itself.
    if (const Value* periodic = c.find("periodic");
        periodic != nullptr && (projection != "polar" || (method != "contour" && method != "contourf")))
        return c.error_given("periodic 只用于极坐标图（projection = \"polar\"）的 contour/contourf",
                             "periodic", *periodic);
    return ok_status();
}

Result<Value> warn_negative_polar_anchor(Interpreter& interp, const ObjectRef& object,
                                         std::string_view method, List positional, ArgMap named, Loc loc) {
    // Removes the interpreter's own keys before the arguments become part of the query. Since
    // erase yields the following iterator, the loop must not step on after a removal.
    for (auto it = named.begin(); it != named.end();) {
        if (is_bookkeeping_key(it->first))
            it = named.erase(it);
        else
            ++it;
    }
    Query query;
    bool polar = false;
    {
        auto read = object->read();
        query.instance = read->id;
        // The query names the object by its id alone, so the reference is noted with the
        // interpreter here.
        note_referenced_by_id(interp, read->id);
        // Without a node, or when the node has no JSON object, the projection is unknown: polar
        // stays false and no warning is given, but the query still runs.
        if (read->node && read->node->json() && read->node->json()->is_object()) {
            const nlohmann::json& node = *read->node->json();
            auto projection = node.find("plotProjection");
            if (projection != node.end() && projection->is_object())
                polar = json_get_str_or(*projection, "kind", "") == "polar";
        }
    }
    // This pointer leads into `named`, which is moved into the QueryCall below, so r must not be
    // used after that point.
    const Value* r = find_attr(named, "r");
    if (polar && r != nullptr && r->follow_measured().is_number() &&
        r->follow_measured().as_number().value < 0)
        record_warning(
            interp, runtime_error(interp, "W_POLAR_NEGATIVE_RADIUS", "负半径已转换为正半径并旋转半周", loc));
    // The arguments go on unchanged, a negative r included: the warning above only records the
    // case.
    return extend_geometry_query(
        interp, query, QueryCall{std::string(method), std::move(positional), std::move(named)}, loc);
}

} // namespace quivane::core
