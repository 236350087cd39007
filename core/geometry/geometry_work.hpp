#pragma once
// The work of the curve kernel's iterative measures, counted so that a caller can charge what one operation
// cost to a budget of its own: one unit per quadrature of an arc-length piece (16 evaluations of the speed
// or fewer), per 16 points of a flattened curve, 16 per nearest-point search on one segment and, for an
// overlay of outlines, one per visit of its sweep to the edges it holds, estimated before it runs. One count
// per thread, never reset.
//
// A caller may also set a ceiling on the count: work that would pass it (an overlay estimated beyond it) is
// not done, and the caller, seeing the count past its ceiling, refuses the operation.

#include <cstdint>
#include <limits>

namespace quivane::core {

inline thread_local std::uint64_t t_geometry_work = 0;
inline thread_local std::uint64_t t_geometry_work_ceiling = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t geometry_work() {
    return t_geometry_work;
}

inline void add_geometry_work(std::uint64_t units) {
    t_geometry_work += units;
}

// Whether a ceiling is set: work that is costly to estimate is counted only then.
inline bool geometry_work_watched() {
    return t_geometry_work_ceiling != std::numeric_limits<std::uint64_t>::max();
}

// Counts `units` of work about to be done; false when they pass the ceiling (the work should not be done).
inline bool spend_geometry_work(std::uint64_t units) {
    const std::uint64_t room =
        t_geometry_work_ceiling > t_geometry_work ? t_geometry_work_ceiling - t_geometry_work : 0;
    t_geometry_work += units;
    return units <= room;
}

// Whether the count has passed the ceiling: some work was counted and not done.
inline bool geometry_work_past_ceiling() {
    return t_geometry_work > t_geometry_work_ceiling;
}

// Lowers the ceiling to `ceiling` (never raises it) while it lives.
class GeometryWorkCeiling {
public:
    explicit GeometryWorkCeiling(std::uint64_t ceiling) : saved_(t_geometry_work_ceiling) {
        if (ceiling < t_geometry_work_ceiling)
            t_geometry_work_ceiling = ceiling;
    }
    ~GeometryWorkCeiling() { t_geometry_work_ceiling = saved_; }
    GeometryWorkCeiling(const GeometryWorkCeiling&) = delete;
    GeometryWorkCeiling& operator=(const GeometryWorkCeiling&) = delete;

private:
    std::uint64_t saved_;
};

} // namespace quivane::core
