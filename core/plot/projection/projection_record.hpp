#pragma once
// The projection record of a polar or radar plot ("plotProjection"): how data coordinates land in the plot
// node's millimetres (y down, so a positive angle turns counter-clockwise on the page), and the four
// mappings that read it. Every polar recipe carries a copy of the record under "m".

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

struct ProjectionRecord {
    std::string kind = "polar";     // "radar" selects radar mode; any other text is polar
    Point center{0.0, 0.0};         // mm
    double outer_radius = 0.0;      // mm
    double inner_radius = 0.0;      // mm
    std::string angle_unit = "deg"; // exactly "rad" means radians, any other text degrees
    double theta_zero = 0.0;        // radians: page angle of data angle 0
    double direction = 1.0;         // -1 clockwise, +1 counter-clockwise
    double r_label_angle = 0.0;     // radians
    double theta_start = 0.0;       // angular domain, in the angle unit
    double theta_end = 360.0;
    std::string radial_scale = "linear";
    double radial_lo = 0.0;
    double radial_hi = 1.0;
    double radial_constant = 1.0;
    bool radial_reverse = false;
    std::vector<std::string> categories;
    std::vector<std::array<double, 2>> ranges; // radar: one [lo, hi] per category
    std::string radar_frame = "polygon";

    bool radar() const { return kind == "radar"; }
    // 1 for radians, pi/180 otherwise.
    double angle_factor() const;
    // 2 pi for radians, 360 otherwise.
    double period() const;
};

// The record as written on the plot node: the 13 keys in byte order, non-finite numbers as null.
nlohmann::json projection_to_json(const ProjectionRecord& record);

// A record read back from its JSON form. Optional keys take the readers' defaults (radar records: thetaZero
// pi/2 and direction -1); a record without a `center` or a radial `domain` of two numbers is a broken
// invariant of the plot builder, which always writes them, and stops the process.
ProjectionRecord projection_from_json(const nlohmann::json& record);

// Page radius of data radius r: |r| (NaN and values below the floor — lo on a log scale, else 0 — read as
// the floor) through the radial scale onto [innerRadius, outerRadius] (swapped when reversed).
double radial_to_page_radius(const ProjectionRecord& record, double r);

// Page point of the polar data point (theta, r); a negative radius lands on the opposite side.
Point polar_point_from_projection(const ProjectionRecord& record, double theta, double r);

// Page point of value v on radar spoke i (taken modulo the number of ranges, which must not be empty).
Point radar_point_from_projection(const ProjectionRecord& record, std::size_t index, double v);

// Whether (theta, r) lies inside the angular domain (wrapped by the period, 1e-9 slack) and |r| inside the
// closed radial domain; never for non-finite input.
bool polar_point_in_domain(const ProjectionRecord& record, double theta, double r);

} // namespace quivane::core
