// The entry point that the program looks up after opening the PDF module.
#include <new>

#include "module_stamp.hpp"
#include "render/draw/draw_module.hpp"

extern "C" {
// The build that made this module, which the program compares with its own before using it.
__attribute__((visibility("default"))) const char* quivane_module_stamp() {
    return QUIVANE_MODULE_STAMP;
}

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
