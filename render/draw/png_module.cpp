// The entry point that the program looks up after opening the PNG module.
#include "render/draw/draw_module.hpp"

extern "C" {
__attribute__((visibility("default"))) bool quivane_draw_png(const quivane::render::DrawInput& input,
                                                             int width, int height, double dpi,
                                                             std::string& out) {
    return quivane::render::draw_png(input, width, height, dpi, out);
}
}
