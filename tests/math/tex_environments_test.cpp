// Environments, stretchy constructs, boxes, sizes, chemistry and malformed input of the TeX math engine.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/math/tex_engine.hpp"
#include "core/math/tex_tables.hpp"

namespace tex_environments_test {

using namespace quivane::core::math;

// Returns nullopt when the parse fails, so the optional doubles as the test of success. The reason
// is dropped here; a caller that wants to print it parses the source again through error_of.
std::optional<DisplayList> lay_out(std::string_view source, bool display = false) {
    auto parsed = parse_tex(source);
    if (!std::holds_alternative<ParseTree>(parsed))
        return std::nullopt;
    return layout_tex(std::get<ParseTree>(parsed), LayoutOptions{display, Rgba{}});
}

// An accepted source gives an empty string. Searching that for an expected fragment finds nothing,
// so a check for an error also fails when the source unexpectedly parses.
std::string error_of(std::string_view source) {
    auto parsed = parse_tex(source);
    return std::holds_alternative<ParseError>(parsed) ? std::get<ParseError>(parsed).message : "";
}

// The pointers lead into list.items, so the list must outlive them and stay unchanged. They come
// in item order, which need not be left to right; a test that needs places in order sorts them by
// x first. A character that was not drawn gives an empty vector, and indexing that with [0] is
// undefined.
std::vector<const DisplayItem*> glyphs_of(const DisplayList& list, char32_t code) {
    std::vector<const DisplayItem*> out;
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::Glyph && item.code == code)
            out.push_back(&item);
    return out;
}

// Horizontal extent of a path item's points.
std::pair<double, double> path_x_extent(const DisplayItem& item) {
    // The bounds start inverted, so an item without points returns lo = 1e9 and hi = -1e9, and any
    // comparison of its extent with a real place fails.
    double lo = 1e9, hi = -1e9;
    for (const PathCommand& c : item.commands) {
        // Number of coordinate pairs the command carries. Control points of curves count like end
        // points, so the extent encloses the curve but can be wider than its ink.
        const int points = c.op == PathCommand::Op::Cubic   ? 3
                           : c.op == PathCommand::Op::Quad  ? 2
                           : c.op == PathCommand::Op::Close ? 0
                                                            : 1;
        for (int k = 0; k < points; ++k) {
            // The array p alternates x and y, so the x of point k is at 2 * k. Points are relative
            // to the item, and adding item.x brings them to the coordinates in which glyphs are
            // placed.
            lo = std::min(lo, item.x + c.p[2 * k]);
            hi = std::max(hi, item.x + c.p[2 * k]);
        }
    }
    return {lo, hi};
}

// Heights and depths in em of KaTeX 0.16.4 (Debian libjs-katex), read from the strut of
// katex.renderToString(source, {displayMode, output: "html"}) in node: height = strut height − depth.
struct Reference {
    const char* source;
    bool display;
    // The total includes the depth. For pmatrix, 2.4 and 0.95 mean an expected height above the
    // baseline of 2.4 − 0.95 = 1.45.
    double total, depth;
};

// The two-row tables with 2.4 and 0.95 show that parentheses, brackets, bars and an \hline add
// nothing to the height or depth of the plain matrix. A change that makes any of them count
// towards the box shows up here.
constexpr Reference kReferences[] = {
    {"\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}", false, 2.4, 0.95},
    {"\\begin{bmatrix}a&b\\\\c&d\\end{bmatrix}", true, 2.4, 0.95},
    {"\\begin{matrix}a&b\\\\c&d\\end{matrix}", false, 2.4, 0.95},
    {"\\begin{vmatrix}a&b\\\\c&d\\end{vmatrix}", false, 2.4, 0.95},
    {"\\begin{array}{c|c}a&b\\\\\\hline c&d\\end{array}", false, 2.4, 0.95},
    {"\\begin{aligned}a&=b\\\\c&=d\\end{aligned}", true, 3, 1.25},
    {"\\begin{cases}a&x>0\\\\b&x\\le 0\\end{cases}", true, 3, 1.25},
    {"\\begin{smallmatrix}a&b\\\\c&d\\end{smallmatrix}", false, 1.3322, 0.4161},
    {"\\boxed{x}", false, 1.1106, 0.34},
    {"\\fbox{text}", false, 1.2951, 0.34},
    {"\\colorbox{red}{x}", false, 1.0306, 0.3},
    {"\\cancel{x}", false, 0.4306, 0},
    {"\\overrightarrow{AB}", false, 1.2053, 0},
    {"\\Large x", false, 0.62, 0},
    {"\\tiny x", false, 0.2153, 0},
    {"\\underset{i}{x}", false, 1.1582, 0.7277},
    {"\\xrightarrow{abc}", false, 1.1191, 0.011},
    {"\\xrightarrow[below]{above}", false, 1.7162, 0.6081},
};

TEST(TexEnvironments, BoxesMatchKatexHeightsAndDepths) {
    for (const Reference& ref : kReferences) {
        auto list = lay_out(ref.source, ref.display);
        // A source that fails to parse ends the whole test, because the list could not be
        // dereferenced below; the rows after it are then not compared. A wrong size is only
        // recorded and the loop goes on.
        ASSERT_TRUE(list) << ref.source << ": " << error_of(ref.source);
        EXPECT_NEAR(list->depth, ref.depth, 0.01) << ref.source;
        EXPECT_NEAR(list->height, ref.total - ref.depth, 0.01) << ref.source;
    }
}

TEST(TexEnvironments, MatrixCellsFormRowsAndColumnsBetweenStretchedParentheses) {
    auto list = lay_out("\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}");
    ASSERT_TRUE(list);
    // Four digits in a two by two grid must share their coordinates: the sets keep one entry for
    // each distinct column and row, so each must end with two.
    std::set<double> xs, ys;
    double left = 1e9, right = -1e9;
    for (char32_t digit : {U'1', U'2', U'3', U'4'}) {
        auto found = glyphs_of(*list, digit);
        ASSERT_EQ(found.size(), 1u);
        // Rounding to a thousandth keeps floating-point noise from turning one column or row into
        // two set entries.
        xs.insert(std::round(found[0]->x * 1000) / 1000);
        ys.insert(std::round(found[0]->y * 1000) / 1000);
        // Both limits are glyph origins. The right one is where the rightmost digit starts, not
        // where it ends, which is enough to place the closing parenthesis beyond it.
        left = std::min(left, found[0]->x);
        right = std::max(right, found[0]->x);
    }
    EXPECT_EQ(xs.size(), 2u);
    EXPECT_EQ(ys.size(), 2u);
    // The sets are sorted, so this is the distance between the lowest and the highest baseline.
    EXPECT_GT(*ys.rbegin() - *ys.begin(), 1.0); // a row apart
    // The parentheses stand outside the cells and are drawn in a larger size than the text's.
    int parens = 0;
    for (const DisplayItem& item : list->items) {
        if (item.kind != DisplayItem::Kind::Glyph || (item.code != U'(' && item.code != U')'))
            continue;
        ++parens;
        EXPECT_NE(item.font, "Main-Regular");
        // The conditional picks the comparison by character: an opening parenthesis has to start
        // left of the first column, a closing one right of where the last column starts.
        EXPECT_TRUE(item.code == U'(' ? item.x < left : item.x > right);
    }
    EXPECT_EQ(parens, 2);
    EXPECT_GT(list->height + list->depth, 2.0);
}

TEST(TexEnvironments, ColumnAlignmentAndRules) {
    // l, c, r columns: the short cell sits at the left, the middle and the right of its column.
    auto list = lay_out("\\begin{array}{lcr}a&a&a\\\\mmm&mmm&mmm\\end{array}");
    ASSERT_TRUE(list);
    auto as = glyphs_of(*list, U'a');
    auto ms = glyphs_of(*list, U'm');
    ASSERT_EQ(as.size(), 3u);
    // Three cells of three letters. Once sorted by x, ms[0] to ms[2] belong to the first column,
    // ms[3] to ms[5] to the second and ms[6] to ms[8] to the third; the indices below rely on
    // this.
    ASSERT_EQ(ms.size(), 9u);
    std::sort(as.begin(), as.end(), [](auto* p, auto* q) { return p->x < q->x; });
    std::sort(ms.begin(), ms.end(), [](auto* p, auto* q) { return p->x < q->x; });
    EXPECT_NEAR(as[0]->x, ms[0]->x, 1e-9);                                                // left
    EXPECT_NEAR(as[1]->x, ms[4]->x + (ms[4]->x - ms[3]->x) / 2 - 0.5 * 0.529 + 0.4, 0.5); // about the middle
    // A left-aligned cell would start at ms[6], the first letter of the third column, so a place
    // beyond ms[7] rules that out.
    EXPECT_GT(as[2]->x, ms[7]->x);                                                        // right
    // Solid and dashed rules: \hline and \hdashline across, | and : down.
    struct Case {
        const char* source;
        // Rules across the table come as Line items, told apart by their dashed flag, while the
        // solid separator between columns comes as a Rect. The three counts therefore also check
        // that a rule is not drawn as the wrong kind.
        int solid_lines, dashed_lines, rects;
    };
    const Case cases[] = {
        {"\\begin{array}{c}a\\\\\\hline b\\end{array}", 1, 0, 0},
        {"\\begin{array}{c}a\\\\\\hdashline b\\end{array}", 0, 1, 0},
        {"\\begin{array}{c}\\hline a\\\\b\\\\\\hline\\end{array}", 2, 0, 0},
        {"\\begin{array}{c|c}a&b\\end{array}", 0, 0, 1},
    };
    for (const Case& c : cases) {
        auto l = lay_out(c.source);
        ASSERT_TRUE(l) << c.source << ": " << error_of(c.source);
        int solid = 0, dashed = 0, rects = 0;
        for (const DisplayItem& item : l->items) {
            if (item.kind == DisplayItem::Kind::Line) {
                (item.dashed ? dashed : solid) += 1;
                // A horizontal rule has to run across the full table, so its width equals that of
                // the whole layout and not that of a single cell.
                EXPECT_NEAR(item.width, l->width, 1e-9) << c.source;
            }
            // The comparison yields 0 or 1, which makes the sum a count.
            rects += item.kind == DisplayItem::Kind::Rect;
        }
        EXPECT_EQ(solid, c.solid_lines) << c.source;
        EXPECT_EQ(dashed, c.dashed_lines) << c.source;
        EXPECT_EQ(rects, c.rects) << c.source;
    }
    // A dashed column separator is drawn as several dashes.
    auto dashes = lay_out("\\begin{array}{c:c}a&b\\\\c&d\\end{array}");
    ASSERT_TRUE(dashes);
    // The solid separator above is one Rect, so more than two of them here means that the line was
    // broken up.
    EXPECT_GT(std::count_if(dashes->items.begin(), dashes->items.end(),
                            [](const DisplayItem& i) { return i.kind == DisplayItem::Kind::Rect; }),
              2);
}

TEST(TexEnvironments, AlignedColumnsMeetAtTheRelation) {
    auto list = lay_out("\\begin{aligned}a+b&=c\\\\x&=yyyy\\end{aligned}", true);
    ASSERT_TRUE(list);
    auto equals = glyphs_of(*list, U'=');
    ASSERT_EQ(equals.size(), 2u);
    // The left cells a+b and x differ in width, as do the right ones, so equal places show that
    // the left column is set against the relation.
    EXPECT_NEAR(equals[0]->x, equals[1]->x, 1e-9);
    // The relation keeps its thick space on the left of the right-hand column.
    auto b = glyphs_of(*list, U'b');
    ASSERT_EQ(b.size(), 1u);
    // The bound is about 0.652, that is 0.43 and a medium space of 4/18. A thick space is 5/18, so
    // the distance from b to the relation must leave room for more than a medium one.
    EXPECT_GT(equals[0]->x - b[0]->x, 0.43 + 4.0 / 18);
    // The same in alignedat, whose pairs have no space between them.
    for (const char* source :
         {"\\begin{alignedat}{2}a&=b&c&=d\\end{alignedat}", "\\begin{aligned}a&=b\\end{aligned}"}) {
        auto pair = lay_out(source, true);
        ASSERT_TRUE(pair) << source;
        // In the alignedat source there are two relations; [0] takes the first in item order, the
        // one that belongs to b.
        const double gap = glyphs_of(*pair, U'b')[0]->x - glyphs_of(*pair, U'=')[0]->x;
        // Expected is 0.77778 + 0.27778 = 1.05556. The tolerance of 1e-6 leaves no room for extra
        // space at the column boundary, where the & stands between the empty left side of the cell
        // and the relation.
        EXPECT_NEAR(gap, 0.77778 + 5.0 / 18, 1e-6) << source; // the = and a thick space
    }
}

TEST(TexEnvironments, RowSpacingTagAndEnvironmentErrors) {
    auto tight = lay_out("\\begin{matrix}a\\\\b\\end{matrix}");
    auto loose = lay_out("\\begin{matrix}a\\\\[1em]b\\end{matrix}");
    ASSERT_TRUE(tight && loose);
    // The optional length after the row break asks for 1em more, and half of that is demanded, so
    // the check does not depend on how the extra is shared with the normal row distance.
    EXPECT_GT(loose->height + loose->depth, tight->height + tight->depth + 0.5);
    auto plain = lay_out("x=1");
    auto tagged = lay_out("x=1\\tag{7}");
    ASSERT_TRUE(plain && tagged);
    // The tag has to widen the layout by more than 1, so it counts as part of the box and is not
    // merely drawn outside it.
    EXPECT_GT(tagged->width, plain->width + 1.0);
    EXPECT_EQ(glyphs_of(*tagged, U'7').size(), 1u);
    struct Case {
        const char* source;
        // A fragment that must occur somewhere in the message. The wording around it may change
        // without breaking the test.
        const char* message;
    };
    const Case cases[] = {
        {"\\begin{pmatrix}1&2", "Missing \\end{pmatrix}"},
        {"\\begin{pmatrix}1\\end{bmatrix}", "Mismatched environment"},
        {"\\begin{foo}1\\end{foo}", "No such environment: foo"},
        {"a&b", "Unexpected '&'"},
        {"\\end{matrix}", "Unexpected '\\end'"},
        {"\\begin{array}{c}a&b\\end{array}", "Too many tab characters"},
        {"\\begin{array}{cx}a\\end{array}", "Unknown column alignment"},
        {"a\\hline b", "only allowed at the start of an array row"},
        {"x\\tag{1}\\tag{2}", "Multiple \\tag"},
        {"\\text{\\begin{matrix}a\\end{matrix}}", "only allowed in math mode"},
    };
    // The checks are not fatal, so one run reports every source whose message differs, together
    // with the message it gave.
    for (const Case& c : cases)
        EXPECT_NE(error_of(c.source).find(c.message), std::string::npos)
            << c.source << ": " << error_of(c.source);
}

TEST(TexEnvironments, ExtensibleArrowsAndBracesAreFilledPathsAsWideAsTheirText) {
    struct Case {
        const char* source;
        const char* label; // the glyphs whose extent the image must cover
    };
    // In the arrow with the optional argument the text below is the long one, and the arrow has to
    // grow with it although the text above is a single letter. That is why its label is abcdefgh.
    const Case cases[] = {
        {"\\xrightarrow{abc}", "abc"},       {"\\xleftarrow{abcdef}", "abcdef"},
        {"\\xleftrightarrow{abc}", "abc"},   {"\\xRightarrow{abcd}", "abcd"},
        {"\\xhookrightarrow{abc}", "abc"},   {"\\xrightarrow[abcdefgh]{a}", "abcdefgh"},
        {"\\overbrace{abcde}", "abcde"},     {"\\underbrace{abcde}", "abcde"},
        {"\\overrightarrow{abcd}", "abcd"},  {"\\widehat{abcd}", "abcd"},
        {"\\widetilde{abcdefg}", "abcdefg"}, {"\\overgroup{abc}", "abc"},
    };
    for (const Case& c : cases) {
        auto list = lay_out(c.source);
        ASSERT_TRUE(list) << c.source << ": " << error_of(c.source);
        // Both ranges start inverted. Without a path, path_lo stays at 1e9 and path_hi at -1e9, so
        // the coverage checks fail along with the path count.
        double text_lo = 1e9, text_hi = -1e9, path_lo = 1e9, path_hi = -1e9;
        int paths = 0;
        for (const DisplayItem& item : list->items) {
            if (item.kind == DisplayItem::Kind::Path) {
                EXPECT_TRUE(item.filled) << c.source;
                auto [lo, hi] = path_x_extent(item);
                // A construct may be made of several paths, so the range is taken over all of them
                // together.
                path_lo = std::min(path_lo, lo);
                path_hi = std::max(path_hi, hi);
                ++paths;
            } else if (item.kind == DisplayItem::Kind::Glyph &&
                       std::string_view(c.label).find(static_cast<char>(item.code)) !=
                           std::string_view::npos) {
                text_lo = std::min(text_lo, item.x);
                // An item gives the glyph's origin but not its width. The right edge is estimated
                // as 0.4 times the scale beyond the origin, so a letter in a smaller script adds
                // less.
                text_hi = std::max(text_hi, item.x + 0.4 * item.scale);
            }
        }
        EXPECT_GE(paths, 1) << c.source;
        // The slack of 0.05 lets the image start slightly inside the text. The bounds against the
        // box are tighter, at 0.01, because nothing may stick out of the layout.
        EXPECT_LE(path_lo, text_lo + 0.05) << c.source;
        EXPECT_GE(path_hi, text_hi - 0.05) << c.source;
        EXPECT_GE(path_lo, -0.01) << c.source; // the long paths are cut off at the box
        EXPECT_LE(path_hi, list->width + 0.01) << c.source;
    }
    // A brace's label stands above (over) or below (under) the brace.
    auto over = lay_out("\\overbrace{x}^{n}");
    auto under = lay_out("\\underbrace{x}_{n}");
    ASSERT_TRUE(over && under);
    // The y axis points down, so a label above has the smaller y. Demanding half a unit keeps an
    // ordinary superscript-like shift of a small amount from passing.
    EXPECT_LT(glyphs_of(*over, U'n')[0]->y, glyphs_of(*over, U'x')[0]->y - 0.5);
    EXPECT_GT(glyphs_of(*under, U'n')[0]->y, glyphs_of(*under, U'x')[0]->y + 0.5);
}

TEST(TexEnvironments, BoxesAndStrikesAreStrokedPaths) {
    struct Case {
        const char* source;
        // Strokes are Path items that are not filled: frames and cancel lines. Rects are the
        // filled backgrounds, which is why \fcolorbox, with a frame and a background, expects one
        // of each.
        int strokes, rects;
    };
    const Case cases[] = {
        {"\\cancel{x}", 1, 0},
        {"\\bcancel{x}", 1, 0},
        {"\\xcancel{xy}", 2, 0},
        {"\\boxed{x}", 1, 0},
        {"\\fbox{ab}", 1, 0},
        {"\\colorbox{red}{a}", 0, 1},
        {"\\fcolorbox{red}{blue}{a}", 1, 1},
    };
    for (const Case& c : cases) {
        auto list = lay_out(c.source);
        ASSERT_TRUE(list) << c.source << ": " << error_of(c.source);
        int strokes = 0, rects = 0;
        for (const DisplayItem& item : list->items) {
            strokes += item.kind == DisplayItem::Kind::Path && !item.filled;
            rects += item.kind == DisplayItem::Kind::Rect;
        }
        EXPECT_EQ(strokes, c.strokes) << c.source;
        EXPECT_EQ(rects, c.rects) << c.source;
    }
    // The frame of \boxed surrounds its content; \cancel runs from the bottom left to the top right.
    auto boxed = lay_out("\\boxed{x}");
    // The reference points into the items of boxed, which therefore has to stay alive and
    // unmodified until the last comparison with x.
    const DisplayItem& x = *glyphs_of(*boxed, U'x')[0];
    // Finds the frame as the first path. The table above expects exactly one for this source, so
    // there is no second path it could be confused with.
    auto frame = std::find_if(boxed->items.begin(), boxed->items.end(),
                              [](const DisplayItem& i) { return i.kind == DisplayItem::Kind::Path; });
    auto [lo, hi] = path_x_extent(*frame);
    EXPECT_LT(lo, x.x);
    EXPECT_GT(hi, x.x + 0.5);
    auto cancel = lay_out("\\cancel{x}");
    auto line = std::find_if(cancel->items.begin(), cancel->items.end(),
                             [](const DisplayItem& i) { return i.kind == DisplayItem::Kind::Path; });
    // Exactly two commands make a single straight segment, so command 0 holds its start and
    // command 1 its end. The test stops here if the count differs, since both are indexed below.
    ASSERT_EQ(line->commands.size(), 2u);
    EXPECT_LT(line->commands[0].p[0], line->commands[1].p[0]);
    EXPECT_GT(line->commands[0].p[1], line->commands[1].p[1]); // y downward: it rises
    // Colours: the background of \colorbox, the frame of \fcolorbox.
    auto colored = lay_out("\\fcolorbox{red}{blue}{a}");
    // \fcolorbox takes the frame colour first and the background second, so red must reach the
    // path and blue the rectangle. Swapped arguments would fail both checks.
    for (const DisplayItem& item : colored->items) {
        if (item.kind == DisplayItem::Kind::Rect) {
            EXPECT_EQ(item.color, (Rgba{0, 0, 1, 1}));
        }
        if (item.kind == DisplayItem::Kind::Path) {
            EXPECT_EQ(item.color, (Rgba{1, 0, 0, 1}));
        }
    }
}

TEST(TexEnvironments, PhantomsLapsSmashAndRaise) {
    struct Case {
        const char* source;
        const char* same_as; // the same box (width, height, depth) as this source
        // Compared with the number of all items, not just glyphs, so a lap or smash may not add
        // any path or rectangle, and a phantom must leave the list empty.
        int glyphs;
    };
    // A \vphantom has no width but the full height and depth, just the box a lap must have while
    // still drawing its letter. An \hphantom is the counterpart for \smash, with width only.
    // \phantom{xy} is its own reference, so that case rests on its item count of 0.
    const Case cases[] = {
        {"\\rlap{x}", "\\vphantom{x}", 1},     {"\\llap{x}", "\\vphantom{x}", 1},
        {"\\mathclap{x}", "\\vphantom{x}", 1}, {"\\smash{y}", "\\hphantom{y}", 1},
        {"\\phantom{xy}", "\\phantom{xy}", 0}, {"\\hphantom{xy}\\vphantom{y}", "\\phantom{xy}", 0},
    };
    for (const Case& c : cases) {
        auto list = lay_out(c.source);
        auto expected = lay_out(c.same_as);
        ASSERT_TRUE(list && expected) << c.source;
        EXPECT_NEAR(list->width, expected->width, 1e-9) << c.source;
        EXPECT_NEAR(list->height, expected->height, 1e-9) << c.source;
        EXPECT_NEAR(list->depth, expected->depth, 1e-9) << c.source;
        EXPECT_EQ(static_cast<int>(list->items.size()), c.glyphs) << c.source;
    }
    auto raised = lay_out("\\raisebox{1em}{x}");
    auto plain = lay_out("\\text{x}");
    // Raising by 1em adds exactly 1 to the height, since the layout is measured in em and the text
    // is at normal size.
    EXPECT_NEAR(raised->height, plain->height + 1, 1e-9);
    auto llap = lay_out("\\llap{x}");
    // The box of \llap has no width and its content ends at the origin, so the letter starts at a
    // negative x.
    EXPECT_LT(llap->items[0].x, -0.3);
}

TEST(TexEnvironments, SizesScaleTheGlyphs) {
    struct Case {
        const char* source;
        // Factor relative to normal size, which is 1. In the case with a superscript it is that of
        // the base, the first item.
        double scale;
    };
    const Case cases[] = {{"\\tiny x", 0.5},     {"\\scriptsize x", 0.7}, {"\\small x", 0.9},
                          {"\\normalsize x", 1}, {"\\Large x", 1.44},     {"\\Huge x", 2.488},
                          {"\\Large x^2", 1.44}};
    for (const Case& c : cases) {
        auto list = lay_out(c.source);
        ASSERT_TRUE(list) << c.source;
        EXPECT_NEAR(list->items[0].scale, c.scale, 1e-9) << c.source;
    }
    // A script at \Large is smaller than its base but larger than a normal script.
    auto large = lay_out("\\Large x^2");
    // The items are the base and then its script. The lower bound of 0.7 is the size of
    // \scriptsize in the table above.
    EXPECT_LT(large->items[1].scale, 1.44);
    EXPECT_GT(large->items[1].scale, 0.7);
    // The size ends with its group.
    auto grouped = lay_out("{\\Large a}b");
    // The second item is the b after the closing brace; a size that leaked out of the group would
    // give it 1.44.
    EXPECT_NEAR(grouped->items[1].scale, 1, 1e-9);
}

TEST(TexEnvironments, StackedRelations) {
    auto stacked = lay_out("a\\stackrel{!}{=}b");
    ASSERT_TRUE(stacked);
    auto bang = glyphs_of(*stacked, U'!');
    auto eq = glyphs_of(*stacked, U'=');
    ASSERT_EQ(bang.size(), 1u);
    EXPECT_LT(bang[0]->y, eq[0]->y - 0.3);
    EXPECT_LT(bang[0]->scale, 1);
    // \stackrel makes a relation: thick spaces around it, as around = itself.
    auto plain = lay_out("a=b");
    // Losing the thick spaces would shorten the distance from a to b by 2 × 5/18, about 0.56, far
    // more than the tolerance of 0.05. The small tolerance is for the box of the stack against
    // that of a bare relation.
    EXPECT_NEAR(glyphs_of(*stacked, U'b')[0]->x - glyphs_of(*stacked, U'a')[0]->x,
                glyphs_of(*plain, U'b')[0]->x - glyphs_of(*plain, U'a')[0]->x, 0.05);
    auto under = lay_out("\\underset{i}{x}");
    EXPECT_GT(glyphs_of(*under, U'i')[0]->y, glyphs_of(*under, U'x')[0]->y);
    auto sub = lay_out("\\sum_{\\substack{i<m\\\\j<n}}x", true);
    ASSERT_TRUE(sub) << error_of("\\sum_{\\substack{i<m\\\\j<n}}x");
    // The rows of \substack run downward, so the j of the second row has the larger y.
    EXPECT_GT(glyphs_of(*sub, U'j')[0]->y, glyphs_of(*sub, U'i')[0]->y);
}

TEST(TexEnvironments, ChemistryFormulaeAndEquations) {
    auto water = lay_out("\\ce{H2O}");
    ASSERT_TRUE(water);
    auto h = glyphs_of(*water, U'H'), two = glyphs_of(*water, U'2'), o = glyphs_of(*water, U'O');
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(h[0]->font, "Main-Regular"); // elements are upright
    EXPECT_LT(two[0]->scale, h[0]->scale);
    EXPECT_GT(two[0]->y, h[0]->y); // a subscript
    EXPECT_LT(h[0]->x, two[0]->x);
    EXPECT_LT(two[0]->x, o[0]->x);

    auto ion = lay_out("\\ce{SO4^2-}");
    ASSERT_TRUE(ion);
    // In SO4^2- the 4 is a count and becomes a subscript without any mark, while the caret lifts
    // the 2.
    EXPECT_LT(glyphs_of(*ion, U'2')[0]->y, glyphs_of(*ion, U'4')[0]->y); // charge over count
    auto sodium = lay_out("\\ce{Na+}");
    // A plus directly after the element, without a space, is a charge and is set in script size.
    // With spaces around it, as in the equations below, it is an operator.
    EXPECT_LT(glyphs_of(*sodium, U'+')[0]->scale, 1);

    // Equations: coefficients stay full size, arrows are paths with their text over them.
    struct Case {
        const char* source;
        // A lower bound, so an arrow may be built from more paths. With 0 the case only checks
        // that the source parses and gives a layout of positive width.
        int min_paths;
    };
    const Case cases[] = {
        {"\\ce{2H2 + O2 -> 2H2O}", 1},
        {"\\ce{A <=> B}", 2},
        {"\\ce{A <=>> B}", 2},
        {"\\ce{A <- B}", 1},
        {"\\ce{A <-> B}", 2},
        {"\\ce{A ->[x][y] B}", 1},
        {"\\ce{CaCO3(s) -> CaO(s) + CO2 ^}", 1},
        {"\\ce{Fe(OH)3}", 0},
        {"\\ce{CuSO4*5H2O}", 0},
        {"\\ce{^{227}_{90}Th}", 0},
        {"\\ce{CH2=CH2}", 0},
        {"\\pu{123 kJ/mol}", 0},
        {"\\pu{1.2e3 m/s2}", 0},
        {"\\ce{$x$ A}", 0},
    };
    for (const Case& c : cases) {
        auto list = lay_out(c.source);
        ASSERT_TRUE(list) << c.source << ": " << error_of(c.source);
        const auto paths = std::count_if(list->items.begin(), list->items.end(), [](const DisplayItem& i) {
            return i.kind == DisplayItem::Kind::Path;
        });
        EXPECT_GE(paths, c.min_paths) << c.source;
        EXPECT_GT(list->width, 0) << c.source;
    }
    auto coefficient = lay_out("\\ce{2H2O}");
    // The same digit is a subscript after an element but a full-size coefficient before one; the
    // very first 2 of this formula must keep scale 1.
    EXPECT_NEAR(glyphs_of(*coefficient, U'2')[0]->scale, 1, 1e-9);
    auto labelled = lay_out("\\ce{A ->[heat] B}");
    EXPECT_EQ(glyphs_of(*labelled, U'h').size(), 1u);
    auto quantity = lay_out("\\pu{123 kJ/mol}");
    // Units are upright like elements, not italic like variables.
    EXPECT_EQ(glyphs_of(*quantity, U'k')[0]->font, "Main-Regular");
    EXPECT_NE(error_of("\\ce{").find("Missing '}'"), std::string::npos);
    // \ce is refused inside \text, and the message has to name text mode as the reason.
    EXPECT_NE(error_of("\\text{\\ce{H2O}}").find("text mode"), std::string::npos);
}

// The glyph items of a layout in order: their characters, fonts, places and scales.
std::string glyph_trace(const DisplayList& list) {
    // Numbers are printed with six decimals, so two traces match when places and scales agree to
    // that precision. Characters appear as code numbers, for example 50 for the digit 2. Other
    // kinds of item are left out.
    std::string out;
    for (const DisplayItem& item : list.items)
        if (item.kind == DisplayItem::Kind::Glyph)
            out += std::to_string(item.code) + " " + item.font + " " + std::to_string(item.x) + " " +
                   std::to_string(item.y) + " " + std::to_string(item.scale) + "\n";
    return out;
}

TEST(TexEnvironments, ChemistryHydrateDotsAndGasArrows) {
    // A full stop between a formula and a number is the dot of a hydrate, set as the star is.
    const std::pair<const char*, const char*> hydrates[] = {
        {"\\ce{CuSO4.5H2O}", "\\ce{CuSO4*5H2O}"},
        {"\\ce{Na2CO3.10H2O}", "\\ce{Na2CO3*10H2O}"},
        {"\\ce{CaSO4.1/2H2O}", "\\ce{CaSO4*1/2H2O}"},
    };
    for (const auto& [dot, star] : hydrates) {
        auto a = lay_out(dot), b = lay_out(star);
        ASSERT_TRUE(a && b) << dot;
        // Comparing whole traces covers fonts, places and scales of all glyphs at once, so the dot
        // may not differ from the star even in the spacing around it.
        EXPECT_EQ(glyph_trace(*a), glyph_trace(*b)) << dot;
        EXPECT_NEAR(a->width, b->width, 1e-12) << dot;
    }
    auto copper = lay_out("\\ce{CuSO4.5H2O}");
    ASSERT_TRUE(copper);
    EXPECT_LT(glyphs_of(*copper, U'4')[0]->scale, 1);          // the count
    EXPECT_NEAR(glyphs_of(*copper, U'5')[0]->scale, 1, 1e-12); // the coefficient of the water
    EXPECT_EQ(glyphs_of(*copper, U'\u22C5').size(), 1u);       // the dot

    // After a gas or precipitate arrow, a standing plus is the binary plus of the equation: as far from
    // the formula after it as a plus between two formulae.
    auto gap_after_plus = [](const char* source, char32_t next) {
        auto list = lay_out(source);
        EXPECT_TRUE(list) << source;
        if (!list)
            return 0.0;
        auto plus = glyphs_of(*list, U'+');
        auto after = glyphs_of(*list, next);
        EXPECT_FALSE(plus.empty() || after.empty()) << source;
        return plus.empty() || after.empty() ? 0.0 : after.back()->x - plus.back()->x;
    };
    const double plain = gap_after_plus("\\ce{NH3 + H2O}", U'H');
    EXPECT_NEAR(gap_after_plus("\\ce{NH4+ + OH- <=> NH3 ^ + H2O}", U'H'), plain, 1e-9);
    EXPECT_NEAR(gap_after_plus("\\ce{AgCl v + H2O}", U'H'), plain, 1e-9);
    // The arrow stands right after its formula.
    auto gas = lay_out("\\ce{CO2 ^}");
    auto bare = lay_out("\\ce{CO2}");
    ASSERT_TRUE(gas && bare);
    ASSERT_EQ(glyphs_of(*gas, U'\u2191').size(), 1u);
    // The formula without the arrow ends at its width, so an arrow placed exactly there has no
    // space before it.
    EXPECT_NEAR(glyphs_of(*gas, U'\u2191')[0]->x, bare->width, 1e-9);
}

TEST(TexEnvironments, BuiltInMacrosOfTheTableWork) {
    // Every macro that a formula can name, with letters for its arguments, parses and lays out.
    int checked = 0;
    std::vector<std::string> failures;
    for (const MacroEntry& entry : macro_table()) {
        std::string_view name = entry.name(), body = entry.body();
        // Passes over names containing @, names of a single character and names that do not start
        // with a backslash; only the rest are tried as commands.
        if (name.find('@') != std::string_view::npos || name.size() < 2 || name[0] != '\\')
            continue;
        int params = 0;
        // The highest #n in the body is the number of arguments, whatever order they are used in:
        // a body of #2#1 gives 2. Writing i + 1 < size avoids the unsigned wrap that size - 1
        // would have for an empty body.
        for (std::size_t i = 0; i + 1 < body.size(); ++i)
            if (body[i] == '#' && body[i + 1] >= '1' && body[i + 1] <= '9')
                params = std::max(params, body[i + 1] - '0');
        if (body == "{" || body == "}") // \bgroup and \egroup only come in pairs
            continue;
        std::string args;
        for (int i = 0; i < params; ++i)
            args += "{a}";
        ++checked;
        // Some take arguments their body does not show (they hand over to a command), or belong in a table.
        const std::string command(name);
        // One accepted form is enough. The later ones offer a letter, a length, a sign with two
        // lengths, and a place inside a matrix cell, for macros that the bare form does not suit.
        const std::string forms[] = {command + args, command + "{a}", command + "{1em}",
                                     command + "+{1mu}{1em}",
                                     "\\begin{matrix}a" + command + " b\\end{matrix}"};
        // The optional returned by lay_out serves as the condition, and the search stops at the
        // first form that lays out. The report shows the first form and its error, even though the
        // others failed too.
        if (std::none_of(std::begin(forms), std::end(forms), [](const std::string& f) { return lay_out(f); }))
            failures.push_back(forms[0] + ": " + error_of(forms[0]));
    }
    // Guards against a test that passes because the table is empty or the filter above skips
    // nearly everything.
    EXPECT_GT(checked, 250);
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

TEST(TexEnvironments, MalformedInputFailsOrRenders) {
    std::vector<std::string> sources = {
        "\\begin{pmatrix}",
        "\\begin{pmatrix}1&2\\\\",
        "\\end{pmatrix}",
        "\\begin{}",
        "\\begin",
        "&&&",
        "\\\\",
        "a\\\\b",
        "\\ce{A ->[}",
        "\\ce{->}",
        "\\ce{((((}",
        "\\ce{^^^}",
        "\\pu{e}",
        "\\xrightarrow",
        "\\overbrace",
        "\\fbox{$}",
        "\\fbox{$x}",
        "\\colorbox{}{x}",
        "\\raisebox{x}{y}",
        "\\smash[",
        "\\begin{array}{",
        "\\begin{array}{c}\\hline",
        "\\tag{\\tag{1}}",
        "\\Huge\\tiny\\Large",
        "\\cancel",
        "\\stackrel{a}",
        "\\ce{\\ce{\\ce{H2O}}}",
        "\\begin{alignedat}{0}a\\end{alignedat}",
    };
    // Deep nesting of fractions, scripts, environments and boxes.
    for (const char* unit : {"\\frac{", "x^{", "\\sqrt{", "\\boxed{", "\\begin{matrix}", "\\ce{",
                             "\\xrightarrow{", "\\overbrace{", "\\sqrt["}) {
        std::string s;
        // The units are never closed, so each source is both 300 levels deep and incomplete.
        // Either a limit on nesting or the missing end may stop the parser, as long as it reports
        // an error.
        for (int i = 0; i < 300; ++i)
            s += unit;
        sources.push_back(s);
    }
    // A big array stops at its cell limit.
    std::string big = "\\begin{matrix}";
    // 3000 rows of two cells make 6000 cells. The last check of the test requires that the error
    // for this source names the cell limit.
    for (int i = 0; i < 3000; ++i)
        big += "a&a\\\\";
    sources.push_back(big + "\\end{matrix}");
    // Random soups of the engine's commands and characters, 4000 characters each.
    const char* pieces[] = {"\\begin{matrix}",
                            "\\end{matrix}",
                            "&",
                            "\\\\",
                            "{",
                            "}",
                            "^",
                            "_",
                            "\\frac",
                            "\\ce{",
                            "->",
                            "<=>",
                            "\\xrightarrow",
                            "[",
                            "]",
                            "\\hline",
                            "\\cancel",
                            "\\boxed",
                            "\\left(",
                            "\\right)",
                            "\\Large",
                            "$",
                            "\\text{",
                            "x",
                            "2",
                            " ",
                            "\\overbrace",
                            "\\begin{array}{c|c}",
                            "\\end{array}",
                            "\\tag{",
                            "\\sqrt[",
                            "\\substack{"};
    // The seed is fixed and the output of mt19937 is laid down by the standard, so the same soups
    // are made in each run and a failure can be repeated.
    std::mt19937 random(24);
    for (int n = 0; n < 40; ++n) {
        std::string s;
        while (s.size() < 4000)
            s += pieces[random() % std::size(pieces)];
        // The last piece may run past 4000 characters. Cutting it off can leave half a command at
        // the end, which is one more kind of broken input.
        s.resize(4000);
        sources.push_back(s);
    }
    // Both outcomes are accepted here, but each has a condition: a parsed source must lay out to a
    // finite width, and a refused one must carry a message. Running through the list at all also
    // shows that no source crashes the engine or keeps it from returning.
    for (const std::string& s : sources) {
        auto parsed = parse_tex(s);
        if (std::holds_alternative<ParseTree>(parsed)) {
            DisplayList list = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{true, Rgba{}});
            // Only the first 80 characters are printed, since the sources can be thousands of
            // characters long.
            EXPECT_TRUE(std::isfinite(list.width)) << s.substr(0, 80);
        } else {
            EXPECT_FALSE(std::get<ParseError>(parsed).message.empty()) << s.substr(0, 80);
        }
    }
    EXPECT_NE(error_of(big + "\\end{matrix}").find("Too many cells"), std::string::npos);
}

} // namespace tex_environments_test
