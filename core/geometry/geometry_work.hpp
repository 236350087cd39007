#pragma once
// The work of the curve kernel's iterative measures, counted so that a caller can charge what one operation
// cost to a budget of its own: one unit per quadrature of an arc-length piece (16 evaluations of the speed
// or fewer) and per 16 points of a flattened curve. One count per thread, never reset.

#include <cstdint>

namespace quivane::core {

inline thread_local std::uint64_t t_geometry_work = 0;

inline std::uint64_t geometry_work() {
    return t_geometry_work;
}

inline void add_geometry_work(std::uint64_t units) {
    t_geometry_work += units;
}

} // namespace quivane::core
