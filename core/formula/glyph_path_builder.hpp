#pragma once
// Glyph outlines as SVG path data: receives an outline in font units (y up) and writes it in millimetres
// (y down), scaled and moved to the glyph's place in a formula.

#include <string>

#include "core/fonts/glyph_outline.hpp"

namespace quivane::core {

class GlyphPathBuilder final : public GlyphOutlineSink {
public:
    // A point (x, y) lands at (x × scale + dx, dy − y × scale).
    GlyphPathBuilder(double scale, double dx, double dy) : scale_(scale), y_scale_(scale), dx_(dx), dy_(dy) {}
    // The outline as the face gives it: in font units, y up.
    static GlyphPathBuilder font_units() { return GlyphPathBuilder(1, -1, 0, 0); }

    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float cx, float cy, float x, float y) override;
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
    void close() override;

    const std::string& d() const { return d_; }
    // The path data, without the spare capacity of its growth: a formula node keeps it as long as the scene.
    std::string take() {
        d_.shrink_to_fit();
        return std::move(d_);
    }

private:
    void point(float x, float y);

    GlyphPathBuilder(double scale, double y_scale, double dx, double dy)
        : scale_(scale), y_scale_(y_scale), dx_(dx), dy_(dy) {}

    std::string d_;
    double scale_, y_scale_, dx_, dy_;
};

} // namespace quivane::core
