#pragma once
// Stylesheet declaration values turned into language values: lengths and words, colours, font families,
// font weights, endpoint heads and paints, with the var() substitution of style variables.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

struct ImageAssetCache;

struct Expr; // core/parser/ast.hpp

// Nested var() expansions allowed at once.
inline constexpr std::size_t kMaxStyleVariableNesting = 128;
// Bounds on one substitution, so that variables referring to others several times cannot blow up.
inline constexpr std::size_t kMaxStyleVariableExpansions = 10000;
inline constexpr std::size_t kMaxStyleVariableTextBytes = std::size_t{16} * 1024 * 1024;

// Style variables in effect for an element: "--name" to value text.
using StyleVariables = std::map<std::string, std::string, std::less<>>;

// The value of declaration `property` (already with "_" for "-") from its text. `file` and `loc` are the
// declaration's; `resources` serves image paints. Errors are "E_QCSS" diagnostics at the declaration
// (syntax errors of head values and image loading errors keep their own codes). Caps, joins and stroke
// styles must be one of their words ("无效 {property}" otherwise). Errors of lengths are worded in
// `language`.
Result<Value> parse_style_value(const ResourceStore& resources, std::string_view property,
                                std::string_view text, std::string_view file, Loc loc,
                                util::MessageLanguage language = util::MessageLanguage::Chinese);
// The same, image paints sharing the load's decoded images `images` (parse_paint_value).
Result<Value> parse_style_value(const ResourceStore& resources, ImageAssetCache* images,
                                std::string_view property, std::string_view text, std::string_view file,
                                Loc loc, util::MessageLanguage language = util::MessageLanguage::Chinese);

// Replaces every var(--name[, fallback]) in `text`. `chain` holds the names being expanded, outermost first
// (empty for a declaration value). Fails with a message text.
Result<std::string, std::string> substitute_style_variables(std::string_view text,
                                                            const StyleVariables& variables,
                                                            const std::vector<std::string>& chain = {});

// Whitespace-separated numbers, lengths and words: one token gives its value, several a List. Errors are
// worded in `language`.
Result<Value> parse_style_length(std::string_view property, std::string_view text, std::string_view file,
                                 Loc loc, util::MessageLanguage language = util::MessageLanguage::Chinese);

// The hex text of a CSS colour name ("steelblue" gives "#4682b4"; any ASCII letter case; "transparent"
// gives "none"); any other text unchanged.
std::string named_color_to_hex(std::string_view text);

// head(name = constant, ...) as a Map flagged `__head`.
Result<Value> parse_head_style_value(std::string_view text, std::string_view file, Loc loc);

// The constant value of a number, string, list of constants or constant colour constructor call.
std::optional<Value> fold_constant_expr(const Expr& expr);

// Checks that every colour in `value` (items of lists, recursively) parses. A failure is a diagnostic with
// `code` at `file` and `loc`.
Status check_color_values(const Value& value, std::string_view file, Loc loc, std::string_view code);

// The check the language tools run on stylesheet text: syntax, then, declaration by declaration in text
// order, the properties a rule's kind refuses (style_kind_rules.hpp, with `kind_properties` the table
// running a figure uses; without it none is refused) and the values that use no variable, read as the
// cascade reads them (colours, paints, lengths, words, heads; a shorthand token by token; images are read
// when a figure runs), with the messages of lengths in the session's language (running a document words
// the same errors in Chinese).
Status check_stylesheet_text(std::string_view text, std::string_view file, Loc base,
                             util::MessageLanguage language = util::MessageLanguage::Chinese,
                             StyleKindProperties kind_properties = nullptr);

} // namespace quivane::core
