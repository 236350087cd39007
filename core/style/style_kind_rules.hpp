#pragma once
// Which properties a rule for a kind of shape may set. A rule whose own compound names a kind of shape
// (rect, line, image ...) may set the properties a call of that kind takes, the opacity of its placement and
// a fill; any other (a property of text or of plot parts, a stroke option of the other set, a box's padding
// on an ellipse, a line's cap on a rect, a shorthand line or border whose set the kind does not take) would
// paint nothing ("color" on a rect, "line_color" on a rect, "border" on a line).
// Running a figure refuses such a declaration, the language tools' check of stylesheet text refuses it the
// same way, and completion offers a rule only the properties it may set: all three ask here.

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

// The refusal of the first declaration, in rule order, that its rule's kind refuses.
Status check_rule_kind_properties(std::span<const StyleRule> rules, StyleKindProperties kind_properties,
                                  util::MessageLanguage language = util::MessageLanguage::Chinese);

} // namespace quivane::core
