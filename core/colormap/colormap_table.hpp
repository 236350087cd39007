#pragma once
// The colormap presets as constant data, written at build time by tools/gen_colormap_table.py from
// core/colormap/colormaps.json: no run parses the JSON, and a lookup reads only the preset it names. Entries
// hold places (offsets and counts) rather than pointers, so that the loader has nothing to patch in them at
// start-up. Read them through colormap_registry() (colormap_registry.hpp).

#include <cstdint>
#include <span>

#include "core/colormap/colormap_registry.hpp"
#include "core/util/pooled_text.hpp"

namespace quivane::core::colormap_table {

extern const char kText[];             // every preset, category and alias name
extern const ColormapEntry kEntries[]; // each preset's colours, then its reversed colours

// One preset in registry order: its colours are kEntries[colors, colors + count), its reversed colours
// kEntries[reverse_colors, reverse_colors + count).
struct PresetRow {
    util::PooledText name;
    util::PooledText category;
    std::uint32_t colors = 0;
    std::uint32_t reverse_colors = 0;
    std::uint32_t count = 0;
};

// An alias name and the preset it stands for, in byte order of the alias.
struct AliasRow {
    util::PooledText name;
    util::PooledText preset;
};

std::span<const PresetRow> presets();
std::span<const AliasRow> aliases();

} // namespace quivane::core::colormap_table
