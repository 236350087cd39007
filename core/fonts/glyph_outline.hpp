#pragma once
// The receiver of a glyph outline, command by command, in font units with y pointing up, as the face
// reader delivers it (`LoadedFace::draw_glyph`).

namespace quivane::core {

class GlyphOutlineSink {
public:
    virtual ~GlyphOutlineSink() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void quad_to(float cx, float cy, float x, float y) = 0;
    virtual void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    virtual void close() = 0;
};

} // namespace quivane::core
