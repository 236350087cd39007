// Fuzz target: a stylesheet as a canvas would load it (lenient UTF-8 decoding, imports from memory), the
// language tools' check of the same text, and the value of every declaration it holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/style/style_values.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

// Imports resolve in memory: nothing is read from disk.
const ResourceStore& resources() {
    static const ResourceStore store = [] {
        ResourceStore s;
        s.allow_filesystem = false;
        s.files["/fuzz/base.qcss"] = "rect { fill: #336699; border-width: 0.5mm; }\n--accent: red;\n";
        s.files["/fuzz/loop.qcss"] = "@import \"loop.qcss\";\n";
        return s;
    }();
    return store;
}

void run(std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    const std::string file = "/fuzz/style.qcss";
    std::vector<StyleRule> rules;
    (void)load_stylesheet(rules, resources(), text, file, Loc{}, std::nullopt, {});
    (void)check_stylesheet_text(text, file, Loc{});

    StyleVariables variables;
    for (const StyleRule& rule : rules)
        for (const StyleDeclaration& d : rule.declarations)
            if (d.property.starts_with("--"))
                variables[d.property] = d.value;
    for (const StyleRule& rule : rules) {
        for (const StyleDeclaration& d : rule.declarations) {
            if (d.property.starts_with("--"))
                continue;
            auto substituted = substitute_style_variables(d.value, variables);
            if (substituted.ok())
                (void)parse_style_value(resources(), d.property, *substituted, d.file, d.loc);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
