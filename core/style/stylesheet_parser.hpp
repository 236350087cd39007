#pragma once
// The stylesheet language: text of a .qcss file or of a style block turned into rules and imports.
// Nothing is read from disk and no value is interpreted here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// The code of every stylesheet diagnostic.
inline constexpr std::string_view kStyleErrorCode = "E_QCSS";

// A custom property ("--name"), whose value is kept as written.
inline bool is_custom_variable(std::string_view name) {
    return name.starts_with("--");
}

// One declaration "name: value". Property names are stored with "-" replaced by "_", except custom
// variables ("--name"), which are kept as written.
struct StyleDeclaration {
    std::string property;
    std::string value;
    std::string file;
    Loc loc; // first non-blank character of the declaration

    friend bool operator==(const StyleDeclaration&, const StyleDeclaration&) = default;
};

// The element's own compound of a selector (its last one, before any "::" part), read once when the rule
// is made, so that the cascade passes over a rule for another kind or class without reading its selector.
// It is kept as places in the selector's text, not as copies: a stylesheet of many rules holds one of these
// per rule, twice (parsed and loaded).
struct StyleTarget {
    bool known = false;     // false: the selector must be read (a rule made by hand, or one beyond ASCII)
    bool part = false;      // the selector names a plot part ("::")
    bool ancestors = false; // the selector has compounds before the own one
    std::uint32_t own_begin = 0, own_size = 0; // the own compound in the selector
    std::uint32_t type_size = 0;               // its type ("" or "*" for any kind), then "." and classes

    friend bool operator==(const StyleTarget&, const StyleTarget&) = default;
};

// The target of a selector as written in a rule.
StyleTarget style_selector_target(std::string_view selector);

// One selector of a rule statement with a copy of that statement's declarations.
struct StyleRule {
    std::string selector;
    std::vector<StyleDeclaration> declarations;
    // The document whose style block the rule came from; none for canvas stylesheets and their imports.
    std::optional<std::string> scope_file;
    std::uint64_t specificity = 0;
    StyleTarget target{}; // of `selector`

    friend bool operator==(const StyleRule&, const StyleRule&) = default;
};

struct StyleImport {
    std::string path;
    Loc loc; // first non-blank character of the @import statement

    friend bool operator==(const StyleImport&, const StyleImport&) = default;
};

struct ParsedStylesheet {
    std::vector<StyleRule> rules;     // statements in text order, selectors in list order
    std::vector<StyleImport> imports; // in text order
};

// The style properties that a call of a kind of shape takes ("rect" -> fill, opacity, border_color ...), for
// the advice given about a property that a rule for that kind names; empty for kinds that hand style down to
// what they hold and for words that name no kind. The built-ins are known above this module: the caller
// supplies this, and without it the advice looks at every property.
using StyleKindProperties = std::span<const std::string_view> (*)(std::string_view kind);

// Parses stylesheet text. `base` is the position of the text's first byte in its file (1:1, offset 0 for a
// whole file). Errors are "E_QCSS" diagnostics in `file`, worded in `language`; parsing stops at the first.
Result<ParsedStylesheet> parse_stylesheet(std::string_view text, std::string_view file, Loc base,
                                          const std::optional<std::string>& scope_file = std::nullopt,
                                          util::MessageLanguage language = util::MessageLanguage::Chinese,
                                          StyleKindProperties kind_properties = nullptr);

// The Loc of a byte offset inside `text`, which starts at `base`. Columns count UTF-16 code units.
Loc style_offset_to_loc(std::string_view text, Loc base, std::size_t offset);

struct UnquotedChar {
    std::size_t offset = 0;
    char ch = 0;
};

// The first character of `set` in text[start, end) that stands outside quotes and brackets.
std::optional<UnquotedChar> find_unquoted_char(std::string_view text, std::size_t end, std::size_t start,
                                               std::string_view set);

// Splits at commas outside quotes and brackets; every piece trimmed; at least one piece.
std::vector<std::string> split_top_level_commas(std::string_view text);

// Removes every single and double quotation mark from both ends.
std::string trim_quote_chars(std::string_view text);

// The property names a stylesheet may set, besides custom variables and the "line"/"border" shorthands: the
// `styleProperties` of the built-in catalog, in its order (a test keeps the two lists equal; the catalog
// lives in the engine, which builds on this module).
std::span<const std::string_view> stylesheet_property_names();
bool is_stylesheet_property(std::string_view name);

// The part names allowed after "::" in a selector.
bool is_style_part_name(std::string_view name);

} // namespace quivane::core
