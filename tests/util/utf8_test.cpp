/*
 * Pins down small helpers for text, numbers and error reports by feeding them edge cases: UTF-8
 * validation, UTF-16 length, float-to-integer conversion, diagnostic formatting, and source
 * locations read from and written to JSON. The tests share no state and can run in any order. Byte
 * escapes are used for non-ASCII text, so the exact input bytes are visible.
 */
#include <gtest/gtest.h>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/util/numeric.hpp"
#include "core/util/utf8.hpp"

#include <nlohmann/json.hpp>

using namespace quivane;

TEST(Utf8, ValidationRejectsOverlongSurrogatesAndTruncation) {
    EXPECT_TRUE(util::is_valid_utf8("abc \xe4\xb8\xad \xf0\x9f\x98\x80"));
    EXPECT_FALSE(util::is_valid_utf8("\xc0\xaf"));         // overlong
    EXPECT_FALSE(util::is_valid_utf8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(util::is_valid_utf8("\xe4\xb8"));         // truncated
    EXPECT_FALSE(util::is_valid_utf8("\xf4\x90\x80\x80")); // above U+10FFFF
}

TEST(Utf8, Utf16LengthCountsAstralCharactersTwice) {
    // Three bytes encode one character below U+10000, which is one UTF-16 unit, so with "a" the
    // count is 2. The four-byte character below lies above U+FFFF and needs a surrogate pair, so
    // it counts 2 alone.
    EXPECT_EQ(util::utf16_length("a\xe4\xb8\xad"), 2u);
    EXPECT_EQ(util::utf16_length("\xf0\x9f\x98\x80"), 2u);
}

TEST(Numeric, SaturatingCast) {
    EXPECT_EQ(util::saturating_cast<int>(NAN), 0);
    EXPECT_EQ(util::saturating_cast<int>(1e300), INT32_MAX);
    EXPECT_EQ(util::saturating_cast<int>(-1e300), INT32_MIN);
    EXPECT_EQ(util::saturating_cast<std::uint64_t>(-5.0), 0u);
    // 9.3e18 is just above INT64_MAX, about 9.22e18, where a plain cast would be undefined
    // behaviour.
    EXPECT_EQ(util::saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(util::saturating_cast<int>(-2.7), -2);
}

TEST(Diagnostic, DisplayFormOmitsOffset) {
    auto d = core::new_diagnostic("E_TYPE", "x", "main.qui", core::Loc{3, 7, 40});
    EXPECT_EQ(core::format_diagnostic(d), "main.qui:3:7: E_TYPE: x");
}

TEST(Diagnostic, LocFromJsonForms) {
    using nlohmann::json;
    auto a = core::loc_from_json(json::array({4, 1, 30}));
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, (core::Loc{4, 1, 30}));
    EXPECT_TRUE(core::loc_from_json(json{{"line", 1}, {"column", 2}, {"offset", 3}, {"x", "y"}}).ok());
    // An array needs exactly three entries and an object needs all three keys. Each must be a
    // non-negative JSON integer: 3.0 is refused although it is whole.
    const json rejected[] = {
        json::array({1, 2}),
        json::array({1, 2, 3, 4}),
        json{{"line", 1}, {"column", 2}},
        json{{"line", 1}, {"column", 2}, {"offset", 3.0}},
        json{{"line", -1}, {"column", 2}, {"offset", 3}},
        json("1:2"),
    };
    for (const auto& j : rejected)
        EXPECT_FALSE(core::loc_from_json(j).ok()) << j.dump();
    EXPECT_EQ(core::loc_to_json({4, 1, 30}).dump(), R"({"column":1,"line":4,"offset":30})");
}
