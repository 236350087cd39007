#pragma once
// The data of the TeX math engine: metrics of the math fonts, the TeX font parameters for the three
// script sizes, the symbol table, the built-in macros and SVG path data (radical signs, stretchy arrows,
// braces). The tables are generated from KaTeX 0.16.4 (MIT licence) by tools/gen_tex_tables.py.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/util/pooled_text.hpp"

namespace quivane::core::math {

// The character block that holds the texts of the symbol, macro, path and stretchy tables.
extern const char kTexTableText[];

// One character of a math font, in em: depth, height, italic correction, skew and width.
struct CharMetrics {
    std::uint32_t code;
    double depth, height, italic, skew, width;
};

struct FontMetricsTable {
    std::string_view name; // "Main-Regular", "Math-Italic", ...
    const CharMetrics* chars;
    std::size_t count; // sorted by code
};

// The atom groups of the symbol table.
enum class SymbolGroup : std::uint8_t {
    Accent,
    Bin,
    Close,
    Inner,
    MathOrd,
    Op,
    Open,
    Punct,
    Rel,
    Spacing,
    TextOrd
};

struct SymbolEntry {
    bool text_mode;
    bool ams; // AMS-Regular rather than the Main fonts
    SymbolGroup group;
    util::PooledText name_text, replace_text;

    // A command such as "\\alpha", or the character itself.
    std::string_view name() const { return name_text.in(kTexTableText); }
    // The character drawn (UTF-8); empty for none.
    std::string_view replace() const { return replace_text.in(kTexTableText); }
};

struct MacroEntry {
    util::PooledText name_text, body_text;

    std::string_view name() const { return name_text.in(kTexTableText); }
    std::string_view body() const { return body_text.in(kTexTableText); }
};

struct PathEntry {
    util::PooledText name_text, d_text;

    std::string_view name() const { return name_text.in(kTexTableText); }
    std::string_view d() const { return d_text.in(kTexTableText); } // in units of 1/1000 em, y downward
};

// A stretchy image (an extensible arrow, brace or group): one to three paths of the path table, each
// 400000 units long and clipped to its share of the width; at least `min_width` em wide, `height`
// thousandths of an em high; `align` ("xMinYMin", "xMaxYMin") for a single path: the end it keeps.
struct StretchyEntry {
    util::PooledText name_text;
    util::PooledText path_texts[3];
    double min_width, height;
    util::PooledText align_text;

    std::string_view name() const { return name_text.in(kTexTableText); }
    std::string_view path(std::size_t i) const { return path_texts[i].in(kTexTableText); }
    std::string_view align() const { return align_text.in(kTexTableText); }
};

// TeX's sigma and xi parameters, in em, for the text, script and scriptscript sizes.
struct FontParams {
    double slant, space, stretch, shrink, x_height, quad, extra_space, num1, num2, num3, denom1, denom2, sup1,
        sup2, sup3, sub1, sub2, sup_drop, sub_drop, delim1, delim2, axis_height, default_rule_thickness,
        big_op_spacing1, big_op_spacing2, big_op_spacing3, big_op_spacing4, big_op_spacing5,
        sqrt_rule_thickness, pt_per_em, double_rule_sep, array_rule_width, fboxsep, fboxrule;
};

extern const FontParams kFontParams[3];
extern const double kSizeToMaxHeight[5];
extern const std::string_view kStackLarge[];
extern const std::size_t kStackLargeCount;
extern const std::string_view kStackAlways[];
extern const std::size_t kStackAlwaysCount;
extern const std::string_view kStackNever[];
extern const std::size_t kStackNeverCount;

std::span<const FontMetricsTable> font_metric_tables();
std::span<const SymbolEntry> symbol_table(); // sorted by (text_mode, name bytes)
std::span<const MacroEntry> macro_table();   // sorted by name bytes
std::span<const PathEntry> path_table();     // sorted by name bytes; "sqrtTall" and "inner…" hold 999999
                                             // where the variable length goes
std::span<const StretchyEntry> stretchy_table(); // sorted by name bytes

} // namespace quivane::core::math
