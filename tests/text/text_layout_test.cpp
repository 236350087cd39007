#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/text_items.hpp"
#include "core/fonts/unicode_text.hpp"
#include "core/text/text_layout.hpp"
#include "core/text/text_lines.hpp"
#include "core/util/utf8.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

const Loc kMaterial{2, 5, 20};
constexpr double kSize = kDefaultTextSize;
constexpr double kLineHeight = 1.2 * kSize;

// An interpreter whose only font is the DejaVu Sans fixture (or none at all).
struct Layout {
    Interpreter interp;
    explicit Layout(bool with_font = true) {
        interp.current_file = "/doc/a.qui";
        interp.fonts = std::make_shared<FontContext>(false);
        if (with_font)
            register_font_bytes(*interp.fonts, test::font_fixture_path("DejaVuSans.ttf"),
                                test::read_font_fixture("DejaVuSans.ttf"));
    }
    // The node with its glyph items as the objects they stand for (layout holds them packed).
    Result<json> run(json request, std::optional<double> width = std::nullopt) {
        if (!request.contains("font_family") && interp.fonts->loaded_files.size() > 0)
            request["font_family"] = "DejaVu Sans";
        Result<json> node = layout_text(request, width, *interp.fonts, interp, "/doc/a.qui", kMaterial);
        if (node.ok() && node->contains("runs"))
            for (json& item : (*node)["runs"]) {
                // Every glyph item packed: no object of kind "glyph", and nothing else that is not an object.
                if (item.is_object())
                    EXPECT_NE(item.value("kind", ""), "glyph") << item.dump();
                else
                    EXPECT_TRUE(is_packed_glyph_item(item)) << item.type_name();
                item = glyph_item_json(item);
            }
        return node;
    }
    json ok(json request, std::optional<double> width = std::nullopt) {
        auto node = run(std::move(request), width);
        EXPECT_TRUE(node.ok()) << node.error().code << " " << node.error().message;
        return node.ok() ? *node : json::object();
    }
};

std::vector<json> kinds(const json& node, const std::string& kind) {
    std::vector<json> out;
    for (const json& item : node["runs"])
        if (item.value("kind", "") == kind)
            out.push_back(item);
    return out;
}

std::vector<std::string> contents(const json& node) {
    std::vector<std::string> out;
    for (const json& item : kinds(node, "glyph"))
        out.push_back(item["content"]);
    return out;
}

// The glyph items of the line whose baseline is `baseline`.
std::vector<json> line_items(const json& node, double baseline) {
    std::vector<json> out;
    for (const json& item : kinds(node, "glyph"))
        if (std::fabs(item["baseline"].get<double>() - baseline) < 1e-9)
            out.push_back(item);
    return out;
}

std::vector<double> baselines(const json& node) {
    std::vector<double> out;
    for (const json& item : kinds(node, "glyph")) {
        double b = item["baseline"];
        if (out.empty() || std::fabs(out.back() - b) > 1e-9)
            out.push_back(b);
    }
    return out;
}

TEST(TextLayout, NodeFields) {
    Layout layout;
    json node = layout.ok({{"content", "Hi"}});
    EXPECT_EQ(node["kind"], "text");
    EXPECT_EQ(node["content"], "Hi");
    EXPECT_DOUBLE_EQ(node["lineHeight"].get<double>(), kLineHeight);
    EXPECT_DOUBLE_EQ(node["height"].get<double>(), kLineHeight);
    ASSERT_EQ(node["runs"].size(), 1u);
    const json& glyph = node["runs"][0];
    EXPECT_EQ(glyph["content"], "Hi");
    EXPECT_DOUBLE_EQ(glyph["x"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(node["width"].get<double>(), glyph["width"].get<double>());
    EXPECT_DOUBLE_EQ(glyph["baseline"].get<double>(), node["ascent"].get<double>());
    EXPECT_EQ(glyph["fontSystemFamily"], "DejaVu Sans");
    EXPECT_EQ(glyph["fontWeight"], 400);
    EXPECT_TRUE(glyph["fontFamily"].get<std::string>().starts_with("QuiVane_"));
    // A font size given as text is ignored.
    json sized = layout.ok({{"content", ""}, {"font_size", "big"}});
    EXPECT_DOUBLE_EQ(sized["lineHeight"].get<double>(), 4.233333333333333);
}

TEST(TextLayout, LineFeedsMakeLines) {
    Layout layout;
    json crlf = layout.ok({{"content", "a\r\nb"}});
    EXPECT_EQ(crlf["content"], "a\nb");
    EXPECT_EQ(contents(crlf), (std::vector<std::string>{"a", "b"}));
    EXPECT_NEAR(crlf["height"].get<double>(), 2 * kLineHeight, 1e-12);

    json blank = layout.ok({{"content", "a\n\nb"}});
    std::vector<double> lines = baselines(blank);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[1] - lines[0], 2 * kLineHeight, 1e-12); // the empty middle line keeps its height
    EXPECT_NEAR(blank["height"].get<double>(), 3 * kLineHeight, 1e-12);

    json trailing = layout.ok({{"content", "a\n"}});
    EXPECT_NEAR(trailing["height"].get<double>(), 2 * kLineHeight, 1e-12);

    // Tabs become four spaces; a lone carriage return stays an ordinary character.
    EXPECT_EQ(layout.ok({{"content", "a\tb\rc"}})["content"], "a    b\rc");
    EXPECT_NEAR(layout.ok({{"content", "a\rc"}})["height"].get<double>(), kLineHeight, 1e-12);
}

TEST(TextLayout, EmptyTextHasOneLine) {
    Layout layout;
    json node = layout.ok({{"content", ""}});
    EXPECT_TRUE(node["runs"].empty());
    EXPECT_EQ(node["content"], "");
    EXPECT_DOUBLE_EQ(node["ascent"].get<double>(), 0.8 * kLineHeight);
    EXPECT_DOUBLE_EQ(node["height"].get<double>(), kLineHeight);
    EXPECT_DOUBLE_EQ(node["width"].get<double>(), 0);
}

TEST(TextLayout, WrapsAtBreakOpportunities) {
    Layout layout;
    const double hello = layout.ok({{"content", "hello"}})["width"];
    const double space = layout.ok({{"content", "hello "}})["runs"][0]["width"].get<double>() - hello;
    // Room for the first word and its space, not for the second word.
    json node = layout.ok({{"content", "hello abc"}}, hello + space + 0.5);
    EXPECT_EQ(contents(node), (std::vector<std::string>{"hello", "abc"}));
    EXPECT_DOUBLE_EQ(node["width"].get<double>(), hello + space + 0.5);

    // A word longer than the width breaks between clusters.
    json long_word = layout.ok({{"content", "abcdefgh"}}, 6);
    EXPECT_GT(contents(long_word).size(), 1u);
    std::string joined;
    for (const std::string& piece : contents(long_word))
        joined += piece;
    EXPECT_EQ(joined, "abcdefgh");

    // Spaces after a soft break are skipped; after a line feed they stay.
    json soft = layout.ok({{"content", "hello   abc"}}, hello + 0.1);
    EXPECT_EQ(contents(soft), (std::vector<std::string>{"hello", "abc"}));
    json hard = layout.ok({{"content", "a\n  b"}});
    EXPECT_EQ(contents(hard), (std::vector<std::string>{"a", "  b"}));
}

TEST(TextLayout, ClusterWiderThanTheWidthFails) {
    Layout layout;
    auto node = layout.run({{"content", "W"}}, 1);
    ASSERT_FALSE(node.ok());
    EXPECT_EQ(node.error().code, "E_LAYOUT");
    EXPECT_EQ(node.error().message, "文字或行内公式宽于排版宽度");
    EXPECT_EQ(node.error().loc, kMaterial);
}

TEST(TextLayout, Alignment) {
    Layout layout;
    const double w = layout.ok({{"content", "abc"}})["width"];
    struct Row {
        const char* align;
        double x;
    };
    for (Row row : {Row{"left", 0}, Row{"center", (50 - w) / 2}, Row{"right", 50 - w}, Row{"justify", 0}}) {
        json node = layout.ok({{"content", "abc"}, {"align", row.align}}, 50);
        EXPECT_NEAR(node["runs"][0]["x"].get<double>(), row.x, 1e-9) << row.align;
    }
    // Without a width a single line starts at 0 and the node is as wide as the line.
    json free = layout.ok({{"content", "abc"}, {"align", "right"}});
    EXPECT_DOUBLE_EQ(free["runs"][0]["x"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(free["width"].get<double>(), w);
    // Several lines without a width are aligned against the widest one.
    const double wide = layout.ok({{"content", "abcabc"}})["width"];
    for (Row row :
         {Row{"left", 0}, Row{"center", (wide - w) / 2}, Row{"right", wide - w}, Row{"justify", 0}}) {
        json node = layout.ok({{"content", "abcabc\nabc"}, {"align", row.align}});
        ASSERT_EQ(node["runs"].size(), 2u);
        EXPECT_DOUBLE_EQ(node["width"].get<double>(), wide);
        EXPECT_NEAR(node["runs"][0]["x"].get<double>(), 0, 1e-9) << row.align;
        EXPECT_NEAR(node["runs"][1]["x"].get<double>(), row.x, 1e-9) << row.align;
    }
    // A number counts as left; an unknown text fails.
    EXPECT_TRUE(layout.run({{"content", "abc"}, {"align", 3}}, 50).ok());
    auto bad = layout.run({{"content", "abc"}, {"align", "middle"}}, 50);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "align 须为 left、center、right 或 justify");
}

// Every glyph item carries the glyphs its run was shaped into, with the standard ligatures, and their
// advances make the run's width: a right-aligned line of ligatures, drawn from them, ends at the right edge.
TEST(TextLayout, GlyphItemsCarryTheGlyphsTheirWidthsCameFrom) {
    Layout layout;
    const std::string hebrew = "\u05D0\u05D1\u05D2";
    json node = layout.ok(
        {{"content", "official affluent fifty staffing\n" + hebrew + " ffi"}, {"align", "right"}}, 90);
    std::size_t ligatures = 0;
    for (const json& item : kinds(node, "glyph")) {
        SCOPED_TRACE(item["content"].get<std::string>());
        const std::vector<ShapedGlyph> glyphs = read_glyph_records(item["glyphs"]);
        ASSERT_FALSE(glyphs.empty());
        const std::string content = item["content"];
        double units = 0;
        std::vector<std::uint64_t> clusters;
        for (const ShapedGlyph& g : glyphs) {
            clusters.push_back(g.cluster);
            units += g.advance;
            EXPECT_TRUE(g.x_offset == 0 && g.y_offset == 0);
        }
        const bool rtl = item.value("direction", "") == "rtl";
        // Clusters run with the text, backwards for a right-to-left run; a gap is a ligature's letters.
        std::vector<std::uint64_t> logical = clusters;
        if (rtl)
            std::reverse(logical.begin(), logical.end());
        EXPECT_TRUE(std::is_sorted(logical.begin(), logical.end()));
        EXPECT_LT(logical.back(), content.size());
        if (!rtl)
            ligatures += util::code_point_count(content) - clusters.size();
        const double size = item["fontSize"];
        EXPECT_DOUBLE_EQ(item["width"].get<double>(), units * size / 2048);
        // Right-aligned: the last run of each line ends at the edge.
        if (item["x"].get<double>() + item["width"].get<double>() > 89)
            EXPECT_NEAR(item["x"].get<double>() + units * size / 2048, 90, 1e-9);
    }
    // ffi, ffl, fi and ffi in the first line, ffi in the second: one glyph each for three or two letters.
    EXPECT_EQ(ligatures, 9u);
}

// Runs shaped once are kept by face, text, direction and size, and a layout that meets one again sets it as
// shaping it again would: texts laid out one after another in one context, whose runs recur in other texts
// (a run set apart by its colour), at other sizes, in the other direction (a bracket between right-to-left
// words is mirrored) and in the tries of wrapping, each give the node that a fresh context gives, glyphs
// and all, drawn or only measured; so does a run too long to be kept.
TEST(TextLayout, RunsShapedBeforeAreSetAsShapedAgain) {
    const std::string hebrew = "\u05D0\u05D1\u05D2";
    auto spans = [](std::vector<std::pair<std::string, std::string>> parts, double size = kSize) {
        json list = json::array();
        for (const auto& [content, color] : parts)
            list.push_back({{"content", content}, {"color", color}, {"font_size", size}});
        return json{{"spans", list}};
    };
    struct Case {
        json request;
        std::optional<double> width;
    } cases[] = {
        {spans({{"office", "#000000"}, {" hours", "#ff0000"}}), std::nullopt},
        {spans({{"office", "#000000"}, {" mail", "#00ff00"}}), std::nullopt},
        {spans({{"office", "#000000"}, {" mail", "#00ff00"}}, 2 * kSize), std::nullopt},
        {spans({{hebrew, "#000000"}, {"(", "#0000ff"}, {hebrew, "#000000"}}), std::nullopt},
        {spans({{"abc", "#000000"}, {"(", "#0000ff"}, {"abc", "#000000"}}), std::nullopt},
        {{{"content", "office mail office hours office mail affluent office"}}, 25},
        {{{"content", "office mail office hours office mail affluent office"}}, 19},
        // A run too long to be kept, twice.
        {{{"content", std::string(300, 'f') + " office"}}, std::nullopt},
        {{{"content", std::string(300, 'f') + " office"}, {"color", "#ff0000"}}, std::nullopt},
    };
    for (const bool glyphs : {true, false}) {
        Layout warm;
        warm.interp.fonts->glyph_runs = glyphs;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.request.dump() + (glyphs ? " drawn" : " measured"));
            Layout fresh;
            fresh.interp.fonts->glyph_runs = glyphs;
            EXPECT_EQ(warm.ok(c.request, c.width), fresh.ok(c.request, c.width));
        }
    }
}

// Where nothing draws the glyphs (SVG output, inspection), layout keeps none, and measures every run by the
// same shaping: the node is the one laid out with glyph runs, less their glyph lists, for ligatures,
// right-to-left runs, alignment, justification and wrapping alike.
TEST(TextLayout, WithoutGlyphRunsTheLayoutIsTheSameAndCarriesNoGlyphs) {
    const std::string hebrew = "\u05D0\u05D1\u05D2";
    struct Case {
        json request;
        std::optional<double> width;
    } cases[] = {
        {{{"content", "official affluent fifty staffing\n" + hebrew + " ffi"}, {"align", "right"}}, 90},
        {{{"content", "office fluff AVA To. " + hebrew + " affine"}, {"align", "center"}}, std::nullopt},
        {{{"content", "fifty offices of staffing firms fill the first floor"}, {"align", "justify"}}, 30},
        {{{"content", "Wavy fjords, efficient"}, {"font_size", 3.5}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        Layout drawn, measured;
        measured.interp.fonts->glyph_runs = false;
        json with = drawn.ok(c.request, c.width);
        const json without = measured.ok(c.request, c.width);
        std::size_t carried = 0;
        for (json& item : with["runs"]) {
            carried += item.contains("glyphs") ? 1 : 0;
            item.erase("glyphs");
            item.erase("glyphOffsets");
        }
        EXPECT_GT(carried, 0u);
        for (const json& item : without["runs"])
            EXPECT_FALSE(item.contains("glyphs") || item.contains("glyphOffsets")) << item.dump();
        EXPECT_EQ(with, without);
    }
}

TEST(TextLayout, JustifySpreadsSpacesOfAllButTheLastLine) {
    Layout layout;
    const std::string text = "aaa bbb ccc ddd eee fff ggg hhh iii";
    json left = layout.ok({{"content", text}, {"align", "left"}}, 40);
    json justified = layout.ok({{"content", text}, {"align", "justify"}}, 40);
    std::vector<double> lines = baselines(justified);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(baselines(left), lines);

    // First line: words (spaces are runs of their own under justify).
    std::vector<json> plain, spread;
    for (const json& item : line_items(left, lines[0]))
        plain.push_back(item);
    for (const json& item : line_items(justified, lines[0]))
        if (item["content"] != " ")
            spread.push_back(item);
    ASSERT_GE(spread.size(), 2u);
    EXPECT_DOUBLE_EQ(spread.front()["x"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(plain.front()["x"].get<double>(), 0);
    for (std::size_t k = 1; k < spread.size(); ++k)
        EXPECT_GT(spread[k]["x"].get<double>(), spread[k - 1]["x"].get<double>());
    const json& last_word = spread.back();
    EXPECT_NEAR(last_word["x"].get<double>() + last_word["width"].get<double>(), 40, 1e-9);
    // Left alignment draws the line as one run ending before the edge.
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_LT(plain[0]["x"].get<double>() + plain[0]["width"].get<double>(), 40 - 1e-3);

    // The last line is flush left in both: the same glyphs at the same places.
    std::string last_left, last_justified;
    double start_left = 1e9, start_justified = 1e9;
    for (const json& item : line_items(left, lines.back())) {
        last_left += item["content"].get<std::string>();
        start_left = std::min(start_left, item["x"].get<double>());
    }
    for (const json& item : line_items(justified, lines.back())) {
        last_justified += item["content"].get<std::string>();
        start_justified = std::min(start_justified, item["x"].get<double>());
    }
    EXPECT_EQ(last_left, last_justified);
    EXPECT_DOUBLE_EQ(start_left, 0);
    EXPECT_DOUBLE_EQ(start_justified, 0);
    double end_left = 0, end_justified = 0;
    for (const json& item : line_items(left, lines.back()))
        end_left = std::max(end_left, item["x"].get<double>() + item["width"].get<double>());
    for (const json& item : line_items(justified, lines.back()))
        end_justified = std::max(end_justified, item["x"].get<double>() + item["width"].get<double>());
    EXPECT_NEAR(end_left, end_justified, 1e-9);
}

TEST(TextLayout, RightToLeftRunsAreReordered) {
    Layout layout;
    // Justify makes every space a run, so the two Hebrew words are two runs at level 1 between Latin ones.
    const std::string first = "\u05D0\u05D1\u05D2", second = "\u05D3\u05D4\u05D5";
    json node = layout.ok({{"content", "ab " + first + " " + second + " cd"}, {"align", "justify"}});
    std::vector<std::string> order;
    double x = -1;
    for (const json& item : node["runs"]) {
        EXPECT_GE(item["x"].get<double>(), x);
        x = item["x"];
        if (item["content"] != " ")
            order.push_back(item["content"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ab", second, first, "cd"}));

    // A line whose first strong character is Hebrew puts its first run rightmost, from the same start.
    json rtl = layout.ok({{"content", first + " abc"}});
    ASSERT_EQ(rtl["runs"].size(), 2u);
    EXPECT_EQ(rtl["runs"][0]["content"], "abc");
    EXPECT_DOUBLE_EQ(rtl["runs"][0]["x"].get<double>(), 0);
    EXPECT_EQ(rtl["runs"][1]["content"], first + " ");
}

TEST(TextLayout, RightToLeftBoxesWithoutFonts) {
    Layout layout(false);
    // Every uncovered cluster is a run of its own: the Hebrew letters come out mirrored.
    json node = layout.ok({{"content", "a \u05D0\u05D1 b"}});
    std::vector<double> xs;
    for (const json& item : kinds(node, "box"))
        xs.push_back(item["x"]);
    ASSERT_EQ(xs.size(), 4u);
    const double box = 0.7 * kSize, space = 0.33 * kSize;
    EXPECT_NEAR(xs[0], 0, 1e-12);                   // a
    EXPECT_NEAR(xs[1], box + space, 1e-12);         // bet, drawn first
    EXPECT_NEAR(xs[2], 2 * box + space, 1e-12);     // alef
    EXPECT_NEAR(xs[3], 3 * box + 2 * space, 1e-12); // b
    EXPECT_DOUBLE_EQ(kinds(node, "box")[0]["y"].get<double>(), node["ascent"].get<double>() - 0.8 * kSize);
}

TEST(TextLayout, MissingGlyphsWarnOncePerPlace) {
    Layout layout(false);
    json node = layout.ok({{"content", "中文中"}});
    EXPECT_EQ(kinds(node, "box").size(), 3u);
    EXPECT_EQ(kinds(node, "box")[0]["content"], "\u25A1");
    ASSERT_EQ(layout.interp.warnings.size(), 1u);
    const Diagnostic& warning = layout.interp.warnings[0];
    EXPECT_EQ(warning.code, "W_FONT");
    EXPECT_EQ(warning.message, "字体列表缺少字形 \"中\" (U+4E2D)、\"文\" (U+6587)，使用矢量方框替代");
    EXPECT_EQ(warning.loc, kMaterial);
    // The same place again adds nothing; a combining sequence is one entry with both code points.
    layout.ok({{"content", "中"}});
    EXPECT_EQ(layout.interp.warnings.size(), 2u); // a message of its own, at the same place
    layout.ok({{"content", "e\u0301\"\\"}, {"loc", {{"line", 9}, {"column", 1}, {"offset", 0}}}});
    ASSERT_EQ(layout.interp.warnings.size(), 3u);
    EXPECT_EQ(layout.interp.warnings[2].message, "字体列表缺少字形 \"e\u0301\" (U+0065 U+0301)、\"\\\"\" "
                                                 "(U+0022)、\"\\\\\" (U+005C)，使用矢量方框替代");
    EXPECT_EQ(layout.interp.warnings[2].loc.line, 9u);
    // An uncovered space takes 0.33 em and draws nothing.
    json spaced = layout.ok({{"content", " "}});
    EXPECT_TRUE(spaced["runs"].empty());
}

TEST(TextLayout, OptionAndSpanChecks) {
    struct Row {
        json request;
        std::optional<double> width;
        const char* code;
        const char* message;
    };
    const char* size = "文字尺寸必须为正";
    const char* weight = "字重须为 100 到 900 的整数";
    const char* family = "font_family 需要非空字体名称、路径或字符串列表";
    const std::vector<Row> rows = {
        {{{"line_height", 0}}, std::nullopt, "E_LAYOUT", size},
        {{{"font_size", -1}}, std::nullopt, "E_LAYOUT", size},
        {{{"content", "a"}}, -5.0, "E_LAYOUT", size},
        {{{"spans", json::array({json{{"font_size", -2}}})}}, std::nullopt, "E_LAYOUT", size},
        {{{"font_weight", 450.5}}, std::nullopt, "E_FONT", weight},
        {{{"font_weight", 50}}, std::nullopt, "E_FONT", weight},
        {{{"font_weight", 950}}, std::nullopt, "E_FONT", weight},
        {{{"font_weight", -1}}, std::nullopt, "E_FONT", weight},
        {{{"font_weight", "heavy"}},
         std::nullopt,
         "E_FONT",
         "无效 font_weight \"heavy\"；可选：normal、bold，或 100 到 900 的整数"},
        {{{"font_weight", "Bold"}},
         std::nullopt,
         "E_FONT",
         "无效 font_weight \"Bold\"，是否指 \"bold\"？可选：normal、bold，或 100 到 900 的整数"},
        {{{"font_weight", true}},
         std::nullopt,
         "E_FONT",
         "无效 font_weight \"true\"；可选：normal、bold，或 100 到 900 的整数"},
        {{{"font_family", json::array()}}, std::nullopt, "E_FONT", family},
        {{{"font_family", "   "}}, std::nullopt, "E_FONT", family},
        {{{"font_family", json::array({"DejaVu Sans", 3})}}, std::nullopt, "E_FONT", family},
    };
    for (const Row& row : rows) {
        Layout layout;
        auto node = layout.run(row.request, row.width);
        ASSERT_FALSE(node.ok()) << row.request.dump();
        EXPECT_EQ(node.error().code, row.code) << row.request.dump();
        EXPECT_EQ(node.error().message, row.message) << row.request.dump();
    }
    for (json pass : {json{{"font_weight", 100}}, json{{"font_weight", 900}}, json{{"font_weight", "bold"}},
                      json{{"font_family", nullptr}}}) {
        Layout layout;
        EXPECT_TRUE(layout.run(pass).ok()) << pass.dump();
    }
}

// A weight word asks for its weight, as a number does: the collection's bold face draws "bold" and 700, its
// regular face "normal" and no weight at all.
TEST(TextLayout, WeightWordsAskForTheirWeights) {
    const std::pair<json, double> cases[] = {{"bold", 700}, {700, 700}, {"normal", 400}, {nullptr, 400}};
    for (const auto& [requested, drawn] : cases) {
        Layout layout(false);
        register_font_bytes(*layout.interp.fonts, test::font_fixture_path("two-faces.ttc"),
                            test::read_font_fixture("two-faces.ttc"));
        json request = {{"content", "Hi"}, {"font_family", "QuiVane Two"}};
        if (!requested.is_null())
            request["font_weight"] = requested;
        json node = layout.ok(request);
        const std::vector<json> glyphs = kinds(node, "glyph");
        ASSERT_EQ(glyphs.size(), 1u) << requested;
        EXPECT_EQ(glyphs[0]["fontWeight"], drawn) << requested;
        EXPECT_TRUE(layout.interp.warnings.empty()) << requested;
    }
}

TEST(TextLayout, SpanSizesShareTheLine) {
    Layout layout;
    const double big = 2 * kSize;
    json node = layout.ok(
        {{"spans", json::array({json{{"content", "a"}}, json{{"content", "b"}, {"font_size", big}}})}});
    ASSERT_EQ(node["runs"].size(), 2u);
    EXPECT_DOUBLE_EQ(node["runs"][0]["baseline"].get<double>(), node["runs"][1]["baseline"].get<double>());
    EXPECT_GT(node["ascent"].get<double>(), 0.8 * kLineHeight);
    EXPECT_GT(node["height"].get<double>(), kLineHeight);
}

Result<json> fake_formula(const json& request, FontContext&, Interpreter&, std::string_view, Loc) {
    const double size = request["font_size"];
    return json{{"kind", "formula"},
                {"x", 0.0},
                {"y", 0.0},
                {"width", 2 * size},
                {"height", 3 * size},
                {"ascent", 2 * size},
                {"source", request["content"]},
                {"items", json::array()}};
}

// A display formula inside a paragraph stands centred on a line of its own, half an em of space above and
// below it, and the next line starts with its first word.
TEST(TextLayout, DisplayFormulasStandCentredOnTheirOwnLine) {
    Layout layout;
    layout.interp.services.layout_formula = fake_formula;
    const double size = 2.0, lh = 1.2 * size;
    for (std::optional<double> width : {std::optional<double>(), std::optional<double>(40.0)}) {
        json node = layout.ok({{"content", "abc def $$x$$ ghi"}, {"font_size", size}}, width);
        EXPECT_EQ(node["content"], "abc def\n\uFFFC\nghi");
        ASSERT_EQ(node["runs"].size(), 3u);
        const json& first = node["runs"][0];
        const json& formula = node["runs"][1];
        const json& last = node["runs"][2];
        EXPECT_EQ(first["content"], "abc def");
        EXPECT_EQ(last["content"], "ghi");
        EXPECT_DOUBLE_EQ(last["x"].get<double>(), 0);
        const double edge = width ? *width : first["width"].get<double>();
        EXPECT_NEAR(formula["x"].get<double>(), (edge - formula["width"].get<double>()) / 2, 1e-9);
        // First line: ascent 0.8 lh, descent 0.2 lh; then the skip, the formula (ascent 2 size, depth
        // size), the skip again, and the last line.
        const double formula_top = lh + 0.5 * size;
        EXPECT_NEAR(formula["y"].get<double>(), formula_top, 1e-9);
        EXPECT_NEAR(last["baseline"].get<double>(), formula_top + 3 * size + 0.5 * size + 0.8 * lh, 1e-9);
    }
}

// Display formulas one after the other, with only white space between them, stack: each on its line, the
// display spacing below the one and above the next, and no empty line between them.
TEST(TextLayout, ConsecutiveDisplayFormulasStack) {
    const double size = 2.0, lh = 1.2 * size;
    for (const char* content : {"$$x$$$$y$$", "$$x$$ $$y$$", "$$x$$\n$$y$$", "$$x$$ \n  \n $$y$$ end"}) {
        Layout layout;
        layout.interp.services.layout_formula = fake_formula;
        json node = layout.ok({{"content", content}, {"font_size", size}});
        const std::vector<json> formulas = kinds(node, "formula");
        ASSERT_EQ(formulas.size(), 2u) << content;
        EXPECT_TRUE(node["content"].get<std::string>().starts_with("\uFFFC\n\uFFFC")) << content;
        // The first formula (ascent 2 size, depth size), the skip below it and the skip above the next.
        EXPECT_NEAR(formulas[1]["y"].get<double>() - formulas[0]["y"].get<double>(),
                    3 * size + 2 * 0.5 * size, 1e-9)
            << content;
        if (std::string_view(content).ends_with("end")) {
            ASSERT_EQ(contents(node), std::vector<std::string>{"end"});
            EXPECT_NEAR(kinds(node, "glyph")[0]["baseline"].get<double>(),
                        formulas[1]["y"].get<double>() + 3 * size + 0.5 * size + 0.8 * lh, 1e-9);
        }
    }
}

// A raw text is shown as written, dollar signs included; where it holds what reads as a formula (a TeX
// command between dollar signs) a warning says that it is not set as one.
TEST(TextLayout, RawTextWithAFormulaWarns) {
    struct Case {
        std::string value;
        bool raw;
        std::string warned; // the quoted formula, or empty for no warning
    } cases[] = {
        {"area $\\pi r^2$ here", true, "$\\pi r^2$"},
        {"sum $$\\sum_i i$$", true, "$$\\sum_i i$$"},
        {"costs $5 and $6", true, ""},
        {"one $ sign \\ and a backslash", true, ""},
        {"area $\\pi r^2$ here", false, ""},
    };
    for (const Case& c : cases) {
        Layout layout;
        layout.interp.services.layout_formula = fake_formula;
        json node = layout.ok({{"content", {{"value", c.value}, {"raw", c.raw}}}});
        std::vector<std::string> messages;
        for (const Diagnostic& d : layout.interp.warnings)
            if (d.code == "W_TEXT")
                messages.push_back(d.message);
        if (c.warned.empty()) {
            EXPECT_TRUE(messages.empty()) << c.value;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.value;
            EXPECT_NE(messages[0].find(c.warned), std::string::npos) << messages[0];
            EXPECT_EQ(node["content"], c.value); // shown as written
        }
    }
}

TEST(TextLayout, InlineFormulasSitOnTheBaseline) {
    Layout layout;
    layout.interp.services.layout_formula = fake_formula;
    json node = layout.ok({{"content", "a $x$ b"}, {"font_size", 2.0}});
    EXPECT_EQ(node["content"], "a \uFFFC b");
    ASSERT_EQ(node["runs"].size(), 3u);
    const json& formula = node["runs"][1];
    EXPECT_EQ(formula["kind"], "formula");
    EXPECT_EQ(formula["source"], "x");
    EXPECT_DOUBLE_EQ(formula["width"].get<double>(), 4); // laid out at the span's size
    const double baseline = node["runs"][0]["baseline"];
    EXPECT_DOUBLE_EQ(formula["y"].get<double>() + formula["ascent"].get<double>(), baseline);
    EXPECT_DOUBLE_EQ(node["ascent"].get<double>(), 4); // the formula is the tallest
    EXPECT_NEAR(formula["x"].get<double>(),
                node["runs"][0]["x"].get<double>() + node["runs"][0]["width"].get<double>(), 1e-12);

    // Without formula layout an inline formula fails, never a silent blank.
    Layout bare;
    auto failed = bare.run({{"content", "a $x$"}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "E_FORMULA");
    // A whole formula object goes to formula layout.
    layout.interp.services.layout_formula = fake_formula;
    json whole = layout.ok({{"kind", "formula"}, {"content", "y"}, {"font_size", 1.0}});
    EXPECT_EQ(whole["kind"], "formula");
}

TEST(TextLayout, ShapedLinesKeepWithinTheWidth) {
    Layout layout;
    // Kerned pairs shape narrower than their clusters: never the shaped-width failure.
    const std::string text = "AVAVAVAVAV AVAVAVAV AVAVAVA";
    json node = layout.ok({{"content", text}}, 30);
    for (const json& item : node["runs"])
        EXPECT_LE(item["x"].get<double>() + item["width"].get<double>(), 30 + 0.05);
}

// The code points of a text in reverse order.
std::string reversed(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();)
        points.push_back(util::decode_utf8(text, pos));
    std::string out;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        util::append_utf8(out, *it);
    return out;
}

// What one line shows from left to right: its glyph items by x, a right-to-left run's text reversed.
std::string visual_line(const json& node) {
    std::vector<json> items = kinds(node, "glyph");
    std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
        return a["x"].get<double>() < b["x"].get<double>();
    });
    std::string out;
    for (const json& item : items) {
        const std::string content = item["content"];
        out += item.value("direction", "") == "rtl" ? reversed(content) : content;
    }
    return out;
}

TEST(TextLayout, MixedDirectionLinesReadInBidirectionalOrder) {
    Layout layout;
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD", olam = "\u05E2\u05D5\u05DC\u05DD";
    const std::string marhaba = "\u0645\u0631\u062D\u0628\u0627";
    struct Row {
        std::string text, shown;
    };
    // Spaces between a right-to-left word and a left-to-right one take the paragraph's direction; the
    // space between Arabic letters and the digits after them goes with the Arabic.
    const Row rows[] = {
        {shalom + " abc def " + olam, reversed(olam) + " abc def " + reversed(shalom)},
        {"Test " + marhaba + " 123 end", "Test 123 " + reversed(marhaba) + " end"},
        {"abc " + shalom + "!", "abc " + reversed(shalom) + "!"},
        {shalom + ", abc.", ".abc ," + reversed(shalom)},
    };
    for (const Row& row : rows) {
        json node = layout.ok({{"content", row.text}});
        EXPECT_EQ(visual_line(node), row.shown) << row.text;
        // Every right-to-left run says so; the runs follow each other without gaps.
        double pen = 0;
        std::vector<json> items = kinds(node, "glyph");
        for (const json& item : items) {
            EXPECT_NEAR(item["x"].get<double>(), pen, 1e-9) << row.text;
            pen += item["width"].get<double>();
        }
    }
    // Left-to-right runs carry no direction key.
    EXPECT_FALSE(layout.ok({{"content", "abc"}})["runs"][0].contains("direction"));
}

// Each line of a node: what it shows from left to right, where it starts and where it ends.
struct ShownLine {
    std::string shown;
    double left = 0, right = 0;
};

std::vector<ShownLine> shown_lines(const json& node) {
    std::vector<ShownLine> out;
    for (double baseline : baselines(node)) {
        std::vector<json> items = line_items(node, baseline);
        std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
            return a["x"].get<double>() < b["x"].get<double>();
        });
        ShownLine line;
        line.left = items.front()["x"];
        for (const json& item : items) {
            const std::string content = item["content"];
            line.shown += item.value("direction", "") == "rtl" ? reversed(content) : content;
            line.right = std::max(line.right, item["x"].get<double>() + item["width"].get<double>());
        }
        out.push_back(line);
    }
    return out;
}

TEST(TextLayout, ParagraphDirectionHoldsForEveryLine) {
    Layout layout;
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD", olam = "\u05E2\u05D5\u05DC\u05DD";
    const json no_align;
    struct Row {
        std::string text;
        json align;
        std::string first_line; // with a text here, the width holds it but not the word after it
        std::vector<std::string> shown;
        std::vector<char> side; // 'L' flush left, 'R' flush right (against the width or the widest line)
    };
    const Row rows[] = {
        // A Hebrew paragraph whose second line begins with a Latin word: the line is still read from the
        // right, the Hebrew word after the Latin one standing to its left; both lines flush right.
        {shalom + " " + olam + " abc " + shalom,
         no_align,
         shalom + " " + olam,
         {reversed(olam) + " " + reversed(shalom), reversed(shalom) + " abc"},
         {'R', 'R'}},
        // An English paragraph whose last line is Hebrew: its full stop stays at the end, on the right.
        {"abc def ghi " + shalom + " " + olam + ".",
         no_align,
         "abc def ghi",
         {"abc def ghi", reversed(olam) + " " + reversed(shalom) + "."},
         {'L', 'L'}},
        // Explicit alignments keep their meaning for a right-to-left paragraph.
        {shalom + " " + olam + " " + shalom,
         "left",
         shalom + " " + olam,
         {reversed(olam) + " " + reversed(shalom), reversed(shalom)},
         {'L', 'L'}},
        {shalom + " " + olam + " " + shalom,
         "right",
         shalom + " " + olam,
         {reversed(olam) + " " + reversed(shalom), reversed(shalom)},
         {'R', 'R'}},
        // Justified lines that are not spread stand at the start side of their paragraph.
        {shalom + " " + olam + " " + shalom,
         "justify",
         shalom + " " + olam,
         {reversed(olam) + " " + reversed(shalom), reversed(shalom)},
         {'R', 'R'}},
        // Each paragraph has its own direction; without a width a right-to-left one ends at the widest line.
        {"abc def ghi jkl mno\n" + shalom + " abc.",
         no_align,
         "",
         {"abc def ghi jkl mno", ".abc " + reversed(shalom)},
         {'L', 'R'}},
        {"abc def ghi jkl mno\n" + shalom + " abc.",
         "left",
         "",
         {"abc def ghi jkl mno", ".abc " + reversed(shalom)},
         {'L', 'L'}},
    };
    for (const Row& row : rows) {
        json request = {{"content", row.text}};
        if (!row.align.is_null())
            request["align"] = row.align;
        std::optional<double> width;
        if (!row.first_line.empty())
            width = layout.ok({{"content", row.first_line}})["width"].get<double>() + 1.0;
        json node = layout.ok(request, width);
        std::vector<ShownLine> lines = shown_lines(node);
        ASSERT_EQ(lines.size(), row.shown.size()) << row.text;
        const double edge = node["width"];
        for (std::size_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k].shown, row.shown[k]) << row.text << " line " << k;
            if (row.side[k] == 'L')
                EXPECT_NEAR(lines[k].left, 0, 1e-9) << row.text << " line " << k;
            else
                EXPECT_NEAR(lines[k].right, edge, 1e-9) << row.text << " line " << k;
        }
    }
    // A spread line of a right-to-left paragraph reaches both edges.
    const double two_words = layout.ok({{"content", shalom + " " + olam}})["width"];
    json spread =
        layout.ok({{"content", shalom + " " + olam + " " + shalom}, {"align", "justify"}}, two_words + 5);
    std::vector<ShownLine> lines = shown_lines(spread);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].left, 0, 1e-9);
    EXPECT_NEAR(lines[0].right, two_words + 5, 1e-9);
}

TEST(TextLayout, WrappingAtAnyWidthPassesTheWidthCheck) {
    Layout layout;
    const double size = 12 * 25.4 / 72;
    // DejaVu Sans kerns a hyphen away from J, G and O: these lines shape wider than their clusters' sum.
    const std::string text = "Jean-Jacques-Olivier Gaston-Jean-Guy Marie-Odile-Josée Paul-Gérard-Jules "
                             "Jean-Jacques Marie-Odile Jean-Guy Anne-Josée";
    for (double width = 20; width <= 60; width += 0.1) {
        auto node = layout.run({{"content", text}, {"font_size", size}}, width);
        ASSERT_TRUE(node.ok()) << width << " mm: " << node.error().message;
        for (const json& item : (*node)["runs"])
            EXPECT_LE(item["x"].get<double>() + item["width"].get<double>(), width + 1e-6) << width;
    }
}

TEST(TextLayout, ArabicBreaksByItsShapedWidth) {
    Layout layout;
    const double size = 12 * 25.4 / 72;
    const std::string text = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const double shaped = layout.ok({{"content", text}, {"font_size", size}})["width"];
    // The joined letters are narrower than the same letters set apart.
    double isolated = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t begin = pos;
        util::decode_utf8(text, pos);
        isolated += layout.ok({{"content", text.substr(begin, pos - begin)}, {"font_size", size}})["width"]
                        .get<double>();
    }
    ASSERT_GT(isolated, shaped + 1);
    struct Row {
        double width;
        std::size_t lines;
    };
    for (Row row : {Row{shaped + 0.01, 1}, Row{(shaped + isolated) / 2, 1}, Row{shaped - 0.5, 2}}) {
        json node = layout.ok({{"content", text}, {"font_size", size}}, row.width);
        EXPECT_EQ(baselines(node).size(), row.lines) << row.width;
    }
}

// A word far longer than the width breaks between clusters in time that grows with its letters: filling
// once shaped the whole rest of the word for every line it filled (minutes for this word).
TEST(TextLayout, AVeryLongWordWrapsLineByLine) {
    Layout layout;
    const std::string word(1 << 17, 'a');
    const double four = layout.ok({{"content", "aaaa"}})["width"];
    const json node = layout.ok({{"content", word}}, four + 0.01);
    const std::vector<std::string> lines = contents(node);
    ASSERT_EQ(lines.size(), std::size_t{1} << 15);
    EXPECT_TRUE(
        std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return line == "aaaa"; }));
}

TEST(TextLayout, DollarErrorsPointAtTheSourceAsWritten) {
    Layout layout(false);
    layout.interp.resources.allow_filesystem = false;
    layout.interp.resources.files["/doc/a.qui"] =
        "c = canvas(size = (40, 20))\nc.add(text(\"\\t\\u4e2d\\$ $x\"))\n";
    // The content's place is the first byte of the literal's body: line 2, column 13.
    const json place = {{"line", 2}, {"column", 13}, {"offset", 40}};
    auto at = [&](const std::string& value) {
        json content = {{"value", value}, {"raw", false}, {"file", "/doc/a.qui"}, {"loc", place}};
        auto node = layout.run({{"content", content}});
        EXPECT_FALSE(node.ok());
        return node.ok() ? Loc{} : node.error().loc;
    };
    EXPECT_EQ(at("\t\u4e2d\\$ $x"), (Loc{2, 24, 51})); // the "$" as written, after three escapes
    // A text that is not that literal's value (the file changed) is shown at the place itself: an offset
    // into one text added to the place of another would point at an unrelated character.
    EXPECT_EQ(at("ab $x"), (Loc{2, 13, 40}));
}

// Texts without a right-to-left letter, an Arabic number or an explicit embedding stay at level 0 in
// every script; any of those is resolved, in a paragraph of other scripts too.
TEST(TextLines, BidiLevelsOfScriptsAndDirectionalCharacters) {
    struct Row {
        std::vector<std::string_view> pieces;
        std::vector<std::uint8_t> levels;
        std::vector<std::uint8_t> paragraphs;
    };
    const std::vector<Row> rows = {
        {{"Label ", "\u6f22", "\u5b57 #0"}, {0, 0, 0}, {0, 0, 0}},
        {{"\u0928\u092e", " \u0e44\u0e17\u0e22", " Ti\u1ebfng \u06f1\u06f2"}, {0, 0, 0}, {0, 0, 0}},
        {{"\u4e2d ", "\u05d0\u05d1", " x"}, {0, 1, 0}, {0, 0, 0}},
        {{"\u4e2d ", "\u0661\u0662"}, {0, 2}, {0, 0}},
        {{"\u0905 ", "\u2067", "a", "\u2069"}, {0, 0, 2, 0}, {0, 0, 0, 0}},
        {{"\u0627\u0644", " \u4e2d"}, {1, 1}, {1, 1}},
        {{"\u4e2d", "\u200f"}, {0, 1}, {0, 0}},
    };
    for (const Row& row : rows) {
        const PieceLevels levels = bidi_paragraph_levels(row.pieces);
        EXPECT_EQ(levels.levels, row.levels) << row.pieces[0];
        EXPECT_EQ(levels.paragraph_levels, row.paragraphs) << row.pieces[0];
    }
}

// Runs shaped through the memo are the runs shaped alone, at their first, second and later comings (the
// memo keeps a run from its second), in either direction, at other sizes, with or without glyphs kept.
TEST(TextLines, RunsShapedThroughTheMemoAreTheRunsShapedAlone) {
    Layout layout;
    FontContext& fonts = *layout.interp.fonts;
    std::vector<Diagnostic> warnings;
    const std::string* face = resolve_font_key(fonts, json("DejaVu Sans"), "\"DejaVu Sans\"", 400, false, "a",
                                               "/doc/a.qui", Loc{}, warnings);
    ASSERT_NE(face, nullptr);
    const FontRecord& record = fonts.fonts.find(*face)->second;
    auto same = [](const std::vector<ShapedGlyph>& a, const std::vector<ShapedGlyph>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const ShapedGlyph& x, const ShapedGlyph& y) {
                   return std::memcmp(&x, &y, sizeof x) == 0;
               });
    };
    ShapedRunMemo memo;
    for (bool keep_glyphs : {true, false}) {
        fonts.glyph_runs = keep_glyphs;
        for (int coming = 0; coming < 3; ++coming)
            for (const char* text : {"office", "AVA To", "office ", "\u05E9\u05DC"})
                for (bool rtl : {false, true})
                    for (double size : {3.0, 4.5}) {
                        SCOPED_TRACE(std::string(text) + " " + std::to_string(coming));
                        std::vector<ShapedGlyph> through{{1, 2, 3, 4, 5}}, alone{{1, 2, 3, 4, 5}};
                        const double width = memo.shape(fonts, *face, text, rtl, size, through);
                        const double expected = keep_glyphs ? shape_run_glyphs(record, text, rtl, size, alone)
                                                            : shape_run_width(record, text, rtl, size);
                        EXPECT_EQ(width, expected);
                        EXPECT_TRUE(same(through, alone)); // appended after what was there
                    }
    }
    fonts.glyph_runs = true;
}

TEST(TextLines, BreakOpportunitiesAndClusters) {
    EXPECT_EQ(line_break_offsets("ab cd"), (std::vector<std::size_t>{3, 5}));
    EXPECT_EQ(line_break_offsets(""), (std::vector<std::size_t>{}));
    // e + combining acute is one cluster; a flag (two regional indicators) is one cluster.
    EXPECT_EQ(grapheme_ends("e\u0301x"), (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(grapheme_ends("\U0001F1E9\U0001F1EA"), (std::vector<std::size_t>{8}));
    // Stretches beyond ASCII come back in many texts, at other offsets and at lengths around the largest
    // whose boundaries are kept (255 bytes): each time the same clusters, at the offsets of that text.
    for (std::size_t count : {84, 85, 86, 200}) {
        std::string accents;
        for (std::size_t i = 0; i < count; ++i)
            accents += "e\u0301";
        for (const std::string& text : {accents, accents, "ab " + accents + " #7", "x" + accents}) {
            std::vector<std::size_t> expected;
            std::size_t end = 0;
            for (char c : text) {
                ++end;
                if (c != 'e' && static_cast<unsigned char>(c) != 0xCC)
                    expected.push_back(end);
            }
            EXPECT_EQ(grapheme_ends(text), expected) << count << " " << text.size();
        }
    }
    EXPECT_TRUE(is_all_white_space(""));
    EXPECT_TRUE(is_all_white_space(" \u3000\u00A0"));
    EXPECT_FALSE(is_all_white_space(" a"));
}

} // namespace
} // namespace quivane::core
