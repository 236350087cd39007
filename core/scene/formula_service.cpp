#include "core/scene/formula_service.hpp"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/formula/layout_formula.hpp"

namespace quivane::core {

namespace {

// A formula is laid out when its call is checked and again, usually from the same request, when it is
// placed. The last successful layout is kept with everything it was made from: the request, the file and
// place (which warnings name), and the fonts known at the time (registering a font may change which face a
// text part gets). Its warnings were recorded by the first layout, and each distinct warning is recorded
// once, so handing the kept layout back changes nothing but the time.
struct FormulaLayoutMemo {
    const FontContext* fonts = nullptr;
    std::size_t font_faces = 0;
    std::string file;
    Loc loc;
    nlohmann::json request;
    nlohmann::json layout;
};

// Whether two requests lay out alike: the same members but those starting with "__" (where the call and
// the placement record their places), which layout does not read. A placed formula's request carries its
// placement's records besides the call's.
bool same_layout_request(const nlohmann::json& a, const nlohmann::json& b) {
    if (!a.is_object() || !b.is_object())
        return a == b;
    auto counted = [](const nlohmann::json& object) {
        std::size_t n = 0;
        for (const auto& [key, value] : object.items())
            n += key.starts_with("__") ? 0 : 1;
        return n;
    };
    for (const auto& [key, value] : a.items()) {
        if (key.starts_with("__"))
            continue;
        auto other = b.find(key);
        if (other == b.end() || *other != value)
            return false;
    }
    return counted(a) == counted(b);
}

} // namespace

Result<nlohmann::json> layout_formula_service(const nlohmann::json& request, FontContext& fonts,
                                              Interpreter& interp, std::string_view file, Loc loc) {
    auto* memo = static_cast<FormulaLayoutMemo*>(interp.formula_layout_memo.get());
    if (memo && memo->fonts == &fonts && memo->font_faces == fonts.database.registered_count() &&
        memo->file == file && memo->loc == loc && same_layout_request(memo->request, request)) {
        // Placing is the last use of a checked formula's layout; a formula placed again is laid out again.
        nlohmann::json layout = std::move(memo->layout);
        interp.formula_layout_memo.reset();
        return layout;
    }
    if (!interp.equation_numbering)
        interp.equation_numbering = std::make_shared<EquationNumbering>();
    QV_TRY_ASSIGN(nlohmann::json layout,
                  layout_formula(request, fonts, interp.warnings, file, loc,
                                 static_cast<EquationNumbering*>(interp.equation_numbering.get())));
    if (!memo) {
        interp.formula_layout_memo = std::make_shared<FormulaLayoutMemo>();
        memo = static_cast<FormulaLayoutMemo*>(interp.formula_layout_memo.get());
    }
    *memo =
        FormulaLayoutMemo{&fonts, fonts.database.registered_count(), std::string(file), loc, request, layout};
    return layout;
}

} // namespace quivane::core
