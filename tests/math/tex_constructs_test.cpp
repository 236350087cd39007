// One row per construct of the formula engine's later additions (equation tags and numbers, braket bars,
// circled letters, text accents, mhchem notations, KaTeX's rarer commands): each is parsed, laid out and
// checked for its glyphs, positions and sizes against the font metrics.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/tex_engine.hpp"
#include "core/math/tex_tables.hpp"

namespace tex_constructs_test {

using namespace quivane::core::math;

// Default tolerance for lengths in em and for scales. Single checks widen it to 1e-3 where the
// expected value is rounded or a sum of several widths, and narrow it to 1e-9 where two results
// must coincide.
constexpr double kEps = 1e-6;

// Metrics of one character of an embedded math font (in em at scale 1).
const CharMetrics& metrics(std::string_view font, char32_t code) {
    // Tables are matched by font name, then scanned by code. The result refers into the engine's
    // own table, so callers may keep it. If the font or the character is absent, the search falls
    // through to the failure below.
    for (const FontMetricsTable& table : font_metric_tables()) {
        if (table.name != font)
            continue;
        for (std::size_t i = 0; i < table.count; ++i)
            if (table.chars[i].code == code)
                return table.chars[i];
    }
    // A non-fatal failure: the caller carries on with zero metrics, so its own comparisons
    // probably fail too, and this message names the cause. The fallback is static because a
    // reference to it leaves the function.
    ADD_FAILURE() << "no metrics for U+" << std::hex << static_cast<std::uint32_t>(code) << " in " << font;
    static const CharMetrics none{};
    return none;
}

// Collects the glyphs of one code from top to bottom, then left to right, whatever their font or
// scale. The pointers lead into `list.items`, so the list must outlive the result and stay
// unmodified.
std::vector<const DisplayItem*> glyphs(const DisplayList& list, char32_t code) {
    std::vector<const DisplayItem*> out;
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::Glyph && item.code == code)
            out.push_back(&item);
    // y grows downwards, so a smaller y is higher on the page. The baselines are compared exactly:
    // glyphs set at different heights are ordered by height first, and a check that needs them by
    // x alone has to sort again.
    std::sort(out.begin(), out.end(),
              [](auto* a, auto* b) { return a->y != b->y ? a->y < b->y : a->x < b->x; });
    return out;
}

// For a character that should occur once. Any other count is recorded as a non-fatal failure. With
// several matches the topmost, leftmost one is returned, and with none a default item, so the
// caller can read its fields without a null test.
const DisplayItem& one(const DisplayList& list, char32_t code) {
    auto found = glyphs(list, code);
    EXPECT_EQ(found.size(), 1u) << "U+" << std::hex << static_cast<std::uint32_t>(code);
    static const DisplayItem none{};
    return found.empty() ? none : *found[0];
}

// Straight rules such as fraction bars and the bar of \angl, in the order the layout emitted them.
// The pointers lead into the list, so `lines(l)[0]->thickness` is valid although the vector itself
// is a temporary.
std::vector<const DisplayItem*> lines(const DisplayList& list) {
    std::vector<const DisplayItem*> out;
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::Line)
            out.push_back(&item);
    return out;
}

// The text of the glyphs on the baseline y, left to right.
std::u32string row_text(const DisplayList& list, double y) {
    // Glyphs within 1e-3 em of y count as on the row, which leaves out raised and lowered scripts.
    // Spaces are not glyphs and leave no trace: a body and its distant tag read as one string,
    // such as "a=b(1a)".
    std::vector<const DisplayItem*> on_row;
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::Glyph && std::fabs(item.y - y) < 1e-3)
            on_row.push_back(&item);
    std::sort(on_row.begin(), on_row.end(), [](auto* a, auto* b) { return a->x < b->x; });
    std::u32string out;
    for (const DisplayItem* item : on_row)
        out += static_cast<char32_t>(item->code);
    return out;
}

// One row of the table: the name shown on failure, the TeX source, whether it is laid out in
// display style, and the check run on the result. A check returns void, as the ASSERT macros need,
// and a failed ASSERT leaves that check alone.
struct Case {
    const char* name;
    const char* source;
    bool display;
    std::function<void(const DisplayList&)> check;
};

// The sources are C++ literals with doubled backslashes, so four of them in a row are TeX's row
// break. The lambdas capture nothing and depend on no other row, so rows can be added, removed or
// reordered freely.
const Case kCases[] = {
    // Equation rows: each row its own tag, \notag and \nonumber drop a number, starred forms have none.
    {"align rows with tags and numbers",
     "\\begin{align}a&=b\\tag{1a}\\\\c&=d\\notag\\\\e&=f\\tag*{x}\\\\g&=h\\end{align}", true,
     [](const DisplayList& l) {
         // `glyphs` sorts by height first, so `as[0]` is the a of the body and `as[1]`, further
         // right on the same baseline, the a inside the tag "(1a)".
         auto as = glyphs(l, U'a');
         auto gs = glyphs(l, U'g');
         auto es = glyphs(l, U'e');
         auto cs = glyphs(l, U'c');
         ASSERT_EQ(gs.size(), 1u);
         ASSERT_EQ(cs.size(), 1u);
         // Row 1: "(1a)" at the right of "a=b" (the tag's a is the second a).
         ASSERT_EQ(as.size(), 2u);
         EXPECT_EQ(row_text(l, as[0]->y), U"a=b(1a)");
         EXPECT_EQ(row_text(l, cs[0]->y), U"c=d");
         // \tag* sets its text without parentheses, so the row ends in a bare x.
         EXPECT_EQ(row_text(l, es[0]->y), U"e=fx");
         // The fourth row is number 1: neither the rows with their own tag nor the \notag row took
         // a number. A counter advanced per row would give (4) here.
         EXPECT_EQ(row_text(l, gs[0]->y), U"g=h(1)");
         // Tags are flush right in one column: every tag ends at the box's right edge.
         const DisplayItem& x = one(l, U'x');
         // A tag is set upright, so the right edge of its last glyph is its x plus the metric
         // width, with no italic correction to add.
         EXPECT_NEAR(x.x + metrics("Main-Regular", U'x').width, l.width, 1e-3);
         auto closing = glyphs(l, U')');
         // One parenthesis closes "(1a)" and one closes "(1)"; the \tag* row adds none.
         ASSERT_EQ(closing.size(), 2u);
         for (const DisplayItem* c : closing)
             EXPECT_NEAR(c->x + metrics("Main-Regular", U')').width, l.width, 1e-3);
     }},
    {"gather numbers its rows, \\nonumber skips one", "\\begin{gather}a\\\\b\\nonumber\\\\c\\end{gather}",
     true,
     [](const DisplayList& l) {
         // \nonumber drops the number without using it up, so the third row is 2 and not 3.
         EXPECT_EQ(row_text(l, one(l, U'a').y), U"a(1)");
         EXPECT_EQ(row_text(l, one(l, U'b').y), U"b");
         EXPECT_EQ(row_text(l, one(l, U'c').y), U"c(2)");
     }},
    {"equation is numbered, a quad after its body", "\\begin{equation}x\\end{equation}", true,
     [](const DisplayList& l) {
         // The body starts at x = 0 and ends after the width of the italic x plus its italic
         // correction. What remains up to the parenthesis is the quad, 1 em.
         const DisplayItem& open = one(l, U'(');
         EXPECT_NEAR(open.x - metrics("Math-Italic", U'x').width - metrics("Math-Italic", U'x').italic, 1.0,
                     1e-3);
         // The box ends at the closing parenthesis: nothing is added after the number.
         EXPECT_NEAR(l.width,
                     open.x + metrics("Main-Regular", U'(').width + metrics("Main-Regular", U'1').width +
                         metrics("Main-Regular", U')').width,
                     1e-3);
     }},
    {"starred forms are not numbered", "\\begin{align*}a&=b\\\\c&=d\\end{align*}", true,
     [](const DisplayList& l) { EXPECT_TRUE(glyphs(l, U'(').empty()); }},
    {"inline style sets no numbers", "\\begin{gather}a\\\\b\\end{gather}", false,
     [](const DisplayList& l) { EXPECT_TRUE(glyphs(l, U'(').empty()); }},
    {"multline: first row left, last row right with the number", "\\begin{multline}a+b+c\\\\d\\end{multline}",
     true,
     [](const DisplayList& l) {
         // The first row starts at the left edge. The last one is pushed right, far enough to
         // begin beyond the b of the first row, and shares its baseline with the number.
         EXPECT_NEAR(one(l, U'a').x, 0, kEps);
         EXPECT_EQ(row_text(l, one(l, U'd').y), U"d(1)");
         EXPECT_GT(one(l, U'd').x, one(l, U'b').x);
     }},
    // Braket: the bars of \Braket (all) and \Set (the first) grow with the body.
    {"\\Braket middle bars", "\\Braket{\\phi|\\frac{a}{b}|\\psi}", false,
     [](const DisplayList& l) {
         EXPECT_TRUE(glyphs(l, U'|').empty()); // no bar left at text size
         // A grown bar may be drawn as a path or as a ∣ glyph from a font other than the text one,
         // and both forms count. Paths drawn for something else would count as well, hence a lower
         // bound of two and not an exact number.
         int tall = 0;
         for (const DisplayItem& item : l.items)
             tall += item.kind == DisplayItem::Kind::Path ||
                     (item.kind == DisplayItem::Kind::Glyph && item.code == U'\u2223' &&
                      item.font != "Main-Regular");
         EXPECT_GE(tall, 2);
     }},
    {"\\Set: the first bar only", "\\Set{x|\\frac{1}{2}|y}", false,
     [](const DisplayList& l) { EXPECT_EQ(glyphs(l, U'|').size() + glyphs(l, U'\u2223').size(), 1u); }},
    // A letter at script size in the large circle, centred on it.
    {"\\textcircled", "\\text{\\textcircled a}", false,
     [](const DisplayList& l) {
         // The box must be exactly the circle's: the letter inside adds nothing to the width,
         // height or depth.
         const CharMetrics& circle = metrics("Main-Regular", U'\u25ef');
         EXPECT_NEAR(l.width, circle.width, kEps);
         EXPECT_NEAR(l.height, circle.height, kEps);
         EXPECT_NEAR(l.depth, circle.depth, kEps);
         const DisplayItem& a = one(l, U'a');
         EXPECT_NEAR(a.scale, 0.7, kEps);
         // The letter is drawn at 0.7, so its half width is scaled by that before it is compared
         // with the middle of the circle.
         EXPECT_NEAR(a.x + a.scale * metrics("Main-Regular", U'a').width / 2, circle.width / 2, 1e-3);
     }},
    {"\\r is the ring accent in text", "\\text{\\r a}", false,
     [](const DisplayList& l) {
         // The accent glyph is drawn high in its own box: centred over the letter on its baseline.
         const DisplayItem& ring = one(l, U'\u02da');
         EXPECT_NEAR(ring.y, one(l, U'a').y, kEps);
         // The letter starts at x = 0, so half its width is its centre. The wider or narrower
         // accent glyph is shifted to share that centre and leaves the box as wide as the letter
         // alone.
         EXPECT_NEAR(ring.x + metrics("Main-Regular", U'\u02da').width / 2,
                     metrics("Main-Regular", U'a').width / 2, kEps);
         EXPECT_NEAR(l.width, metrics("Main-Regular", U'a').width, kEps);
     }},
    {"other text accents", "\\text{\\'e\\`e\\^e\\\"e\\~n\\=o\\u o\\.o\\H o\\v c}", false,
     [](const DisplayList& l) {
         // The marks stand in the order of the commands in the source, from \' to \v. One glyph of
         // each shows that no two commands fall on the same accent.
         for (char32_t mark : {U'\u02ca', U'\u02cb', U'\u02c6', U'\u00a8', U'\u02dc', U'\u02c9', U'\u02d8',
                               U'\u02d9', U'\u02dd', U'\u02c7'})
             EXPECT_EQ(glyphs(l, mark).size(), 1u) << std::hex << static_cast<std::uint32_t>(mark);
     }},
    // mhchem.
    {"\\ce degree sign stays with its unit", "\\ce{A <=>[Fe][450 °C] B}", false,
     [](const DisplayList& l) {
         const DisplayItem& degree = one(l, U'\u00b0');
         const DisplayItem& c = one(l, U'C');
         EXPECT_EQ(degree.font, "Main-Regular");
         // The C moves back over the empty right part of the degree sign's advance.
         EXPECT_NEAR(c.x - degree.x, degree.scale * (metrics("Main-Regular", U'\u00b0').width - 0.32), kEps);
         // "450" holds a single 0, its last digit, so this glyph marks where the number ends.
         auto zero = glyphs(l, U'0');
         ASSERT_EQ(zero.size(), 1u);
         // A thin space (3 mu, of the script font's quad 1.171 em) between the number and its unit.
         const double gap = degree.x - zero[0]->x - zero[0]->scale * metrics("Main-Regular", U'0').width;
         // The mu is taken from the script font's quad and scaled with the text: at scale 0.7 the
         // gap is 3 * 1.171 * 0.7 / 18, about 0.137 em.
         EXPECT_NEAR(gap, 3 * 1.171 * zero[0]->scale / 18, 1e-3);
         // The ring accent looks much like the degree sign but is another character with other
         // metrics, so it must not stand in for it.
         EXPECT_TRUE(glyphs(l, U'\u02da').empty());
     }},
    {"\\ce oxidation states are upright Roman superscripts", "\\ce{Fe^{II}Fe^{III}2O4}", false,
     [](const DisplayList& l) {
         // Two I's from the first state and three from the second. They share one baseline and so
         // come left to right: `is[0]` and `is[1]` belong to the first state, `is[2]` opens the
         // second.
         auto is = glyphs(l, U'I');
         ASSERT_EQ(is.size(), 5u);
         for (const DisplayItem* i : is) {
             EXPECT_EQ(i->font, "Main-Regular");
             EXPECT_NEAR(i->scale, 0.7, kEps);
             EXPECT_LT(i->y, one(l, U'O').y);
         }
         // The count 2 below the second state, on the same base.
         const DisplayItem& two = one(l, U'2');
         EXPECT_GT(two.y, one(l, U'O').y);
         // Superscript and subscript begin at the same x, the right edge of their base. A count
         // set after the state instead of under it would start further right.
         EXPECT_NEAR(two.x, is[2]->x, kEps);
     }},
    {"\\ce state after a charge", "\\ce{CO3^2-_{(aq)}}", false,
     [](const DisplayList& l) { EXPECT_EQ(glyphs(l, U'q').size(), 1u); }},
    {"\\ce radical dot in a charge", "\\ce{OCO^{.-}}", false,
     [](const DisplayList& l) {
         // Inside a charge the full stop becomes the centred dot operator at script size, and no
         // ordinary full stop may be left beside it.
         const DisplayItem& dot = one(l, U'\u22c5');
         EXPECT_NEAR(dot.scale, 0.7, kEps);
         EXPECT_TRUE(glyphs(l, U'.').empty());
     }},
    {"\\pu degree unit closes up", "\\pu{25 °C}", false,
     [](const DisplayList& l) {
         const DisplayItem& degree = one(l, U'\u00b0');
         // The same closing up as in \ce, but at text size, so the 0.32 em is not multiplied by a
         // scale.
         EXPECT_NEAR(one(l, U'C').x - degree.x, metrics("Main-Regular", U'\u00b0').width - 0.32, kEps);
     }},
    {"\\pu times sign before a power of ten", "\\pu{1.2x10^3 kJ}", false,
     [](const DisplayList& l) {
         // The letter x between two numbers is read as a multiplication sign. The exponent 3 must
         // stand higher than the k of the unit, which lies on the baseline.
         EXPECT_EQ(glyphs(l, U'\u00d7').size(), 1u);
         EXPECT_LT(one(l, U'3').y, one(l, U'k').y);
     }},
    {"\\bond single, double, triple", "\\ce{A\\bond{-}B\\bond{=}C\\bond{#}D}", false,
     [](const DisplayList& l) {
         EXPECT_EQ(glyphs(l, U'\u2212').size(), 1u);
         EXPECT_EQ(glyphs(l, U'=').size(), 1u);
         EXPECT_EQ(glyphs(l, U'\u2261').size(), 1u);
         // The total is the bare sum of four upright letters and three bond signs. Any relation or
         // operator spacing around a bond would make the box wider and fail the comparison below.
         const double bonds = metrics("Main-Regular", U'\u2212').width + metrics("Main-Regular", U'=').width +
                              metrics("Main-Regular", U'\u2261').width;
         const double letters = metrics("Main-Regular", U'A').width + metrics("Main-Regular", U'B').width +
                                metrics("Main-Regular", U'C').width + metrics("Main-Regular", U'D').width;
         EXPECT_NEAR(l.width, bonds + letters, 1e-3);
     }},
    {"\\bond tilde forms overprint their lines", "\\ce{A\\bond{~-}B\\bond{~=}C\\bond{-~-}D}", false,
     [](const DisplayList& l) {
         EXPECT_EQ(glyphs(l, U'\u223c').size(), 3u);
         auto minus = glyphs(l, U'\u2212');
         // The double line is built from two minus signs and not from an equals sign: ~- has one,
         // ~= has two and -~- has two, five in all, with one tilde in each of the three.
         EXPECT_EQ(minus.size(), 5u);
         // Each stack is as wide as one minus sign.
         const double letters = metrics("Main-Regular", U'A').width + metrics("Main-Regular", U'B').width +
                                metrics("Main-Regular", U'C').width + metrics("Main-Regular", U'D').width;
         EXPECT_NEAR(l.width, letters + 3 * metrics("Main-Regular", U'\u2212').width, 1e-3);
     }},
    {"\\bond dots and arrows", "\\ce{A\\bond{...}B\\bond{->}C\\bond{<-}D}", false,
     [](const DisplayList& l) {
         // The dotted bond is three separate centred dots. The two arrow bonds use the ordinary
         // arrow characters.
         EXPECT_EQ(glyphs(l, U'\u22c5').size(), 3u);
         EXPECT_EQ(glyphs(l, U'\u2192').size(), 1u);
         EXPECT_EQ(glyphs(l, U'\u2190').size(), 1u);
     }},
    {"arrow text with \\ce and math", "\\ce{A ->[\\ce{H2O}][$T = 300$ K] B}", false,
     [](const DisplayList& l) {
         // Inside the brackets, dollar signs switch to math, so T is italic, while the K after the
         // closing dollar is upright text again.
         EXPECT_EQ(glyphs(l, U'T').size(), 1u);
         EXPECT_EQ(one(l, U'T').font, "Math-Italic");
         EXPECT_EQ(one(l, U'K').font, "Main-Regular");
         EXPECT_LT(one(l, U'H').y, one(l, U'A').y); // above the arrow
         EXPECT_GT(one(l, U'T').y, one(l, U'A').y); // below it
     }},
    // KaTeX's rarer commands.
    {"\\cfrac keeps display style inside", "\\cfrac{a}{1+\\cfrac{1}{b}}", false,
     [](const DisplayList& l) {
         // With \frac the inner parts would shrink to 0.7 and then 0.5. Here each glyph stays at
         // full size, however deep it is nested.
         for (const DisplayItem& item : l.items)
             if (item.kind == DisplayItem::Kind::Glyph)
                 EXPECT_NEAR(item.scale, 1.0, kEps);
     }},
    {"\\above sets its bar's thickness", "{a \\above{2pt} b}", false,
     [](const DisplayList& l) {
         int bars = 0;
         for (const DisplayItem& item : l.items)
             if (item.kind == DisplayItem::Kind::Line) {
                 ++bars;
                 // There are 10 pt to the em, so 2pt gives 0.2.
                 EXPECT_NEAR(item.thickness, 0.2, kEps);
             }
         EXPECT_EQ(bars, 1);
     }},
    // \genfrac{left}{right}{thickness}{style}{numerator}{denominator}.
    {"\\genfrac with no bar stacks its arguments", "\\genfrac{}{}{0pt}{}{a}{b}", false,
     [](const DisplayList& l) {
         EXPECT_TRUE(lines(l).empty());
         // A 0 among the glyphs would mean that the thickness argument had been typeset instead of
         // read.
         EXPECT_TRUE(glyphs(l, U'0').empty());
         EXPECT_LT(one(l, U'a').y, one(l, U'b').y);  // a above b
         EXPECT_NEAR(one(l, U'a').scale, 0.7, kEps); // text style: numerator in script size
         // Stacked, not in a row: as wide as the wider letter and the null delimiters.
         EXPECT_LT(l.width, metrics("Math-Italic", U'a').width + metrics("Math-Italic", U'b').width);
     }},
    {"\\genfrac sets its delimiters and bar thickness", "\\genfrac(]{2pt}{}{a}{b}", false,
     [](const DisplayList& l) {
         // The delimiters are given here without braces, as single tokens, and need not match each
         // other: "(" on the left and "]" on the right. The 2pt bar is 0.2 em thick.
         ASSERT_EQ(lines(l).size(), 1u);
         EXPECT_NEAR(lines(l)[0]->thickness, 0.2, kEps);
         EXPECT_EQ(glyphs(l, U'(').size(), 1u);
         EXPECT_EQ(glyphs(l, U']').size(), 1u);
         EXPECT_TRUE(glyphs(l, U'2').empty());
     }},
    {"\\genfrac with an empty thickness draws the default bar", "\\genfrac{[}{.}{}{}{a}{b}", false,
     [](const DisplayList& l) {
         // An empty thickness is not zero: it keeps the default rule of 0.04 em, where 0pt draws
         // none. The "." stands for a null delimiter, so the bracket on the left is the one that
         // shows.
         ASSERT_EQ(lines(l).size(), 1u);
         EXPECT_NEAR(lines(l)[0]->thickness, 0.04, 1e-3);
         EXPECT_EQ(glyphs(l, U'[').size(), 1u);
     }},
    {"\\genfrac style 0 is display style", "\\genfrac{}{}{}{0}{a}{b}", false,
     [](const DisplayList& l) { EXPECT_NEAR(one(l, U'a').scale, 1.0, kEps); }},
    {"\\genfrac style 3 is scriptscript style", "\\genfrac{}{}{}{3}{a}{b}", true,
     [](const DisplayList& l) { EXPECT_NEAR(one(l, U'a').scale, 0.5, kEps); }},
    {"\\dfrac and \\tfrac keep their styles", "\\dfrac{a}{b}\\tfrac{c}{d}", false,
     [](const DisplayList& l) {
         // The two commands fix their own style whatever surrounds them: in this inline formula
         // \dfrac still sets its parts at full size and \tfrac at script size.
         EXPECT_NEAR(one(l, U'a').scale, 1.0, kEps);
         EXPECT_NEAR(one(l, U'c').scale, 0.7, kEps);
         EXPECT_EQ(lines(l).size(), 2u);
     }},
    {"\\brace and \\brack", "{n\\brace k}{n\\brack k}", false,
     [](const DisplayList& l) {
         EXPECT_EQ(glyphs(l, U'{').size() + glyphs(l, U'[').size(), 2u);
         // Both commands stack n over k as a binomial does, without a fraction bar.
         for (const DisplayItem& item : l.items)
             EXPECT_NE(item.kind, DisplayItem::Kind::Line);
     }},
    {"old font switches last to the group's end", "{\\rm ab\\bf c}d", false,
     [](const DisplayList& l) {
         // \bf replaces \rm from the c onwards, and the closing brace ends both, so d is back in
         // the default math italic.
         EXPECT_EQ(one(l, U'a').font, "Main-Regular");
         EXPECT_EQ(one(l, U'c').font, "Main-Bold");
         EXPECT_EQ(one(l, U'd').font, "Math-Italic");
     }},
    {"\\@ifnextchar looks ahead", "\\@ifnextchar x{a}{b}x", false,
     [](const DisplayList& l) {
         // The x after the two arguments matches, so the first branch is taken. It is looked at
         // without being consumed, which is why it is still typeset, once.
         EXPECT_EQ(glyphs(l, U'a').size(), 1u);
         EXPECT_TRUE(glyphs(l, U'b').empty());
         EXPECT_EQ(glyphs(l, U'x').size(), 1u);
     }},
    {"\\char in hex", "\\char\"41", false,
     [](const DisplayList& l) { EXPECT_EQ(one(l, U'A').font, "Math-Italic"); }},
    {"\\vcenter centres on the axis", "\\vcenter{\\rule{1em}{1em}}", false,
     [](const DisplayList& l) {
         // The 1 em rule reaches 0.5 em to either side of the axis, so the height is 0.75 em and
         // the depth 0.25 em.
         EXPECT_NEAR(l.height - 0.5, 0.25, 1e-3); // axis height 0.25 em
         EXPECT_NEAR(l.depth, 0.25, 1e-3);
     }},
    {"Russian operator names", "\\tg x+\\ctg x+\\sh x", false,
     [](const DisplayList& l) { EXPECT_EQ(glyphs(l, U'g').size(), 2u); }},
    {"\\LaTeX logo", "\\LaTeX", false,
     [](const DisplayList& l) {
         // The A is reduced to script size, and the E's larger y places it below the T.
         EXPECT_NEAR(one(l, U'A').scale, 0.7, kEps);
         EXPECT_GT(one(l, U'E').y, one(l, U'T').y); // the E is lowered
     }},
    {"printer's units", "\\kern1dd\\kern1cc\\kern1nd\\kern1nc\\kern1sp", false,
     [](const DisplayList& l) {
         // The five units in points, added and divided by 10 to give em, about 2.778 in all. One
         // sp is merely 1.5e-6 em, so the tolerance has to be far below that for the last term to
         // count.
         EXPECT_NEAR(l.width,
                     (1238.0 / 1157 + 14856.0 / 1157 + 685.0 / 642 + 1370.0 / 107 + 1.0 / 65536) / 10, 1e-9);
     }},
    {"hard line breaks stack the lines flush left", "a+b\\\\c\\newline d", false,
     [](const DisplayList& l) {
         const DisplayItem &a = one(l, U'a'), &c = one(l, U'c'), &d = one(l, U'd');
         EXPECT_NEAR(a.x, 0, kEps);
         EXPECT_NEAR(c.x, 0, kEps);
         EXPECT_NEAR(d.x, 0, kEps);
         EXPECT_NEAR(c.y - a.y, 1.2, 1e-3); // one baseline skip (1.2 em) apart
         EXPECT_NEAR(d.y - c.y, 1.2, 1e-3);
     }},
    {"\\verb sets its text verbatim in the typewriter font", "\\verb!x^2!", false,
     [](const DisplayList& l) {
         // The caret appears as a glyph of its own instead of raising the 2, and the width is
         // three equal typewriter advances.
         EXPECT_EQ(one(l, U'^').font, "Typewriter-Regular");
         EXPECT_NEAR(l.width, 3 * metrics("Typewriter-Regular", U'x').width, kEps);
     }},
    {"sized arrows stack head and shaft", "\\Big\\downarrow\\bigg\\Uparrow", false,
     [](const DisplayList& l) {
         // Both centred on the axis: \bigg (2.4 em from top to bottom) sets the box, \Big is 1.8 em.
         const DisplayItem& head = one(l, U'\u2193');
         EXPECT_EQ(head.font, "Size1-Regular");
         EXPECT_NEAR(l.height + l.depth, 2.4, 1e-3);
         // y is measured from the top of the box, so the baseline lies at `l.height` and the axis
         // 0.25 em above it. The bottom of the arrow head is then 0.9 em below the axis, half of
         // the 1.8 em of \Big.
         EXPECT_NEAR(head.y + metrics("Size1-Regular", U'\u2193').depth - (l.height - 0.25), 0.9, 1e-3);
         EXPECT_EQ(glyphs(l, U'\u21d1').size(), 1u);
     }},
    {"CD: objects, horizontal arrows with labels, vertical arrows under the objects",
     "\\begin{CD}A @>a>> B\\\\@VbVV @AAcA\\\\C @= D\\end{CD}", false,
     [](const DisplayList& l) {
         // Capitals are the objects and small letters the labels, so each code occurs once.
         // Objects of a row share a baseline, and the rows lie more than 2 em apart to leave room
         // for the vertical arrows.
         const DisplayItem &a = one(l, U'A'), &b = one(l, U'B'), &c = one(l, U'C'), &d = one(l, U'D');
         EXPECT_NEAR(a.y, b.y, kEps);
         EXPECT_NEAR(c.y, d.y, kEps);
         EXPECT_GT(c.y, a.y + 2);
         const DisplayItem& down = one(l, U'\u2193');
         const DisplayItem& up = one(l, U'\u2191');
         EXPECT_GT(down.y, a.y);
         EXPECT_LT(down.y, c.y);
         EXPECT_LT(std::fabs(down.x - a.x), 0.3); // the arrow stands under its object
         EXPECT_LT(std::fabs(up.x - b.x), 0.3);
         // A label between the first two letters of @V or @A goes to the left of the arrow, one
         // between the last two to the right: @VbVV puts b left, @AAcA puts c right.
         EXPECT_LT(one(l, U'b').x, down.x); // labels at the arrow's sides
         EXPECT_GT(one(l, U'c').x, up.x);
         EXPECT_LT(one(l, U'a').y, a.y); // the label over its arrow
     }},
    {"\\phase draws its angle", "\\phase{-78^\\circ}", false,
     [](const DisplayList& l) {
         int paths = 0;
         for (const DisplayItem& item : l.items)
             paths += item.kind == DisplayItem::Kind::Path;
         // The whole angle is a single path, so a separate rule or a second path would show up
         // here or in its absence.
         EXPECT_EQ(paths, 1);
     }},
    // The expansion primitives on the built-in macros: \angl takes one argument, \iff is a macro for
    // "\;\Longleftrightarrow\;".
    {"\\expandafter expands the token after next first", "\\expandafter\\angl\\iff", true,
     [](const DisplayList& l) {
         // \angl's argument is the first token of \iff's expansion, the thick space: the bar spans 5 mu,
         // and the arrow stands after it, outside.
         auto bars = lines(l);
         ASSERT_EQ(bars.size(), 1u);
         EXPECT_NEAR(bars[0]->width, 5.0 / 18, 1e-6);
         // Without \expandafter, \angl would take the whole \iff as its argument and the arrow
         // would lie under the bar.
         EXPECT_GT(one(l, U'\u27fa').x, bars[0]->x + bars[0]->width);
     }},
    {"\\noexpand: a macro kept from expanding does nothing, other tokens stay",
     "\\noexpand\\iff x\\noexpand\\alpha\\expandafter\\angl\\noexpand\\iff", true,
     [](const DisplayList& l) {
         // Neither \iff may produce its arrow, whether it stands alone or is the argument of
         // \angl, while x and \alpha pass through untouched.
         EXPECT_TRUE(glyphs(l, U'\u27fa').empty());
         EXPECT_EQ(glyphs(l, U'x').size(), 1u);
         EXPECT_EQ(glyphs(l, U'\u03b1').size(), 1u);
         auto bars = lines(l);
         ASSERT_EQ(bars.size(), 1u); // \angl over nothing
         EXPECT_NEAR(bars[0]->width, 0, 1e-9);
     }},
    // Delimiters no font has at any size: ⟦ ⟧ as two brackets, ⦃ ⦄ as a brace and a bracket, of one size,
    // overlapping by 3.2 mu grown with the bracket.
    {"\\left\\llbracket and \\right\\rrbracket", "\\left\\llbracket\\frac{a}{b}\\right\\rrbracket", true,
     [](const DisplayList& l) {
         auto open = glyphs(l, U'['), close = glyphs(l, U']');
         ASSERT_EQ(open.size(), 2u);
         ASSERT_EQ(close.size(), 2u);
         EXPECT_EQ(open[0]->font, "Size2-Regular"); // a display fraction takes the second size
         EXPECT_EQ(open[1]->font, open[0]->font);
         EXPECT_EQ(close[1]->font, open[0]->font);
         const double w = metrics("Size2-Regular", U'[').width;
         // 3.2 mu is 3.2 / 18 em at text size; the ratio of the two bracket widths enlarges it in
         // step with the Size2 glyph.
         const double overlap = 3.2 / 18 * w / metrics("Main-Regular", U'[').width;
         EXPECT_NEAR(open[1]->x - open[0]->x, w - overlap, 1e-6);
         EXPECT_NEAR(close[1]->x - close[0]->x, w - overlap, 1e-6);
         EXPECT_NEAR(open[0]->y, open[1]->y, 1e-9);
         EXPECT_NEAR(l.width, close[1]->x + w, 1e-6);
     }},
    {"\\big\\lBrace, \\Bigg\\rBrace and the characters",
     "\\big\\lBrace x\\Bigg\\rBrace\\left\u2983x\\right\u2984", true,
     [](const DisplayList& l) {
         auto braces = glyphs(l, U'{'), brackets = glyphs(l, U'[');
         ASSERT_EQ(braces.size(), 2u);
         ASSERT_EQ(brackets.size(), 2u);
         // Glyphs of different sizes sit at different heights, and `glyphs` orders by height
         // first. Sorting both lists by x pairs each brace with the bracket of the same delimiter:
         // index 0 is the \big one, index 1 the \left one.
         std::sort(braces.begin(), braces.end(), [](auto* a, auto* b) { return a->x < b->x; });
         std::sort(brackets.begin(), brackets.end(), [](auto* a, auto* b) { return a->x < b->x; });
         EXPECT_EQ(braces[0]->font, "Size1-Regular");
         EXPECT_EQ(brackets[0]->font, "Size1-Regular");
         const double overlap =
             3.2 / 18 * metrics("Size1-Regular", U'[').width / metrics("Main-Regular", U'[').width;
         // The opening form has the brace first, so the bracket follows after the brace's width
         // less the overlap.
         EXPECT_NEAR(brackets[0]->x - braces[0]->x, metrics("Size1-Regular", U'{').width - overlap, 1e-6);
         // \left with a letter inside: the text-size glyphs, 3.2 mu apart as KaTeX sets ⦃ in text.
         EXPECT_EQ(braces[1]->font, "Main-Regular");
         EXPECT_NEAR(brackets[1]->x - braces[1]->x, metrics("Main-Regular", U'{').width - 3.2 / 18, 1e-6);
         auto right_braces = glyphs(l, U'}');
         ASSERT_EQ(right_braces.size(), 2u);
         std::sort(right_braces.begin(), right_braces.end(), [](auto* a, auto* b) { return a->x < b->x; });
         const DisplayItem& right_brace = *right_braces[0];
         EXPECT_EQ(right_brace.font, "Size4-Regular");
         auto closing = glyphs(l, U']');
         ASSERT_EQ(closing.size(), 2u);
         std::sort(closing.begin(), closing.end(), [](auto* a, auto* b) { return a->x < b->x; });
         EXPECT_EQ(closing[0]->font, "Size4-Regular");
         // The closing form is mirrored: the bracket comes first and the brace after it, so here
         // the bracket's width is the one that counts.
         EXPECT_NEAR(right_brace.x - closing[0]->x,
                     metrics("Size4-Regular", U']').width - 3.2 / 18 * metrics("Size4-Regular", U']').width /
                                                                metrics("Main-Regular", U'[').width,
                     1e-6);
     }},
    {"small \\left\\llbracket in a script: as the text form", "x^{\\left\\llbracket y\\right\\rrbracket}",
     false,
     [](const DisplayList& l) {
         auto open = glyphs(l, U'[');
         ASSERT_EQ(open.size(), 2u);
         EXPECT_NEAR(open[0]->scale, 0.7, 1e-9);
         // The reference is the same script written without \left and \right. It is laid out
         // inline like this row, and `t` is a named variable because the glyph pointers lead into
         // it.
         auto text_form = parse_tex("x^{\\llbracket y\\rrbracket}");
         const DisplayList t = layout_tex(std::get<ParseTree>(text_form), LayoutOptions{false, Rgba{}});
         auto text_open = glyphs(t, U'[');
         ASSERT_EQ(text_open.size(), 2u);
         EXPECT_NEAR(open[1]->x - open[0]->x, text_open[1]->x - text_open[0]->x, 1e-9);
     }},
    {"corners: the glyph at text size, taller a stem grown in the glyph's frame",
     "\\left\\ulcorner x\\right\\urcorner\\Big\\llcorner", true,
     [](const DisplayList& l) {
         EXPECT_EQ(one(l, U'\u250c').font, "AMS-Regular");
         EXPECT_EQ(one(l, U'\u2510').font, "AMS-Regular");
         // The \Big corner is too tall for the font's glyph and is built from two rectangles,
         // while the two corners around x stay glyphs and add none.
         std::vector<const DisplayItem*> rects;
         for (const DisplayItem& item : l.items)
             if (item.kind == DisplayItem::Kind::Rect)
                 rects.push_back(&item);
         ASSERT_EQ(rects.size(), 2u);
         // The parts are told apart by height, so the check does not depend on the order in which
         // the layout emits them.
         const DisplayItem* stem = rects[0]->height > rects[1]->height ? rects[0] : rects[1];
         const DisplayItem* arm = stem == rects[0] ? rects[1] : rects[0];
         // \Big: 1.8 em centred on the axis (0.25 em); the lower corner's ink spans -0.022 to 0.369 em
         // of a parenthesis from -0.25 to 0.75 em: its foot 0.228 em above the bottom, its stem 0.391 of
         // the height.
         const double baseline = l.height, bottom = 0.9 - 0.25;
         EXPECT_NEAR(stem->height, 0.391 * 1.8, 1e-6);
         // The left side is the foot's height above the baseline: -0.65 + 0.228 = -0.422 em, which
         // is below it. The stem itself is 0.391 * 1.8 = 0.7038 em tall.
         EXPECT_NEAR(baseline - (stem->y + stem->height), -bottom + 0.228, 1e-6);
         EXPECT_NEAR(stem->width, 0.04, 1e-9);
         EXPECT_NEAR(arm->width, 0.388, 1e-9);
         EXPECT_NEAR(arm->y + arm->height, stem->y + stem->height, 1e-9); // the arm at the foot
         EXPECT_NEAR(arm->x, stem->x, 1e-9);                              // to the right of the stem
     }},
    // Poor man's bold as TeX defines it: three copies at the corners of a triangle, as wide as one.
    {"\\pmb", "\\pmb{x}", true,
     [](const DisplayList& l) {
         auto xs = glyphs(l, U'x');
         ASSERT_EQ(xs.size(), 3u);
         const DisplayItem& high = *xs[0]; // sorted by y: the raised copy first
         // The raised copy has the smallest y and starts at 0. The lower two share a baseline and
         // come left to right, 0.025 em to either side, so the left one sticks out of the box by
         // that much.
         EXPECT_NEAR(xs[1]->y - high.y, 0.0433, 1e-9);
         EXPECT_NEAR(xs[2]->y, xs[1]->y, 1e-9);
         EXPECT_NEAR(xs[1]->x - high.x, -0.025, 1e-9);
         EXPECT_NEAR(xs[2]->x - high.x, 0.025, 1e-9);
         EXPECT_NEAR(high.x, 0, 1e-9);
         EXPECT_NEAR(l.width, metrics("Math-Italic", U'x').width + metrics("Math-Italic", U'x').italic, 1e-9);
     }},
    // Three and four dots over the base at the height of the diaeresis, centred as it is.
    {"\\dddot and \\ddddot", "\\dddot{x}", true,
     [](const DisplayList& l) {
         auto dots = glyphs(l, U'\u02d9');
         ASSERT_EQ(dots.size(), 3u);
         // The two-dot accent on the same letter, laid out in display style like this row, is the
         // reference for the height and the centre of the three dots.
         auto parsed = parse_tex("\\ddot{x}");
         const DisplayList ddot = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{true, Rgba{}});
         const DisplayItem& diaeresis = one(ddot, U'\u00a8');
         EXPECT_NEAR(dots[0]->y, diaeresis.y, 1e-9);
         for (std::size_t i = 1; i < dots.size(); ++i)
             EXPECT_NEAR(dots[i]->x - dots[i - 1]->x, 0.194, 1e-9);
         // The ink of the dots (0.079 to 0.198 em of each glyph) centred where the diaeresis centres.
         const double centre = (dots[0]->x + 0.079 + dots[2]->x + 0.198) / 2;
         EXPECT_NEAR(centre, diaeresis.x + metrics("Main-Regular", U'\u00a8').width / 2, 1e-3);
         // A third dot widens the accent but must not make the formula taller.
         EXPECT_NEAR(l.height, ddot.height, 1e-9);
         auto four = parse_tex("\\ddddot{x}");
         EXPECT_EQ(
             glyphs(layout_tex(std::get<ParseTree>(four), LayoutOptions{true, Rgba{}}), U'\u02d9').size(),
             4u);
     }},
};

TEST(TexConstructs, EachConstructLaysOutAgainstTheMetrics) {
    for (const Case& c : kCases) {
        // The trace adds the row's name to failures raised inside the check and its helpers, which
        // otherwise would not tell which construct was being laid out.
        SCOPED_TRACE(c.name);
        auto parsed = parse_tex(c.source);
        if (!std::holds_alternative<ParseTree>(parsed)) { // one failing row does not hide the others
            ADD_FAILURE() << c.source << ": " << std::get<ParseError>(parsed).message;
            continue;
        }
        // The list is a local that lives through the check, since the helpers hand out pointers
        // into it.
        DisplayList list = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{c.display, Rgba{}});
        c.check(list);
    }
}

// A formula's numbered rows count on from the number the document has reached; \tag rows take none.
TEST(TexConstructs, EquationNumbersCountOnFromTheFirstNumber) {
    // One row of each kind: two that take numbers, one with its own tag and one with none. From 7
    // on they read 7, t, 8 and nothing.
    auto parsed = parse_tex("\\begin{gather}a\\\\b\\tag{t}\\\\c\\\\d\\nonumber\\end{gather}");
    ASSERT_TRUE(std::holds_alternative<ParseTree>(parsed));
    LayoutOptions options{true, Rgba{}};
    options.first_equation_number = 7;
    const DisplayList l = layout_tex(std::get<ParseTree>(parsed), options);
    EXPECT_EQ(row_text(l, one(l, U'a').y), U"a(7)");
    EXPECT_EQ(row_text(l, one(l, U'b').y), U"b(t)");
    EXPECT_EQ(row_text(l, one(l, U'c').y), U"c(8)");
    EXPECT_EQ(row_text(l, one(l, U'd').y), U"d");
    // The layout reports how many numbers it used. A caller adds this to the first number to
    // continue: 7 + 2 makes 9 the next one.
    EXPECT_EQ(l.equation_numbers, 2);
    // The parsed tree is not used up by a layout, so it can be laid out again under other options.
    options.display = false; // inline style numbers nothing
    EXPECT_EQ(layout_tex(std::get<ParseTree>(parsed), options).equation_numbers, 0);
}

TEST(TexConstructs, MalformedNotationsFailWithAMessage) {
    // Several rows sit just past a limit: 110000 in hex is one above the last Unicode code point,
    // five nested \pmb exceed the four allowed, and style 4 follows the valid 0 to 3. In
    // "x\expandafter y" one token follows where two are needed.
    const std::pair<const char*, const char*> cases[] = {
        {"\\ce{A\\bond{??}B}", "Unknown bond \\bond{??}"},
        {"\\begin{align}a\\tag{1}\\tag{2}\\end{align}", "Multiple \\tag"},
        {"\\char\"110000", "Invalid character code"},
        {"x\\expandafter", "\\expandafter needs two tokens"},
        {"x\\expandafter y", "\\expandafter needs two tokens"},
        {"\\noexpand", "\\noexpand needs a token"},
        {"\\pmb{\\pmb{\\pmb{\\pmb{\\pmb{x}}}}}", "\\pmb nested too deeply (more than 4)"},
        {"\\noexpand\\foo", "Undefined control sequence: \\foo"},
        {"\\genfrac{}{}{}{4}{a}{b}", "Invalid style '4' for \\genfrac"},
        {"\\genfrac{x}{}{}{}{a}{b}", "Invalid delimiter 'x' after '\\genfrac'"},
        {"\\genfrac{}{}{1zz}{}{a}{b}", "Invalid unit: 'zz'"},
    };
    for (auto [source, message] : cases) {
        auto parsed = parse_tex(source);
        // A source that parses has no error to read, so the test stops here. A wrong message is
        // non-fatal and lets the remaining sources run.
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << source;
        // The expected text may stand anywhere in the message, so wording around it can change
        // without breaking the row.
        EXPECT_NE(std::get<ParseError>(parsed).message.find(message), std::string::npos)
            << source << ": " << std::get<ParseError>(parsed).message;
    }
}

} // namespace tex_constructs_test
