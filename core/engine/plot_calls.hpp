#pragma once
// Call-time services of plots that need nothing above the engine: the option checks of built-in calls and
// the data and axis anchors of placed objects.

#include <span>
#include <string>
#include <string_view>

#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

struct Interpreter;
struct ApiParameter;

// A value as a plot option's message quotes it ("，收到 {value}"), close to how it was written: numbers and
// words as they are (words in quotes), lists in parentheses, objects as their call ("box(...)"); long lists
// are cut after eight items.
std::string written_value(const Value& value);

// Refuses a bad option value of a built-in call (`plot`, `axis`, `color_scale`, `legend`, `colorbar`, a
// layer kind ...) at the call that wrote it: choices, switches, sizes, dash patterns, decoration placement,
// labels, offsets, axis ranges, breaks and ticks (by building the axis on trial), number notation,
// colormaps, colour scales and plot options. "rgb", "hsv", "oklch", "line" and "head" pass unchecked.
Status check_plot_option_values(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// A radar plot's categories (at least three, none repeated), checked before every other argument of the
// plot call: the other options are read per category.
Status check_radar_categories_first(const Interpreter& interp, const ArgMap& args, Loc loc);

// Options of a layer call that fit some kinds or projections only (dashes as pairs, the colours of filled
// contours and heat maps, periodic fields): refused where they would be dropped.
Status check_layer_options(Interpreter& interp, std::string_view method, std::string_view projection,
                           const ArgMap& args, Loc loc);

// A word of a plot-family option that is none of the catalog's `words` for `key`: E_PLOT naming the
// option, its choices joined by "/", the word given and the nearest choice. Success for one of the words.
Status check_plot_word(const Interpreter& interp, std::string_view key,
                       std::span<const std::string_view> words, const Value& value, Loc loc);
// Its text: `{key} 须为 a/b/c，收到 "word"，是否指 "b"？`; in English `{key} must be a/b/c, got "word", did
// you mean "b"?` for the language tools' English sessions.
std::string plot_word_message(std::string_view key, std::span<const std::string_view> words,
                              std::string_view word,
                              util::MessageLanguage language = util::MessageLanguage::Chinese);

// A plot-family option that the catalog lists as a word of a fixed list, given as a text: check_plot_word.
// Other values (numbers of older documents, objects) and `scale` (refused by the axis with its own message)
// pass here.
Status check_plot_catalog_word(const Interpreter& interp, const ApiParameter& parameter, std::string_view key,
                               const Value& value, Loc loc);

// Every option of `args` that the catalog entry `catalog_name` (such as "plot.line") describes as a word
// of a fixed list, checked by check_plot_word; each failure points at its argument.
Status check_catalog_words(const Interpreter& interp, std::string_view catalog_name, const ArgMap& args,
                           Loc loc);

// The methods `data` and `axis` of an object: a query on the object with one call step, evaluated at once;
// bookkeeping arguments are dropped, and a negative `r` on a polar plot warns W_POLAR_NEGATIVE_RADIUS once.
Result<Value> warn_negative_polar_anchor(Interpreter& interp, const ObjectRef& object,
                                         std::string_view method, List positional, ArgMap named, Loc loc);

} // namespace quivane::core
