/*
 * Checks how register_new_object numbers and records objects, and how the length readers turn
 * argument values into millimetres. A Scene builds its own interpreter and registers a canvas
 * first, so ids start afresh wherever one is made. The argument readers fall back to the caller's
 * value, while require_finite_length reports an error at the location it is given.
 */
#include <gtest/gtest.h>

#include "core/engine/object_registration.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

TEST(ObjectRegistration, IdsCountFromOneAndEnterTheTable) {
    Scene scene; // the canvas took id 1
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    ObjectRef layer = scene.make("plotLayer", {});
    {
        auto r = rect->read();
        EXPECT_EQ(r->id, 2u);
        EXPECT_EQ(r->kind, "rect");
        EXPECT_EQ(r->file, "/work/doc.qui");
        EXPECT_EQ(r->loc, (Loc{2, 1, 10}));
        EXPECT_FALSE(r->sealed);
        EXPECT_EQ(r->node, nullptr);
        EXPECT_EQ(r->parent, 0u);
    }
    EXPECT_EQ(layer->read()->id, 3u);
    EXPECT_EQ(scene.interp->instances.at(2), rect);
    // next_id holds the last id handed out, not the next free one: canvas 1, rect 2 and layer 3
    // leave it at 3.
    EXPECT_EQ(scene.interp->next_id, 3u);
}

TEST(LengthReaders, PairAndSingleLengths) {
    ArgMap args{{"offset", pair(num(5), auto_word())},
                {"three", Value::list({num(1), num(2), num(3)})},
                {"single", num(4)},
                {"cm", num(2, "cm")},
                {"word", txt("abc")},
                {"bare", num(2)}};
    Point p = read_length_pair_arg(args, "offset", {0, 0}, "mm", 96);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 0);
    // A list of three or a lone number is no pair, so the whole fallback comes back and no part of
    // the value is used.
    EXPECT_EQ(read_length_pair_arg(args, "three", {7, 8}, "mm", 96), (Point{7, 8}));
    EXPECT_EQ(read_length_pair_arg(args, "single", {7, 8}, "mm", 96), (Point{7, 8}));
    EXPECT_EQ(read_length_pair_arg(args, "missing", {7, 8}, "mm", 96), (Point{7, 8}));

    EXPECT_EQ(read_length_arg(args, "word", "mm", 96, 11), 11);
    EXPECT_EQ(read_length_arg(args, "cm", "mm", 96, 0), 20);
    // A bare number takes the unit passed in, here 2 x 25.4 / 72, about 0.706 mm; the px case
    // divides by the given 48 instead. A written unit wins, as with 2 cm above.
    EXPECT_DOUBLE_EQ(read_length_arg(args, "bare", "pt", 96, 0), 2 * 25.4 / 72);
    EXPECT_DOUBLE_EQ(read_length_arg(args, "bare", "px", 48, 0), 2 * 25.4 / 48);
}

TEST(LengthReaders, RequireFiniteLength) {
    Scene scene;
    scene.interp->default_unit = "in";
    auto inches = require_finite_length(*scene.interp, num(3), Loc{});
    ASSERT_TRUE(inches.ok());
    EXPECT_DOUBLE_EQ(*inches, 76.2);
    for (const Value& bad : {txt("x"), num(INFINITY), num(1, "deg")}) {
        auto failed = require_finite_length(*scene.interp, bad, Loc{4, 2, 9});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().code, "E_UNIT");
        EXPECT_EQ(failed.error().message, "需要有限的物理长度");
        EXPECT_EQ(failed.error().loc, (Loc{4, 2, 9}));
        EXPECT_EQ(failed.error().file, "/work/doc.qui");
    }
}

} // namespace
} // namespace quivane::core::testing
