#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/draw/render_tree.hpp"

using namespace quivane;

// The glyphs of a page's text runs are handed out in stretches that never move and are released, block by
// block, as the PDF writer reads them in the order they were handed out: a block is freed once the reader
// has passed it, never while it holds the item being read or any after it.
TEST(StableStretches, ReleasesOnlyTheBlocksBeforeTheOneBeingRead) {
    render::StableStretches<render::PageGlyph> store;
    std::vector<render::ItemSpan<render::PageGlyph>> taken;
    // Two stretches that share no block, one larger than a block, one in a block of its own and an empty
    // one just past it.
    for (std::size_t count : {3000, 3000, 5000, 1, 0})
        taken.push_back(store.take(count));
    std::uint32_t next = 0;
    for (const auto& span : taken)
        for (render::PageGlyph& glyph : span)
            glyph.index = next++;
    EXPECT_EQ(store.blocks(), 4u);

    // Items that no block holds release nothing: one of another store, and the empty stretch's position.
    const render::PageGlyph elsewhere;
    store.release_before(&elsewhere);
    store.release_before(taken[4].data());
    EXPECT_EQ(store.blocks(), 4u);
    // Reading the first stretch keeps its block; reading the third frees the two before it.
    store.release_before(taken[0].data() + 2999);
    EXPECT_EQ(store.blocks(), 4u);
    store.release_before(taken[2].data());
    EXPECT_EQ(store.blocks(), 2u);
    // What is left is whole (under AddressSanitizer, a freed block read here would stop the test).
    std::uint32_t expected = 6000;
    for (const auto& span : {taken[2], taken[3]})
        for (const render::PageGlyph& glyph : span)
            EXPECT_EQ(glyph.index, expected++);
    store.release_before(taken[3].data());
    EXPECT_EQ(store.blocks(), 1u);
    store.clear();
    EXPECT_EQ(store.blocks(), 0u);
}

// A stretch handed out right after another in the same block continues it (a placeholder's runs are listed
// as such stretches); one that starts a new block does not, wherever that block lies.
TEST(StableStretches, TellsWhetherAStretchContinuesTheBlockOfTheOneBefore) {
    render::StableStretches<render::PageTextRun> store;
    bool same = true;
    const auto first = store.take(4000, &same);
    EXPECT_FALSE(same);
    const auto next = store.take(96, &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(next.data(), first.end());
    store.take(1, &same);
    EXPECT_FALSE(same); // the first block is full
    store.take(1, &same);
    EXPECT_TRUE(same);
}
