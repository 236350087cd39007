#pragma once
// Which properties a rule for a kind of shape may set. A rule whose own compound names a kind of shape
// (rect, line, image ...) may set the properties a call of that kind takes, the opacity of its placement and
// a fill; any other (a property of text or of plot parts, a stroke option of the other set, a box's padding
// on an ellipse, a line's cap on a rect, a shorthand line or border whose set the kind does not take) would
// paint nothing ("color" on a rect, "line_color" on a rect, "border" on a line). A rule statement with a list
// of selectors may set what any one of them takes ("rect, text { color: ... }").
// Running a figure refuses such a declaration, the language tools' check of stylesheet text refuses it the
// same way, and completion offers a rule only the properties it may set: all three ask here.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// The same stroke option in the other set: open lines are stroked by the line set, closed outlines by the
// border set ("line_color" gives "border_color", the shorthand "border" gives "line"); none for a name in
// neither set ("line_height" is a property of text).
std::optional<std::string> stroke_counterpart(std::string_view name);

// The kind that a selector's own compound names ("rect" in ".card > rect.wide"); empty for a selector of
// any kind ("*", classes only), of a plot part ("::"), or one whose target is not known.
std::string_view style_selector_kind(std::string_view selector, const StyleTarget& target);

// Whether a rule for `kind` refuses `property` (a stylesheet property, "_" between its words): one that
// `kind_properties` does not list for the kind (for a shorthand, its set's colour), a fill aside. Nothing is
// refused for a kind without properties (a kind that hands its style down, a word that names no kind) or
// without a table.
bool style_kind_refuses(std::string_view kind, std::string_view property,
                        StyleKindProperties kind_properties);

// The "E_QCSS" refusal of a declaration in a rule for `kind`, at the declaration, naming the properties the
// kind does take (and, for "color" on a kind with a fill, what paints a shape); none when it is allowed.
std::optional<Diagnostic> style_kind_refusal(std::string_view kind, const StyleDeclaration& declaration,
                                             StyleKindProperties kind_properties,
                                             util::MessageLanguage language = util::MessageLanguage::Chinese);

// Whether a rule statement whose selectors name `kinds` (one for each selector of its list, empty for a
// selector of any kind) refuses `property`. A list is judged as a whole: "rect, text { color: ... }" gives
// text its colour, so a property is refused only when every selector's kind refuses it.
bool style_kinds_refuse(std::span<const std::string_view> kinds, std::string_view property,
                        StyleKindProperties kind_properties);

// How many rules from `rules[first]` on one rule statement made: a list of selectors gives one rule for each,
// one after the other, holding copies of the same declarations (at least 1 when `first` is in range).
std::size_t statement_rule_count(std::span<const StyleRule> rules, std::size_t first);

// The refusal of the declaration `declaration` of the rule statement `statement` (its rules as
// statement_rule_count finds them), in the words of the first selector's kind; none when some selector of
// the statement takes it.
std::optional<Diagnostic>
statement_kind_refusal(std::span<const StyleRule> statement, const StyleDeclaration& declaration,
                       StyleKindProperties kind_properties,
                       util::MessageLanguage language = util::MessageLanguage::Chinese);

// The refusal of the first declaration, in rule order, that no selector of its rule statement takes.
Status check_rule_kind_properties(std::span<const StyleRule> rules, StyleKindProperties kind_properties,
                                  util::MessageLanguage language = util::MessageLanguage::Chinese);

} // namespace quivane::core
