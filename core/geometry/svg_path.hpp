#pragma once
// SVG path data read into a VectorPath and written back out.

#include <optional>
#include <string>
#include <string_view>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// Reads SVG 1.1 path data (move, line, horizontal and vertical line, cubic and smooth cubic, quadratic and
// smooth quadratic, elliptical arc, close; absolute and relative). The empty text gives the empty path; text
// that does not follow the grammar gives nullopt. Elliptical arcs become cubic segments at tolerance 0.1 in
// the units of the text (or a straight line when the arc degenerates). Horizontal and vertical lines become
// LineTo, smooth curves carry their reflected control points, and a drawing command right after a close
// starts its new subpath with an explicit MoveTo to the closed subpath's start.
std::optional<VectorPath> parse_svg_path_data(std::string_view text);

// parse_svg_path_data keeping the path of the last text read, so that a run of nodes with the same path
// data (a grid of alike shapes) reads it once.
class PathDataMemo {
public:
    // The path of `text`, or null when the text does not follow the grammar; valid until the next call.
    const VectorPath* parse(std::string_view text);

private:
    std::string text_;
    std::optional<VectorPath> path_;
    bool filled_ = false;
};

// "M{x},{y}", "L{x},{y}", "Q{cx},{cy} {x},{y}", "C{c1x},{c1y} {c2x},{c2y} {x},{y}", "Z", separated by one
// space; numbers in the shortest round-trip positional form. The empty path gives the empty text.
std::string svg_path_data(const VectorPath& path);
void append_svg_path_data(std::string& out, const VectorPath& path);

} // namespace quivane::core
