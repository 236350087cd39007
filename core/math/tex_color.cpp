// The colour parser of formulas: hexadecimal forms with or without "#", colour functions, and the common
// CSS colour names.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/color/color.hpp"
#include "core/math/tex_engine.hpp"

namespace quivane::core::math {

namespace {

// Turns colour text into RGBA floats, or into nothing when it names no colour. The text is
// lowercased and looked up in this table first; only a word not found here goes on to parse_color,
// so these values win over that parser's. Each value packs red, green and blue as 0xRRGGBB,
// without alpha.
constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
    {"aqua", 0x00ffff},    {"black", 0x000000},    {"blue", 0x0000ff},      {"brown", 0xa52a2a},
    {"cyan", 0x00ffff},    {"darkblue", 0x00008b}, {"darkgreen", 0x006400}, {"darkred", 0x8b0000},
    {"fuchsia", 0xff00ff}, {"gold", 0xffd700},     {"gray", 0x808080},      {"green", 0x008000},
    {"grey", 0x808080},    {"indigo", 0x4b0082},   {"lightgray", 0xd3d3d3}, {"lime", 0x00ff00},
    {"magenta", 0xff00ff}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xffa500},  {"pink", 0xffc0cb},     {"purple", 0x800080},    {"red", 0xff0000},
    {"silver", 0xc0c0c0},  {"teal", 0x008080},     {"violet", 0xee82ee},    {"white", 0xffffff},
    {"yellow", 0xffff00},
};

} // namespace

std::optional<Rgba> parse_tex_color(std::string_view text) {
    std::string lower;
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, value] : kNames) {
        // For "orange", 0xffa500 splits into 255, 165 and 0, giving about 1.0, 0.647 and 0.0,
        // always opaque.
        if (lower == name)
            return Rgba{static_cast<float>((value >> 16) & 255) / 255.0f,
                        static_cast<float>((value >> 8) & 255) / 255.0f,
                        static_cast<float>(value & 255) / 255.0f, 1.0f};
    }
    if (lower == "none" || lower.empty())
        return std::nullopt;
    auto parsed = parse_color(lower);
    // The parser's error is dropped here; callers see only an empty optional.
    if (!parsed.ok())
        return std::nullopt;
    const auto& rgba = parsed.value().rgba;
    return Rgba{static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]),
                static_cast<float>(rgba[3])};
}

} // namespace quivane::core::math
