/*
 * Runs Clipper's boolean, line-clipping, point-test and offset operations behind one table of
 * function pointers, which the exported C function hands out. Overlay and offset both leave their
 * result in a PolyTree, which a recursive walk flattens into one path list per outer contour. The
 * operations that execute Clipper catch its exception type and answer false, so a caller has to
 * test the return value before using the output.
 */
#include "core/geometry/clipper/clipper_module.hpp"
#include "core/util/module_stamp_note.hpp"
#include "module_stamp.hpp"

namespace {

namespace cl = ClipperLib;

// Below an outer contour the tree alternates between holes and islands, so each recursion goes
// down two levels. An outer with one hole that holds one island gives two shapes: {outer, hole},
// then {island}.
void collect_shape(const cl::PolyNode& outer, std::vector<cl::Paths>& shapes) {
    cl::Paths shape;
    shape.push_back(outer.Contour);
    for (const cl::PolyNode* hole : outer.Childs)
        shape.push_back(hole->Contour);
    shapes.push_back(std::move(shape));
    for (const cl::PolyNode* hole : outer.Childs)
        for (const cl::PolyNode* island : hole->Childs)
            collect_shape(*island, shapes);
}

bool overlay(const cl::Paths& subject, const cl::Paths& clip, cl::ClipType op, cl::PolyFillType subject_fill,
             cl::PolyFillType clip_fill, std::vector<cl::Paths>& shapes) {
    cl::PolyTree tree;
    try {
        cl::Clipper clipper;
        clipper.AddPaths(subject, cl::ptSubject, true);
        clipper.AddPaths(clip, cl::ptClip, true);
        if (!clipper.Execute(op, tree, subject_fill, clip_fill))
            return false;
    } catch (const cl::clipperException&) {
        return false;
    }
    // Shapes are appended only after Clipper has succeeded, so a false return leaves the caller's
    // list as it was passed in.
    for (const cl::PolyNode* outer : tree.Childs)
        collect_shape(*outer, shapes);
    return true;
}

bool clip_lines(const cl::Paths& lines, const cl::Paths& region, cl::Paths& pieces) {
    cl::PolyTree tree;
    try {
        cl::Clipper clipper;
        clipper.AddPaths(lines, cl::ptSubject, false);
        clipper.AddPaths(region, cl::ptClip, true);
        if (!clipper.Execute(cl::ctIntersection, tree, cl::pftEvenOdd, cl::pftEvenOdd))
            return false;
    } catch (const cl::clipperException&) {
        return false;
    }
    // The lines went in as open paths, so only the open paths of the tree are wanted.
    cl::OpenPathsFromPolyTree(tree, pieces);
    return true;
}

int point_in_polygon(const cl::IntPoint& point, const cl::Path& ring) {
    return cl::PointInPolygon(point, ring);
}

bool offset_round(const cl::Paths& paths, double delta, double arc_tolerance,
                  std::vector<cl::Paths>& shapes) {
    cl::PolyTree tree;
    try {
        cl::ClipperOffset offset(2.0, arc_tolerance);
        offset.AddPaths(paths, cl::jtRound, cl::etClosedPolygon);
        offset.Execute(tree, delta);
    } catch (const cl::clipperException&) {
        return false;
    }
    for (const cl::PolyNode* outer : tree.Childs)
        collect_shape(*outer, shapes);
    return true;
}

const quivane::core::clipper::Functions kFunctions{overlay, clip_lines, point_in_polygon, offset_round};

} // namespace

extern "C" __attribute__((visibility("default"))) const quivane::core::clipper::Functions*
quivane_clipper_functions() {
    return &kFunctions;
}

// The build that made this module, which the program reads from the file before opening it.
QUIVANE_MODULE_STAMP_NOTE
