#pragma once
// The grammar of SVG path data, shared by every reader of it: commands and numbers, relative coordinates,
// horizontal and vertical lines and the reflected control points of smooth curves. What a segment becomes
// (a vector path, display commands) is the caller's business.

#include <string_view>

namespace quivane::util {

struct SvgPathSegment {
    enum class Kind : unsigned char { Move, Line, Cubic, Quad, Arc, Close } kind = Kind::Move;
    // The current point before the segment (for Close: the point the subpath returns to).
    double from_x = 0, from_y = 0;
    // Absolute points: Move and Line: p[0..1]; Quad: control p[0..1], end p[2..3]; Cubic: p[0..5] (two
    // controls, end); Arc: end p[0..1] with rx, ry, rotation (degrees) and the two flags.
    double p[6] = {0, 0, 0, 0, 0, 0};
    double rx = 0, ry = 0, rotation = 0;
    bool large_arc = false, sweep = false;
};

class SvgPathSink {
public:
    virtual void segment(const SvgPathSegment& s) = 0;

protected:
    ~SvgPathSink() = default;
};

// Reads SVG 1.1 path data and hands every segment to `sink` in absolute form, in order. A move's extra
// coordinate pairs are lines. False when the text does not follow the grammar (the segments before the
// fault have been handed over); the empty text is valid and gives no segment. Numbers too large read as
// infinity, too small as zero.
bool read_svg_path(std::string_view text, SvgPathSink& sink);

} // namespace quivane::util
