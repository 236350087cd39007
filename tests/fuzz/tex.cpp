// Fuzz target: a formula source parsed by the TeX math engine and, when it parses, laid out in text and
// display style. Every number of the display list must be finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/math/tex_engine.hpp"
#include "core/util/utf8.hpp"

using namespace quivane::core::math;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Formula layout takes at most 4000 characters of UTF-8.
    if (size > 16000 || !quivane::util::is_valid_utf8(text) || quivane::util::code_point_count(text) > 4000)
        return -1;
    auto parsed = parse_tex(text);
    if (!std::holds_alternative<ParseTree>(parsed))
        return 0;
    for (bool display : {false, true}) {
        DisplayList list = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{display, Rgba{}});
        if (!std::isfinite(list.width) || !std::isfinite(list.height) || !std::isfinite(list.depth))
            std::abort();
        for (const DisplayItem& item : list.items) {
            if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.width))
                std::abort();
            for (const PathCommand& c : item.commands)
                for (double p : c.p)
                    if (!std::isfinite(p))
                        std::abort();
        }
    }
    return 0;
}
