#pragma once
// Iso-band extraction over a gridded field: for each threshold, the polygons of the part of the field whose
// value is at or above the threshold (marching squares with linear interpolation of the crossings).
//
// The field has `cols` × `rows` values in row-major order, first row first. In grid units the value of cell
// (i, j) sits at (i + 0.5, j + 0.5) and the field spans 0..cols by 0..rows: between the outermost values
// and the border the field keeps the value of the nearest outermost one, so regions reaching the outermost
// values run on to the border and their rings close along it.
//
// Rules that decide the topology:
// - A value equal to the threshold belongs to the region (a plateau at the threshold is inside it).
// - A cell whose corners alternate (in, out, in, out) joins its two inside corners when the mean of its four
//   values is at or above the threshold, and separates them otherwise.
// - A part of the region without area (a single value or a line of values exactly at the threshold, with
//   lower values around) makes no ring.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quivane::core {

struct IsoPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const IsoPoint&, const IsoPoint&) = default;
};

// A closed ring: its last point repeats its first. No two consecutive points are equal.
using IsoRing = std::vector<IsoPoint>;

// One connected part of a region: its outer ring, then the rings of the holes inside it. Outer rings run
// counter-clockwise (with y upwards), holes clockwise; fills that use the even-odd rule need neither.
struct IsoPolygon {
    IsoRing exterior;
    std::vector<IsoRing> holes;
};

struct IsoBandAnswer {
    std::vector<std::vector<IsoPolygon>> levels; // one list of polygons per threshold, in threshold order
    std::string error;                           // non-empty: the input was refused and `levels` is empty
    bool ok() const { return error.empty(); }
};

// Refuses (with a text of its own in `error`) an empty field, a value count other than cols × rows, a
// value or threshold that is not finite, a field too large to index, and more than 100,000,000 cells times
// thresholds (about a second of work).
IsoBandAnswer extract_iso_bands(std::span<const double> values, std::size_t cols, std::size_t rows,
                                std::span<const double> thresholds);

} // namespace quivane::core
