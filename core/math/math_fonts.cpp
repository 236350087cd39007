// The 20 KaTeX math font files (SIL Open Font License), embedded at build time from Debian's fonts-katex,
// so that no formula depends on the fonts installed where it is rendered.
#include <algorithm>
#include <string_view>

#include "core/math/tex_engine.hpp"
#include "embedded/katex_ams_regular.hpp"
#include "embedded/katex_caligraphic_bold.hpp"
#include "embedded/katex_caligraphic_regular.hpp"
#include "embedded/katex_fraktur_bold.hpp"
#include "embedded/katex_fraktur_regular.hpp"
#include "embedded/katex_main_bold.hpp"
#include "embedded/katex_main_bolditalic.hpp"
#include "embedded/katex_main_italic.hpp"
#include "embedded/katex_main_regular.hpp"
#include "embedded/katex_math_bolditalic.hpp"
#include "embedded/katex_math_italic.hpp"
#include "embedded/katex_sansserif_bold.hpp"
#include "embedded/katex_sansserif_italic.hpp"
#include "embedded/katex_sansserif_regular.hpp"
#include "embedded/katex_script_regular.hpp"
#include "embedded/katex_size1_regular.hpp"
#include "embedded/katex_size2_regular.hpp"
#include "embedded/katex_size3_regular.hpp"
#include "embedded/katex_size4_regular.hpp"
#include "embedded/katex_typewriter_regular.hpp"

namespace quivane::core::math {

// Looks up a font by its file name and hands back the bytes of that file. The request is compared
// with a table that pairs each name with an accessor function, and only the accessor of the
// matching row is called, its view being returned unchanged. A name outside the table gives an
// empty view instead of an error, so callers have to test for that. The function changes no state
// of its own, so its calls need no particular order.
std::string_view math_font_file(std::string_view file_name) {
    struct Entry {
        // Compared byte for byte, so case and extension count: "KaTeX_Main-Regular.ttf" is found,
        // "KaTeX_Main-Regular" is not.
        std::string_view name;
        // A function pointer, not the view itself: the address of a function is a constant
        // expression, which lets the table be constexpr whether or not the accessor is.
        std::string_view (*bytes)();
    };
    static constexpr Entry kFiles[] = {
        {"KaTeX_AMS-Regular.ttf", embedded::katex_ams_regular_text},
        {"KaTeX_Caligraphic-Bold.ttf", embedded::katex_caligraphic_bold_text},
        {"KaTeX_Caligraphic-Regular.ttf", embedded::katex_caligraphic_regular_text},
        {"KaTeX_Fraktur-Bold.ttf", embedded::katex_fraktur_bold_text},
        {"KaTeX_Fraktur-Regular.ttf", embedded::katex_fraktur_regular_text},
        {"KaTeX_Main-Bold.ttf", embedded::katex_main_bold_text},
        {"KaTeX_Main-BoldItalic.ttf", embedded::katex_main_bolditalic_text},
        {"KaTeX_Main-Italic.ttf", embedded::katex_main_italic_text},
        {"KaTeX_Main-Regular.ttf", embedded::katex_main_regular_text},
        {"KaTeX_Math-BoldItalic.ttf", embedded::katex_math_bolditalic_text},
        {"KaTeX_Math-Italic.ttf", embedded::katex_math_italic_text},
        {"KaTeX_SansSerif-Bold.ttf", embedded::katex_sansserif_bold_text},
        {"KaTeX_SansSerif-Italic.ttf", embedded::katex_sansserif_italic_text},
        {"KaTeX_SansSerif-Regular.ttf", embedded::katex_sansserif_regular_text},
        {"KaTeX_Script-Regular.ttf", embedded::katex_script_regular_text},
        {"KaTeX_Size1-Regular.ttf", embedded::katex_size1_regular_text},
        {"KaTeX_Size2-Regular.ttf", embedded::katex_size2_regular_text},
        {"KaTeX_Size3-Regular.ttf", embedded::katex_size3_regular_text},
        {"KaTeX_Size4-Regular.ttf", embedded::katex_size4_regular_text},
        {"KaTeX_Typewriter-Regular.ttf", embedded::katex_typewriter_regular_text},
    };
    // The names are distinct, so the order of the rows has no effect on the result.
    for (const Entry& entry : kFiles)
        if (entry.name == file_name)
            return entry.bytes();
    // A default view has size 0 and a null data pointer.
    return {};
}

} // namespace quivane::core::math
