#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/formula/layout_formula.hpp"
#include "core/scene/formula_service.hpp"

namespace {

using nlohmann::json;
using namespace quivane::core;

json fresh_layout(const json& request, Loc loc) {
    FontContext fonts(false);
    std::vector<Diagnostic> warnings;
    return layout_formula(request, fonts, warnings, "doc.qui", loc).value();
}

// A formula is laid out at its call and again at its placement. Whatever the order of the requests, each
// answer is the layout of its own request: the kept layout is handed back only for a request that differs in
// the records of places ("__" members) alone.
TEST(FormulaService, KeptLayoutOnlyForTheSameRequest) {
    Interpreter interp;
    FontContext fonts(false);
    const json call = {{"content", "\\frac{a}{b}"}, {"font_size", 10}, {"__call_origin", {{"line", 1}}}};
    json placed = call;
    placed["__placement_origin"] = {{"line", 2}};
    json bigger = placed;
    bigger["font_size"] = 20;
    json display = call;
    display["style"] = "display";
    const Loc here{3, 4, 0};

    struct Step {
        const json* request;
        Loc loc;
    };
    const Step steps[] = {{&call, here},   {&placed, here},  {&call, here}, {&bigger, here},
                          {&call, here},   {&display, here}, {&call, here}, {&placed, Loc{9, 1, 0}},
                          {&placed, here}, {&placed, here}};
    for (const Step& step : steps) {
        auto answer = layout_formula_service(*step.request, fonts, interp, "doc.qui", step.loc);
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer.value(), fresh_layout(*step.request, step.loc)) << step.request->dump();
    }
}

TEST(FormulaService, FailureIsNotKept) {
    Interpreter interp;
    FontContext fonts(false);
    const json bad = {{"content", "\\frac{a}{"}};
    for (int i = 0; i < 2; ++i) {
        auto answer = layout_formula_service(bad, fonts, interp, "doc.qui", Loc{});
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, "E_FORMULA");
    }
}

} // namespace
