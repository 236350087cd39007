#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "language/analysis/completion.hpp"
#include "language/lsp/completion_results.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/publishing.hpp"

using namespace quivane::language;

// Named: the test programs are unity builds, where anonymous helpers of several files meet.
namespace completion_edits_test {

const std::string kFigure = "file:///t/a.qui";
const std::string kSheet = "file:///t/s.qcss";

// The offset of a protocol position in an ASCII text.
std::size_t offset_of(const std::string& text, const nlohmann::json& position) {
    std::size_t at = 0;
    for (int line = position["line"].get<int>(); line > 0; --line)
        at = text.find('\n', at) + 1;
    return at + position["character"].get<std::size_t>();
}

struct Offered {
    std::string text; // the document, without the cursor mark
    nlohmann::json items;
    std::vector<std::string> labels;

    // The document after the client applies the text edit of the item labelled `label`.
    std::string applied(const std::string& label) const {
        for (const auto& item : items) {
            if (item["label"] != label)
                continue;
            const nlohmann::json& edit = item["textEdit"];
            const std::size_t from = offset_of(text, edit["range"]["start"]);
            const std::size_t to = offset_of(text, edit["range"]["end"]);
            return text.substr(0, from) + edit["newText"].get<std::string>() + text.substr(to);
        }
        return "(" + label + " not offered)";
    }
};

// The protocol items at "|" in `marked`, stored under `uri` beside `others`.
Offered offered(const std::string& marked, const std::string& uri,
                const std::vector<std::pair<std::string, std::string>>& others) {
    const std::size_t cursor = marked.find('|');
    Offered out;
    out.text = marked.substr(0, cursor) + marked.substr(cursor + 1);
    ServerContext context;
    store_document(context, uri, out.text);
    for (const auto& [other, text] : others)
        store_document(context, other, text);
    CompletionAnswer answer = compute_completion_answer(context, uri, cursor);
    out.items = completion_result_json(answer.items, true, context, uri, cursor);
    for (const auto& item : out.items)
        out.labels.push_back(item["label"].get<std::string>());
    return out;
}

// Each of `present` is among the labels offered at the cursor of `marked`, and none of `absent` is.
void expect_labels(const std::string& marked, const Offered& out, const std::vector<std::string>& present,
                   const std::vector<std::string>& absent) {
    for (const std::string& label : present)
        EXPECT_NE(std::find(out.labels.begin(), out.labels.end(), label), out.labels.end())
            << marked << ": " << label << " not offered";
    for (const std::string& label : absent)
        EXPECT_EQ(std::find(out.labels.begin(), out.labels.end(), label), out.labels.end())
            << marked << ": " << label << " offered";
}

// How far every item offered at a cursor is checked: not at all, its range and the text it leaves
// around it, or that too and the checks of the text it gives.
enum class Every { No, InPlace, Valid };

// Every item offered at `cursor` (an offset in the marked text, which is the text's too) replaces the word
// around it alone (in code letters, digits and "_"; in a stylesheet "-" too), or, with nothing of that
// word before the cursor, is inserted at the cursor; a ":" or "=" after the word is kept and not written
// again. With `Every::Valid` an item that does not open a call leaves a text whose checks find no syntax
// error, unknown unit or unknown name.
void expect_every_item_in_place(const Offered& out, std::size_t cursor,
                                const std::vector<std::pair<std::string, std::string>>& others, Every every,
                                bool sheet) {
    auto name_byte = [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (sheet && c == '-');
    };
    std::size_t from = cursor;
    while (from > 0 && name_byte(out.text[from - 1]))
        --from;
    std::size_t to = cursor;
    while (from < cursor && to < out.text.size() && name_byte(out.text[to]))
        ++to;
    const std::string kept_after = out.text.substr(to);
    const std::size_t separator = kept_after.find_first_not_of(" \t");
    const bool separated =
        separator != std::string::npos && (kept_after[separator] == ':' || kept_after[separator] == '=');
    for (const auto& item : out.items) {
        const std::string label = item["label"].get<std::string>();
        const std::string after = out.applied(label);
        const std::string inserted = item["textEdit"]["newText"].get<std::string>();
        EXPECT_TRUE(after.starts_with(out.text.substr(0, from)) && after.ends_with(kept_after) &&
                    after.size() >= from + kept_after.size())
            << out.text << " + " << label << ": " << after;
        if (separated)
            EXPECT_EQ(inserted, label) << out.text << " + " << label << ": " << after;
        if (every != Every::Valid || inserted.ends_with("("))
            continue;
        ServerContext context;
        store_document(context, kFigure, after);
        for (const auto& [other, text] : others)
            store_document(context, other, text);
        for (const auto& problem : document_diagnostics(context, kFigure)) {
            const std::string code = problem["code"].get<std::string>();
            EXPECT_TRUE(code != "E_SYNTAX" && code != "E_UNIT" && code != "E_NAME")
                << out.text << " + " << label << ": " << after << ": " << problem.dump();
        }
    }
}

} // namespace completion_edits_test

using namespace completion_edits_test;

// What is offered is what may stand there, and accepting it gives a text that runs: a unit completes the
// number before it (never replacing its digits), only units follow a number, nothing but "{" follows
// `import`, a rule for a kind of shape is offered the properties running accepts for that kind, a placement
// the options that reach what it places, and class names come from selectors alone.
TEST(CompletionEdits, OfferedWhereValidAndAppliedInPlace) {
    const std::vector<std::pair<std::string, std::string>> theme = {
        {kSheet, "/* Theme for sales.qui, see notes.txt */\n.card { fill: red; }\n"}};
    struct Case {
        std::string marked;
        std::string uri;
        std::vector<std::string> present; // offered; the first is applied
        std::vector<std::string> absent;
        std::string after; // the text once the first present label is applied
        // Every item offered replaces only the word around the cursor, or is inserted at the cursor when
        // nothing of that word is written before it; Valid: in code, and unless it opens a call, it leaves
        // a text whose checks find no syntax, unit or name error.
        Every every = Every::No;
    };
    const std::vector<Case> cases = {
        // units after a number: over the unit's letters only, those of the argument's type
        {"r = rect(size = (10|, 5mm))",
         kFigure,
         {"mm", "cm", "pt"},
         {"r", "rect", "auto", "deg"},
         "r = rect(size = (10mm, 5mm))"},
        {"r = rect(size = (10m|, 5mm))",
         kFigure,
         {"mm"},
         {"cm", "c", "r", "rect"},
         "r = rect(size = (10mm, 5mm))"},
        {"r = rect(size = (1.5|mm, 5mm))", kFigure, {"cm", "mm"}, {"deg"}, "r = rect(size = (1.5cm, 5mm))"},
        {"l = line(length = 10mm, angle = 45|)",
         kFigure,
         {"deg", "rad"},
         {"mm", "l"},
         "l = line(length = 10mm, angle = 45deg)"},
        {"x = 2|", kFigure, {"pt", "deg"}, {"x", "rect"}, "x = 2pt"},
        {"c = canvas(size = (80mm, 60mm))\nc.add(r, opacity = 0.5|)", kFigure, {}, {"mm", "r", "c"}, ""},
        // a number and a space: a word there is the number's unit
        {"x = 10 |", kFigure, {"mm", "pt", "deg"}, {"x", "rect", "auto"}, "x = 10 mm", Every::Valid},
        {"x = 10 m|", kFigure, {"mm"}, {"cm", "x", "max"}, "x = 10 mm", Every::Valid},
        {"l = line(length = 10mm, angle = 45 |)",
         kFigure,
         {"deg", "rad"},
         {"mm", "l", "line"},
         "l = line(length = 10mm, angle = 45 deg)",
         Every::Valid},
        // in code "-" is the operator: a name is replaced, never the "-w" after it
        {"w = 2mm\nx = w|-w", kFigure, {"w"}, {}, "w = 2mm\nx = w-w", Every::Valid},
        {"wide = 1mm\nw = 2mm\nx = w|-w",
         kFigure,
         {"wide"},
         {},
         "wide = 1mm\nw = 2mm\nx = wide-w",
         Every::Valid},
        {"w = 2mm\nx = -w|-w", kFigure, {"w"}, {}, "w = 2mm\nx = -w-w", Every::Valid},
        // an argument's name written already: renamed, with its "=" left alone
        {"c = canvas(size = (80mm, 60mm))\nc.add(rect(size = (1mm, 1mm), fi|ll = \"#3366cc\"))",
         kFigure,
         {"fill"},
         {"size"},
         "c = canvas(size = (80mm, 60mm))\nc.add(rect(size = (1mm, 1mm), fill = \"#3366cc\"))",
         Every::Valid},
        // nothing of the word written before the cursor: an item is inserted there, and the word after it
        // (the operand or property that follows) is kept
        {"c = canvas(size = (80mm, 60mm))\ncolours = |palette(\"tab10\")",
         kFigure,
         {"c"},
         {},
         "c = canvas(size = (80mm, 60mm))\ncolours = cpalette(\"tab10\")",
         Every::InPlace},
        {"w = 2mm\nx = |w-w", kFigure, {"w"}, {}, "w = 2mm\nx = ww-w", Every::InPlace},
        {".a { |fill: red; }", kSheet, {"opacity"}, {}, ".a { opacity: fill: red; }", Every::InPlace},
        // a property's name written already: renamed, with its ":" left alone
        {".a { fi|ll: red; }", kSheet, {"fill"}, {}, ".a { fill: red; }", Every::InPlace},
        {".a { border-c|olor : red; }",
         kSheet,
         {"border-color"},
         {},
         ".a { border-color : red; }",
         Every::InPlace},
        {"style { rect { op| : 0.5 } }",
         kFigure,
         {"opacity"},
         {},
         "style { rect { opacity : 0.5 } }",
         Every::InPlace},
        // a new statement on a line of its own takes any name
        {"x = 10\n|", kFigure, {"x", "rect"}, {}, "x = 10\nx", Every::Valid},
        // after `import` only "{" may follow
        {"import |", kFigure, {}, {"c", "auto", "bar", "rect"}, ""},
        // a rule for a kind of shape: the properties running accepts for that kind (for a list, those one
        // of its selectors takes)
        {"rect { | }",
         kSheet,
         {"fill", "opacity", "border-color", "border"},
         {"font-size", "color", "tick-color", "grid-color", "font-family", "line-height", "line",
          "line-color", "end-cap", "start-head"},
         "rect { fill:  }"},
        {"ellipse { font-s| }", kSheet, {}, {"font-size"}, ""},
        {".a rect.b, ellipse { | }",
         kSheet,
         {"fill", "background", "border-color"},
         {"color", "font-size", "line-color"},
         ".a rect.b, ellipse { fill:  }"},
        {"rect, line { | }",
         kSheet,
         {"fill", "border-color", "line-color"},
         {"color", "font-size"},
         "rect, line { fill:  }"},
        {".x, .a rect.b, ellipse { | }",
         kSheet,
         {"fill", "color", "font-size"},
         {},
         ".x, .a rect.b, ellipse { fill:  }"},
        {"rect, text { font-s| }", kSheet, {"font-size"}, {}, "rect, text { font-size:  }"},
        {"text { color: red; }\n/* a text { */ line { | }",
         kSheet,
         {"opacity"},
         {"color", "font-size"},
         "text { color: red; }\n/* a text { */ line { opacity:  }"},
        {"style { rect { | } }", kFigure, {"fill"}, {"color"}, "style { rect { fill:  } }"},
        // a placement: its own options and the style options of what it places, when that is known
        {"c = canvas(size = (80mm, 60mm))\nc.add(rect(size = (10mm, 10mm)), |)",
         kFigure,
         {"border_color", "opacity", "anchor"},
         {"line_color", "font_size", "color"},
         "c = canvas(size = (80mm, 60mm))\nc.add(rect(size = (10mm, 10mm)), border_color=)"},
        {"c = canvas(size = (80mm, 60mm))\nl = line(length = 5mm)\nc.add(l, |)",
         kFigure,
         {"line_color", "offset"},
         {"border_color", "font_size"},
         "c = canvas(size = (80mm, 60mm))\nl = line(length = 5mm)\nc.add(l, line_color=)"},
        {"c = canvas(size = (80mm, 60mm))\nc.add(f(), |)",
         kFigure,
         {"line_color", "border_color"},
         {},
         "c = canvas(size = (80mm, 60mm))\nc.add(f(), line_color=)"},
        // classes from selectors, never from a comment's words
        {"r = rect(class = \"|\")", kFigure, {"card"}, {"qui", "txt"}, "r = rect(class = \"card\")"},
        {".|", "file:///t/t.qcss", {"card"}, {"qui", "txt"}, ".card"},
    };
    const std::vector<std::pair<std::string, std::string>> lib = {{"file:///t/lib.qui", "export gap = 2mm"}};
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> others = theme;
        others.insert(others.end(), lib.begin(), lib.end());
        if (c.uri == kSheet)
            others.clear();
        const Offered out = offered(c.marked, c.uri, others);
        expect_labels(c.marked, out, c.present, c.absent);
        if (!c.present.empty())
            EXPECT_EQ(out.applied(c.present.front()), c.after) << c.marked;
        if (c.every != Every::No)
            expect_every_item_in_place(out, c.marked.find('|'), others, c.every,
                                       c.uri == kSheet || c.marked.starts_with("style"));
    }
    // Nothing at all: after `import`, after a plain number, after a complete operand (a name would be a
    // unit, or stand where only an operator, a comma, a closer or "{" may), a property of text in a rule
    // for a shape.
    for (const std::string marked :
         {"import |", "c = canvas(size = (80mm, 60mm))\nc.add(r, opacity = 0.5|)", "import \n|",
          "c = canvas(size = (80mm, 60mm))\nc.add(r, opacity = 0.5 |)", "r = rect(size = (1mm, 2mm)|",
          "c = canvas(size = (60mm, 40mm)|)", "c = canvas(size = (60mm, 40mm) |)",
          "c = canvas(size = (60mm, 40mm)\n  |)", "for i in range(3)|", "for i in range(3) |",
          "w = 2mm\nx = w |", "t = \"a\" |", "for i |", "x = [1mm, w]|"})
        EXPECT_EQ(offered(marked, kFigure, lib).labels, std::vector<std::string>()) << marked;
    EXPECT_EQ(offered("ellipse { font-s| }", kSheet, {}).labels, std::vector<std::string>());
}

// A stylesheet open on its own shows the refusals running a figure that uses it gives: a rule for a kind of
// shape that sets a property of text or of plot parts, at the declaration, in the session's language.
TEST(CompletionEdits, StylesheetChecksRefuseWhatRunningRefuses) {
    struct Case {
        std::string uri;
        std::string text;
        std::string locale;
        std::string message; // the start of the one message ("": no problem)
        std::size_t from;
    };
    const std::vector<Case> cases = {
        {kSheet, "rect { color: red; }", "en", "rect does not use property color", 7},
        {kSheet, "ellipse { font-size: 12pt }", "zh-CN", "ellipse 不使用属性 font_size", 10},
        {kSheet, "rect { fill: red; }\n.a > line.b { tick-color: red; }", "en",
         "line does not use property tick_color", 34},
        // a stroke option of the other set, the shorthands too: what the kind takes is suggested
        {kSheet, "rect { line-color: red; }", "en",
         "rect does not use property line_color, did you mean \"border_color\"?", 7},
        {kSheet, "line { line-width: 1pt; border: 1pt solid red; }", "zh-CN",
         "line 不使用属性 border，是否指 \"line\"？", 24},
        // any other property the kind's call does not take: a box's background on an ellipse, a cap on a rect
        {kSheet, "ellipse { fill: red; background: red; }", "en", "ellipse does not use property background",
         21},
        {kSheet, "rect { end-cap: round; }", "zh-CN", "rect 不使用属性 end_cap", 7},
        // rules of classes, of any kind, of text, of a part, a fill for any shape: nothing refused
        {kSheet,
         ".card { color: red; line-color: red; }\ntext { font-size: 9pt; }\n* { color: red; }\n"
         "rect::axis { color: red; line-color: red; }\ngroup { line-color: red; }\nline { fill: red; --gap: "
         "1mm; }",
         "en", "", 0},
        {kFigure, "style { rect { grid-color: red; } }", "en", "rect does not use property grid_color", 15},
        // a list of selectors sets what one of them takes; refused only what none takes, in the words of the
        // first
        {kSheet,
         "rect, text { color: red; }\ntext, rect { font-size: 9pt; }\nrect.note, .x { color: red; }\n"
         "group > rect, text { font-size: 9pt; }\nrect, line { line-color: red; border-color: red; }",
         "en", "", 0},
        {kSheet, "rect, ellipse.a { fill: red; font-size: 9pt; }", "zh-CN", "rect 不使用属性 font_size", 29},
        {kFigure, "style { group > ellipse, rect { color: red; } }", "en",
         "ellipse does not use property color", 32},
        // a number too large to hold, or written with an exponent, refused as running refuses it
        {kSheet, "rect { border-width: 1e2pt; }", "en",
         "Numbers of a stylesheet are written without an exponent: border_width got \"1e2pt\"; write 100pt",
         7},
        {kSheet, "rect { opacity: 1" + std::string(400, '0') + "; }", "zh-CN", "opacity 的数值不是有限值", 7},
        // values, read as the cascade reads them: colours, paints, words, a shorthand's pieces
        {kSheet, ".a { fill: notapaint; }", "zh-CN", "颜色须为十六进制", 5},
        {kSheet, ".a { opacity: 1; }\n.b { background: linear-gradient(red, nocolour); }", "en",
         "颜色须为十六进制", 24},
        {kSheet, ".a { border: 1pt solid #1234567; }", "zh-CN", "十六进制颜色需要 3、4、6 或 8 位", 5},
        {kSheet, ".a { line-cap: flat; }", "zh-CN", "无效 line_cap \"flat\"", 5},
        {kFigure, "style { .a { color: nocolour; } }", "en", "颜色须为十六进制", 13},
        {kSheet,
         ".a { fill: url(missing.png); background: linear-gradient(red, #336699); color: transparent; "
         "border: 0.5pt dashed red; line: 1pt solid #336699; border-radius: 2mm; line-cap: round; "
         "fill: var(--x, nocolour); }",
         "en", "", 0},
    };
    for (const Case& c : cases) {
        ServerContext context;
        context.locale = c.locale;
        store_document(context, c.uri, c.text);
        const nlohmann::json problems = document_diagnostics(context, c.uri);
        if (c.message.empty()) {
            EXPECT_EQ(problems, nlohmann::json::array()) << c.text;
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.text << problems.dump();
        EXPECT_EQ(problems[0]["code"], "E_QCSS") << c.text;
        EXPECT_EQ(problems[0]["from"], c.from) << c.text;
        EXPECT_TRUE(problems[0]["message"].get<std::string>().starts_with(c.message))
            << c.text << ": " << problems[0]["message"];
    }
    // The whole English message: the nearest property the kind takes, the hint about colour, the list.
    ServerContext context;
    store_document(context, kSheet, "rect { color: red; }");
    EXPECT_EQ(
        document_diagnostics(context, kSheet)[0]["message"],
        "rect does not use property color (color is the colour of text; a shape's inside uses fill, its "
        "border border_color); rect takes fill, background, padding, border_radius, border_color, "
        "border_width, border_style, border_dash, border_dash_offset, border_cap, border_join, "
        "border_miter_limit, border_opacity, opacity");
}

namespace completion_edits_test {

// The document after a client applies the item: its text edit and its additional edits, each range read in
// the text before any of them (the additional ones never overlap the main one, so they go in from the
// last).
std::string apply_as_client(const std::string& text, const nlohmann::json& item) {
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> edits;
    auto add = [&](const nlohmann::json& edit) {
        edits.push_back({{offset_of(text, edit["range"]["start"]), offset_of(text, edit["range"]["end"])},
                         edit["newText"].get<std::string>()});
    };
    add(item["textEdit"]);
    if (item.contains("additionalTextEdits"))
        for (const auto& edit : item["additionalTextEdits"])
            add(edit);
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out = text;
    for (const auto& [range, written] : edits)
        out.replace(range.first, range.second - range.first, written);
    return out;
}

// What `validate` ends with for a text run as the file at `path`: "" when it runs through, else the code. A
// fragment without a canvas of its own is run below one.
std::string validate_code(const std::string& path, const std::string& text,
                          const quivane::core::Services& services) {
    const std::string whole =
        text.find("canvas(") == std::string::npos ? "c = canvas(size = (80mm, 60mm))\n" + text : text;
    auto failure = evaluate_document_text(path, whole, services);
    return failure ? failure->code : std::string();
}

} // namespace completion_edits_test

// Every item offered in these places leaves, once applied as a client applies it, a document that runs as
// `validate` runs it, or that fails as it failed before: a name before a "(" written already takes no
// second one, a layer handle offers nothing, a placed material's `path` is read and not called, the own
// anchor of a placement offers anchors alone, a string that names a file offers files of the kind the call
// reads (never an argument's name or a variable), and an f-string's placeholder the names in scope.
TEST(CompletionEdits, AppliedItemsLeaveTextThatRuns) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quivane-completion-apply";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / ".hidden");
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    };
    write("sales.csv", "month,total\n1,10\n2,12\n");
    write("data/more.csv", "a\n1\n");
    write("notes.txt", "not data");
    write("tile.PNG", "not read here");
    write("theme.qcss", ".card { fill: red; }\n");
    const std::string path = (folder / "a.qui").string();
    const std::string uri = "file://" + path;
    const std::string canvas = "c = canvas(size = (80mm, 60mm))\n";
    const std::string plot = canvas + "p = plot(size = (50mm, 40mm))\n";
    struct Case {
        std::string marked;
        std::vector<std::string> present; // the first is applied
        std::vector<std::string> absent;
        std::string after;
    };
    const std::vector<Case> cases = {
        // a "(" that follows is the call's own
        {"d = {\"a\": 1}\nk = d.ke|()", {"keys"}, {}, "d = {\"a\": 1}\nk = d.keys()"},
        {"r = rang|(3)", {"range"}, {}, "r = range(3)"},
        {"e = enumerat|([1, 2])", {"enumerate"}, {}, "e = enumerate([1, 2])"},
        {plot + "p.scat|(x = [1, 2], y = [1, 2])\nc.add(p)",
         {"scatter"},
         {},
         plot + "p.scatter(x = [1, 2], y = [1, 2])\nc.add(p)"},
        {"k = [1, 2]\nn = le|(k)", {"len"}, {}, "k = [1, 2]\nn = len(k)"},
        // a layer handle answers no member, whether its call ends on its line or goes on
        {plot + "ln = p.line(x = [1, 2], y = [1, 2])\nw = ln.|",
         {},
         {"add", "width", "top_left", "path"},
         ""},
        {plot + "ln = p.line(x = [1, 2],\n  y = [1, 2])\nw = ln.|",
         {},
         {"add", "fuse", "height", "center"},
         ""},
        // members of placed things that are read, not called
        {canvas + "b = c.add(rect(size = (10mm, 10mm)))\nq = b.pa|",
         {"path"},
         {},
         canvas + "b = c.add(rect(size = (10mm, 10mm)))\nq = b.path"},
        {plot + "p.line(x = [1, 2], y = [1, 2])\npp = c.add(p)\nq = pp.|",
         {"path", "plot_area", "axes", "bounds"},
         {},
         plot + "p.line(x = [1, 2], y = [1, 2])\npp = c.add(p)\nq = pp.path"},
        {canvas + "q = c.|", {"path", "width", "top_left"}, {"ink"}, canvas + "q = c.path"},
        // the own anchor of a placement: anchors alone
        {canvas + "c.add(rect(size = (10mm, 10mm)), anchor = self.|, target = c.center)",
         {"top_left", "center", "bottom_right"},
         {"path", "bounds", "ink", "axes", "plot_area", "width", "add", "start", "plot_center"},
         canvas + "c.add(rect(size = (10mm, 10mm)), anchor = self.top_left, target = c.center)"},
        {canvas + "c.add(line(dx = 10mm, dy = 0mm), anchor = self.|, target = c.center)",
         {"center", "top_left"},
         {"path", "bounds", "ink", "start", "end"},
         canvas + "c.add(line(dx = 10mm, dy = 0mm), anchor = self.center, target = c.center)"},
        // a string naming a file: files of the kind the call reads, relative to the document; else nothing
        {"t = table(\"|\")",
         {"sales.csv", "data/"},
         {"notes.txt", "tile.PNG", "src", "t", ".hidden/"},
         "t = table(\"sales.csv\")"},
        {"t = table(\"sa|\")", {"sales.csv"}, {"data/"}, "t = table(\"sales.csv\")"},
        {"t = table(\"data/|\")", {"data/more.csv"}, {"sales.csv"}, "t = table(\"data/more.csv\")"},
        {"t = table(src = \"|\")", {"sales.csv"}, {"src", "t"}, "t = table(src = \"sales.csv\")"},
        {canvas + "c.add(image(\"|\"))",
         {"tile.PNG"},
         {"src=", "src", "size", "sales.csv", "c"},
         canvas + "c.add(image(\"tile.PNG\"))"},
        {"c = canvas(size = (80mm, 60mm), stylesheet = \"|\")",
         {"theme.qcss"},
         {"sales.csv", "size", "c"},
         "c = canvas(size = (80mm, 60mm), stylesheet = \"theme.qcss\")"},
        {canvas + "c.add(text(\"|\"))", {}, {"content", "size", "c", "sales.csv"}, ""},
        {"w = 2mm\nx = f(\"|\")\nfunction f(s) {\n  return s\n}", {}, {"w", "s"}, ""},
        // an f-string's placeholder: the names in scope
        {"width_mm = 3\nt = f\"{wid|}\"", {"width_mm"}, {}, "width_mm = 3\nt = f\"{width_mm}\""},
        {"width_mm = 3\nt = f\"w = {width_mm + wi|} mm\"",
         {"width_mm"},
         {},
         "width_mm = 3\nt = f\"w = {width_mm + width_mm} mm\""},
        {"d = {\"a\": 1}\nt = f\"{d.ke|()}\"", {"keys"}, {}, "d = {\"a\": 1}\nt = f\"{d.keys()}\""},
        {"width_mm = 3\nt = f\"{{wid|}}\"", {}, {"width_mm"}, ""},
    };
    for (const Case& c : cases) {
        const Offered out = offered(c.marked, uri, {});
        expect_labels(c.marked, out, c.present, c.absent);
        if (!c.present.empty())
            EXPECT_EQ(out.applied(c.present.front()), c.after) << c.marked;
        const std::string before = validate_code(path, out.text, services);
        for (const auto& item : out.items) {
            const std::string after = apply_as_client(out.text, item);
            if (item["textEdit"]["newText"].get<std::string>().ends_with("("))
                continue; // a call left open for its arguments
            if (item["kind"] == 19)
                continue; // a folder: the name goes on
            // The client shows only the items that begin with what is typed of their range.
            const std::size_t from = offset_of(out.text, item["textEdit"]["range"]["start"]);
            const std::size_t cursor = c.marked.find('|');
            const std::string label = item["label"].get<std::string>();
            if (from <= cursor && !label.starts_with(out.text.substr(from, cursor - from)))
                continue;
            // A call completed in front of its own parentheses may still want its arguments.
            const std::string code = validate_code(path, after, services);
            EXPECT_TRUE(code.empty() || code == before || (!before.empty() && code == "E_ARG"))
                << c.marked << " + " << item["label"] << ": " << after << " gives " << code
                << " (before: " << before << ")";
        }
    }
    std::filesystem::remove_all(folder);
}

// Stylesheet values: those the reader takes for the property, filtered by what is typed before the cursor;
// the weight's words and numbers, an end point's head. An `@import` names stylesheet files alone.
TEST(CompletionEdits, StylesheetValuesAndImports) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quivane-completion-sheets";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "base.qcss") << ".a { fill: red; }\n";
    std::ofstream(folder / "sales.csv") << "a\n1\n";
    const std::string uri = "file://" + (folder / "s.qcss").string();
    struct Case {
        std::string marked;
        std::vector<std::string> present; // the first is applied
        std::vector<std::string> absent;
        std::string after;
    };
    const std::vector<Case> cases = {
        {".a { border-style: da| }",
         {"dashed", "dash_dot"},
         {"solid", "none", "var()"},
         ".a { border-style: dashed }"},
        {".a { border-style: | }", {"solid", "dashed", "var()"}, {}, ".a { border-style: solid }"},
        {".a { font-weight: b| }", {"bold"}, {"normal", "var()"}, ".a { font-weight: bold }"},
        {".a { font-weight: | }", {"normal", "bold", "700"}, {}, ".a { font-weight: normal }"},
        {"line { start-head: | }", {"head()", "var()"}, {}, "line { start-head: head() }"},
        {"line { end-head: h| }", {"head()"}, {"var()"}, "line { end-head: head() }"},
        {"@import \"|\";\n.a { fill: red; }",
         {"base.qcss"},
         {"sales.csv", "rect", "fill"},
         "@import \"base.qcss\";\n.a { fill: red; }"},
        {"@import \"b|\";", {"base.qcss"}, {}, "@import \"base.qcss\";"},
    };
    for (const Case& c : cases) {
        const Offered out = offered(c.marked, uri, {});
        expect_labels(c.marked, out, c.present, c.absent);
        EXPECT_EQ(out.applied(c.present.front()), c.after) << c.marked;
        // Every value offered reads (var() aside, which needs its name).
        for (const auto& item : out.items) {
            if (item["label"] == "var()")
                continue;
            ServerContext context;
            const std::string after = apply_as_client(out.text, item);
            store_document(context, uri, after);
            EXPECT_EQ(document_diagnostics(context, uri), nlohmann::json::array())
                << c.marked << " + " << item["label"] << ": " << after;
        }
    }
    std::filesystem::remove_all(folder);
}
