#pragma once
// Binding of built-in calls against the built-in catalog.
//
// Every call of a catalogued built-in is checked before anything is built: the name must have a catalog
// entry, each named argument must be a parameter of it (a few names of an older version of the language
// are refused with the name that replaced them), bare numbers given to parameters measured in points become
// millimetre lengths, and no more positional arguments may be written than the entry names. Built-ins that
// take their positional arguments by name then bind them: positional arguments get their parameter names,
// bookkeeping entries are dropped and required parameters must be present.
//
// Named arguments whose key starts with "__" are bookkeeping added by the evaluator (`__call_origin`,
// `__arg_locations`, `__style_file`, ...); they are never checked.
//
// Every diagnostic carries the given file (the interpreter's current file) and the call's position.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/api_catalog.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

struct Interpreter;
struct ApiSignature;

// Keys that record where a call and its arguments were written.
inline constexpr std::string_view kCallOriginKey = "__call_origin";
inline constexpr std::string_view kArgLocationsKey = "__arg_locations";

// Whether a named-argument key is bookkeeping: two or more bytes beginning with "__".
bool is_bookkeeping_key(std::string_view key);

// Runs `check(entry, parameter, key, value)` on each named argument of a call of `name` that the built-in's
// catalog entry has a parameter for, in key order with bookkeeping keys aside, and returns the first
// refusal; a name without an entry passes. The check places its refusal at the argument.
template <class Check>
Status check_catalog_arguments(std::string_view name, const ArgMap& args, Check&& check) {
    const ApiSignature* entry = find_api_signature(name);
    if (entry == nullptr)
        return ok_status();
    for (const auto& [key, value] : args) {
        if (is_bookkeeping_key(key))
            continue;
        if (const ApiParameter* parameter = entry->find_parameter(key))
            QV_TRY(check(*entry, *parameter, key, value));
    }
    return ok_status();
}

// For a parameter name of an older version of the language, the text naming its replacement ("font" gives
// "font_family", "outline" gives "border_* 或 line_*"); none for every other name.
std::optional<std::string_view> replaced_parameter_name(std::string_view key);

// The text of E_CALL "未知构造器 {}" for a name without a catalog entry: the name, then for a method
// ("plot.lines") that the receiver has no such method, and the nearest built-in or method name when one
// is near ("line"). `language` English words the same parts for the language tools' English sessions
// ("Unknown constructor plot.lines: plot has no method lines, did you mean "line"?").
std::string unknown_builtin_message(std::string_view name,
                                    util::MessageLanguage language = util::MessageLanguage::Chinese);
// The built-in that message suggests: the nearest name without a dot, or for a method the receiver's
// nearest method (its name after the dot); none when none is near.
std::optional<std::string_view> nearest_builtin(std::string_view name);

// The parameter of the entry nearest to a name it does not have (a misspelling of one); for a stroke option
// of the line set its counterpart of the border set when the entry has that (`line_color` gives
// `border_color`), and the other way round.
std::optional<std::string_view> nearest_parameter(const ApiSignature& entry, std::string_view key);

// The most positional arguments that check_builtin_call lets a call of `name` (its entry) pass.
std::size_t positional_limit(std::string_view name, const ApiSignature& entry);

// Whether `add` uses an argument to size or place the material (`anchor`, `offset`, `opacity`, ...) rather
// than laying it over the material's own arguments, where only a material that takes it reads it.
bool is_placement_own_key(std::string_view key);

// For an argument that a material's call does not take but its placement does (`ellipse(opacity = …)`),
// where it goes instead: "：opacity 在放置时给出，写作 add(ellipse(...), opacity = …)"; none otherwise.
std::optional<std::string>
placement_parameter_hint(std::string_view name, std::string_view key,
                         util::MessageLanguage language = util::MessageLanguage::Chinese);

// The texts of check_builtin_call's E_ARG refusals: "{name} 不支持参数 {key}" with where a placement's
// argument goes or else the nearest parameter as a suggestion, and "{name} 位置参数过多".
std::string unknown_parameter_message(std::string_view name, const ApiSignature& entry, std::string_view key);
std::string too_many_positional_message(std::string_view name);
// The same for a call of `entry`; when the built-in takes no positional argument at all, followed by the
// named form of the argument it needs ("image_fill 位置参数过多：image_fill 只接受命名参数，如
// image_fill(src = …)").
std::string too_many_positional_message(std::string_view name, const ApiSignature& entry);

// Moves a diagnostic about the argument `key` of a call of the built-in `name` to where that argument was
// written (relocate_diagnostic_to_argument), also when it was written positionally.
Diagnostic relocate_to_parameter(Diagnostic diagnostic, std::string_view name, const ArgMap& args,
                                 std::string_view key);

// Bare numbers (no unit) become millimetre numbers (value × 25.4/72, unit "mm"), inside lists too, nested
// to any depth; numbers with a unit and every other kind (Measured included) stay as they are. Lists that
// share their payload are converted once and stay shared.
void convert_pt_lengths_to_mm(Value& value);

// Checks a call of `name` with its named arguments and the number of positional ones. Converts the values
// of parameters whose unit is "pt" in place (those converted before a failing key stay converted).
// Failures: E_CALL "未知构造器 {}", E_API_MIGRATION "{} 已改为 {}", E_ARG "{} 不支持参数 {}",
// E_ARG "{} 位置参数过多". The first failing key in key order decides.
Status check_builtin_call(std::string_view file, std::string_view name, ArgMap& named,
                          std::size_t positional_count, Loc loc);
Status check_builtin_call(const Interpreter& interp, std::string_view name, ArgMap& named,
                          std::size_t positional_count, Loc loc);

// Checks the call, drops the bookkeeping keys, names the positional arguments after the entry's
// `positional` list and requires every text of its `required` list (compared whole). Failures: those of
// check_builtin_call, E_ARG "重复参数 {}", E_ARG "缺少参数 {}".
Result<ArgMap> bind_builtin_arguments(std::string_view file, std::string_view name, const List& positional,
                                      ArgMap named, Loc loc);
Result<ArgMap> bind_builtin_arguments(const Interpreter& interp, std::string_view name,
                                      const List& positional, ArgMap named, Loc loc);

// The constructor path's naming step: inserts each positional argument under the name at the same place
// in the entry's `positional` list (arguments beyond that list are ignored; check_builtin_call has already
// refused them). Bookkeeping keys stay. A name already present fails with E_ARG "重复参数 {}". An unknown
// name fails with E_CALL "未知构造器 {}".
Status name_positional_arguments(std::string_view file, std::string_view name, const List& positional,
                                 ArgMap& named, Loc loc);

// The built-ins that were removed from the language: `arrow` and `outline` give their E_API_MIGRATION
// diagnostic; none for every other name.
std::optional<Diagnostic> removed_builtin_error(std::string_view file, std::string_view name, Loc loc);

// Adds the bookkeeping of a built-in call to its named arguments: `__arg_locations` (a Map from argument
// keys, names or "_0", "_1", ... for positional ones, to location records) when the call has at least one
// argument, then `__call_origin` with the call's own record. Both replace a user argument of that name.
void attach_call_locations(ArgMap& named, ArgMap arg_locations, bool has_arguments, std::string_view file,
                           Loc call_loc);

} // namespace quivane::core
