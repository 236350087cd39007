#pragma once
// The two value types of all vector geometry: VectorPath (move, line, quadratic, cubic and close elements,
// points in millimetres) and AffineTransform (a 2x3 matrix), with the small operations nearly every module
// needs: composing and inverting transforms, mapping paths and the placement transform of a scene node. The
// readers of scene-node fields (json_number_field, ...) come with core/model/scene_node.hpp.

#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/scene_node.hpp"

namespace quivane::core {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point p, Point q) { return {p.x + q.x, p.y + q.y}; }
    friend Point operator-(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
    friend Point operator-(Point p) { return {-p.x, -p.y}; }
    friend Point operator*(double k, Point p) { return {k * p.x, k * p.y}; }
    friend Point operator*(Point p, double k) { return {k * p.x, k * p.y}; }
};

inline double dot(Point p, Point q) {
    return p.x * q.x + p.y * q.y;
}
inline double cross(Point p, Point q) {
    return p.x * q.y - p.y * q.x;
}
inline double length(Point p) {
    return std::hypot(p.x, p.y);
}
inline double distance(Point p, Point q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}
inline Point lerp(Point p, Point q, double t) {
    return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
}

// The five element kinds, in this order of declaration.
enum class PathVerb { MoveTo, LineTo, QuadTo, CubicTo, ClosePath };

// One element of a path. The points used by each kind sit at the front of `pts`:
//   MoveTo, LineTo: pts[0] = p;  QuadTo: pts[0] = c, pts[1] = p;  CubicTo: pts[0] = c1, pts[1] = c2, pts[2] =
//   p; ClosePath: none.
struct PathElement {
    PathVerb verb = PathVerb::MoveTo;
    Point pts[3] = {};

    static PathElement move_to(Point p) { return {PathVerb::MoveTo, {p, {}, {}}}; }
    static PathElement line_to(Point p) { return {PathVerb::LineTo, {p, {}, {}}}; }
    static PathElement quad_to(Point c, Point p) { return {PathVerb::QuadTo, {c, p, {}}}; }
    static PathElement cubic_to(Point c1, Point c2, Point p) { return {PathVerb::CubicTo, {c1, c2, p}}; }
    static PathElement close() { return {PathVerb::ClosePath, {}}; }

    // Number of points the kind carries (0 to 3).
    int point_count() const {
        switch (verb) {
        case PathVerb::MoveTo:
        case PathVerb::LineTo:
            return 1;
        case PathVerb::QuadTo:
            return 2;
        case PathVerb::CubicTo:
            return 3;
        case PathVerb::ClosePath:
            return 0;
        }
        return 0;
    }
    // End point of a MoveTo, LineTo, QuadTo or CubicTo (for ClosePath: a zero point; the caller knows the
    // subpath start).
    Point end() const { return point_count() > 0 ? pts[point_count() - 1] : Point{}; }

    friend bool operator==(const PathElement& l, const PathElement& r) {
        if (l.verb != r.verb)
            return false;
        for (int i = 0; i < l.point_count(); ++i)
            if (!(l.pts[i] == r.pts[i]))
                return false;
        return true;
    }
};

// An ordered list of elements. Every subpath should start with MoveTo; open subpaths are allowed. After a
// ClosePath the current point is the start of the subpath just closed. The path carries no frame tag.
struct VectorPath {
    std::vector<PathElement> elements;

    bool empty() const { return elements.empty(); }
    std::size_t size() const { return elements.size(); }
    void move_to(Point p) { elements.push_back(PathElement::move_to(p)); }
    void line_to(Point p) { elements.push_back(PathElement::line_to(p)); }
    void quad_to(Point c, Point p) { elements.push_back(PathElement::quad_to(c, p)); }
    void cubic_to(Point c1, Point c2, Point p) { elements.push_back(PathElement::cubic_to(c1, c2, p)); }
    void close() { elements.push_back(PathElement::close()); }
    void append(const VectorPath& other) {
        elements.insert(elements.end(), other.elements.begin(), other.elements.end());
    }

    friend bool operator==(const VectorPath&, const VectorPath&) = default;
};

// One subpath of a VectorPath as drawing sees it: a start point, the drawing elements (LineTo, QuadTo,
// CubicTo) that follow it, and whether a ClosePath ends it.
struct Subpath {
    // How the subpath begins: at a MoveTo; at a drawing element that follows a ClosePath (drawing goes on
    // from the start of the subpath just closed, or from (0, 0) when nothing was drawn yet); or at a
    // drawing element that comes before any MoveTo or ClosePath (from (0, 0)).
    enum class Begin { MoveTo, AfterClose, PathStart };

    Begin begin = Begin::MoveTo;
    Point start;
    std::span<const PathElement> drawing;
    bool closed = false;

    // The current point after the drawing elements (the start when there are none).
    Point end() const { return drawing.empty() ? start : drawing.back().end(); }
};

// The subpaths of a path in order: `for (const Subpath& sub : subpaths(path))`. A subpath runs from its
// beginning up to the next MoveTo, through the next ClosePath, or to the end of the path. A ClosePath with
// no subpath open (right after another ClosePath, or first in the path) closes nothing. Every element of
// the path belongs to exactly one subpath except such ClosePaths.
class SubpathRange {
public:
    class iterator {
    public:
        using value_type = Subpath;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(std::span<const PathElement> elements) : elements_(elements) { advance(); }

        const Subpath& operator*() const { return current_; }
        const Subpath* operator->() const { return &current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.done_; }

    private:
        void advance();

        std::span<const PathElement> elements_;
        std::size_t next_ = 0;
        Subpath current_;
        Point last_start_{};
        bool after_close_ = false;
        bool done_ = false;
    };

    explicit SubpathRange(const VectorPath& path) : elements_(path.elements) {}
    iterator begin() const { return iterator(elements_); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::span<const PathElement> elements_;
};

inline SubpathRange subpaths(const VectorPath& path) {
    return SubpathRange(path);
}

// [a b c d e f] maps (x, y) to (a*x + c*y + e, b*x + d*y + f).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Rotation by `radians`; positive angles turn +x towards +y (clockwise on a y-down page).
    static AffineTransform rotate(double radians) {
        double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // The linear part only (for direction vectors).
    Point apply_vector(Point v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    double determinant() const { return a * d - b * c; }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// outer ∘ inner: applies `inner` first, then `outer`.
AffineTransform compose(const AffineTransform& outer, const AffineTransform& inner);
inline AffineTransform operator*(const AffineTransform& outer, const AffineTransform& inner) {
    return compose(outer, inner);
}

// The inverse without any check of the determinant: a singular transform gives non-finite entries. Callers
// that can meet one test |determinant| > 1e-30 first.
AffineTransform affine_inverse(const AffineTransform& t);

// The largest factor by which the transform stretches any direction (larger singular value of its linear
// part).
double max_stretch(const AffineTransform& t);

// Whether every point of every element is finite.
bool path_is_finite(const VectorPath& path);

// Every point of every element mapped by `t`; kinds and order unchanged. Exact for Bézier segments.
VectorPath map_path(const AffineTransform& t, const VectorPath& path);

// Equal verbs and points, numbers compared by their bits (0 and -0 differ): such paths write the same path
// data.
bool same_path_bits(const VectorPath& a, const VectorPath& b);

// The placement transform of a scene node: the node's own frame (origin at its box's top-left corner) turned
// by "rotation" degrees about the box centre and placed at ("x", "y") in the parent frame.
AffineTransform node_local_transform(const nlohmann::json& node);
AffineTransform node_local_transform(const SceneItem& node);
// The same from the members already read: position, box size and degrees of rotation.
AffineTransform node_local_transform(double x, double y, double width, double height, double degrees);

} // namespace quivane::core
