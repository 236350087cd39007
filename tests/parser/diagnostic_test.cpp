/*
 * Checks the printed form of a diagnostic and the path of a source position to and from JSON.
 * Reading runs through a table whose rows hold either the expected position or the exact error
 * text, so a change of wording fails here as well as a change of behavior.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {
namespace {

TEST(Diagnostic, DisplayForm) {
    Diagnostic d = new_diagnostic("E_TYPE", "x", "main.qui", Loc{3, 7, 40});
    EXPECT_EQ(format_diagnostic(d), "main.qui:3:7: E_TYPE: x");
    std::string message = "owned";
    Diagnostic o = new_diagnostic_owned("W_FONT", std::move(message), "a b.qui", Loc{1, 1, 0});
    // The blank in the file name is printed as it stands, without quotes. The offset, 40 above and
    // 0 here, does not appear in the text.
    EXPECT_EQ(format_diagnostic(o), "a b.qui:1:1: W_FONT: owned");
}

TEST(Diagnostic, LocFromJson) {
    struct Case {
        const char* json;
        Loc loc;
        const char* error; // nullptr: read as `loc`
    };
    const Case cases[] = {
        {R"([4, 1, 30])", {4, 1, 30}, nullptr},
        {R"({"line": 2, "column": 5, "offset": 9, "extra": "x"})", {2, 5, 9}, nullptr},
        {R"([4, 1])", {}, "invalid length 2, expected struct Loc with 3 elements"},
        {R"([4, 1, 30, 2])", {}, "invalid length 4, expected struct Loc with 3 elements"},
        {R"({"line": 2, "column": 5})", {}, "missing field `offset`"},
        {R"({"line": 2, "column": 5.0, "offset": 1})", {}, "invalid type: expected usize"},
        {R"([3.0, 1, 1])", {}, "invalid type: expected usize"},
        {R"([-1, 1, 1])", {}, "invalid value: integer `-1`, expected usize"},
        {R"([4294967295, 1, 1])", {4294967295u, 1, 1}, nullptr},
        {R"([4294967296, 1, 1])", {}, "invalid value: integer `4294967296`, expected u32"},
        {R"(["1", 1, 1])", {}, "invalid type: expected usize"},
        {R"(null)", {}, "invalid type: expected struct Loc"},
    };
    for (const auto& c : cases) {
        auto r = loc_from_json(nlohmann::json::parse(c.json));
        // Rows with a null error must parse. ASSERT leaves the test on failure, so `*r` is not
        // read from a result that holds an error.
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
            EXPECT_EQ(*r, c.loc) << c.json;
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        }
    }
    // The expected keys are in alphabetical order, which is how nlohmann::json's default object
    // type stores them.
    EXPECT_EQ(loc_to_json(Loc{4, 2, 7}).dump(), R"({"column":2,"line":4,"offset":7})");
}

} // namespace
} // namespace quivane::core
