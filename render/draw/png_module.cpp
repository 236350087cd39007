// The entry point that the program looks up after opening the PNG module.
#include <new>

#include "core/util/module_stamp_note.hpp"
#include "module_stamp.hpp"
#include "render/draw/draw_module.hpp"

// The build that made this module, which the program reads from the file before opening it.
QUIVANE_MODULE_STAMP_NOTE

extern "C" {
__attribute__((visibility("default"))) bool quivane_draw_png(const quivane::render::DrawInput& input,
                                                             int width, int height, double dpi,
                                                             std::string& out) {
    // An allocation refused under the memory ceiling (the render tree, the drawing, the compressed stream)
    // ends the drawing; the program tells it by the count of refused allocations.
    try {
        return quivane::render::draw_png(input, width, height, dpi, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
}
