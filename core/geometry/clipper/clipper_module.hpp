#pragma once
// Clipper (polygon booleans and clipping) lives in a module of the program's own, `libquivane_clip.so`,
// opened on the first polygon operation: linked into the program, the library would be loaded and relocated
// by every process, which cost a trivial `validate` about an eighth of its time. The module takes Clipper's
// own integer paths and hands back plain paths; Clipper's exceptions stay inside it.

#include <vector>

#include <polyclipping/clipper.hpp>

namespace quivane::core::clipper {

struct Functions {
    // The overlay of closed `subject` and `clip` paths as shapes: each an outer contour followed by its
    // holes, in the order of a depth-first walk of the result (islands in holes after their shape). False
    // when Clipper refused the input or found no result; `shapes` is then empty.
    bool (*overlay)(const ClipperLib::Paths& subject, const ClipperLib::Paths& clip, ClipperLib::ClipType op,
                    ClipperLib::PolyFillType subject_fill, ClipperLib::PolyFillType clip_fill,
                    std::vector<ClipperLib::Paths>& shapes);
    // The parts of the open paths `lines` inside `region` (even-odd). False as above.
    bool (*clip_lines)(const ClipperLib::Paths& lines, const ClipperLib::Paths& region,
                       ClipperLib::Paths& pieces);
    // 1 inside `ring`, 0 outside, -1 on its boundary.
    int (*point_in_polygon)(const ClipperLib::IntPoint& point, const ClipperLib::Path& ring);
    // The region of the closed `paths` (outer contours and holes wound oppositely) grown by `delta` (shrunk
    // when negative), round at the corners it passes round, each arc within `arc_tolerance` of its circle;
    // shapes as `overlay` gives them. False as above.
    bool (*offset_round)(const ClipperLib::Paths& paths, double delta, double arc_tolerance,
                         std::vector<ClipperLib::Paths>& shapes);
};

inline constexpr const char* kModule = "libquivane_clip.so";
inline constexpr const char* kSymbol = "quivane_clipper_functions"; // const Functions* (*)()

} // namespace quivane::core::clipper
