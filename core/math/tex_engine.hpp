#pragma once
// The TeX math engine: parses the TeX source of one formula and lays it out with TeX's rules for math
// (atom classes and spacing, scripts, fractions, radicals, delimiters, big operators, accents, font
// switches, text) over the metrics of the KaTeX math fonts, and flattens the result into a display list.
//
// Everything here is in em at the formula's base size, x to the right and y downward from the top-left
// corner of the box, so that the baseline lies at y = height. The engine reads no files, follows no links
// and writes no markup: a command that would do so is simply unknown. Macro expansion is capped per
// formula, and nesting is bounded, so any source of bounded length finishes quickly.
//
// Layout of a formula for a caller (core/formula does this):
//   auto tree = parse_tex(source);            // a tree or a ParseError with a printable description
//   DisplayList list = layout_tex(*tree, {.display = true, .color = *parse_tex_color("#ff0000")});
//   for (const DisplayItem& item : list.items) ...   // glyphs name a math font such as "Main-Regular"
//   std::string_view ttf = math_font_file("KaTeX_Main-Regular.ttf");   // embedded bytes, empty if unknown

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivane::core::math {

// The engine's name in messages.
inline constexpr std::string_view kEngineName = "TeX";

// At most this many macro expansions per formula; past it the source does not parse.
inline constexpr int kMaxExpansions = 1000;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct PathCommand {
    enum class Op : std::uint8_t { Move, Line, Cubic, Quad, Close } op;
    double p[6] = {0, 0, 0, 0, 0, 0}; // points relative to the item origin: 1, 1, 3, 2 or 0 of them
};

struct DisplayItem {
    // Text: a piece of text-mode material that the math fonts cannot show, set as text by the caller
    // (LayoutOptions::text_width) in `text` at `scale`, its baseline origin at x, y.
    enum class Kind : std::uint8_t { Glyph, Line, Rect, Path, Text } kind = Kind::Glyph;
    Rgba color;
    double x = 0,
           y = 0; // glyph: baseline origin; line: start of the centre line; rect: top-left; path: origin
    // Glyph.
    std::string font; // "Main-Regular", "Math-Italic", ...; Text: the font its text command asked for
    std::uint32_t code = 0;
    double scale = 1;
    // Text.
    std::string text;
    // Line and rect: width; line: thickness and dashed; rect: height.
    double width = 0, thickness = 0, height = 0;
    bool dashed = false;
    // Path.
    std::vector<PathCommand> commands;
    bool filled = true;
};

struct DisplayList {
    double width = 0, height = 0, depth = 0;
    std::vector<DisplayItem> items;
    // How many equation numbers the formula gave (its numbered rows without a \tag).
    std::int64_t equation_numbers = 0;
};

struct ParseError {
    std::string message; // printable, such as "Undefined control sequence: \foo at position 3"
};

struct MathNode; // the parse tree
struct ParseTree {
    std::shared_ptr<const MathNode> root;
};

std::variant<ParseTree, ParseError> parse_tex(std::string_view source);

struct LayoutOptions {
    bool display = false;
    Rgba color;
    // The advance, in em, of a piece of text-mode material (consecutive characters of a \text group,
    // spaces included, UTF-8) set as text in the caller's text fonts; `font` names the math font its text
    // command asked for ("Main-Regular", "Main-Bold", "Main-Italic", ...). When given, such a piece with a
    // character that the math fonts lack becomes one Text item of that width instead of a glyph per
    // character at a fixed step; none from the function keeps the glyphs.
    std::function<std::optional<double>(std::string_view text, std::string_view font)> text_width{};
    // The number of the formula's first numbered equation row; the rows after it count on. A document
    // passes on the count of the formulas before (see DisplayList::equation_numbers).
    std::int64_t first_equation_number = 1;
};

DisplayList layout_tex(const ParseTree& tree, const LayoutOptions& options);

// "#rgb", "#rrggbb", "#rrggbbaa", "rrggbb", "rgb(r, g, b)", "rgba(r, g, b, a)" and the CSS colour names;
// none for anything else.
std::optional<Rgba> parse_tex_color(std::string_view text);

// The bytes of one of the 20 embedded math font files by file name ("KaTeX_Main-Regular.ttf"); empty
// for any other name.
std::string_view math_font_file(std::string_view file_name);

} // namespace quivane::core::math
