/*
 * Checks the built-in colormap table, the lookup by name, and the colours derived from it by
 * position, by index or as a palette of n. A name goes through find_colormap to a small handle, an
 * index into the presets plus a reversed flag, and the other functions take that handle. The table
 * is compared with its JSON source, while fixed counts and colours catch a change in the source
 * itself. The last test covers the reading of a palette's n argument, whose result has the same
 * optional form that colormap_colors takes.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/colormap/palette_count.hpp"
#include "core/model/value.hpp"

using namespace quivane::core;

namespace {

// A missing name is recorded as a failure and a default Colormap is returned, so the caller
// carries on. ASSERT cannot be used here because it returns without a value, which a non-void
// function does not allow.
Colormap must_find(const char* name) {
    auto cmap = find_colormap(name);
    EXPECT_TRUE(cmap.has_value()) << name;
    return cmap.value_or(Colormap{});
}

// Folds a colour or an error into one string, so that a single table can hold both outcomes.
std::string sample_text(const char* name, double t) {
    auto color = sample_colormap(must_find(name), t);
    return color.ok() ? format_color(*color) : color.error();
}

// The category counts add up to the total, 36 + 14 + 3 + 13 + 20 = 86, so a preset moved to
// another category shows up even when the total stays the same.
TEST(ColormapRegistry, PresetsAndCategories) {
    const auto& registry = colormap_registry();
    EXPECT_EQ(registry.presets.size(), 86u);
    EXPECT_EQ(registry.aliases.size(), 5u);
    struct Count {
        const char* category;
        std::size_t names;
    };
    const Count counts[] = {
        {"sequential", 36}, {"diverging", 14}, {"cyclic", 3}, {"qualitative", 13}, {"misc", 20}};
    for (const auto& c : counts) {
        auto names = list_colormap_names(c.category, false);
        ASSERT_TRUE(names.ok());
        EXPECT_EQ(names->size(), c.names) << c.category;
    }
    for (const auto& preset : registry.presets) {
        EXPECT_EQ(preset.colors.size(), preset.reverse_colors.size()) << preset.name;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < preset.colors.size(); ++i) {
            // Entry i of the reversed list is matched with the mirrored forward entry: of 256
            // entries, reversed 0 goes with forward 255. The two may differ by at most one step in
            // each channel.
            const auto& a = preset.colors[preset.colors.size() - 1 - i];
            const auto& b = preset.reverse_colors[i];
            if (a != b)
                ++differing;
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(int(a[k]) - int(b[k])), 1) << preset.name;
        }
        // Exact numbers of differing entries are pinned for four presets: jet 21, rainbow 50,
        // viridis and tab10 none. For other presets the expectation is the count just found, so
        // they are held to the one-step bound alone.
        std::size_t expected = preset.name == "jet" ? 21 : preset.name == "rainbow" ? 50 : differing;
        if (preset.name == "viridis" || preset.name == "tab10")
            expected = 0;
        EXPECT_EQ(differing, expected) << preset.name;
    }
}

// The table generated at build time against the JSON it is generated from: every preset in order with its
// category and both lists of colours, and every alias in both directions.
TEST(ColormapRegistry, TableMatchesTheJsonSource) {
    std::ifstream in(std::string(QUIVANE_SOURCE_DIR) + "/core/colormap/colormaps.json", std::ios::binary);
    // The last argument turns exceptions off. A missing or malformed file then yields a discarded
    // value, which is not an object, and the next assertion stops the test.
    const nlohmann::json source = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(source.is_object());
    // Colours are stored as one run of hex digits, six to an entry: "440154fde725" becomes {68, 1,
    // 84} and {253, 231, 37}.
    const auto decode = [](const std::string& hex) {
        std::vector<ColormapEntry> out;
        for (std::size_t i = 0; i + 6 <= hex.size(); i += 6) {
            ColormapEntry e{};
            for (std::size_t k = 0; k < 3; ++k)
                e[k] = static_cast<std::uint8_t>(std::stoi(hex.substr(i + 2 * k, 2), nullptr, 16));
            out.push_back(e);
        }
        return out;
    };
    const auto& registry = colormap_registry();
    const nlohmann::json& presets = source.at("presets");
    // This must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(registry.presets.size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const ColormapPreset& preset = registry.presets[i];
        const std::string name = presets[i].at("name");
        EXPECT_EQ(preset.name, name);
        EXPECT_EQ(preset.category, presets[i].at("category").get<std::string>()) << name;
        const auto forward = decode(presets[i].at("colors"));
        const auto reverse = decode(presets[i].at("reverse_colors"));
        EXPECT_TRUE(std::ranges::equal(preset.colors, forward)) << name;
        EXPECT_TRUE(std::ranges::equal(preset.reverse_colors, reverse)) << name;
        // Both directions of a preset share its index; the suffix changes the flag, and with it
        // the list that colormap_entries returns.
        const std::optional<Colormap> found = find_colormap(name + "_r");
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_EQ(found->index, i) << name;
        EXPECT_TRUE(std::ranges::equal(colormap_entries(*found), reverse)) << name;
    }
    const nlohmann::json& aliases = source.at("aliases");
    EXPECT_EQ(registry.aliases.size(), aliases.size());
    for (const auto& [alias, target] : aliases.items()) {
        for (const char* suffix : {"", "_r"}) {
            const std::optional<Colormap> found = find_colormap(alias + suffix);
            ASSERT_TRUE(found.has_value()) << alias << suffix;
            // The handle does not remember the alias: the reported name is that of the target,
            // with the suffix kept.
            EXPECT_EQ(colormap_name(*found), target.get<std::string>() + suffix);
        }
    }
}

// The lists differ in length between presets, so code that picks an entry must use the stored size
// and not assume 256.
TEST(ColormapRegistry, StoredCounts) {
    struct Case {
        const char* name;
        std::size_t count;
    };
    const Case cases[] = {{"viridis", 256}, {"twilight", 510}, {"twilight_shifted", 510},
                          {"tab10", 10},    {"tab20", 20},     {"Paired", 12},
                          {"Pastel1", 9},   {"okabe_ito", 8},  {"berlin", 256},
                          {"vanimo", 256},  {"hsv", 256}};
    for (const auto& c : cases)
        EXPECT_EQ(colormap_entries(must_find(c.name)).size(), c.count) << c.name;
}

// Names match exactly, including case, and one "_r" may follow. "rdbu_r" is found because "rdbu"
// is an alias, whereas "Viridis" is not one. A second suffix, a suffix on its own and an
// upper-case "_R" all miss.
TEST(ColormapRegistry, Lookup) {
    struct Case {
        const char* name;
        const char* preset; // nullptr: not found
        bool reversed;
    };
    const Case cases[] = {
        {"viridis", "viridis", false}, {"viridis_r", "viridis", true},    {"grey_r", "gray", true},
        {"Grays", "Greys", false},     {"gist_grey", "gist_gray", false}, {"gist_yerg", "gist_yarg", false},
        {"RdBu_r", "RdBu", true},      {"rdbu_r", "RdBu", true},          {"rdbu_R", nullptr, false},
        {"Viridis", nullptr, false},   {"viridis_r_r", nullptr, false},   {"_r", nullptr, false},
        {"", nullptr, false},          {"managua", nullptr, false},       {"r", nullptr, false},
    };
    for (const auto& c : cases) {
        auto found = find_colormap(c.name);
        // A row without a preset expects a miss, and the loop moves on before the optional is
        // read.
        if (!c.preset) {
            EXPECT_FALSE(found.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.name;
        EXPECT_EQ(colormap_preset(*found).name, c.preset) << c.name;
        EXPECT_EQ(found->reversed, c.reversed) << c.name;
    }
    EXPECT_EQ(colormap_name(must_find("grey_r")), "gray_r");
}

// Finite positions outside 0–1 are clamped, so -3 gives the first colour and 2 the last. Infinity
// is not clamped but refused like NaN.
TEST(ColormapRegistry, Sampling) {
    struct Case {
        const char* name;
        double t;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"viridis", 0, "#440154"},
        {"viridis", 0.5, "#21918c"},
        {"viridis", 1, "#fde725"},
        {"viridis", -3, "#440154"},
        {"viridis", 2, "#fde725"},
        {"viridis", std::nextafter(1.0, 0.0), "#fde725"},
        {"viridis_r", 0, "#fde725"},
        {"viridis", std::nan(""), "配色位置必须有限 / colormap position must be finite"},
        {"viridis", inf, "配色位置必须有限 / colormap position must be finite"},
        {"okabe_ito", 0, "#000000"},
        {"okabe_ito", 1, "#cc79a7"},
        {"berlin", 0, "#9eb0ff"},
        {"tab10", 0, "#1f77b4"},
        {"gray", 0, "#000000"},
        {"gray", 1, "#ffffff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_text(c.name, c.t), c.text) << c.name << " at " << c.t;
    auto color = sample_colormap(must_find("viridis"), 0.5);
    ASSERT_TRUE(color.ok());
    EXPECT_EQ(color->space, "rgb");
}

TEST(ColormapRegistry, ReversedListIsStored) {
    const auto& rdbu = colormap_preset(must_find("RdBu"));
    EXPECT_TRUE(std::ranges::equal(colormap_entries(must_find("RdBu_r")), rdbu.reverse_colors));
    // jet's reversed palette is its own sampling, not the forward list read backwards.
    auto forward = colormap_colors(must_find("jet"), std::nullopt);
    auto backward = colormap_colors(must_find("jet_r"), std::nullopt);
    ASSERT_TRUE(forward.ok() && backward.ok());
    // The same 21 differences as in the raw table, now counted on the colour records, which shows
    // that colormap_colors reads the stored reversed list.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < forward->size(); ++i)
        if ((*forward)[forward->size() - 1 - i] != (*backward)[i])
            ++differing;
    EXPECT_EQ(differing, 21u);
}

// An error becomes a list with one element, so one comparison serves both outcomes. Without n the
// palette is the full stored list.
std::vector<std::string> palette_texts(const char* name, std::optional<std::size_t> n) {
    auto colors = colormap_colors(must_find(name), n);
    std::vector<std::string> out;
    if (!colors.ok())
        return {colors.error()};
    for (const auto& c : *colors)
        out.push_back(format_color(c));
    return out;
}

// Names an expected colour by its place in the list, which keeps the palette expectations about
// which entries are picked and not about their hex values.
std::string entry_text(const char* name, std::size_t i) {
    return format_color(colormap_color_at(must_find(name), i));
}

// A sequential map spreads its colours over both ends: five from 256 entries lie 256 / 4 = 64
// apart, and the last is held at 255. A cyclic map divides by n and leaves out the far end, which
// would nearly repeat the start: four from 510 entries fall at 0, 127.5, 255 and 382.5, rounded
// down.
TEST(ColormapRegistry, Palettes) {
    EXPECT_EQ(palette_texts("viridis", 5),
              (std::vector<std::string>{entry_text("viridis", 0), entry_text("viridis", 64),
                                        entry_text("viridis", 128), entry_text("viridis", 192),
                                        entry_text("viridis", 255)}));
    EXPECT_EQ(palette_texts("twilight", 4),
              (std::vector<std::string>{entry_text("twilight", 0), entry_text("twilight", 127),
                                        entry_text("twilight", 255), entry_text("twilight", 382)}));
    // A qualitative map repeats its colours instead of blending them, so of twelve from tab10 the
    // eleventh is the first again.
    auto tab = palette_texts("tab10", 12);
    ASSERT_EQ(tab.size(), 12u);
    EXPECT_EQ(tab[10], tab[0]);
    EXPECT_EQ(tab[11], tab[1]);
    // A single colour is taken from the middle, entry 128 of 256, except for the cyclic hsv, which
    // starts at entry 0.
    EXPECT_EQ(palette_texts("viridis", 1), (std::vector<std::string>{entry_text("viridis", 128)}));
    EXPECT_EQ(palette_texts("RdBu", 1), (std::vector<std::string>{entry_text("RdBu", 128)}));
    EXPECT_EQ(palette_texts("jet", 1), (std::vector<std::string>{entry_text("jet", 128)}));
    EXPECT_EQ(palette_texts("hsv", 1), (std::vector<std::string>{entry_text("hsv", 0)}));
    EXPECT_TRUE(palette_texts("viridis", 0).empty());
    EXPECT_EQ(palette_texts("tab20", std::nullopt).size(), 20u);
    EXPECT_EQ(palette_texts("twilight", std::nullopt).size(), 510u);
    // The limit of 10,000 is inclusive; one more is an error and not a shortened palette.
    EXPECT_EQ(palette_texts("viridis", 10000).size(), 10000u);
    EXPECT_EQ(palette_texts("viridis", 10001),
              (std::vector<std::string>{"配色数量超过 10,000 / palette exceeds 10,000 colors"}));
}

// Names come in table order, each directly followed by its reversed form when that is asked for,
// so all of them number 2 * 86 = 172. Aliases are not listed, and category names are
// case-sensitive.
TEST(ColormapRegistry, Names) {
    auto cyclic = list_colormap_names("cyclic", true);
    ASSERT_TRUE(cyclic.ok());
    EXPECT_EQ(*cyclic, (std::vector<std::string>{"twilight", "twilight_r", "twilight_shifted",
                                                 "twilight_shifted_r", "hsv", "hsv_r"}));
    auto bad = list_colormap_names("Cyclic", false);
    EXPECT_EQ(bad.error(), "未知配色类别 / unknown colormap category");
    auto all = list_colormap_names(std::nullopt, false);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 86u);
    EXPECT_EQ(all->front(), "magma");
    EXPECT_EQ(all->back(), "tab20c");
    auto both = list_colormap_names(std::nullopt, true);
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(both->size(), 172u);
    for (const auto& name : *both)
        EXPECT_NE(name, "grey");
}

} // namespace

namespace {

// Two error codes are kept apart. E_UNIT means the value is not a finite number without a unit;
// E_ARG means it is one, but not a whole number from 0 to 10,000.
TEST(ReadPaletteCount, Table) {
    struct Case {
        const char* what;
        // An empty optional leaves the argument out altogether, while Value::null() passes it
        // explicitly; both must give no count.
        std::optional<Value> n;
        const char* code; // nullptr: accepted
        std::optional<std::size_t> count;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, nullptr, std::nullopt},
        {"null", Value::null(), nullptr, std::nullopt},
        {"zero", Value::number(0), nullptr, 0},
        {"max", Value::number(10000), nullptr, 10000},
        {"five", Value::number(5), nullptr, 5},
        {"fraction", Value::number(2.5), "E_ARG", std::nullopt},
        {"negative", Value::number(-1), "E_ARG", std::nullopt},
        {"too many", Value::number(10001), "E_ARG", std::nullopt},
        {"unit", Value::number(3, "mm"), "E_UNIT", std::nullopt},
        {"text", Value::text("3"), "E_UNIT", std::nullopt},
        {"infinite", Value::number(std::numeric_limits<double>::infinity()), "E_UNIT", std::nullopt},
    };
    for (const auto& c : cases) {
        ArgMap args;
        if (c.n)
            args.emplace("n", *c.n);
        auto count = read_palette_count(args, "doc.qui", Loc{3, 4, 20});
        if (c.code) {
            ASSERT_FALSE(count.ok()) << c.what;
            EXPECT_EQ(count.error().code, c.code) << c.what;
            // The file and position given by the caller must come back unchanged in the error, so
            // that it points at the right place in the document.
            EXPECT_EQ(count.error().file, "doc.qui");
            EXPECT_EQ(count.error().loc, (Loc{3, 4, 20}));
        } else {
            ASSERT_TRUE(count.ok()) << c.what;
            // Both sides are optionals, so a count of 0, an empty palette, is not mistaken for no
            // count, the full list.
            EXPECT_EQ(*count, c.count) << c.what;
        }
    }
    ArgMap args{{"n", Value::number(2.5)}};
    EXPECT_EQ(read_palette_count(args, "f", Loc{}).error().message, "n 需要 0–10,000 的整数，收到 2.5");
    ArgMap unit{{"n", Value::number(3, "pt")}};
    EXPECT_EQ(read_palette_count(unit, "f", Loc{}).error().message, "需要有限的无单位数值");
}

} // namespace
