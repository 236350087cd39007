#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/font_list_memo.hpp"
#include "core/fonts/mapped_file.hpp"
#include "core/fonts/shaping.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

using nlohmann::json;
using test::read_font_fixture;

constexpr std::string_view kDoc = "/doc/a.qui";
constexpr Loc kLoc{3, 5, 40};

struct Resolver {
    FontContext ctx{false};
    std::vector<Diagnostic> warnings;

    void add(std::string_view fixture, std::string path = {}) {
        register_font_bytes(ctx, path.empty() ? "/doc/" + std::string(fixture) : path,
                            read_font_fixture(fixture));
    }
    std::optional<std::string> resolve(const json& family, std::string_view text = "Hi",
                                       std::uint16_t weight = 400, bool italic = false, Loc loc = kLoc) {
        return resolve_font(ctx, family, weight, italic, text, kDoc, loc, warnings);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Diagnostic& d : warnings) {
            EXPECT_EQ(d.code, "W_FONT");
            EXPECT_EQ(d.file, kDoc);
            out.push_back(d.message);
        }
        return out;
    }
};

using Messages = std::vector<std::string>;

TEST(FontNames, NormalizeFamilyName) {
    EXPECT_EQ(normalize_family_name("Noto_Sans-CJK  SC"), "noto sans cjk sc");
    EXPECT_EQ(normalize_family_name("  Open Sans\u3000"), "open sans");
    EXPECT_EQ(normalize_family_name("ÉCOLE Ünï"), "école ünï");
    EXPECT_EQ(normalize_family_name("-_ "), "");
    // ASCII controls that are white space separate words like a space; other controls stay.
    EXPECT_EQ(normalize_family_name("\tDejaVu\r\n\v\fSANS_ Mono-"), "dejavu sans mono");
    EXPECT_EQ(normalize_family_name("A\x1f"
                                    "B\x08"
                                    "C"),
              "a\x1f"
              "b\x08"
              "c");
}

TEST(FontNames, FontNameIsPath) {
    for (const char* entry : {"fonts/A.ttf", "C:\\fonts\\a", "MyFont.OTF", "x.ttc#Bold", "a.otc", "Ä.TTF"})
        EXPECT_TRUE(font_name_is_path(entry)) << entry;
    for (const char* entry : {"Arial", "Noto Sans", "x.ttf.bak", "#x.ttf", ".ttfx"})
        EXPECT_FALSE(font_name_is_path(entry)) << entry;
}

TEST(FontWarnings, PushedOncePerMessageAndPlace) {
    std::vector<Diagnostic> warnings;
    push_font_warning_once(warnings, "字体 X 不可用", "/a.qui", Loc{1, 2, 3});
    push_font_warning_once(warnings, "字体 X 不可用", "/a.qui", Loc{1, 2, 3});
    EXPECT_EQ(warnings.size(), 1u);
    push_font_warning_once(warnings, "字体 X 不可用", "/a.qui", Loc{1, 3, 3});
    push_font_warning_once(warnings, "字体 X 不可用", "/a.qui", Loc{1, 2, 4});
    push_font_warning_once(warnings, "字体 X 不可用", "/b.qui", Loc{1, 2, 3});
    EXPECT_EQ(warnings.size(), 4u);
    // A warning of another code with the same text does not count.
    std::vector<Diagnostic> other{new_diagnostic("W_OTHER", "字体 X 不可用", "/a.qui", Loc{1, 2, 3})};
    push_font_warning_once(other, "字体 X 不可用", "/a.qui", Loc{1, 2, 3});
    EXPECT_EQ(other.size(), 2u);
}

// Faces of one family with chosen weights, widths and slants, made from face 0 of the collection fixture.
std::string styled_face(std::uint16_t weight, std::uint16_t width, bool italic) {
    std::string bytes = *extract_collection_face(read_font_fixture("two-faces.ttc"), 0);
    const std::size_t os2 = test::table_offset(bytes, "OS/2");
    test::put_u16(bytes, os2 + 4, weight);
    test::put_u16(bytes, os2 + 6, width);
    test::put_u16(bytes, os2 + 62, italic ? 0x0001 : 0x0040);
    return bytes;
}

TEST(FontResolution, CandidateOrder) {
    FontContext ctx(false);
    register_font_bytes(ctx, "/f/300.ttf", styled_face(300, 5, false));
    register_font_bytes(ctx, "/f/700.ttf", styled_face(700, 5, false));
    register_font_bytes(ctx, "/f/400sc.ttf", styled_face(400, 4, false));
    register_font_bytes(ctx, "/f/500i.ttf", styled_face(500, 5, true));
    auto order = [&](std::uint16_t weight, bool italic) {
        std::vector<FaceId> ids = find_face_by_family(ctx.database, "quivane_two");
        std::stable_sort(ids.begin(), ids.end(), [&](FaceId a, FaceId b) {
            return font_candidate_is_better(a, b, weight, italic, ctx.database);
        });
        std::vector<std::uint16_t> weights;
        for (FaceId id : ids)
            weights.push_back(ctx.database.face(id).weight);
        return weights;
    };
    // 300 and 700 score 200 (kept in database order), italic 500 2000, 400 semi-condensed 10100.
    EXPECT_EQ(order(500, false), (std::vector<std::uint16_t>{300, 700, 500, 400}));
    EXPECT_EQ(order(500, true), (std::vector<std::uint16_t>{500, 300, 700, 400}));
    EXPECT_FALSE(font_candidate_is_better(0, 1, 500, false, ctx.database)); // equal scores
    EXPECT_TRUE(font_candidate_is_better(1, 2, 500, false, ctx.database));
}

TEST(FontResolution, FontFileNextToTheDocument) {
    Resolver r;
    r.add("DejaVuSans.ttf");
    const std::string bytes = read_font_fixture("DejaVuSans.ttf");
    auto key = r.resolve("DejaVuSans.ttf");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, font_face_key(bytes));
    EXPECT_EQ(r.messages(), Messages{});
    const FontRecord& record = r.ctx.fonts.at(*key);
    EXPECT_EQ(record.data(), bytes);
    EXPECT_EQ(record.family, "DejaVu Sans");
    EXPECT_EQ(record.index, 0u);
    EXPECT_EQ(r.ctx.font_paths.at(*key), "/doc/DejaVuSans.ttf");
    EXPECT_EQ(r.ctx.postscript_names.at(*key), "DejaVuSans");
    // By family name too, in any spelling, to the same key.
    EXPECT_EQ(r.resolve("dejavu-sans"), key);
    EXPECT_EQ(r.resolve(json::array({"DEJAVU_SANS"})), key);
    EXPECT_EQ(r.ctx.fonts.size(), 1u);

    auto map = font_records_for_document(&r.ctx);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(*key).data(), bytes);
    EXPECT_EQ(map.at(*key).family, "DejaVu Sans");
    // A file that holds only the face is the face's file: the registered bytes are shared by the record and
    // the document, never copied.
    const FaceId registered = r.ctx.loaded_files.at("/doc/DejaVuSans.ttf").at(0);
    EXPECT_EQ(map.at(*key).data().data(), r.ctx.database.face(registered).bytes->data());
    EXPECT_EQ(map.at(*key).data().data(), record.data().data());
    EXPECT_TRUE(font_records_for_document(nullptr).empty());
}

TEST(FontResolution, MissingFileWarnsOnceAndIsNotTriedAgain) {
    Resolver r;
    EXPECT_FALSE(r.resolve("missing.ttf"));
    EXPECT_FALSE(r.resolve("missing.ttf", "Ho"));
    EXPECT_EQ(r.messages(), Messages{"字体 missing.ttf 不可用"});
    EXPECT_TRUE(r.ctx.loaded_files.at("/doc/missing.ttf").empty());
    // A different place warns again.
    EXPECT_FALSE(r.resolve("missing.ttf", "Hi", 400, false, Loc{4, 1, 60}));
    EXPECT_EQ(r.warnings.size(), 2u);
}

TEST(FontResolution, FileReadThroughTheContextStore) {
    Resolver r;
    const std::string doc = test::font_fixture_path("doc.qui");
    auto key = resolve_font(r.ctx, "DejaVuSans.ttf", 400, false, "Hi", doc, kLoc, r.warnings);
    ASSERT_TRUE(key);
    EXPECT_EQ(r.ctx.font_paths.at(*key), test::font_fixture_path("DejaVuSans.ttf"));
    EXPECT_TRUE(r.warnings.empty());

    // A store that may not reach the file system: the file is unavailable.
    FontContext closed(false);
    ResourceStore memory_only;
    memory_only.allow_filesystem = false;
    std::vector<Diagnostic> warnings;
    register_font_family_files(closed, Value::text("DejaVuSans.ttf"), memory_only, doc, kLoc, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "字体 DejaVuSans.ttf 不可用");

    // The interpreter's store may serve the file from memory.
    FontContext served(false);
    memory_only.files[test::font_fixture_path("sub/x.ttf")] = read_font_fixture("no-os2-italic.ttf");
    warnings.clear();
    register_font_family_files(served,
                               Value::list({Value::text("sub/x.ttf#QuiVaneNoOS2"), Value::text("Arial")}),
                               memory_only, doc, kLoc, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(served.loaded_files.at(test::font_fixture_path("sub/x.ttf")).size(), 1u);
    EXPECT_TRUE(resolve_font(served, "sub/x.ttf#QuiVaneNoOS2", 400, true, "Hi", doc, kLoc, warnings));
}

TEST(FontResolution, WeightOrItalicNotAvailable) {
    Resolver r;
    r.add("DejaVuSans.ttf");
    EXPECT_TRUE(r.resolve("DejaVuSans.ttf", "Hi", 700));
    EXPECT_TRUE(r.resolve("DejaVu Sans", "Hi", 400, true));
    EXPECT_EQ(r.messages(), (Messages{"字体 DejaVu Sans 没有匹配的字重或斜体，使用字重 400"}));
}

TEST(FontResolution, EmbeddingRefusals) {
    struct Case {
        const char* file;
        const char* warning;
    } cases[] = {
        {"restricted.ttf", "字体 QuiVaneRestricted 不可用：禁止嵌入"},
        {"no-subset.ttf", "字体 QuiVaneNoSubset 不可用：禁止子集嵌入"},
        {"variable.ttf", "字体 QuiVaneVariable 不可用：尚不支持变量字体嵌入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Resolver r;
        r.add(c.file);
        EXPECT_FALSE(r.resolve(c.file));
        EXPECT_EQ(r.messages(), Messages{c.warning});
        // With a usable face behind it, that face is chosen and the refusal is still reported.
        r.add("DejaVuSans.ttf");
        EXPECT_EQ(r.resolve(c.file), font_face_key(read_font_fixture("DejaVuSans.ttf")));
        EXPECT_EQ(r.messages(), Messages{c.warning});
    }
}

// A face whose tables the subsetter cannot read (here copies of a good face with the head of one table
// overwritten, and a naming table that starts 39 bytes early) could be drawn but not embedded: it is
// refused with a warning, as a face that may not be embedded is, and the text takes the next face in
// every output alike.
TEST(FontResolution, DamagedFacesAreRefused) {
    const std::string good = read_font_fixture("DejaVuSans.ttf");
    struct Case {
        std::string bytes;
        const char* label;
    };
    std::vector<Case> cases;
    for (const auto& [table, label] :
         std::vector<std::pair<const char*, const char*>>{{"cmap", "DejaVuSans"},
                                                          {"MATH", "DejaVuSans"},
                                                          {"post", "DejaVuSans"},
                                                          {"name", "broken.ttf"}}) {
        std::string bytes = good;
        const std::size_t at = test::table_offset(bytes, table);
        for (std::size_t k = 0; k < 16; ++k)
            bytes[at + k] = '\xff';
        cases.push_back({std::move(bytes), label});
    }
    cases.push_back({read_font_fixture("damaged-name.ttf"), "broken.ttf"});
    cases.push_back({read_font_fixture("short-os2.ttf"), "QuiVaneShortOS2"}); // an OS/2 table of 4 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Resolver r;
        register_font_bytes(r.ctx, "/doc/broken.ttf", c.bytes);
        const std::string warning = std::string("字体 ") + c.label + " 不可用：文件已损坏，无法嵌入";
        EXPECT_FALSE(r.resolve("broken.ttf"));
        EXPECT_EQ(r.messages(), Messages{warning});
        r.add("DejaVuSans.ttf");
        EXPECT_EQ(r.resolve("broken.ttf"), font_face_key(good));
        EXPECT_EQ(r.resolve(json::array({"broken.ttf", "DejaVuSans.ttf"}), "Hi", 400, false, Loc{4, 1, 0}),
                  font_face_key(good));
        EXPECT_EQ(r.messages().size(), 2u);
    }
    // The good face itself is taken without a word.
    Resolver r;
    r.add("DejaVuSans.ttf");
    EXPECT_EQ(r.resolve("DejaVuSans.ttf"), font_face_key(good));
    EXPECT_TRUE(r.messages().empty());
}

TEST(FontResolution, FamilyListsGetNoFallback) {
    Resolver r;
    r.add("DejaVuSans.ttf");
    EXPECT_FALSE(r.resolve(json::array({"Nowhere"})));
    EXPECT_EQ(r.messages(), Messages{"字体 Nowhere 不可用"});
    // A single name falls back to the best face of the database.
    r.warnings.clear();
    EXPECT_TRUE(r.resolve("Nowhere"));
    EXPECT_EQ(r.messages(), Messages{"字体 Nowhere 不可用"});
    // Without a family at all: the fallback, no warning.
    r.warnings.clear();
    EXPECT_TRUE(r.resolve(json()));
    EXPECT_TRUE(r.resolve(42));
    EXPECT_TRUE(r.warnings.empty());
    // Elements that are not texts are skipped; the generic families need their configured family.
    EXPECT_FALSE(r.resolve(json::array({1, "serif"})));
    EXPECT_EQ(r.messages(), Messages{"字体 serif 不可用"});
}

TEST(FontResolution, NoFontsAtAll) {
    Resolver r;
    EXPECT_FALSE(r.resolve(json()));
    EXPECT_FALSE(r.resolve("sans-serif"));
    EXPECT_EQ(r.messages(), Messages{"字体 sans-serif 不可用"});
}

TEST(FontResolution, CollectionFaceSelectors) {
    Resolver r;
    r.add("two-faces.ttc", "/doc/fonts/a.ttc");
    auto bold = r.resolve("fonts/a.ttc#QuiVaneTwo-Bold", "Hi", 700);
    ASSERT_TRUE(bold);
    EXPECT_EQ(r.ctx.postscript_names.at(*bold), "QuiVaneTwo-Bold");
    EXPECT_EQ(r.ctx.fonts.at(*bold).data(), *extract_collection_face(read_font_fixture("two-faces.ttc"), 1));
    EXPECT_EQ(r.ctx.font_paths.at(*bold), "/doc/fonts/a.ttc");
    // A family selector keeps both faces; the weight picks one.
    auto regular = r.resolve("fonts/a.ttc#quivane_two");
    ASSERT_TRUE(regular);
    EXPECT_EQ(r.ctx.postscript_names.at(*regular), "QuiVaneTwo-Regular");
    EXPECT_EQ(r.resolve("fonts/a.ttc#QUIVANE TWO", "Hi", 700), bold);
    EXPECT_TRUE(r.warnings.empty());
    // An empty selector keeps no face.
    EXPECT_FALSE(r.resolve(json::array({"fonts/a.ttc#"})));
    EXPECT_EQ(r.messages(), Messages{"字体 fonts/a.ttc# 不可用"});
}

TEST(FontResolution, RequestCacheAndRegistration) {
    Resolver r;
    // The place of a text is not part of the request: one resolution serves every place.
    EXPECT_FALSE(r.resolve(json(), "Hi", 400, false, Loc{3, 5, 40}));
    EXPECT_FALSE(r.resolve(json(), "Hi", 400, false, Loc{3, 5, 99}));
    EXPECT_FALSE(r.resolve(json(), "Hi", 400, false, Loc{4, 5, 40}));
    // Family requests, each with its resolutions by text.
    auto requests = [&] {
        std::vector<std::string> out;
        for (const auto& [request, texts] : r.ctx.resolution_cache)
            for (const auto& entry : texts)
                out.push_back(request + " " + entry.first);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(requests(), std::vector<std::string>{"null:400:false:/doc/a.qui Hi"});
    // The file names the base of font file names, so it is.
    EXPECT_FALSE(resolve_font(r.ctx, json(), 400, false, "Hi", "/other/b.qui", kLoc, r.warnings));
    EXPECT_EQ(requests().size(), 2u);
    // A text that ends like a file name does not meet another request's file.
    EXPECT_FALSE(resolve_font(r.ctx, json(), 400, false, "Hi:/doc/a", ".qui", kLoc, r.warnings));
    EXPECT_FALSE(resolve_font(r.ctx, json(), 400, false, "Hi", "/doc/a:.qui", kLoc, r.warnings));
    EXPECT_EQ(requests().size(), 4u);

    r.add("DejaVuSans.ttf"); // empties the cache: the request is answered anew
    EXPECT_TRUE(r.ctx.resolution_cache.empty());
    EXPECT_TRUE(r.resolve(json(), "Hi", 400, false, Loc{3, 5, 40}));
    EXPECT_FALSE(r.resolve(json::array({"a", "b"}), "Hi")); // a list gets no fallback
    EXPECT_TRUE(r.ctx.resolution_cache.contains("[\"a\",\"b\"]:400:false:/doc/a.qui"));
    EXPECT_TRUE(r.ctx.resolution_cache.at("[\"a\",\"b\"]:400:false:/doc/a.qui").contains("Hi"));
}

// The clusters of a span resolved through one scope get the answers and warnings that resolving each
// alone gives, also when a font file registered between them empties the cache the scope looked in.
TEST(FontResolution, RequestScopeAnswersAsSingleRequests) {
    Resolver alone;
    Resolver scoped;
    const json family = json::array({"NoSuchFamily", "DejaVu Sans"});
    const std::string family_text = util::write_json(family);
    FontRequestScope scope(family, family_text, 700, false, kDoc);
    const char* texts[] = {"H", "i", "H", "x"};
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            alone.add("DejaVuSans.ttf");
            scoped.add("DejaVuSans.ttf");
        }
        for (const char* text : texts) {
            const Loc loc{3, static_cast<std::uint32_t>(round + 1), 40};
            const auto expected =
                resolve_font(alone.ctx, family, 700, false, text, kDoc, loc, alone.warnings);
            const std::string* key = scope.resolve(scoped.ctx, text, loc, scoped.warnings);
            EXPECT_EQ(key != nullptr, expected.has_value()) << text;
            if (key != nullptr && expected)
                EXPECT_EQ(*key, *expected);
        }
    }
    EXPECT_EQ(scoped.messages(), alone.messages());
    EXPECT_FALSE(alone.messages().empty());
}

// A request answered once still warns at every place that asks for it, as often as resolving it there
// would: once at each place (line and column), in the order resolving it raised them.
TEST(FontResolution, CachedRequestsWarnAtEveryPlace) {
    Resolver r;
    r.add("DejaVuSans.ttf");
    const json family = json::array({"NoSuchFamily", "DejaVu Sans"});
    const Messages raised{"字体 NoSuchFamily 不可用", "字体 DejaVu Sans 没有匹配的字重或斜体，使用字重 400"};
    const Loc places[] = {Loc{3, 5, 40}, Loc{7, 2, 90}, Loc{3, 5, 41}, Loc{7, 2, 90}, Loc{8, 1, 99}};
    for (const Loc& loc : places)
        EXPECT_TRUE(r.resolve(family, "Hi", 700, false, loc));
    EXPECT_EQ(r.ctx.resolution_cache.size(), 1u);
    Messages expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), raised.begin(), raised.end());
    ASSERT_EQ(r.messages(), expected);
    const Loc said[] = {Loc{3, 5, 40}, Loc{7, 2, 90}, Loc{8, 1, 99}};
    for (std::size_t i = 0; i < r.warnings.size(); ++i)
        EXPECT_EQ(r.warnings[i].loc, said[i / 2]) << i;

    // A place that had its warnings gets none again, even in another list (a layout tried aside).
    std::vector<Diagnostic> aside;
    EXPECT_TRUE(resolve_font(r.ctx, family, 700, false, "Hi", kDoc, Loc{7, 2, 90}, aside));
    EXPECT_TRUE(aside.empty());
    // Another text at a known place is a request of its own, and warns there.
    EXPECT_TRUE(resolve_font(r.ctx, family, 700, false, "Ho", kDoc, Loc{7, 2, 90}, aside));
    EXPECT_EQ(aside.size(), 2u);
}

TEST(FontResolution, IdenticalBytesShareOneKey) {
    Resolver r;
    r.add("DejaVuSans.ttf", "/a/x.ttf");
    r.add("DejaVuSans.ttf", "/b/y.ttf");
    auto first = r.resolve("/a/x.ttf");
    auto second = r.resolve("/b/y.ttf");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(r.ctx.fonts.size(), 1u);
    EXPECT_EQ(r.ctx.font_paths.at(*first), "/b/y.ttf");
    EXPECT_EQ(r.ctx.face_keys.size(), 2u);
}

TEST(FontResolution, CoverageAndWhiteSpace) {
    Resolver r;
    r.add("two-faces.ttc"); // H, i, A, V, space and two Hebrew letters, regular and bold
    r.add("DejaVuSans.ttf");
    const std::string subset_key =
        font_face_key(*extract_collection_face(read_font_fixture("two-faces.ttc"), 0));
    const std::string full_key = font_face_key(read_font_fixture("DejaVuSans.ttf"));
    EXPECT_EQ(r.resolve(json(), "   "), subset_key);
    EXPECT_EQ(r.resolve(json(), "Hi \u05d0"), subset_key);
    EXPECT_EQ(r.resolve(json(), "Hx"), full_key); // the subset lacks x
    EXPECT_FALSE(r.resolve(json(), "\u4e2d"));    // no face has it
    EXPECT_TRUE(r.warnings.empty());
}

// The fallback scan checks each face once, however many uncovered characters it is asked about.
TEST(FontResolution, FallbackChecksEachFaceOnce) {
    Resolver r;
    r.add("DejaVuSans.ttf");
    r.add("restricted.ttf");
    r.add("two-faces.ttc");
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 200; ++cp) {
        std::string text;
        util::append_utf8(text, cp);
        EXPECT_FALSE(r.resolve(json(), text));
    }
    EXPECT_EQ(r.ctx.face_checks, 4u);
    EXPECT_EQ(r.messages(), Messages{"字体 QuiVaneRestricted 不可用：禁止嵌入"});
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// A face whose family name (id 1) is `family` (ASCII), with the given weight, width and slant. The new name
// goes at the end of the file, and the naming table's record grows to reach it.
// `bytes` with every name record of `id` pointing at `text` (appended to the file, which ends with the
// naming table).
std::string with_name(std::string bytes, std::uint16_t id, std::string_view text);

std::string renamed_face(std::string_view family, std::uint16_t weight, std::uint16_t width, bool italic) {
    return with_name(styled_face(weight, width, italic), 1, family);
}

std::string with_name(std::string bytes, std::uint16_t id, std::string_view family) {
    const std::size_t name = test::table_offset(bytes, "name");
    const std::uint16_t count = *read_u16(bytes, name + 2);
    const std::size_t storage = name + *read_u16(bytes, name + 4);
    const std::size_t text = bytes.size();
    for (char c : family)
        bytes += {'\0', c};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t record = name + 6 + 12 * k;
        if (*read_u16(bytes, record + 6) != id)
            continue;
        test::put_u16(bytes, record + 8, std::uint16_t(2 * family.size()));
        test::put_u16(bytes, record + 10, std::uint16_t(text - storage));
    }
    for (std::size_t k = 0; k < *read_u16(bytes, 4); ++k) {
        const std::size_t record = 12 + 16 * k;
        if (std::string_view(bytes).substr(record, 4) == "name") {
            const std::uint32_t length = std::uint32_t(bytes.size() - name);
            for (int i = 0; i < 4; ++i)
                bytes[record + 12 + i] = char(length >> (24 - 8 * i));
        }
    }
    return bytes;
}

std::string arial_face(std::uint16_t weight, std::uint16_t width, bool italic) {
    return renamed_face("Arial", weight, width, italic);
}

TEST(FontResolution, GenericFamiliesFollowCssMatching) {
    FontContext ctx(false);
    register_font_bytes(ctx, "/f/a400.ttf", arial_face(400, 5, false));
    register_font_bytes(ctx, "/f/a700.ttf", arial_face(700, 5, false));
    register_font_bytes(ctx, "/f/a300.ttf", arial_face(300, 5, false));
    register_font_bytes(ctx, "/f/a400i.ttf", arial_face(400, 5, true));
    register_font_bytes(ctx, "/f/a400c.ttf", arial_face(400, 3, false));
    ASSERT_EQ(ctx.database.face(0).family_names.front().name, "Arial");
    struct Case {
        std::uint16_t weight;
        FontStyle style;
        FaceId expected;
    } cases[] = {
        {400, FontStyle::Normal, 0}, {700, FontStyle::Normal, 1}, {500, FontStyle::Normal, 0},
        {600, FontStyle::Normal, 1}, {350, FontStyle::Normal, 2}, {900, FontStyle::Normal, 1},
        {100, FontStyle::Normal, 2}, {400, FontStyle::Italic, 3}, {700, FontStyle::Oblique, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctx.database.query_generic(GenericFamily::SansSerif, c.weight, c.style), c.expected)
            << c.weight << " " << int(c.style);
    EXPECT_FALSE(ctx.database.query_generic(GenericFamily::Serif, 400, FontStyle::Normal));

    // Without a face of normal width, the nearest narrower width comes before any wider one.
    FontContext widths(false);
    register_font_bytes(widths, "/f/wide.ttf", arial_face(400, 6, false));
    register_font_bytes(widths, "/f/narrow.ttf", arial_face(400, 2, false));
    register_font_bytes(widths, "/f/narrower.ttf", arial_face(400, 1, false));
    EXPECT_EQ(widths.database.query_generic(GenericFamily::SansSerif, 400, FontStyle::Normal), 1u);

    // "sans-serif" in a family value asks the query; the italic request picks the italic face.
    std::vector<Diagnostic> warnings;
    auto key = resolve_font(ctx, "sans-serif", 400, true, "Hi", "/doc/a.qui", Loc{}, warnings);
    ASSERT_TRUE(key);
    EXPECT_EQ(ctx.font_paths.at(*key), "/f/a400i.ttf");
    EXPECT_TRUE(warnings.empty());
}

// Text in the default family asked for italic takes the family's slanted face, whether its font calls it
// italic or oblique, by selection flags or only by its style name; bold too.
TEST(FontResolution, DefaultFamilyItalicTakesObliqueFaces) {
    struct Case {
        const char* name;
        std::uint16_t selection; // OS/2 fsSelection of the slanted faces
        const char* style;       // their subfamily name
        FontStyle read_as;
    } cases[] = {
        {"italic bit", 0x0001, "Oblique", FontStyle::Italic},
        {"oblique bit", 0x0200, "Oblique", FontStyle::Oblique},
        {"style name only", 0x0000, "Oblique", FontStyle::Oblique},
        {"italic style name only", 0x0000, "Bold Italic", FontStyle::Italic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontContext ctx(false);
        register_font_bytes(ctx, "/f/regular.ttf", arial_face(400, 5, false));
        register_font_bytes(ctx, "/f/bold.ttf", arial_face(700, 5, false));
        for (std::uint16_t weight : {400, 700}) {
            std::string bytes = with_name(arial_face(weight, 5, false), 2, c.style);
            test::put_u16(bytes, test::table_offset(bytes, "OS/2") + 62, c.selection);
            register_font_bytes(ctx, "/f/slanted" + std::to_string(weight) + ".ttf", bytes);
        }
        EXPECT_EQ(ctx.database.face(2).style, c.read_as);
        for (std::uint16_t weight : {400, 700}) {
            std::vector<Diagnostic> warnings;
            auto key = resolve_font(ctx, json(), weight, true, "Hi", "/doc/a.qui", Loc{}, warnings);
            ASSERT_TRUE(key);
            EXPECT_EQ(ctx.font_paths.at(*key), "/f/slanted" + std::to_string(weight) + ".ttf");
            EXPECT_TRUE(warnings.empty()) << warnings.front().message;
        }
    }
}

// Where the system's configuration puts families behind a generic name, the first of them with a face in
// the database stands for it (registered faces count too); where it names none of them, the fixed names do.
TEST(FontResolution, GenericFamiliesFollowTheSystemConfiguration) {
    auto system = std::make_shared<SystemFonts>(std::vector<FontFace>{}, [](std::string_view generic) {
        return generic == "sans-serif"
                   ? std::vector<std::string>{"quivane absent", "quivane two", "quivane restricted"}
                   : std::vector<std::string>{};
    });
    Resolver r;
    r.ctx.database = FontDatabase(system);
    register_font_bytes(r.ctx, "/f/arial.ttf", arial_face(400, 5, false));
    ASSERT_EQ(r.ctx.database.size(), 1u);
    // Registered faces are numbered past the system's.
    const FaceId first = r.ctx.database.first_registered();
    EXPECT_EQ(r.ctx.database.query_generic(GenericFamily::SansSerif, 400, FontStyle::Normal), first);

    r.add("restricted.ttf");
    r.add("two-faces.ttc"); // QuiVane Two regular and bold, after the restricted face
    struct Case {
        GenericFamily family;
        std::uint16_t weight;
        std::optional<FaceId> expected;
    } cases[] = {
        {GenericFamily::SansSerif, 400, first + 2},
        {GenericFamily::SansSerif, 700, first + 3},
        {GenericFamily::Serif, 400, std::nullopt}, // nothing configured, no Times New Roman
        {GenericFamily::Monospace, 400, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.ctx.database.query_generic(c.family, c.weight, FontStyle::Normal), c.expected)
            << int(c.family) << " " << c.weight;

    // "sans-serif", and text without a family, are set in that face, without a warning.
    auto key = r.resolve("sans-serif");
    ASSERT_TRUE(key);
    EXPECT_EQ(r.ctx.font_paths.at(*key), "/doc/two-faces.ttc");
    EXPECT_EQ(r.ctx.postscript_names.at(*key), "QuiVaneTwo-Regular");
    EXPECT_EQ(r.resolve(json()), key);
    EXPECT_TRUE(r.warnings.empty());
}

// Text its document's own font files cover is set without fetching the system's fonts; text they do not
// cover fetches them once and falls back to the default family among them, as before.
TEST(FontResolution, SystemFontsFetchedOnlyForTextOwnFilesDoNotCover) {
    auto system = std::make_shared<SystemFonts>(
        read_font_faces(std::make_shared<const std::string>(read_font_fixture("DejaVuSans.ttf"))),
        [](std::string_view generic) {
            return generic == "sans-serif" ? std::vector<std::string>{"dejavu sans"}
                                           : std::vector<std::string>{};
        });
    int fetched = 0;
    Resolver r;
    r.ctx.database = FontDatabase(FontDatabase::SystemFontsSource([&] {
        ++fetched;
        return system;
    }));
    r.add("two-faces.ttc");
    for (auto [family, weight] : {std::pair{"two-faces.ttc", 400}, {"two-faces.ttc#QuiVaneTwo-Bold", 700}}) {
        auto key = r.resolve(family, "Hi", std::uint16_t(weight));
        ASSERT_TRUE(key) << family;
        EXPECT_EQ(r.ctx.font_paths.at(*key), "/doc/two-faces.ttc");
    }
    EXPECT_EQ(fetched, 0);

    // "\u00e9" is not in the file: the default family's face sets it.
    auto key = r.resolve("two-faces.ttc", "\u00e9");
    ASSERT_TRUE(key);
    EXPECT_EQ(r.ctx.postscript_names.at(*key), "DejaVuSans");
    EXPECT_EQ(r.resolve(json(), "Hi"), key);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(r.messages(), Messages{});
}

// Whether `address` lies in a mapping of the file at `path` (as /proc/self/maps lists the process's
// mappings: "start-end perms offset device inode path").
bool in_mapping_of(const void* address, const std::string& path) {
    const std::string wanted = std::filesystem::canonical(path).string();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, file;
        fields >> range >> perms >> offset >> device >> inode >> file;
        const std::size_t dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= start && at < end)
            return file == wanted;
    }
    return false;
}

// Installed faces are read from their files when they are needed. A face that is a file of its own is
// shaped and embedded from a mapping of the file, never copied, under the same key as the same bytes
// registered by a document; a face of a collection is cut out of it; a damaged file is refused with the same
// warning as when a document registers it.
TEST(FontResolution, InstalledFacesAreReadFromTheirFiles) {
    struct Case {
        const char* file;
        std::uint32_t index;
        bool mapped; // false: a copy of the face cut out of its collection
        const char* warning;
    } cases[] = {
        {"DejaVuSans.ttf", 0, true, nullptr},
        {"two-faces.ttc", 0, false, nullptr},
        {"damaged-name.ttf", 0, false, "字体 installed-damaged-name.ttf 不可用：文件已损坏，无法嵌入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Faces are shared by key for the whole process: a file of bytes no other test has chosen (four
        // bytes past the face's last table) is a face this test reads first.
        const std::string bytes = read_font_fixture(c.file) + std::string(4, '\0');
        const std::string path = testing::TempDir() + "installed-" + c.file;
        std::ofstream(path, std::ios::binary) << bytes;
        std::vector<FontFace> faces;
        for (FontFace& face : read_font_faces(std::make_shared<const std::string>(bytes)))
            if (face.face_index == c.index) {
                face.bytes = nullptr;
                face.path = path;
                faces.push_back(std::move(face));
            }
        ASSERT_EQ(faces.size(), 1u);
        Resolver r;
        r.ctx.database = FontDatabase(std::make_shared<const SystemFonts>(std::move(faces)));
        const std::optional<std::string> key = r.resolve(json(), "Hi");
        if (c.warning) {
            EXPECT_FALSE(key);
            EXPECT_EQ(r.messages(), Messages{c.warning});
            continue;
        }
        ASSERT_TRUE(key);
        EXPECT_EQ(r.messages(), Messages{});
        const std::string face_file = *extract_collection_face(bytes, c.index);
        EXPECT_EQ(*key, font_face_key(face_file));
        EXPECT_EQ(r.ctx.font_paths.at(*key), path);
        const FontRecord& record = r.ctx.fonts.at(*key);
        EXPECT_EQ(record.data(), face_file);
        EXPECT_EQ(in_mapping_of(record.data().data(), path), c.mapped);
        const auto map = font_records_for_document(&r.ctx);
        EXPECT_EQ(map.at(*key).data().data(), record.data().data());
        EXPECT_GT(shape_text_run(record, "Hi", 10).width, 0);
    }
}

// The key of an installed face comes from the keys remembered between runs when its file is in the state
// remembered, and from its bytes once the file has changed (here replaced by a file of the same bytes,
// which a state of its own tells apart).
TEST(FontResolution, InstalledFaceKeysRememberedForTheFileState) {
    const std::string bytes = read_font_fixture("DejaVuSans.ttf") + std::string(8, '\0');
    const std::string path = testing::TempDir() + "remembered-face.ttf";
    // In a folder of this user's alone, as the keys are read only from such a folder.
    const std::string folder = testing::TempDir() + "quivane-remembered-keys";
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string memo_path = folder + "/fonts-face-keys";
    auto installed = [&] {
        std::vector<FontFace> faces = read_font_faces(std::make_shared<const std::string>(bytes));
        faces.at(0).bytes = nullptr;
        faces.at(0).path = path;
        return std::make_shared<const SystemFonts>(std::move(faces));
    };
    auto resolve = [&](FaceKeyMemo& memo) {
        Resolver r;
        r.ctx.face_key_memo = &memo;
        r.ctx.database = FontDatabase(installed());
        return r.resolve(json(), "Hi");
    };
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    auto ns = [](const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    std::filesystem::remove(memo_path);
    std::ofstream(memo_path) << "quivane face keys 1\n00000000000000ab 0 " << info.st_dev << ' '
                             << info.st_ino << ' ' << info.st_size << ' ' << ns(info.st_mtim) << ' '
                             << ns(info.st_ctim) << ' ' << path << '\n';
    std::filesystem::permissions(memo_path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    FaceKeyMemo memo(memo_path);
    EXPECT_EQ(resolve(memo), "QuiVane_00000000000000ab");

    // Replaced as installers replace files: a new file renamed over the old one.
    std::ofstream(path + ".new", std::ios::binary) << bytes;
    std::filesystem::rename(path + ".new", path);
    FaceKeyMemo again(memo_path);
    EXPECT_EQ(resolve(again), font_face_key(bytes));
    std::filesystem::remove_all(folder);
}

// On this machine: a generic family for which fontconfig names an installed family of its kind is set in a
// face of that kind, as the face's own PANOSE classification says; text without a family, and
// "sans-serif", take the sans-serif face without a warning.
TEST(FontResolution, SystemGenericFamiliesAreOfTheirKind) {
    FontContext ctx(true);
    const FontDatabase& database = ctx.database;
    const auto system = FontDatabase::system_fonts();
    // PANOSE of a Latin text face: serif style (byte 1) 11 to 13 is sans, 2 to 10 serif; proportion
    // (byte 3) 9 is monospaced. None for a face without that classification.
    auto panose = [](const FontFace& face) -> std::optional<std::string> {
        MappedFile file(face.path);
        auto sfnt = file.ok() ? SfntFace::open(file.bytes(), face.face_index) : std::nullopt;
        auto os2 = sfnt ? sfnt->table("OS/2") : std::nullopt;
        if (!os2 || os2->size() < 42 || (*os2)[32] != 2)
            return std::nullopt;
        return std::string(os2->substr(32, 10));
    };
    struct Case {
        GenericFamily family;
        const char* name;
        bool (*of_kind)(const std::string& panose);
    } cases[] = {
        {GenericFamily::SansSerif, "sans-serif",
         [](const std::string& p) { return p[1] >= 11 && p[1] <= 13; }},
        {GenericFamily::Serif, "serif", [](const std::string& p) { return p[1] >= 2 && p[1] <= 10; }},
        {GenericFamily::Monospace, "monospace", [](const std::string& p) { return p[3] == 9; }},
    };
    for (const Case& c : cases) {
        const auto& configured = system->generic_families(c.family);
        bool installed = false;
        for (std::size_t i = 0; i < system->size() && !installed; ++i) {
            const FontFace& f = system->face(i);
            const auto& names = f.normalized_family_names;
            const auto kind = panose(f);
            installed =
                kind && c.of_kind(*kind) && std::any_of(names.begin(), names.end(), [&](const auto& n) {
                    return std::find(configured.begin(), configured.end(), n) != configured.end();
                });
        }
        if (!installed) {
            if (c.family == GenericFamily::SansSerif)
                GTEST_SKIP()
                    << "fontconfig names no installed sans face for sans-serif (fc-match -s sans-serif)";
            continue;
        }
        const auto id = database.query_generic(c.family, 400, FontStyle::Normal);
        ASSERT_TRUE(id) << c.name;
        const auto kind = panose(database.face(*id));
        EXPECT_TRUE(!kind || c.of_kind(*kind)) << c.name << ": " << database.face(*id).path;
    }
    const auto sans = database.query_generic(GenericFamily::SansSerif, 400, FontStyle::Normal);
    std::vector<Diagnostic> warnings;
    for (const json& family : {json(), json("sans-serif")}) {
        auto key = resolve_font(ctx, family, 400, false, "Hi", kDoc, kLoc, warnings);
        ASSERT_TRUE(key);
        EXPECT_EQ(ctx.postscript_names.at(*key), database.face(*sans).postscript_name) << family;
    }
    EXPECT_TRUE(warnings.empty());
}

TEST(FontResolution, SerifFirstInAList) {
    Resolver r;
    register_font_bytes(r.ctx, "/f/times.ttf", renamed_face("Times New Roman", 400, 5, false));
    r.add("DejaVuSans.ttf");
    ASSERT_EQ(r.ctx.database.face(0).family_names.front().name, "Times New Roman");
    auto key = r.resolve(json::array({"serif", "Nowhere"}));
    ASSERT_TRUE(key);
    EXPECT_EQ(r.ctx.font_paths.at(*key), "/f/times.ttf");
    EXPECT_EQ(r.messages(), Messages{"字体 Nowhere 不可用"});
    // The serif face lacks "x": the list has nothing else to offer.
    EXPECT_FALSE(r.resolve(json::array({"serif", "Nowhere"}), "x"));
    EXPECT_TRUE(r.resolve(json::array({"serif", "DejaVu Sans"}), "x"));
}

} // namespace
} // namespace quivane::core
