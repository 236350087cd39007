// The entry point that the program looks up after opening the PDF module.
#include "render/draw/draw_module.hpp"

extern "C" {
__attribute__((visibility("default"))) bool
quivane_draw_pdf(const quivane::render::DrawInput& input, float width_pt, float height_pt, std::string& out) {
    return quivane::render::draw_pdf(input, width_pt, height_pt, out);
}
}
