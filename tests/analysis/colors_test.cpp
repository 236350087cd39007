/*
 * Finds colours in documents and stylesheets, offers replacement texts for a picked colour and
 * converts between colour models. Scan tests go through expect_scans, which turns each occurrence
 * into one line of text, format and quote with describe. Its flag says whether the whole text is a
 * stylesheet or a document in which only style blocks are read as one. The JSON functions instead
 * take a store and a URI, and all ranges are half-open byte offsets into the stored text. Bad
 * ranges, colours and unknown URIs yield an empty array, while a failed conversion yields an
 * object with an error.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/analysis/colors.hpp"

using namespace quivane::language;

namespace {

// Each occurrence as its text, its format and its quote: "'#f00' string '".
std::vector<std::string> describe(std::string_view text, bool stylesheet) {
    // Constructor and css entries have an empty quote, so their lines end in a space; the expected
    // strings need that space too.
    std::vector<std::string> out;
    for (const ColorOccurrence& c : find_color_occurrences(text, stylesheet))
        out.push_back(std::string(text.substr(c.from, c.to - c.from)) + " " + std::string(c.format) + " " +
                      std::string(c.quote));
    return out;
}

struct ScanCase {
    std::string text;
    std::vector<std::string> found;
};

// The order of found matters, since the vectors are compared element by element.
void expect_scans(const std::vector<ScanCase>& cases, bool stylesheet) {
    for (const ScanCase& c : cases)
        EXPECT_EQ(describe(c.text, stylesheet), c.found) << c.text;
}

} // namespace

TEST(DocumentColors, StringsInColourPosition) {
    // An assignment can count whatever the variable is called, as accent and x show, while a named
    // argument needs a colour name: fill counts, label and xs don't. Blanks inside the quotes are
    // accepted and stay in the range. A raw string includes its r and reports a double quote even
    // when written with single ones; an f-string is not a fixed colour and is left out.
    expect_scans(
        {
            {"rect(fill = \"#ff0000\")", {"\"#ff0000\" string \""}},
            {"rect(fill = '#f00')", {"'#f00' string '"}},
            {"accent = \"#336699\"", {"\"#336699\" string \""}},
            {"line_color = \"#000\"", {"\"#000\" string \""}},
            // Neither a named argument of a colourless name nor a positional argument is in colour position.
            {"rect(label = \"#336699\")", {}},
            {"rect(\"#336699\")", {}},
            {"colors = [\"red\", \"#00ff00\"]", {"\"#00ff00\" string \""}},
            {"fill = \"none\"", {}},
            {"fill = \" #fff \"", {"\" #fff \" string \""}},
            {"fill = f\"#{hex}\"", {}},
            {"fill = r\"#fff\"", {"r\"#fff\" string \""}},
            {"fill = r'#fff'", {"r'#fff' string \""}},
            {"# fill = \"#fff\"", {}},
            {"fill = \"#ff", {}}, // unterminated: the token runs to the end and does not parse
            {"fill = \"#12345\"", {}},
            // A list opened in colour position passes it on to everything inside, nested calls included.
            {"stops = [(0, \"#000\"), f(\"#fff\")]", {"\"#000\" string \"", "\"#fff\" string \""}},
            {"x = [[\"#111\"]]\nrect(xs = [\"#222\"])", {"\"#111\" string \""}},
        },
        false);
}

TEST(DocumentColors, ConstructorCalls) {
    // A call is listed only if it is closed and its arguments are plain numbers in range: a
    // variable, 300, a length such as 255mm or a nested call rules it out. Its position counts as
    // for strings, so a bare statement or a positional argument gives nothing. Degrees and a
    // negative hue are accepted.
    expect_scans(
        {
            {"fill = rgb(255, 0, 0)", {"rgb(255, 0, 0) constructor "}},
            {"fill = rgb(r=255, g=0, b=0, alpha=0.5)", {"rgb(r=255, g=0, b=0, alpha=0.5) constructor "}},
            {"fill = hsv(120deg, 1, 1)", {"hsv(120deg, 1, 1) constructor "}},
            {"c = oklch(0.7, 0.1, -30)", {"oklch(0.7, 0.1, -30) constructor "}},
            {"fill = rgb(x, 0, 0)", {}},
            {"fill = rgb(300, 0, 0)", {}},
            {"fill = rgb(255mm, 0, 0)", {}},
            {"fill = rgb(255, 0, 0", {}},
            {"fill = rgb(rgb(1, 2, 3), 0, 0)", {}},
            {"rgb(255, 0, 0)", {}},
            {"rect(rgb(255, 0, 0))", {}},
            {"colors = [\"#fff\", rgb(0, 0, 0)]", {"\"#fff\" string \"", "rgb(0, 0, 0) constructor "}},
            // A document that defines its own rgb gets no rgb entries anywhere; hsv is still listed.
            {"a = rgb(1, 2, 3)\nfunction rgb(a, b, c) { }\nb = rgb(1, 2, 3)\nc = hsv(0, 0, 0)",
             {"hsv(0, 0, 0) constructor "}},
        },
        false);
}

TEST(DocumentColors, Stylesheets) {
    // The property decides: fill and custom properties count, stroke does not, so the row with
    // #abc twice yields one entry. Dashes and underscores are both accepted in names such as
    // end-head and start_head. Function names must be lower case, while hex digits may be upper
    // case and are kept as written. Every colour in a value is listed, but a selector that looks
    // like one, or a declaration without a proper name, is not.
    expect_scans(
        {
            {"rect { fill: #ff0000; stroke: #00ff00; }", {"#ff0000 css "}},
            {"rect { fill: #abc; stroke: #abc; }", {"#abc css "}},
            {":root { --accent: #336699; }", {"#336699 css "}},
            {"line { end-head: #f00; start_head: #0f0 }", {"#f00 css ", "#0f0 css "}},
            {"line { line-color: rgb(0 0 0); }", {"rgb(0 0 0) css "}},
            {"rect { /* fill: #fff */ }", {}},
            {"rect { fill: /* #fff */ #000 }", {"#000 css "}},
            {"rect { fill: #12345; }", {}},
            {"rect { fill: RGB(1 2 3); }", {}},
            {"rect { fill: rgba(1 2 3 / 0.5); }", {}},
            {"rect { fill: #ABCDEF; }", {"#ABCDEF css "}},
            {"#fff { fill: red }", {}},
            {"rect { fill: #fff #000 }", {"#fff css ", "#000 css "}},
            {"rect { -: #fff; - : #000 }", {}},
            {"rect { : #fff }", {}},
            {"rect { fill: hsv(0 1 1) oklch(0.5 0.1 30) }", {"hsv(0 1 1) css ", "oklch(0.5 0.1 30) css "}},
        },
        true);
}

TEST(DocumentColors, StyleBlocksOfDocuments) {
    // Outside a style block the same rule text is no stylesheet, and a block that never closes
    // yields nothing. Declarations may stand directly in the block without a selector.
    expect_scans(
        {
            {"style {\nrect {\nfill: #ff0000;\n}\n}", {"#ff0000 css "}},
            // On one line too: the "#" of a colour starts no comment, so the braces after it close the block.
            {"style { rect { fill: #abc; } }", {"#abc css "}},
            {"style { rect { fill: #abc; } }\nx = 1 # rect { fill: #def; }", {"#abc css "}},
            {"style {\nrect {\nfill: #fff;\n", {}},
            {"style {\nfill: #fff;\n}\naccent = \"#000\"", {"#fff css ", "\"#000\" string \""}},
            {"rect { fill: #fff; }", {}},
            {"style {\nfill: rgb(1 2 3)\n}\nstyle {\nfill: hsv(0 0 0)\n}",
             {"rgb(1 2 3) css ", "hsv(0 0 0) css "}},
        },
        false);
}

TEST(DocumentColors, OverlapsAndOrder) {
    // The declaration of color has no semicolon, so its value runs on into the next line and both
    // walks find the same colour. Exactly one entry may remain.
    expect_scans(
        {
            // The string starts before the stylesheet match inside it and wins.
            {"style {\ncolor: a\nfill = \"#fff\"\n}", {"\"#fff\" string \""}},
            // Equal starts: the token walk found the call first.
            {"style {\ncolor: a\nfill = rgb(1, 2, 3)\n}", {"rgb(1, 2, 3) constructor "}},
        },
        false);
    // Offsets stay offsets of the whole document, and entries come out by position.
    std::string text = "x = 1\nstyle {\n  fill: #ff0000;\n}\nc = \"#00f\"";
    auto found = find_color_occurrences(text, false);
    // Fatal, as the entries are read by index next.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].from, text.find("#ff0000"));
    // The end is exclusive: "#ff0000" has 7 characters.
    EXPECT_EQ(found[0].to, text.find("#ff0000") + 7);
    // A string's range starts at its quote, so a replacement has to bring its own quotes.
    EXPECT_EQ(found[1].from, text.find("\"#00f\""));
}

TEST(DocumentColors, EntryRecords) {
    // The store maps a URI to text only, so the stylesheet mode has to come from the URI: the
    // .qcss text has no style block and still yields its colour.
    DocumentStore store = {{"file:///t/a.qui", "fill = rgb(255, 0, 0)"},
                           {"file:///t/s.qcss", "a { fill: #33669980 }"},
                           {"file:///t/b.qui", "c = oklch(0.7, 0.4, 30)"}};
    // Comparing the dump fixes the number format as well: whole channels are written as 255.0.
    // Keys come out in alphabetical order. The call starts after the 7 bytes of "fill = " and has
    // 14, so it ends at 21.
    EXPECT_EQ(find_document_colors(store, "file:///t/a.qui").dump(),
              R"([{"alpha":1.0,"channels":[255.0,0.0,0.0],"format":"constructor","from":7,"mapped":false,)"
              R"("quote":"","rgba":[1.0,0.0,0.0,1.0],"space":"rgb","to":21}])");
    nlohmann::json css = find_document_colors(store, "file:///t/s.qcss");
    ASSERT_EQ(css.size(), 1u);
    EXPECT_EQ(css[0]["space"], "hex");
    // The channels of a hex colour are on the 0 to 255 scale: 33, 66 and 99 in hex are 51, 102 and
    // 153. The last pair, 80, is 128 and gives the alpha 128/255.
    EXPECT_EQ(css[0]["channels"], nlohmann::json::parse("[51.0, 102.0, 153.0]"));
    EXPECT_NEAR(css[0]["alpha"].get<double>(), 128.0 / 255.0, 1e-12);
    nlohmann::json mapped = find_document_colors(store, "file:///t/b.qui");
    ASSERT_EQ(mapped.size(), 1u);
    // This chroma lies outside what sRGB can show, so the entry is marked, yet the channels stay
    // as written.
    EXPECT_EQ(mapped[0]["mapped"], true);
    EXPECT_EQ(mapped[0]["channels"], nlohmann::json::parse("[0.7, 0.4, 30.0]"));
    EXPECT_EQ(find_document_colors(store, "file:///t/none.qui"), nlohmann::json::array());
}

// No time is measured; a walk that restarts per item shows up as a test that hardly ends. If each
// of 20000 open calls scanned to the end of the text, that would be about 200 million calls passed
// over.
TEST(DocumentColors, LargeBrokenTextsStayLinear) {
    // Thousands of unclosed calls and style blocks, a long segment of many colours, many functions beside
    // many calls: each is one walk.
    std::string calls = "colors = [";
    std::string blocks;
    std::string segment = "fill:";
    for (int i = 0; i < 20000; ++i) {
        calls += "rgb(";
        blocks += "style {\n";
        segment += " #fff";
    }
    EXPECT_TRUE(find_color_occurrences(calls, false).empty());
    EXPECT_TRUE(find_color_occurrences(blocks, false).empty());
    // The segment has no braces and no semicolon, so one declaration holds all 20000 colours.
    EXPECT_EQ(find_color_occurrences(segment, true).size(), 20000u);
    std::string functions;
    for (int i = 0; i < 20000; ++i)
        functions += "function f" + std::to_string(i) + "() { }\nfill = hsv(0, 0, 0)\n";
    // None of the functions is called hsv, so all the calls remain; a function of that name would
    // remove them.
    EXPECT_EQ(find_color_occurrences(functions, false).size(), 20000u);
    std::string nested;
    for (int i = 0; i < 2000; ++i)
        nested += "style {\n";
    nested += "fill: #fff;\n";
    for (int i = 0; i < 2000; ++i)
        nested += "}\n";
    // The colour lies inside 2000 nested blocks and must be listed once, not once for each block
    // around it.
    EXPECT_EQ(describe(nested, false), std::vector<std::string>{"#fff css "});
}

TEST(ColorPresentations, ChannelText) {
    struct Case {
        double value;
        std::string text;
    };
    // At most six decimals are kept, trailing zeros and a bare point are dropped, and no exponent
    // is used, even for 1e20. The sign survives rounding to zero, so -1e-7 gives "-0".
    const std::vector<Case> cases = {
        {255.0, "255"},
        {127.5, "127.5"},
        {0.3333333, "0.333333"},
        {1e-7, "0"},
        {-1e-7, "-0"},
        {0.0000005, "0"} /* the double lies just below the half */,
        {2.5e-7, "0"},
        {-0.0, "-0"},
        {1e20, "100000000000000000000"},
        {29.2338851, "29.233885"},
        {0.1, "0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channel_text(c.value), c.text) << c.value;
}

TEST(ColorPresentations, FormsOfTheColourAtTheRange) {
    DocumentStore store = {
        {"file:///t/s.qcss", "rect { fill: #ff0000; }"},
        {"file:///t/a.qui", "fill = rgb(255, 0, 0)\nc = '#f00'\nd = \"#f00\"\nx = 1\né = 2"},
    };
    // Pure red in OKLCH with blanks between the channels, as stylesheets and strings write it; the
    // constructor form has commas and is spelled out in its row.
    const std::string red_oklch = "0.627955 0.257683 29.233885";
    struct Case {
        std::string uri;
        std::string at; // the text whose range is asked for
        // Red, green, blue and alpha, each from 0 to 1.
        std::array<double, 4> picked;
        // May be shorter than the four forms returned; only the forms given here are compared,
        // from the first on.
        std::vector<std::string> labels;
    };
    // The hex form rounds while the others keep the fraction: 0.5 is 127.5, written 80 in hex but
    // 127.5 in rgb. Alpha joins the hex form only below 1: 0.25 is 63.75, rounded to 64, which is
    // 40. The entry at the range sets the style: bare in a stylesheet, the same quote for a
    // string, commas and alpha= for a call.
    const std::vector<Case> cases = {
        {"file:///t/s.qcss",
         "#ff0000",
         {1, 0, 0, 1},
         {"#ff0000", "rgb(255 0 0 / 1)", "hsv(0 1 1 / 1)", "oklch(" + red_oklch + " / 1)"}},
        {"file:///t/s.qcss",
         "#ff0000",
         {1, 0, 0, 0.25},
         {"#ff000040", "rgb(255 0 0 / 0.25)", "hsv(0 1 1 / 0.25)", "oklch(" + red_oklch + " / 0.25)"}},
        {"file:///t/s.qcss", "#ff0000", {0.5, 0, 0, 1}, {"#800000", "rgb(127.5 0 0 / 1)"}},
        // No entry there: a stylesheet still writes bare forms.
        {"file:///t/s.qcss", "rect", {0, 0, 1, 0.5}, {"#0000ff80", "rgb(0 0 255 / 0.5)"}},
        {"file:///t/a.qui",
         "rgb(255, 0, 0)",
         {1, 0, 0, 1},
         {"\"#ff0000\"", "rgb(255, 0, 0, alpha=1)", "hsv(0, 1, 1, alpha=1)",
          "oklch(0.627955, 0.257683, 29.233885, alpha=1)"}},
        {"file:///t/a.qui",
         "'#f00'",
         {1, 0, 0, 1},
         {"'#ff0000'", "'rgb(255 0 0 / 1)'", "'hsv(0 1 1 / 1)'", "'oklch(" + red_oklch + " / 1)'"}},
        {"file:///t/a.qui", "\"#f00\"", {0, 1, 0, 1}, {"\"#00ff00\"", "\"rgb(0 255 0 / 1)\""}},
        // No entry: a quote at the start reads as a string with a double quote, anything else as a call.
        {"file:///t/a.qui", "'#f00", {1, 0, 0, 1}, {"\"#ff0000\"", "\"rgb(255 0 0 / 1)\""}},
        {"file:///t/a.qui", "x = 1", {1, 0, 0, 1}, {"\"#ff0000\"", "rgb(255, 0, 0, alpha=1)"}},
        {"file:///t/a.qui", "", {1, 0, 0, 1}, {"\"#ff0000\"", "rgb(255, 0, 0, alpha=1)"}},
    };
    for (const Case& c : cases) {
        std::string_view text = store.at(c.uri);
        // Takes the first match; an empty text is found at 0, which gives the empty range at the
        // start.
        std::size_t from = text.find(c.at);
        nlohmann::json items = color_presentations(store, c.uri, from, from + c.at.size(), c.picked);
        ASSERT_EQ(items.size(), 4u) << c.at;
        std::vector<std::string> spaces = {"hex", "rgb", "hsv", "oklch"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(items[i]["space"], spaces[i]);
            EXPECT_EQ(items[i]["from"], from);
            EXPECT_EQ(items[i]["to"], from + c.at.size());
            // What is shown to the user is exactly what gets inserted.
            EXPECT_EQ(items[i]["text"], items[i]["label"]);
            if (i < c.labels.size()) {
                EXPECT_EQ(items[i]["label"], c.labels[i]) << c.at;
            }
        }
    }
}

TEST(ColorPresentations, NothingForBadRangesOrColours) {
    // "é" takes two bytes in UTF-8, so the string starts at 5, after "é = ", and ends at 11, which
    // is also the length of the text.
    DocumentStore store = {{"file:///t/a.qui", "é = \"#fff\""}};
    struct Case {
        std::string uri;
        std::size_t from;
        std::size_t to;
        std::array<double, 4> picked;
    };
    // NaN fails every comparison, so a check that only asks for "below 0 or above 1" would let it
    // through.
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"file:///t/a.qui", 5, 4, {1, 0, 0, 1}},    // reversed
        {"file:///t/a.qui", 0, 1, {1, 0, 0, 1}},    // inside "é"
        {"file:///t/a.qui", 1, 3, {1, 0, 0, 1}},    // starts inside "é"
        {"file:///t/a.qui", 5, 12, {1, 0, 0, 1}},   // past the text
        {"file:///t/a.qui", 5, 11, {1.2, 0, 0, 1}}, // red out of range
        {"file:///t/a.qui", 5, 11, {1, 0, 0, 1.5}}, {"file:///t/a.qui", 5, 11, {nan, 0, 0, 1}},
        {"file:///t/none.qui", 0, 0, {1, 0, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(color_presentations(store, c.uri, c.from, c.to, c.picked), nlohmann::json::array())
            << c.from << " " << c.to;
    // The same range with a valid colour works, so the rows above are refused for the one value
    // they change.
    EXPECT_EQ(color_presentations(store, "file:///t/a.qui", 5, 11, {1, 0, 0, 1}).size(), 4u);
}

TEST(ColorConvert, ErrorsAndConversions) {
    struct Case {
        std::string params;
        std::string error;
    };
    // Without a space the channels are read as RGB, which is why 256 gets the RGB message, naming
    // the channel by a count from 1. Space names are lower case only, so "RGB" is refused. Missing
    // channels, a wrong count, a string among them and null parameters share one message.
    const std::vector<Case> refused = {
        {R"({"space":"RGB","channels":[1,2,3]})", "支持 RGB、HSV 和 OKLCH；CMYK 暂不支持"},
        {R"({"channels":[256,0,0]})", "RGB 通道必须在 0–255 之间：红色通道（第 1 个）为 256"},
        {R"({"space":"hsv","channels":[0,2,1]})", "HSV 饱和度和明度必须在 0–1 之间"},
        {R"({"space":"oklch","channels":[1.2,0.1,0]})", "OKLCH 明度必须在 0–1 之间，色度必须非负"},
        {R"({"channels":[1,2]})", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {R"({"channels":[1,2,"3"]})", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {R"({"channels":[1,2,3],"alpha":2})", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {R"({})", "颜色通道需要有限数，透明度必须在 0–1 之间"},
        {R"(null)", "颜色通道需要有限数，透明度必须在 0–1 之间"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(convert_color_json(nlohmann::json::parse(c.params)), nlohmann::json({{"error", c.error}}))
            << c.params;

    // A negative number here means "not checked", and so does an empty hex; the row with the
    // mapped colour uses this for everything but oklch.
    struct Converted {
        std::string params;
        std::array<double, 4> rgba;
        bool mapped;
        std::string hex;
        std::array<double, 3> rgb, hsv, oklch;
    };
    // Hue wraps around the circle: 480 is 480 - 360 = 120, so the second row is pure green. Its
    // alpha of 0.5 becomes the hex digits 80.
    const std::vector<Converted> converted = {
        {R"({"channels":[255,0,0]})",
         {1, 0, 0, 1},
         false,
         "#ff0000",
         {255, 0, 0},
         {0, 1, 1},
         {0.627955, 0.257683, 29.233885}},
        {R"({"space":"hsv","channels":[480,1,1],"alpha":0.5})",
         {0, 1, 0, 0.5},
         false,
         "#00ff0080",
         {0, 255, 0},
         {120, 1, 1},
         {0.866440, 0.294827, 142.495339}},
        // The requested chroma stays in the model asked for; the drawn colour is brought into the gamut.
        {R"({"space":"oklch","channels":[0.7,0.4,30]})",
         {-1, -1, -1, 1},
         true,
         "",
         {-1, -1, -1},
         {-1, -1, -1},
         {0.7, 0.4, 30}},
    };
    for (const Converted& c : converted) {
        nlohmann::json out = convert_color_json(nlohmann::json::parse(c.params));
        EXPECT_EQ(out["mapped"], c.mapped) << c.params;
        if (!c.hex.empty()) {
            EXPECT_EQ(out["hex"], c.hex) << c.params;
        }
        // Generic because rgba has four values and the models three.
        auto near = [&](const char* key, auto expected) {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] >= 0) {
                    EXPECT_NEAR(out[key][i].template get<double>(), expected[i], 1e-6)
                        << c.params << key << i;
                }
            }
        };
        near("rgba", c.rgba);
        near("rgb", c.rgb);
        near("hsv", c.hsv);
        near("oklch", c.oklch);
        // A whole channel must still be a floating-point number in the JSON, 1.0 and not 1.
        EXPECT_TRUE(out["rgba"][0].is_number_float());
    }
}
