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
};

} // namespace quivane::core::math
