#include "core/geometry/vector_path.hpp"

namespace quivane::core {

AffineTransform compose(const AffineTransform& A, const AffineTransform& B) {
    return {A.a * B.a + A.c * B.b, A.b * B.a + A.d * B.b,       A.a * B.c + A.c * B.d,
            A.b * B.c + A.d * B.d, A.a * B.e + A.c * B.f + A.e, A.b * B.e + A.d * B.f + A.f};
}

AffineTransform affine_inverse(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    double r = 1 / det;
    return {t.d * r, -t.b * r, -t.c * r, t.a * r, (t.c * t.f - t.d * t.e) * r, (t.b * t.e - t.a * t.f) * r};
}

double max_stretch(const AffineTransform& t) {
    return (std::hypot(t.a + t.d, t.b - t.c) + std::hypot(t.a - t.d, t.b + t.c)) / 2;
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

namespace {

AffineTransform local_transform(double x, double y, double w, double h, double degrees) {
    double theta = degrees * 0.017453292519943295;
    double s = std::sin(theta), k = std::cos(theta);
    double cx = x + w / 2, cy = y + h / 2;
    return {k, s, -s, k, cx - (w / 2) * k + (h / 2) * s, cy - (w / 2) * s - (h / 2) * k};
}

} // namespace

AffineTransform node_local_transform(const nlohmann::json& node) {
    return local_transform(json_number_field(node, node_key::kX, 0), json_number_field(node, node_key::kY, 0),
                           json_number_field(node, node_key::kWidth, 0),
                           json_number_field(node, node_key::kHeight, 0),
                           json_number_field(node, node_key::kRotation, 0));
}

AffineTransform node_local_transform(const SceneItem& node) {
    return local_transform(node.number(node_key::kX, 0), node.number(node_key::kY, 0),
                           node.number(node_key::kWidth, 0), node.number(node_key::kHeight, 0),
                           node.number(node_key::kRotation, 0));
}

} // namespace quivane::core
