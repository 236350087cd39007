#pragma once
// The class names a stylesheet defines: those its selectors name. A selector is the text before the "{" of
// a rule, outside every rule body; the comments and quoted texts of a stylesheet, its declarations and an
// "@import" statement name no class, however they are worded ("see notes.txt", "url(a.png)").

#include <cstddef>
#include <functional>
#include <string_view>

#include "language/analysis/context.hpp"

namespace quivane::language {

// One class of a selector: the byte range of the point and the name in the stylesheet text.
struct SelectorClass {
    std::size_t from = 0; // at the "."
    std::size_t to = 0;   // after the name
    std::string_view name;
};

// Calls `found` for every class of the selectors of `sheet`, in text order; a rule still being typed (no
// "{" yet) names none. `found` returns false to stop the scan.
void scan_selector_classes(std::string_view sheet, const std::function<bool(const SelectorClass&)>& found);

// The same over every stored stylesheet: the ".qcss" texts, and the outermost style blocks of the other
// documents (the code of a document is never read as a stylesheet), in the store's uri order; `found`
// also receives the uri and offsets in the whole stored text.
void scan_stored_selector_classes(
    const ServerContext& context,
    const std::function<bool(std::string_view uri, const SelectorClass&)>& found);

} // namespace quivane::language
