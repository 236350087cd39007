#pragma once
#include <optional>
// Value checks of a built-in call after its arguments were bound and before the built-in runs, so that a
// wrong value is reported at the call rather than when the material is placed or drawn.
//
// Most checks follow the built-in's catalog entry (its required arguments and the type, unit and allowed
// words of each parameter); others belong to argument names that many built-ins share (fonts, strokes,
// opacity, arrow heads) or to single built-ins (heads, lines, paths, plots, formulas, gradients, images).
// The checks run in a fixed order and the first failure is reported, at the interpreter's current file and
// the call's position. They change neither the arguments nor the interpreter.

#include <functional>
#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Every check of a call of `name` (the full dotted name: "rect", "plot.line", ...) with its bound arguments.
// Plot parts ("plot", "axis", "legend", "colorbar", "plot_style", "color_scale" and "plot.*") leave their
// enumerations to the plot option checks and report several faults as "E_PLOT".
Status validate_builtin_arguments(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// Success for the text "auto", a finite length, or a list (nested lists included) whose items all pass;
// otherwise "E_UNIT" "需要有限的物理长度".
Status check_length_or_auto(const Interpreter& interp, const Value& value, Loc loc);

// Whether the value is a path command object of kind "move_to".
bool is_move_to_command(const Value& value);

// Whether a required entry of a catalog signature is given: its name, or one of its alternatives ("content /
// spans"), each trimmed of spaces, is one for which `given` is true.
bool required_entry_given(std::string_view entry, const std::function<bool(std::string_view)>& given);

// Whether the name belongs to the plot family described above.
bool is_plot_family(std::string_view name);

// The arguments of a head specification: a Map whose `__head` entry is the boolean true (a head written in a
// stylesheet) or an object of kind "head"; nothing for any other value.
std::optional<ArgMap> head_spec_args(const Value& value);

} // namespace quivane::core
