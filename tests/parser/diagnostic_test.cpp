#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/diagnostic.hpp"

namespace quivane::core {
namespace {

TEST(Diagnostic, DisplayForm) {
    Diagnostic d = new_diagnostic("E_TYPE", "x", "main.qui", Loc{3, 7, 40});
    EXPECT_EQ(format_diagnostic(d), "main.qui:3:7: E_TYPE: x");
    std::string message = "owned";
    Diagnostic o = new_diagnostic_owned("W_FONT", std::move(message), "a b.qui", Loc{1, 1, 0});
    EXPECT_EQ(format_diagnostic(o), "a b.qui:1:1: W_FONT: owned");
}

TEST(Diagnostic, LocFromJson) {
    struct Case {
        const char* json;
        bool ok;
        Loc loc;
    };
    const Case cases[] = {
        {R"([4, 1, 30])", true, {4, 1, 30}},
        {R"({"line": 2, "column": 5, "offset": 9, "extra": "x"})", true, {2, 5, 9}},
        {R"([4, 1])", false, {}},
        {R"([4, 1, 30, 2])", false, {}},
        {R"({"line": 2, "column": 5})", false, {}},
        {R"({"line": 2, "column": 5.0, "offset": 1})", false, {}},
        {R"([3.0, 1, 1])", false, {}},
        {R"([-1, 1, 1])", false, {}},
        {R"(["1", 1, 1])", false, {}},
        {R"(null)", false, {}},
    };
    for (const auto& c : cases) {
        auto r = loc_from_json(nlohmann::json::parse(c.json));
        EXPECT_EQ(r.ok, c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(r.loc, c.loc) << c.json;
        }
    }
    EXPECT_EQ(loc_to_json(Loc{4, 2, 7}).dump(), R"({"column":2,"line":4,"offset":7})");
}

} // namespace
} // namespace quivane::core
