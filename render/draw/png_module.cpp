// The entry point that the program looks up after opening the PNG module.
#include "module_stamp.hpp"
#include "render/draw/draw_module.hpp"

extern "C" {
// The build that made this module, which the program compares with its own before using it.
__attribute__((visibility("default"))) const char* quivane_module_stamp() {
    return QUIVANE_MODULE_STAMP;
}

__attribute__((visibility("default"))) bool quivane_draw_png(const quivane::render::DrawInput& input,
                                                             int width, int height, double dpi,
                                                             std::string& out) {
    return quivane::render::draw_png(input, width, height, dpi, out);
}
}
