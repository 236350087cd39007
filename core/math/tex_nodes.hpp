#pragma once
// The parse tree of the TeX math engine (internal to core/math).

#include <memory>
#include <string>
#include <vector>

#include "core/math/tex_engine.hpp"

namespace quivane::core::math {

// Atom classes of TeX's math lists; None for material that takes no part in the spacing (kerns, glue).
enum class AtomClass : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner, None };

struct MathNode;
using NodePtr = std::shared_ptr<MathNode>;
using NodeList = std::vector<NodePtr>;

struct MathNode {
    enum class Kind : std::uint8_t {
        List,       // body, laid out as a sub-formula (braces)
        Symbol,     // one character in `font`
        SupSub,     // a: base (may be null), b: superscript, c: subscript
        Frac,       // a: numerator, b: denominator; bar; delimiters in left/right; style (-1: current)
        Sqrt,       // a: body, b: index (may be null)
        LeftRight,  // body; left, right; middles inside body as Middle nodes
        Middle,     // text: the delimiter
        SizedDelim, // text: the delimiter; size 1–4
        Op,         // a big operator: a symbol (a) or a name (body of symbols); limits
        Accent,     // a: base; text: the accent character; rule accents: overline / underline
        Color,      // body; color
        Style,      // body; style (0 display, 2 text, 4 script, 6 scriptscript)
        Space,      // amount (em) or in mu
        Choice,     // choices[4]
        Class,      // body laid out as one atom of class `cls`
        Phantom,    // a: the phantom's content; phantom: 1 full, 2 horizontal, 3 vertical
        Not,        // a: the negated symbol
        Rule,       // a filled rectangle: amount (width), size_em (height), raise (above the baseline)
        Array,      // an environment's rows of cells (array below); left/right: delimiters around it
        Enclose,    // a: body; text: "fbox", "colorbox", "fcolorbox", "cancel", "bcancel", "xcancel",
                    // "sout"; color: background, border: frame colour (has_border)
        Lap,        // a: body of no width; phantom: 1 \mathllap, 2 \mathrlap, 3 \mathclap
        Smash,      // a: body; phantom: 1 height and depth, 2 height only, 3 depth only
        Raise,      // a: body moved up by amount (em)
        Sizing,     // body at text size `size` (1..11)
        XArrow,     // an extensible arrow: text: image name; a: text above (may be null), b: below
        Stretchy,   // a stretchy accent over or under a: text: image name (or widehat, widetilde, ...);
                    // underline: drawn below
    };
    Kind kind = Kind::List;
    NodeList body;
    NodePtr a, b, c;
    std::vector<NodeList> choices;

    // Symbol.
    std::u32string chars; // normally one character
    std::string font;
    AtomClass cls = AtomClass::Ord;
    bool text_mode = false;
    std::string text_font;         // in text mode: the font the text command asked for (empty: its default)
    bool italic_correction = true; // math symbols carry their italic correction in their width

    // Frac, LeftRight, SizedDelim, Middle, Accent.
    bool bar = true;
    std::string left, right, text;
    int style = -1;
    int size = 0;
    // Op.
    int limits = -1; // -1: by the style (display) and operator, 0 \nolimits, 1 \limits
    bool limits_by_default = false;
    // Color.
    Rgba color;
    // Space.
    double amount = 0;
    bool mu = false;
    int phantom = 1;
    double size_em = 0, raise = 0;
    bool overline = false, underline = false;
    // Enclose.
    Rgba border;
    bool has_background = false, has_border = false;
    // Array.
    std::shared_ptr<struct ArrayData> array;
};

struct ArrayData {
    std::vector<std::vector<NodePtr>> rows;
    std::string cols; // one letter per column: l, c, r; '|' and ':' for solid and dashed separators
    // Rules above each row and below the last (rows + 1 lists): true for a dashed rule.
    std::vector<std::vector<bool>> hlines;
    std::vector<double> gaps; // extra space below each row (em, from \\[...])
    int style = 2;            // style of the cells
    double stretch = 1;       // \arraystretch
    double colsep = 0.5;      // space at each side of a column (em)
    bool outer_sep = true;    // the column space also before the first and after the last column
    bool aligned = false; // columns alternate right, left with no space inside a pair and 1em between pairs
    bool jot = false;     // 3pt more between rows (aligned equations)
    NodePtr tag;          // \tag: shown at the right
    // Equation rows (align, gather, equation and their kin): one entry per row, its own \tag (null: none),
    // and whether the row takes the next equation number when it has no tag (environments without a star,
    // numbered in display style only, as display math numbers them).
    std::vector<NodePtr> row_tags;
    std::vector<bool> row_numbered;
    bool multline = false; // one equation over several rows: first flush left, last flush right
};

// The TeX source of a chemical formula or equation (\ce) or of a physical quantity (\pu, units true);
// `error` receives a message for notation that has no meaning (an unknown \bond).
std::string chemistry_to_tex(std::string_view source, bool units, std::string& error);

} // namespace quivane::core::math
