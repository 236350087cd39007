#pragma once
// Value checks of a built-in call after its arguments were bound and before the built-in runs, so that a
// wrong value is reported at the call rather than when the material is placed or drawn.
//
// Most checks follow the built-in's catalog entry (its required arguments and the type, unit and allowed
// words of each parameter); others belong to argument names that many built-ins share (fonts, strokes,
// opacity, arrow heads) or to single built-ins (heads, lines, paths, plots, formulas, gradients, images).
// The checks run in a fixed order and the first failure is reported, at the interpreter's current file and
// the call's position. They change neither the arguments nor the interpreter.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/style/style_cascade.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// Every check of a call of `name` (the full dotted name: "rect", "plot.line", ...) with its bound arguments.
// Plot parts ("plot", "axis", "legend", "colorbar", "plot_style", "color_scale" and "plot.*") leave their
// enumerations to the plot option checks and report several faults as "E_PLOT".
Status validate_builtin_arguments(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// The colour-valued arguments of a call of `name` that its catalog entry types as a colour, a paint or a
// list of colours, checked as a shape's colours are: a colour that does not read fails with E_COLOR and the
// colour reader's reason (an empty colour list: "需要非空颜色列表"), pointed at the argument. For the calls
// that validate_builtin_arguments does not check as a whole, the layer methods of plots.
Status check_catalog_colors(const Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// The `line_*` and `border_*` stroke options of a call: widths not negative, opacities 0-1, dashes of
// positive pairs, miter limits at least 1 (E_PLOT for the plot family, else E_STROKE).
Status check_stroke_options(const Interpreter& interp, const ArgMap& args, bool plot_family, Loc loc);

// The value checks of the options given to `add` (words such as line_cap and fit, colours, lengths, fonts,
// strokes, opacity), the same that a material's own call makes of the same options.
Status validate_placement_arguments(const Interpreter& interp, const ArgMap& named, Loc loc);
// E_ARG at the argument when a placement gives a material of kind `kind` a style argument that such a
// material does not take: laid over the material's arguments, it would change nothing. The message quotes the
// value and suggests the option that works ("add 的 line_color 对 rect 不起作用，收到文本 \"#ff0000\"：rect
// 没有 line_color，是否指 \"border_color\"？"). Kinds without a catalog entry pass.
Status check_placement_reaches_material(const Interpreter& interp, std::string_view kind, const ArgMap& named,
                                        Loc loc);
// A rule whose own compound names a kind of shape (rect, line, image ...) may not set a property that a call
// of that kind does not take (color, font_size, tick_color, line_color on a rect ...), the opacity of its
// placement and a fill aside: it would paint nothing ("color" on a rect). The first such
// declaration fails with "E_QCSS" at the declaration, naming the properties the kind does take
// (check_rule_kind_properties with the table below, which the language tools use too).
Status check_style_rule_kinds(std::span<const StyleRule> rules);
// The style properties that paint on a kind of shape: those its call takes and the opacity of its placement
// (see StyleKindProperties), for the stylesheet parser's advice and the check above; empty for other kinds.
std::span<const std::string_view> style_kind_properties(std::string_view kind);
// Success for the text "auto", a finite length, or a list (nested lists included) whose items all pass;
// otherwise "E_UNIT" "需要有限的物理长度".
Status check_length_or_auto(const Interpreter& interp, const Value& value, Loc loc);

// Whether the value is a path command object of kind "move_to".
bool is_move_to_command(const Value& value);

// The one check of the kind of a named argument, made for every call of a built-in when its arguments are
// matched with the catalog: for a parameter whose type is a single number, integer, angle, length or
// boolean, a list, a text or an object where one of these is meant fails with E_TYPE, and a number with the
// wrong kind of unit (a length where a plain number or an angle is meant, an angle for a length) with E_UNIT;
// the message names the option and what it got ("rotation 需要角度，收到长度 10mm"). A switch of the plot
// family fails with E_PLOT, as its other option checks do. Types that admit several kinds ("number |
// number[]") are left to the checks of their consumers, and so are ranges and integrality.
// `language` English words the message for the language tools' English sessions ("rotation needs an angle,
// got length 10mm").
Status check_argument_kind(std::string_view file, std::string_view type, std::string_view name,
                           const Value& value, bool plot_family, Loc loc,
                           util::MessageLanguage language = util::MessageLanguage::Chinese);

// The kind check of a stylesheet value that the cascade applies to an element under `property`: when every
// catalog parameter of that name is a single number, integer, length or angle (or a list of the same kind
// as an alternative) and the value is a text, "E_QCSS" at the declaration, worded as check_argument_kind
// words it ("opacity 需要数值，收到文本 "abc""); "auto" included, which none of these properties takes.
// Other values and properties pass; words such as a line style or a font weight are judged by their own
// consumers.
Status check_style_value_kind(std::string_view property, const Value& value, std::string_view file, Loc loc);

// The cascade's view of the running evaluation: its rules, resources and current file, with the check
// above on every applied value.
StyleContext interpreter_style_context(const Interpreter& interp);

// Whether check_argument_kind lets `value` pass for a parameter of catalog type `type`, answered without
// building a result: true for the common call (a plain number, a length where a length is meant), false
// when check_argument_kind has to be asked (it may still pass "auto" for a length).
bool argument_kind_plainly_fits(std::string_view type, const Value& value);

// check_argument_kind for every named argument of a call of `name` that its catalog entry lists, pointed at
// the argument; for the methods whose calls are not matched with the catalog as a whole (the data and axis
// anchors of placed instances), whose other arguments are judged where they are read.
Status check_argument_kinds(std::string_view file, std::string_view name, const ArgMap& named, Loc loc);

// Whether a required entry of a catalog signature is given: its name, or one of its alternatives ("content /
// spans"), each trimmed of spaces, is one for which `given` is true.
bool required_entry_given(std::string_view entry, const std::function<bool(std::string_view)>& given);

// Whether the name belongs to the plot family described above.
bool is_plot_family(std::string_view name);

// The text of E_ARG for a word that is none of a catalogued option's `words`: `无效 {name} "word"` with the
// nearest word and the choices (util::describe_unknown_word); in English `Invalid {name} "word"` and the
// same hint in English words.
std::string invalid_word_message(std::string_view name, std::string_view word,
                                 std::span<const std::string_view> words,
                                 util::MessageLanguage language = util::MessageLanguage::Chinese);

// Whether the catalogued words of the option `parameter` of the built-in `name` are all that a call takes
// there wherever it stands. Not so for the options of the plot family that its plot judges, such as how a
// polar layer joins its points (wrap, interpolation: a cartesian plot leaves them alone), the zero angle
// (an angle too, and only in polar plots) and the side of an added axis (with the plot's other axes).
bool listed_words_close_option(std::string_view name, std::string_view parameter);

// How running a call of the built-in `name` refuses the text `word` given to its option `parameter`, when
// the word alone decides it: the shape of a head or a path's cap (E_STROKE), the anchor placing reads
// (E_LAYOUT), a word of a catalogued enumeration or of a plot's orientation, origin or position (E_PLOT in
// the plot family, else E_ARG), each with the text the interpreter gives (in `language`). None when the
// word is one of the choices, when whether it fits depends on more than the word (the end points and plot
// anchors of what is placed; the options of `listed_words_close_option`'s exceptions), and for other
// options. What the language tools report where a document's literal repeats such a refusal.
struct WordRefusal {
    std::string_view code;
    std::string message;
};
std::optional<WordRefusal> refused_word(std::string_view name, std::string_view parameter,
                                        std::string_view word,
                                        util::MessageLanguage language = util::MessageLanguage::Chinese);

// The arguments of a head specification: a Map whose `__head` entry is the boolean true (a head written in a
// stylesheet) or an object of kind "head"; nothing for any other value.
std::optional<ArgMap> head_spec_args(const Value& value);

} // namespace quivane::core
