// The entry point that the program looks up after opening the PDF module.
#include <new>

#include "core/util/module_stamp_note.hpp"
#include "module_stamp.hpp"
#include "render/draw/draw_module.hpp"

// The build that made this module, which the program reads from the file before opening it.
QUIVANE_MODULE_STAMP_NOTE

extern "C" {
__attribute__((visibility("default"))) bool
quivane_draw_pdf(const quivane::render::DrawInput& input, float width_pt, float height_pt, std::string& out) {
    // An allocation refused under the memory ceiling ends the drawing; the program tells it by the count of
    // refused allocations.
    try {
        return quivane::render::draw_pdf(input, width_pt, height_pt, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
}
