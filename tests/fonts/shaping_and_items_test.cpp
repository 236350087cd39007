#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/text_items.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

using test::read_font_fixture;

const FontRecord& dejavu() {
    static const FontRecord record = make_font_record(read_font_fixture("DejaVuSans.ttf"), "DejaVu Sans");
    return record;
}

double width(std::string_view text) {
    return shape_text_run(dejavu(), text, 10).width;
}

TEST(ShapeTextRun, BytesThatAreNotAFontMeasureOneEm) {
    for (std::string_view text : {"", "Hi", "\u05d0\u05d1 and more"}) {
        ShapedRun run = shape_text_run(make_font_record("not a font"), text, 4);
        EXPECT_EQ(run.width, 4);
        EXPECT_DOUBLE_EQ(run.ascent, 3.2);
        EXPECT_DOUBLE_EQ(run.descent, 0.8);
    }
}

TEST(ShapeTextRun, MetricsAndEmptyText) {
    ShapedRun run = shape_text_run(dejavu(), "", 10);
    EXPECT_EQ(run.width, 0);
    EXPECT_NEAR(run.ascent, 10 * 1901 / 2048.0, 1e-12);
    EXPECT_NEAR(run.descent, 10 * 483 / 2048.0, 1e-12);
    EXPECT_NEAR(width("H"), 10 * 1540 / 2048.0, 1e-9); // advance of H in DejaVu Sans
}

TEST(ShapeTextRun, KerningAcrossClusters) {
    EXPECT_LT(width("AV"), width("A") + width("V") - 0.1);
}

TEST(ShapeTextRun, ParagraphsAndDirectionRunsAddUp) {
    // Two paragraphs laid end to end.
    EXPECT_NEAR(width("Hi\nAV"), width("Hi\n") + width("AV"), 1e-9);
    // Latin then Hebrew: two runs whose advances add up whatever their visual order.
    EXPECT_NEAR(width("AV \u05d0\u05d1\u05d2"), width("AV ") + width("\u05d0\u05d1\u05d2"), 1e-9);
    // A right-to-left paragraph with Latin inside.
    EXPECT_NEAR(width("\u05d0\u05d1 AV"), width("\u05d0\u05d1 ") + width("AV"), 1e-9);
    EXPECT_GT(width("\u05d0\u05d1"), 0);
}

// A run shaped as it is drawn: the standard ligatures of the face join "ffi", "ffl", "fi" and "fl" into one
// glyph each, the glyph's cluster starting at its first letter, and the advances add up to the width that
// shape_text_run measures, exactly, so the drawn glyphs end where layout ended the run.
TEST(ShapeRunGlyphs, LigaturesClustersAndTheMeasuredWidth) {
    struct Case {
        std::string text;
        bool rtl;
        std::vector<std::uint32_t> clusters; // of the glyphs, left to right
    } cases[] = {
        {"official", false, {0, 1, 4, 5, 6, 7}},
        {"affluent fifty", false, {0, 1, 4, 5, 6, 7, 8, 9, 11, 12, 13}},
        {"AVA", false, {0, 1, 2}},
        {"\u05d0\u05d1\u05d2", true, {4, 2, 0}}, // right to left: the last letter stands leftmost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ShapedGlyph> glyphs;
        const double advance = shape_run_glyphs(dejavu(), c.text, c.rtl, 10, glyphs);
        std::vector<std::uint32_t> clusters;
        double units = 0;
        for (const ShapedGlyph& g : glyphs) {
            clusters.push_back(g.cluster);
            units += g.advance;
            EXPECT_NE(g.glyph, 0u);
        }
        EXPECT_EQ(clusters, c.clusters);
        EXPECT_DOUBLE_EQ(advance, units * (10 / 2048.0));
        EXPECT_DOUBLE_EQ(advance, width(c.text));
    }
    // Glyphs are appended; a face that does not parse gives none and one em.
    std::vector<ShapedGlyph> glyphs(1);
    shape_run_glyphs(dejavu(), "fi", false, 10, glyphs);
    EXPECT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(shape_run_glyphs(make_font_record("not a font"), "fi", false, 4, glyphs), 4);
    EXPECT_EQ(glyphs.size(), 2u);
}

// The glyphs go into the item as they are, and come back out whole: indexes, clusters, advances and
// offsets, in font units; a value of another kind or length gives none.
TEST(TextItems, GlyphItemCarriesItsGlyphsInFontUnits) {
    FontContext empty(false);
    GlyphRun run{"office", 0, 0, 10, "red", 1, 400, false};
    nlohmann::json plain = make_glyph_item(empty, "QuiVane_0000000000000000", run);
    EXPECT_FALSE(plain.contains("glyphs"));
    EXPECT_FALSE(plain.contains("glyphOffsets"));

    auto same = [](const std::vector<ShapedGlyph>& a, const std::vector<ShapedGlyph>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const ShapedGlyph& x, const ShapedGlyph& y) {
                              return x.glyph == y.glyph && x.cluster == y.cluster && x.advance == y.advance &&
                                     x.x_offset == y.x_offset && x.y_offset == y.y_offset;
                          });
    };
    run.glyphs = {{82, 0, 1253, 0, 0}, {5040, 1, 1300, 0, 0}, {70, 4, 1126, 0, 0}};
    nlohmann::json item = make_glyph_item(empty, "QuiVane_0000000000000000", run);
    ASSERT_TRUE(item["glyphs"].is_binary());
    EXPECT_EQ(item["glyphs"].get_binary().size(), 3 * kGlyphRecordBytes);
    EXPECT_TRUE(same(read_glyph_records(item["glyphs"]), run.glyphs));
    EXPECT_FALSE(item.contains("glyphOffsets"));

    run.glyphs[2].x_offset = -30;
    run.glyphs[2].y_offset = 410;
    run.glyphs[1].advance = -1300;
    item = make_glyph_item(empty, "QuiVane_0000000000000000", run);
    EXPECT_TRUE(same(read_glyph_records(item["glyphs"]), run.glyphs));

    std::vector<std::uint8_t> cut = item["glyphs"].get_binary();
    cut.pop_back();
    for (const nlohmann::json& other : {nlohmann::json::binary(cut), nlohmann::json::binary({}),
                                        nlohmann::json({82, 0, 1253}), nlohmann::json()})
        EXPECT_TRUE(read_glyph_records(other).empty()) << other.type_name();
}

TEST(TextItems, BoxItem) {
    nlohmann::json box = make_box_item("#ff0000", 1.5, 2, 5);
    EXPECT_EQ(box["kind"], "box");
    EXPECT_EQ(box["content"], "\u25A1");
    EXPECT_EQ(box["color"], "#ff0000");
    EXPECT_TRUE(box["x"].is_number_float());
    EXPECT_TRUE(box["y"].is_number_float());
    EXPECT_DOUBLE_EQ(box["y"].get<double>(), 2);
    EXPECT_DOUBLE_EQ(box["width"].get<double>(), 3.25);
    EXPECT_DOUBLE_EQ(box["height"].get<double>(), 4);
    EXPECT_DOUBLE_EQ(box["strokeWidth"].get<double>(), 0.225);

    nlohmann::json unsized = make_box_item("black", 0, 0, std::numeric_limits<double>::quiet_NaN());
    for (const char* key : {"width", "height", "strokeWidth"})
        EXPECT_TRUE(unsized[key].is_null()) << key;
    EXPECT_TRUE(unsized["x"].is_number_float());
}

TEST(TextItems, GlyphItemReportsTheFaceItself) {
    struct Case {
        const char* file;
        std::uint16_t requested_weight;
        bool requested_italic;
        std::uint16_t weight;
        bool italic;
        const char* family;
    } cases[] = {
        {"DejaVuSans.ttf", 700, true, 400, false, "DejaVu Sans"},
        {"no-os2-italic.ttf", 400, false, 400, true, "QuiVane No OS2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FontContext ctx(false);
        register_font_bytes(ctx, "/doc/" + std::string(c.file), read_font_fixture(c.file));
        std::vector<Diagnostic> warnings;
        auto key = resolve_font(ctx, c.file, c.requested_weight, c.requested_italic, "Hi", "/doc/a.qui",
                                Loc{}, warnings);
        ASSERT_TRUE(key);
        GlyphRun run{"Hi", 1, 8, 10, "#000000", 12.5, c.requested_weight, c.requested_italic};
        nlohmann::json item = make_glyph_item(ctx, *key, run);
        EXPECT_EQ(item["kind"], "glyph");
        EXPECT_EQ(item["content"], "Hi");
        EXPECT_EQ(item["fontFamily"], *key);
        EXPECT_EQ(item["fontSystemFamily"], c.family);
        EXPECT_EQ(item["fontPath"], "/doc/" + std::string(c.file));
        EXPECT_EQ(item["fontFace"], ctx.postscript_names.at(*key));
        EXPECT_TRUE(item["fontWeight"].is_number_integer());
        EXPECT_EQ(item["fontWeight"], c.weight);
        EXPECT_EQ(item["fontItalic"], c.italic);
        for (const char* key_name : {"x", "baseline", "fontSize", "width"})
            EXPECT_TRUE(item[key_name].is_number_float()) << key_name;
    }

    // A key the context does not know: the request's weight and slant, no path, no PostScript name.
    FontContext empty(false);
    GlyphRun run{"Hi", 0, 0, 10, "red", 1, 600, true};
    nlohmann::json item = make_glyph_item(empty, "QuiVane_0000000000000000", run);
    EXPECT_EQ(item["fontWeight"], 600);
    EXPECT_EQ(item["fontItalic"], true);
    EXPECT_TRUE(item["fontPath"].is_null());
    EXPECT_TRUE(item["fontFace"].is_null());
    EXPECT_EQ(item["fontSystemFamily"], "");
}

// Layout's packed glyph item stands for make_glyph_item's object: it gives that object back member for member
// (numbers of the same kinds, null for a number that is not finite, no path or PostScript name where the
// context has none, the request's weight and slant where the face does not parse), its members read in place
// give what the object's readers give (the fallback where the object has null or no such member), and moving
// it moves the object's "x". Its glyph records read in place are the bytes of the object's "glyphs". A
// binary of another subtype or length, or of a face the process does not hold, is no packed run.
TEST(TextItems, PackedGlyphItemStandsForTheObject) {
    FontContext fixture(false);
    register_font_bytes(fixture, "/doc/DejaVuSans.ttf", read_font_fixture("DejaVuSans.ttf"));
    std::vector<Diagnostic> warnings;
    const std::optional<std::string> key =
        resolve_font(fixture, "DejaVuSans.ttf", 700, true, "Hi", "/doc/a.qui", Loc{}, warnings);
    ASSERT_TRUE(key);
    FontContext unreadable(false);
    unreadable.fonts["QuiVane_00000000000000bb"] = make_font_record("not a font", "Broken Family");
    const FontContext empty(false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto glyph_run = [](std::string content, double x, double size, std::string color, double width,
                        std::uint16_t weight, bool italic, bool rtl, std::vector<ShapedGlyph> glyphs) {
        GlyphRun run{std::move(content), x, 3.25, size, std::move(color), width, weight, italic};
        run.right_to_left = rtl;
        run.glyphs = std::move(glyphs);
        return run;
    };
    struct Case {
        const char* name;
        const FontContext* ctx;
        std::string face;
        GlyphRun run;
    };
    const std::string nul("a\0b", 3);
    const Case cases[] = {
        {"face of the context", &fixture, *key,
         glyph_run("office", 1.5, 3.5, "#000000", 9.75, 700, true, false, {})},
        {"right to left, glyphs", &fixture, *key,
         glyph_run("\u05E9\u05DC", 0, 2, "#ff000080", 4, 400, false, true,
                   {{82, 0, 1253, -3, 4}, {70, 2, 99, 0, 0}})},
        {"one glyph, no content or colour", &unreadable, "QuiVane_00000000000000bb",
         glyph_run("", 1, 2, "", 3, 400, false, false, {{4294967295u, 0, -2147483647 - 1, 2147483647, -1}})},
        {"numbers that are not finite", &fixture, *key,
         glyph_run("x", nan, inf, "red", -inf, 400, false, false, {})},
        {"unreadable face", &unreadable, "QuiVane_00000000000000bb",
         glyph_run("\u6F22\u5B57", -2, 4, "#123456", 8, 900, true, false, {})},
        {"unknown face", &empty, "QuiVane_0000000000000000",
         glyph_run("", 0, 1, "", 0, 100, false, true, {})},
        {"a NUL byte", &empty, "QuiVane_0000000000000000",
         glyph_run(nul, 0.1, 1, "blue", 0.2, 400, false, false, {})},
    };
    const char* keys[] = {"kind",     "content",   "x",        "baseline",   "fontFamily", "fontSystemFamily",
                          "fontPath", "fontFace",  "fontSize", "fontWeight", "fontItalic", "color",
                          "width",    "direction", "glyphs",   "glyphRun",   "other"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json packed = make_packed_glyph_item(*c.ctx, c.face, c.run);
        nlohmann::json object = make_glyph_item(*c.ctx, c.face, c.run);
        EXPECT_TRUE(is_packed_glyph_item(packed));
        EXPECT_FALSE(is_packed_glyph_item(object));
        EXPECT_EQ(glyph_item_json(packed), object);
        EXPECT_EQ(glyph_item_json(object), object);
        const GlyphItemMembers in_place(packed), members(object);
        for (const char* k : keys) {
            EXPECT_EQ(in_place.text(k), members.text(k)) << k;
            EXPECT_EQ(in_place.number(k, -7), members.number(k, -7)) << k;
            EXPECT_EQ(in_place.flag(k), members.flag(k)) << k;
        }
        auto record_bytes = [](const GlyphItemMembers& item) {
            const std::optional<std::span<const std::uint8_t>> bytes = item.glyph_record_bytes();
            return bytes ? std::optional(std::vector<std::uint8_t>(bytes->begin(), bytes->end()))
                         : std::nullopt;
        };
        EXPECT_EQ(record_bytes(in_place), record_bytes(members));
        // Read at once, the members are those read one by one (a number that is not finite as null).
        const std::optional<PackedGlyphFields> fields = packed_glyph_fields(packed);
        ASSERT_TRUE(fields.has_value());
        EXPECT_FALSE(packed_glyph_fields(object).has_value());
        auto read = [](double value) { return std::isfinite(value) ? value : -7.0; };
        EXPECT_EQ(std::optional(fields->family), members.text("fontFamily"));
        EXPECT_EQ(std::optional(fields->content), members.text("content"));
        EXPECT_EQ(std::optional(fields->color), members.text("color"));
        EXPECT_EQ(read(fields->x), members.number("x", -7));
        EXPECT_EQ(read(fields->baseline), members.number("baseline", -7));
        EXPECT_EQ(read(fields->font_size), members.number("fontSize", -7));
        EXPECT_EQ(read(fields->width), members.number("width", -7));
        EXPECT_EQ(fields->weight, members.number("fontWeight", -7));
        EXPECT_EQ(fields->italic, members.flag("fontItalic"));
        EXPECT_EQ(fields->right_to_left, members.text("direction") == std::optional<std::string_view>("rtl"));
        EXPECT_EQ(std::vector<std::uint8_t>(fields->records.begin(), fields->records.end()),
                  record_bytes(members).value_or(std::vector<std::uint8_t>{}));
        EXPECT_EQ(record_bytes(in_place).has_value(), !c.run.glyphs.empty());
        if (!c.run.glyphs.empty()) // where a record may lie, as the drawing views them
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(in_place.glyph_record_bytes()->data()) %
                          alignof(ShapedGlyph),
                      0u);
        move_text_item(packed, 2.5);
        move_text_item(object, 2.5);
        EXPECT_EQ(glyph_item_json(packed), object);
    }

    const nlohmann::json item = make_packed_glyph_item(fixture, *key, cases[1].run);
    ASSERT_TRUE(item.is_binary());
    const std::vector<std::uint8_t> bytes = item.get_binary();
    std::vector<std::uint8_t> longer = bytes, far_face = bytes;
    longer.push_back(0);
    // The face's index lies after the head's four numbers.
    std::fill(far_face.begin() + 32, far_face.begin() + 36, std::uint8_t{0xff});
    for (const nlohmann::json& other :
         {nlohmann::json::binary(bytes), nlohmann::json::binary(bytes, 1),
          nlohmann::json::binary({bytes.begin(), bytes.end() - 1}, 0x67),
          nlohmann::json::binary(longer, 0x67),
          nlohmann::json::binary({bytes.begin(), bytes.begin() + 8}, 0x67),
          nlohmann::json::binary(far_face, 0x67), nlohmann::json{{"glyphRun", item}, {"kind", "glyph"}}}) {
        EXPECT_FALSE(is_packed_glyph_item(other));
        EXPECT_FALSE(packed_glyph_fields(other).has_value());
        EXPECT_EQ(glyph_item_json(other), other);
        const GlyphItemMembers members(other);
        EXPECT_FALSE(members.text("content"));
        EXPECT_FALSE(members.glyph_record_bytes());
        nlohmann::json moved = other;
        move_text_item(moved, 1);
        EXPECT_EQ(moved, other);
    }
}

// Layout names each face by the key its context's table holds, and what a run's item says of the face is
// found once for the key: every item is the one make_packed_glyph_item makes, for runs of other requests in
// the same face, in a face that does not parse (which states each run's request), and after the face of a
// key is written anew (as when another face of the same bytes is chosen).
TEST(TextItems, PackedItemsOfTheContextsFacesAreTheItemsOfTheirKeys) {
    FontContext ctx(false);
    register_font_bytes(ctx, "/doc/DejaVuSans.ttf", read_font_fixture("DejaVuSans.ttf"));
    std::vector<Diagnostic> warnings;
    const std::optional<std::string> key =
        resolve_font(ctx, "DejaVuSans.ttf", 700, true, "Hi", "/doc/a.qui", Loc{}, warnings);
    ASSERT_TRUE(key);
    ctx.fonts["QuiVane_00000000000000bb"] = make_font_record("not a font", "Broken Family");
    const std::string& face = ctx.fonts.find(*key)->first;
    const std::string& broken = ctx.fonts.find("QuiVane_00000000000000bb")->first;
    const GlyphRun runs[] = {{"Hi", 0, 3.25, 4, "#000000", 2, 700, true},
                             {"ab", 1, 3.25, 5, "red", 3, 400, false},
                             {"", -1, 0, 1, "", 0, 900, false}};
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int round = 0; round < 2; ++round)
            for (const std::string* k : {&face, &broken})
                for (const GlyphRun& run : runs)
                    EXPECT_EQ(make_packed_glyph_item_in_context(ctx, *k, run),
                              make_packed_glyph_item(ctx, *k, run))
                        << *k << " " << run.content;
    };
    check("first");
    ctx.fonts.find(*key)->second = make_font_record(read_font_fixture("DejaVuSans.ttf"), "Renamed Family");
    ctx.font_paths.insert_or_assign(*key, "/elsewhere/DejaVuSans.ttf");
    ++ctx.face_changes;
    check("written anew");
    const nlohmann::json renamed = make_packed_glyph_item_in_context(ctx, face, runs[0]);
    EXPECT_EQ(GlyphItemMembers(renamed).text("fontSystemFamily").value_or(""), "Renamed Family");
    EXPECT_EQ(GlyphItemMembers(renamed).text("fontPath").value_or(""), "/elsewhere/DejaVuSans.ttf");
}

// Runs laid out on several threads at once in faces none of them used before each name their own face: the
// process's one table of face texts gives each face one entry, whichever thread adds it first.
TEST(TextItems, PackedRunsOfManyThreadsKeepTheirFaces) {
    constexpr int kThreads = 4, kFaces = 40;
    FontContext ctx(false);
    std::vector<std::string> keys;
    for (int f = 0; f < kFaces; ++f) {
        keys.push_back("QuiVane_threads_" + std::to_string(f));
        ctx.fonts[keys.back()] = make_font_record("not a font", "Family " + std::to_string(f));
        ctx.font_paths[keys.back()] = "/fonts/" + std::to_string(f) + ".ttf";
    }
    std::vector<std::vector<nlohmann::json>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFaces; ++f) {
                const int face = (f * 7 + t * 13) % kFaces;
                GlyphRun run{"run " + std::to_string(face), 1.0 * t, 2, 3, "#000000", 4, 400, false};
                made[t].push_back(make_packed_glyph_item(ctx, keys[face], run));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<const char*> family_of(kFaces, nullptr); // where the first run of each face reads its family
    for (int t = 0; t < kThreads; ++t)
        for (int f = 0; f < kFaces; ++f) {
            const int face = (f * 7 + t * 13) % kFaces;
            const nlohmann::json& item = made[t][f];
            ASSERT_TRUE(is_packed_glyph_item(item));
            const GlyphItemMembers members(item);
            EXPECT_EQ(members.text("fontFamily"), keys[face]);
            EXPECT_EQ(members.text("fontSystemFamily"), "Family " + std::to_string(face));
            EXPECT_EQ(members.text("fontPath"), "/fonts/" + std::to_string(face) + ".ttf");
            EXPECT_FALSE(members.text("fontFace"));
            EXPECT_EQ(members.text("content"), "run " + std::to_string(face));
            // One entry a face: the runs of one face read the same texts.
            const char* family = members.text_or("fontSystemFamily", "").data();
            if (family_of[face] == nullptr)
                family_of[face] = family;
            EXPECT_EQ(family, family_of[face]);
        }
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// A face chosen by two evaluations is parsed once for the process: both records share the parsed face.
TEST(FontRecords, ParsedOncePerFaceKey) {
    std::shared_ptr<const LoadedFace> faces[2];
    for (auto& face : faces) {
        FontContext ctx(false);
        register_font_bytes(ctx, "/doc/DejaVuSans.ttf", read_font_fixture("DejaVuSans.ttf"));
        std::vector<Diagnostic> warnings;
        auto key = resolve_font(ctx, "DejaVuSans.ttf", 400, false, "Hi", "/doc/a.qui", Loc{}, warnings);
        ASSERT_TRUE(key);
        face = ctx.fonts.at(*key).face;
    }
    EXPECT_EQ(faces[0].get(), faces[1].get());
    EXPECT_TRUE(faces[0]->parsed());
}

} // namespace
} // namespace quivane::core
