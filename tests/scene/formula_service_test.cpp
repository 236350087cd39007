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

// Equation numbers count on from one formula to the next in the order the formulas are laid out; a formula
// laid out again keeps its numbers, \tag rows and inline formulas take none.
TEST(FormulaService, EquationNumbersCountOnAcrossTheDocument) {
    Interpreter interp;
    FontContext fonts(false);
    auto request = [](const char* source, bool display) {
        return json{{"content", source}, {"style", display ? "display" : "inline"}};
    };
    const json aligned = request("\\begin{align}a&=b\\\\c&=d\\tag{x}\\\\e&=f\\end{align}", true);
    const json equation = request("\\begin{equation}e=mc^2\\end{equation}", true);
    const json in_line = request("\\begin{gather}u\\\\v\\end{gather}", false);
    const json gathered = request("\\begin{gather}u\\\\v\\end{gather}", true);
    auto lay = [&](const json& r, std::uint32_t line) {
        auto answer = layout_formula_service(r, fonts, interp, "doc.qui", Loc{line, 1, 0});
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? answer.value() : json();
    };
    const json first = lay(aligned, 1);   // (1), (x), (2)
    const json second = lay(equation, 2); // (3)
    EXPECT_EQ(lay(aligned, 1), first);    // laid out again: the same numbers
    EXPECT_EQ(lay(in_line, 3), fresh_layout(in_line, Loc{3, 1, 0}));
    lay(gathered, 4); // (4), (5)
    EXPECT_EQ(lay(equation, 2), second);
    EXPECT_EQ(first, fresh_layout(aligned, Loc{1, 1, 0}));
    // The equation's number is the third: as wide and drawn as a \tag of 3, not as the (1) of its own.
    const json tagged = request("\\begin{equation}e=mc^2\\tag{3}\\end{equation}", true);
    EXPECT_NE(second, fresh_layout(equation, Loc{2, 1, 0}));
    EXPECT_EQ(second["items"], fresh_layout(tagged, Loc{2, 1, 0})["items"]);
    const auto* numbering = static_cast<const EquationNumbering*>(interp.equation_numbering.get());
    ASSERT_NE(numbering, nullptr);
    EXPECT_EQ(numbering->last, 5);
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
