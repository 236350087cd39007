/*
 * Implements the matrix arithmetic, whole-path operations and subpath iteration declared for
 * vector geometry. The path functions touch just the points that an element's kind uses, so
 * leftover values in the other slots never affect a result. The subpath iterator walks the element
 * list once, carrying the last start point and whether a close came before. Both node overloads
 * end in the one numeric placement function.
 */
#include "core/geometry/vector_path.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/util/units.hpp"

namespace quivane::core {

// B's translation passes through A's linear part before A's own is added. With A a move by (10, 0)
// and B a scale by 2, e is 10 and (1, 1) lands on (12, 2).
AffineTransform compose(const AffineTransform& A, const AffineTransform& B) {
    return {A.a * B.a + A.c * B.b, A.b * B.a + A.d * B.b,       A.a * B.c + A.c * B.d,
            A.b * B.c + A.d * B.d, A.a * B.e + A.c * B.f + A.e, A.b * B.e + A.d * B.f + A.f};
}

// The last two entries undo the translation after the linear part is inverted: a scale by 2 with e
// = 6 has det 4 and gives a scale by 0.5 with e = -3.
AffineTransform affine_inverse(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    double r = 1 / det;
    return {t.d * r, -t.b * r, -t.c * r, t.a * r, (t.c * t.f - t.d * t.e) * r, (t.b * t.e - t.a * t.f) * r};
}

// Closed form of the larger singular value; for scale(3, 1) the two lengths are 4 and 2, and half
// their sum is 3.
double max_stretch(const AffineTransform& t) {
    return (std::hypot(t.a + t.d, t.b - t.c) + std::hypot(t.a - t.d, t.b + t.c)) / 2;
}

bool path_is_finite(const VectorPath& path) {
    for (const PathElement& el : path.elements)
        for (int i = 0; i < el.point_count(); ++i)
            if (!std::isfinite(el.pts[i].x) || !std::isfinite(el.pts[i].y))
                return false;
    return true;
}

bool same_path_bits(const VectorPath& a, const VectorPath& b) {
    auto same = [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    };
    // The four-iterator form also compares lengths, so a path that is merely a prefix of the other
    // is not equal.
    return std::equal(a.elements.begin(), a.elements.end(), b.elements.begin(), b.elements.end(),
                      [&](const PathElement& p, const PathElement& q) {
                          if (p.verb != q.verb)
                              return false;
                          for (int i = 0; i < p.point_count(); ++i)
                              if (!same(p.pts[i].x, q.pts[i].x) || !same(p.pts[i].y, q.pts[i].y))
                                  return false;
                          return true;
                      });
}

VectorPath map_path(const AffineTransform& t, const VectorPath& path) {
    VectorPath out;
    out.elements.reserve(path.elements.size());
    for (const PathElement& el : path.elements) {
        PathElement m = el;
        for (int i = 0; i < el.point_count(); ++i)
            m.pts[i] = t.apply(el.pts[i]);
        out.elements.push_back(m);
    }
    return out;
}

// Moves to the next subpath or sets done_. For M1,1 L2,2 Z L3,3 the first call yields a closed
// subpath and leaves next_ at 3; the second yields an open one that starts at (1, 1) again.
void SubpathRange::iterator::advance() {
    while (next_ < elements_.size()) {
        const PathElement& el = elements_[next_];
        if (el.verb == PathVerb::ClosePath) {
            // Nothing open to close: only the next drawing element learns that a ClosePath came before it.
            after_close_ = true;
            ++next_;
            continue;
        }
        if (el.verb == PathVerb::MoveTo) {
            current_.begin = Subpath::Begin::MoveTo;
            current_.start = el.pts[0];
            ++next_;
        } else {
            // The scan below stops only at a MoveTo, a ClosePath or the end, so a drawing element
            // met here either follows a close or is the path's first element.
            current_.begin = after_close_ ? Subpath::Begin::AfterClose : Subpath::Begin::PathStart;
            current_.start = last_start_;
        }
        std::size_t first = next_;
        while (next_ < elements_.size() && elements_[next_].verb != PathVerb::MoveTo &&
               elements_[next_].verb != PathVerb::ClosePath)
            ++next_;
        // A view into the path's own vector: the path must outlive the iteration and not grow
        // during it. The view is empty for a MoveTo with nothing drawn after it.
        current_.drawing = elements_.subspan(first, next_ - first);
        current_.closed = next_ < elements_.size() && elements_[next_].verb == PathVerb::ClosePath;
        if (current_.closed)
            ++next_;
        after_close_ = current_.closed;
        last_start_ = current_.start;
        return;
    }
    done_ = true;
}

// The translation is chosen so that the box centre (w/2, h/2) lands on (cx, cy) at any angle. For
// x 10, y 20, w 4, h 2 and 90 degrees, e is 13 and f is 19, which sends (2, 1) to (12, 21).
AffineTransform node_local_transform(double x, double y, double w, double h, double degrees) {
    double theta = degrees * util::kRadiansPerDegree;
    double s = std::sin(theta), k = std::cos(theta);
    double cx = x + w / 2, cy = y + h / 2;
    return {k, s, -s, k, cx - (w / 2) * k + (h / 2) * s, cy - (w / 2) * s - (h / 2) * k};
}

// Reads the same five keys as the SceneItem overload; change both together, or one node would be
// placed differently depending on its form.
AffineTransform node_local_transform(const nlohmann::json& node) {
    return node_local_transform(
        json_number_field(node, node_key::kX, 0), json_number_field(node, node_key::kY, 0),
        json_number_field(node, node_key::kWidth, 0), json_number_field(node, node_key::kHeight, 0),
        json_number_field(node, node_key::kRotation, 0));
}

AffineTransform node_local_transform(const SceneItem& node) {
    return node_local_transform(node.number(node_key::kX, 0), node.number(node_key::kY, 0),
                                node.number(node_key::kWidth, 0), node.number(node_key::kHeight, 0),
                                node.number(node_key::kRotation, 0));
}

} // namespace quivane::core
