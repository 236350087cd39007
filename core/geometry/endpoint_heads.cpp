#include "core/geometry/endpoint_heads.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <numbers>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/head_shapes.hpp"
#include "core/geometry/path_trim.hpp"
#include "core/geometry/stroke.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"

namespace quivane::core {

using nlohmann::json;

const json* HeadedNode::object_member(std::string_view key) const {
    if (json_ != nullptr)
        return json_object_field(*json_, key);
    return shape_->endpoint_parts ? json_object_field(*shape_->endpoint_parts, key) : nullptr;
}

double HeadedNode::number(std::string_view key, double fallback) const {
    return json_ != nullptr ? json_number_field(*json_, key, fallback)
                            : shape_path_number(*shape_, key, fallback);
}

std::optional<double> HeadedNode::zero_angle() const {
    if (json_ != nullptr) {
        const json* angle = json_field(*json_, node_key::kZeroAngle);
        if (angle == nullptr || !angle->is_number())
            return std::nullopt;
        return angle->get<double>();
    }
    if (!shape_->zero_angle || (*shape_->zero_angle).is_null())
        return std::nullopt;
    return (*shape_->zero_angle).value;
}

std::string_view HeadedNode::fill_text(std::string_view fallback) const {
    if (json_ != nullptr)
        return json_text_field_or(*json_, node_key::kFill, fallback);
    return shape_->fill->is_string() ? std::string_view(shape_->fill->get_ref<const std::string&>())
                                     : fallback;
}

bool HeadedNode::has_geometry_recipe() const {
    return json_ != nullptr ? json_object_field(*json_, node_key::kGeometryRecipe) != nullptr
                            : shape_->recipe != nullptr;
}

VectorPath HeadedNode::outline(const AffineTransform& t, const RecipeBuilders& builders) const {
    return json_ != nullptr ? recipe_to_path(*json_, t, builders) : recipe_to_path(*shape_, t);
}

VectorPath HeadedNode::d_path() const {
    if (json_ != nullptr)
        return node_d_path(*json_);
    auto parsed = parse_svg_path_data(shape_->d);
    return parsed ? std::move(*parsed) : VectorPath{};
}

namespace {

// Region operations that pass over empty operands. Every operand that may be skipped this way is already a
// result of the overlay (polygonal, disjoint), so the region is the same as the overlay would give.
VectorPath unite(VectorPath a, VectorPath b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return path_boolean(a, b, BooleanOp::Union);
}
VectorPath intersect(const VectorPath& a, const VectorPath& b) {
    if (a.empty() || b.empty())
        return {};
    return path_boolean(a, b, BooleanOp::Intersection);
}
VectorPath subtract(VectorPath a, const VectorPath& b) {
    if (a.empty() || b.empty())
        return a;
    return path_boolean(a, b, BooleanOp::Difference);
}

bool has_drawing(const VectorPath& p) {
    for (const PathElement& el : p.elements)
        if (el.verb == PathVerb::LineTo || el.verb == PathVerb::QuadTo || el.verb == PathVerb::CubicTo)
            return true;
    return false;
}

bool ieee_less(double p, double q) {
    return std::strong_order(p, q) < 0;
}

// Ascending, values closer than `gap` to the last one kept dropped.
std::vector<double> sorted_marks(std::vector<double> marks, double gap) {
    std::sort(marks.begin(), marks.end(), ieee_less);
    std::vector<double> kept;
    for (double m : marks)
        if (kept.empty() || !(std::fabs(m - kept.back()) < gap))
            kept.push_back(m);
    return kept;
}

struct Frame {
    AffineTransform m; // node frame to output frame
    VectorPath path;   // the node path L, node frame
    double tol = 1e-4;
};

// The node's outline mapped by `m`, as recipe_to_path gives it; `d`, when given, is its "d" as it parses.
VectorPath frame_outline(const HeadedNode& node, const AffineTransform& m, const RecipeBuilders& builders,
                         const VectorPath* d) {
    if (d != nullptr && (!node.has_geometry_recipe() || !recipe_rebuild_needed(m)))
        return map_path(m, *d);
    return node.outline(m, builders);
}

Frame node_frame(const HeadedNode& node, const AffineTransform& t, const RecipeBuilders& builders,
                 const VectorPath* d = nullptr) {
    Frame f;
    double iw = node.number(node_key::kIntrinsicWidth, 0);
    double ih = node.number(node_key::kIntrinsicHeight, 0);
    double sx = iw > 0 ? node.number(node_key::kWidth, 0) / iw : 1;
    double sy = ih > 0 ? node.number(node_key::kHeight, 0) / ih : 1;
    f.m = {t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.e, t.f};
    if (std::fabs(f.m.determinant()) > 1e-30)
        f.path = map_path(affine_inverse(f.m), frame_outline(node, f.m, builders, d));
    else
        f.path = d != nullptr ? *d : node.d_path();
    f.tol = 1e-4 / std::max(std::sqrt(f.m.a * f.m.a + f.m.b * f.m.b + f.m.c * f.m.c + f.m.d * f.m.d), 1.0);
    if (!std::isfinite(f.tol))
        f.tol = 1e-4;
    return f;
}

// The outward direction at one end, or nothing when no segment gives one and the node has no "zeroAngle".
std::optional<Point> end_direction(const HeadedNode& node, const std::vector<Segment>& segments,
                                   bool at_start) {
    // The directions to try in turn, the first `count` of `c`.
    struct Candidates {
        Point c[3];
        int count = 0;
    };
    auto candidates = [&](const Segment& s) {
        Candidates out;
        const Point* p = s.p;
        switch (s.kind) {
        case Segment::Kind::Line:
            out = {{p[1] - p[0]}, 1};
            break;
        case Segment::Kind::Quad:
            out = at_start ? Candidates{{p[1] - p[0], p[2] - p[0]}, 2}
                           : Candidates{{p[2] - p[1], p[2] - p[0]}, 2};
            break;
        case Segment::Kind::Cubic:
            out = at_start ? Candidates{{p[1] - p[0], p[2] - p[0], p[3] - p[0]}, 3}
                           : Candidates{{p[3] - p[2], p[3] - p[1], p[3] - p[0]}, 3};
            break;
        }
        return out;
    };
    std::optional<Point> dir;
    for (std::size_t k = 0; k < segments.size() && !dir; ++k) {
        const Segment& s = segments[at_start ? k : segments.size() - 1 - k];
        const Candidates tries = candidates(s);
        for (int i = 0; i < tries.count; ++i) {
            const Point v = tries.c[i];
            double len = length(v);
            if (len > 1e-14) {
                dir = (1 / len) * v;
                break;
            }
        }
    }
    if (!dir) {
        const std::optional<double> angle = node.zero_angle();
        if (!angle)
            return std::nullopt;
        double theta = *angle * std::numbers::pi / 180;
        dir = Point{std::cos(theta), std::sin(theta)};
    }
    return at_start ? -*dir : *dir;
}

const json* head_at(const json* recipe, bool at_start) {
    return recipe ? json_object_field(*recipe, at_start ? "start_head" : "end_head") : nullptr;
}

// Where contours lie against a region, flattened as the overlay flattens it: a contour whose bounding box
// the region's boundary does not meet lies wholly inside or wholly outside it, and only the others need the
// overlay. A long row of dashes under a head then costs the overlay the few dashes that the head's outline
// passes through, not every dash (the overlay's cost grows with the square of the edges that one sweep
// position holds).
class RegionSides {
public:
    enum class Side { Inside, Outside, Across };

    RegionSides(const VectorPath& region, FillRule rule) : rule_(rule) {
        const OverlayResult flat{flatten_to_contours(region, 1e-4)};
        polygon_ = polygons_to_path(flat);
        for (const PolygonContour& c : flat.front()) {
            for (std::size_t i = 0; i < c.size(); ++i) {
                const Point p = c[i], q = c[(i + 1) % c.size()];
                edges_.push_back({p, q});
                extent_ = std::max({extent_, std::fabs(p.x), std::fabs(p.y)});
            }
        }
    }

    Side side(const PolygonContour& contour) const {
        if (contour.empty())
            return Side::Outside;
        double x0 = contour.front().x, y0 = contour.front().y, x1 = x0, y1 = y0;
        for (const Point& p : contour) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            return Side::Across;
        // A margin far above the overlay's rounding: a contour that touches the boundary goes through it.
        const double margin =
            1e-9 * std::max({1.0, extent_, std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)});
        x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
        for (const auto& [p, q] : edges_) {
            if (std::max(p.x, q.x) < x0 || std::min(p.x, q.x) > x1 || std::max(p.y, q.y) < y0 ||
                std::min(p.y, q.y) > y1)
                continue;
            const double dx = q.x - p.x, dy = q.y - p.y, px = p.x, py = p.y;
            auto sign = [&](double x, double y) { return dx * (y - py) - dy * (x - px); };
            const double s[4] = {sign(x0, y0), sign(x1, y0), sign(x0, y1), sign(x1, y1)};
            const bool all_above = s[0] > 0 && s[1] > 0 && s[2] > 0 && s[3] > 0;
            const bool all_below = s[0] < 0 && s[1] < 0 && s[2] < 0 && s[3] < 0;
            if (!all_above && !all_below)
                return Side::Across;
        }
        const int winding = winding_number(polygon_, contour.front());
        const bool inside = rule_ == FillRule::NonZero ? winding != 0 : winding % 2 != 0;
        return inside ? Side::Inside : Side::Outside;
    }

private:
    FillRule rule_;
    VectorPath polygon_;
    std::vector<std::pair<Point, Point>> edges_;
    double extent_ = 0;
};

// The region of contours pooled under the non-zero rule (outer boundaries and holes of overlay results, or
// outlines wound positively) that lies inside `region`: contours wholly inside are kept as they are, those
// wholly outside dropped, and only the rest go through the overlay, together.
std::vector<PolygonContour> clip_contours(std::vector<PolygonContour> contours, const VectorPath& region) {
    const RegionSides sides(region, FillRule::NonZero);
    std::vector<PolygonContour> out, across;
    for (PolygonContour& c : contours) {
        switch (sides.side(c)) {
        case RegionSides::Side::Inside:
            out.push_back(std::move(c));
            break;
        case RegionSides::Side::Across:
            across.push_back(std::move(c));
            break;
        case RegionSides::Side::Outside:
            break;
        }
    }
    if (across.empty())
        return out;
    for (OverlayShape& shape : overlay_contours(across, FillRule::NonZero, flatten_to_contours(region, 1e-4),
                                                FillRule::NonZero, BooleanOp::Intersection))
        for (PolygonContour& c : shape)
            out.push_back(std::move(c));
    return out;
}

// Strokes of stretches of one subpath, given by arc length: the stretch is cut from the segments, dashed in
// step with the whole subpath, and its pieces outlined with the caps the stretch's ends call for.
struct RangeStroke {
    const json& style;
    const AffineTransform& m;
    const std::vector<Segment>& segments;
    const std::vector<double>& lengths;
    double total;
    bool closed;

    struct Outline {
        VectorPath region;                    // united
        std::vector<PolygonContour> contours; // to be united, wound positively
    };

    Outline pieces(double a, double b, const std::string& start_cap, const std::string& end_cap,
                   bool raw) const {
        if (a + 1e-12 >= b)
            return {};
        VectorPath part;
        double g = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            double from = std::max(a - g, 0.0), to = std::min(lengths[i], b - g);
            if (to > from + 1e-10) {
                bool whole_start = from <= 1e-10, whole_end = to >= lengths[i] - 1e-10;
                double t0 = whole_start ? 0 : segment_param_at_length(segments[i], from, 1e-7);
                double t1 = whole_end ? 1 : segment_param_at_length(segments[i], to, 1e-7);
                Segment s = whole_start && whole_end ? segments[i] : segment_subrange(segments[i], t0, t1);
                if (part.empty())
                    part.move_to(s.start());
                switch (s.kind) {
                case Segment::Kind::Line:
                    part.line_to(s.p[1]);
                    break;
                case Segment::Kind::Quad:
                    part.quad_to(s.p[1], s.p[2]);
                    break;
                case Segment::Kind::Cubic:
                    part.cubic_to(s.p[1], s.p[2], s.p[3]);
                    break;
                }
            }
            g += lengths[i];
        }
        if (closed && !part.empty())
            part.close();

        json copy = style.is_object() ? style : json::object();
        double offset = json_number_field(style, "dashOffset", 0) + a;
        copy["dashOffset"] = std::isfinite(offset) ? json(offset) : json(nullptr);
        std::vector<double> dashes;
        if (const json* list = json_array_field(style, "dash"))
            for (const json& v : *list)
                if (v.is_number())
                    dashes.push_back(v.get<double>());
        VectorPath dashed = dashes.empty() ? part : dash_path(part, dashes, offset);
        copy["dash"] = json::array();

        std::string style_cap(json_text_field_or(style, "cap", "butt"));
        Point at_a = point_at_arc_length(segments, lengths, a);
        Point at_b = point_at_arc_length(segments, lengths, b);
        // Pieces that end alike are outlined together, each group in one pass of the stroker and overlay.
        std::map<std::pair<std::string, std::string>, VectorPath> groups;
        for (const SegmentSubpath& piece : split_segment_subpaths(dashed)) {
            if (piece.segments.empty())
                continue;
            Point first = piece.segments.front().start(), last = piece.segments.back().end();
            std::string sc = distance(first, at_a) <= 1e-7 ? (a <= 1e-12 ? start_cap : "butt") : style_cap;
            std::string ec =
                distance(last, at_b) <= 1e-7 ? (b >= total - 1e-12 ? end_cap : "butt") : style_cap;
            VectorPath& group = groups[{sc, ec}];
            group.move_to(first);
            for (const Segment& s : piece.segments) {
                if (s.kind == Segment::Kind::Line)
                    group.line_to(s.p[1]);
                else if (s.kind == Segment::Kind::Quad)
                    group.quad_to(s.p[1], s.p[2]);
                else
                    group.cubic_to(s.p[1], s.p[2], s.p[3]);
            }
            if (piece.closed)
                group.close();
        }
        Outline result;
        bool single = json_text_field_or(style, "compound", "single") != "double" &&
                      json_text_field_or(style, "compound", "single") != "triple";
        for (auto& [caps, group] : groups) {
            copy["startCap"] = caps.first;
            copy["endCap"] = caps.second;
            if (raw && single) {
                for (PolygonContour& c : stroke_outline_contours(group, copy, m))
                    result.contours.push_back(std::move(c));
            } else {
                result.region = unite(std::move(result.region), compound_stroke_outline(group, copy, m));
            }
        }
        return result;
    }

    // The stroke outline of the part of the subpath between arc lengths a and b.
    VectorPath outline(double a, double b, const std::string& start_cap, const std::string& end_cap) const {
        return pieces(a, b, start_cap, end_cap, false).region;
    }

    // The same as contours to pool under the non-zero rule with overlay results, not united yet where that
    // can wait (single strokes).
    std::vector<PolygonContour> contours(double a, double b, const std::string& start_cap,
                                         const std::string& end_cap) const {
        Outline o = pieces(a, b, start_cap, end_cap, true);
        for (PolygonContour& c : flatten_to_contours(o.region, 1e-4))
            o.contours.push_back(std::move(c));
        return std::move(o.contours);
    }
};

// The segments cut at the interior arc lengths `breaks`; the lengths of the parts are differences of those
// arc lengths, so that the parts' running sums meet the breakpoints.
void split_at(const std::vector<Segment>& in, const std::vector<double>& in_lengths,
              const std::vector<double>& breaks, std::vector<Segment>& out,
              std::vector<double>& out_lengths) {
    double g = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        double len = in_lengths[i];
        double done = 0, t_done = 0;
        while (k < breaks.size() && breaks[k] <= g + 1e-10)
            ++k;
        for (; k < breaks.size() && breaks[k] < g + len - 1e-10; ++k) {
            double local = breaks[k] - g;
            double t = segment_param_at_length(in[i], local, 1e-7);
            if (!(t > t_done && t < 1))
                continue;
            out.push_back(segment_subrange(in[i], t_done, t));
            out_lengths.push_back(local - done);
            done = local;
            t_done = t;
        }
        out.push_back(t_done == 0 ? in[i] : segment_subrange(in[i], t_done, 1));
        out_lengths.push_back(len - done);
        g += len;
    }
}

struct SubpathHeads {
    std::vector<PaintedOutline> pieces; // start fill, start border, end fill, end border
    VectorPath heads_union;
    std::vector<HeadCut> cuts;
    bool headed[2] = {false, false}; // start, end
    bool fills_only = true;          // every drawn head painted only its fill, so its pieces cover its region
};

VectorPath zero_length_caps(const HeadedNode& node, const json* recipe, const SegmentSubpath& sub, double w,
                            const AffineTransform& m, double tol) {
    if (head_at(recipe, true) || head_at(recipe, false) || !(w > 0))
        return {};
    Point q = sub.segments.front().start();
    double theta = node.number(node_key::kZeroAngle, 0) * std::numbers::pi / 180;
    VectorPath result;
    for (const char* key : {"start_cap", "end_cap"}) {
        const std::string* cap = recipe ? json_text_field(*recipe, key) : nullptr;
        VectorPath shape;
        if (cap && *cap == "round") {
            shape = circle_path(q, w / 2, tol);
        } else if (cap && *cap == "square") {
            AffineTransform place = AffineTransform::translate(q.x, q.y) * AffineTransform::rotate(theta);
            shape = map_path(place, rect_path(-w / 2, -w / 2, w / 2, w / 2));
        }
        if (!shape.empty())
            result = path_boolean(result, map_path(m, shape), BooleanOp::Union);
    }
    return result;
}

VectorPath subpath_stroke_region(const HeadedNode& node, const json* recipe, const json& style,
                                 const SegmentSubpath& sub, const std::vector<double>& lengths, double total,
                                 const std::string& start_cap, const std::string& end_cap,
                                 const SubpathHeads& heads, const AffineTransform& m, double tol,
                                 bool with_heads = false) {
    double w = json_number_field(style, "width", 0);
    if (!(total > 1e-12))
        return zero_length_caps(node, recipe, sub, w, m, tol);

    if (heads.cuts.empty()) {
        RangeStroke stroke{style, m, sub.segments, lengths, total, sub.closed};
        return stroke.outline(0, total, start_cap, end_cap);
    }

    std::vector<double> marks{0, total};
    for (const HeadCut& cut : heads.cuts)
        marks.push_back(cut.at_start ? cut.trim : total - cut.trim);
    std::vector<double> breaks = sorted_marks(std::move(marks), 1e-10);

    // The segments are split exactly at the breakpoints first, so that the whole stroke and its pieces are
    // drawn from the very same curves and differ only where the cuts remove joins.
    std::vector<Segment> segments;
    std::vector<double> split_lengths;
    split_at(sub.segments, lengths, breaks, segments, split_lengths);
    RangeStroke stroke{style, m, segments, split_lengths, total, sub.closed};

    auto under = [&](const HeadCut& cut, double s) {
        return cut.at_start ? s < cut.trim : s > total - cut.trim;
    };
    // The pieces between breakpoints, those under a head clipped to its swept hull. They are united at the
    // end in one pass, with the patches and what else the pieces miss of the whole stroke.
    std::vector<PolygonContour> kept;
    auto keep = [&](const VectorPath& region) {
        for (PolygonContour& c : flatten_to_contours(region, 1e-4))
            kept.push_back(std::move(c));
    };
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        double a = breaks[k], b = breaks[k + 1];
        double mid = (a + b) / 2;
        bool covered = false;
        for (const HeadCut& cut : heads.cuts)
            covered = covered || under(cut, mid);
        if (!covered) {
            // Not clipped: its outlines join the final pass as they are.
            for (PolygonContour& c : stroke.contours(a, b, start_cap, end_cap))
                kept.push_back(std::move(c));
            continue;
        }
        std::vector<PolygonContour> piece = stroke.contours(a, b, start_cap, end_cap);
        for (const HeadCut& cut : heads.cuts)
            if (under(cut, mid))
                piece = clip_contours(std::move(piece), cut.hull);
        for (PolygonContour& c : piece)
            kept.push_back(std::move(c));
    }

    // What the whole stroke paints and the pieces do not: the joins that the cuts removed. The pieces are
    // drawn from the same split curves as the whole stroke, so the two differ only next to breakpoints; each
    // breakpoint's share is found from the stroke of the stretch of path around it.
    double w_abs = std::fabs(w);
    double miter_limit = json_number_field(style, "miterLimit", 4);
    double r = std::max(miter_limit, 1.0) * w + 0.001;
    double reach = r + w_abs + 1e-3;
    // A breakpoint inside a segment, or on a joint where the path runs on smoothly, costs no join: there the
    // pieces meet along one normal, as the whole stroke passes.
    auto at_corner = [&](double b) {
        double g = 0;
        for (std::size_t i = 0; i + 1 < sub.segments.size(); ++i) {
            g += lengths[i];
            if (std::fabs(g - b) <= 1e-9 * std::max(1.0, total)) {
                Point in = segment_derivative(sub.segments[i], 1),
                      out = segment_derivative(sub.segments[i + 1], 0);
                double li = length(in), lo = length(out);
                return !(li > 0 && lo > 0 && distance((1 / li) * in, (1 / lo) * out) <= 1e-9);
            }
        }
        return false;
    };
    VectorPath rest;
    for (std::size_t k = 1; k + 1 < breaks.size(); ++k) {
        if (!at_corner(breaks[k]))
            continue;
        double lo = std::max(breaks[k] - reach, 0.0), hi = std::min(breaks[k] + reach, total);
        VectorPath whole = stroke.outline(lo, hi, start_cap, end_cap);
        std::vector<PolygonContour> parts;
        for (std::size_t j = 0; j + 1 < breaks.size(); ++j) {
            double a = std::max(lo, breaks[j]), b = std::min(hi, breaks[j + 1]);
            for (PolygonContour& c : flatten_to_contours(stroke.outline(a, b, start_cap, end_cap), 1e-4))
                parts.push_back(std::move(c));
        }
        VectorPath missed =
            polygons_to_path(overlay_contours(flatten_to_contours(whole, 1e-4), FillRule::NonZero, parts,
                                              FillRule::NonZero, BooleanOp::Difference));
        rest = unite(std::move(rest), std::move(missed));
    }
    for (std::size_t k = 1; k + 1 < breaks.size() && !rest.empty(); ++k) {
        double b = breaks[k];
        Point q = point_at_arc_length(segments, split_lengths, b);
        VectorPath disc = map_path(m, circle_path(q, r, tol));
        VectorPath patch = intersect(rest, disc);
        rest = subtract(std::move(rest), disc);
        for (const HeadCut& cut : heads.cuts) {
            bool at_or_under = cut.at_start ? b <= cut.trim + 1e-10 : b >= total - cut.trim - 1e-10;
            if (at_or_under)
                patch = intersect(patch, cut.hull);
        }
        keep(patch);
    }
    keep(rest);
    // The stroke is cut away under the heads; or, when the heads are to be painted with it in one paint,
    // the heads join it in the same pass (the stroke minus the heads, united with the heads). Either way
    // what lies wholly inside a head comes out as the head decides, so it is left out of the pass.
    const FillRule heads_rule = with_heads ? FillRule::NonZero : FillRule::EvenOdd;
    const RegionSides head_sides(heads.heads_union, heads_rule);
    std::erase_if(kept,
                  [&](const PolygonContour& c) { return head_sides.side(c) == RegionSides::Side::Inside; });
    return polygons_to_path(overlay_contours(kept, FillRule::NonZero,
                                             flatten_to_contours(heads.heads_union, 1e-4), heads_rule,
                                             with_heads ? BooleanOp::Union : BooleanOp::Difference));
}

// One outline of the list, with whether it is already an overlay result.
struct Entry {
    PaintedOutline paint;
    bool resolved = false;
};

bool same_paint(const PaintedOutline& p, const PaintedOutline& q) {
    return p.colour == q.colour && p.opacity == q.opacity;
}

// The union of a run of outlines of one paint, in one pass of the overlay: each outline read under the
// even-odd rule on its own (resolved first where it is not an overlay result yet), the pool under non-zero.
Entry unite_run(std::vector<Entry>& run) {
    if (run.size() == 1)
        return std::move(run.front());
    std::vector<PolygonContour> pool;
    for (Entry& e : run) {
        VectorPath resolved =
            e.resolved ? std::move(e.paint.outline) : path_boolean(e.paint.outline, {}, BooleanOp::Union);
        for (PolygonContour& c : flatten_to_contours(resolved, 1e-4))
            pool.push_back(std::move(c));
    }
    Entry out{std::move(run.front().paint), true};
    out.paint.outline = polygons_to_path(overlay_contours(pool, {}, BooleanOp::Union, FillRule::NonZero));
    return out;
}

std::vector<PaintedOutline> final_merge(std::vector<Entry> list) {
    std::vector<Entry> runs;
    for (std::size_t i = 0; i < list.size();) {
        std::vector<Entry> run;
        run.push_back(std::move(list[i]));
        for (++i; i < list.size() && same_paint(run.front().paint, list[i].paint); ++i)
            run.push_back(std::move(list[i]));
        runs.push_back(unite_run(run));
    }
    std::vector<PaintedOutline> out;
    out.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        VectorPath above;
        for (std::size_t j = i + 1; j < runs.size(); ++j)
            if (!same_paint(runs[i].paint, runs[j].paint))
                above = above.empty() && runs[j].resolved
                            ? runs[j].paint.outline
                            : path_boolean(above, runs[j].paint.outline, BooleanOp::Union);
        PaintedOutline p = std::move(runs[i].paint);
        if (!above.empty() || !runs[i].resolved)
            p.outline = path_boolean(p.outline, above, BooleanOp::Difference);
        out.push_back(std::move(p));
    }
    return out;
}

// A straight open line whose heads are plain filled triangles in the stroke's own paint, its other ends butt,
// undashed and single: the stroke cut back at each head's base united with the heads is one simple polygon,
// written down here directly. The overlay would give the same region after many passes over the stroke's
// pieces, the heads' swept hulls and the final union; for these lines the cuts are exact (each head's base
// crosses the line where it starts), nothing of the stroke under a head shows beside it, and no join is lost.
// Nothing when the node is not such a line.
std::optional<std::vector<PaintedOutline>> straight_arrow(const HeadedNode& node, const json* recipe,
                                                          const json& style, const Frame& f,
                                                          const std::string& stroke_colour,
                                                          double stroke_opacity) {
    const std::vector<PathElement>& els = f.path.elements;
    if (recipe == nullptr || els.size() != 2 || els[0].verb != PathVerb::MoveTo ||
        els[1].verb != PathVerb::LineTo)
        return std::nullopt;
    const double w = json_number_field(style, "width", 0);
    const double det = f.m.determinant();
    if (!(w > 0) || !std::isfinite(w) || !(std::fabs(det) > 1e-30) || !std::isfinite(det) ||
        !(stroke_opacity > 0) || !visible_colour(stroke_colour))
        return std::nullopt;
    if (json_text_field_or(style, "compound", "single") != "single")
        return std::nullopt;
    if (const json* dash = json_field(style, "dash"))
        if (dash->is_array())
            for (const json& v : *dash)
                if (v.is_number())
                    return std::nullopt;
    if (visible_colour(node.fill_text("none")))
        return std::nullopt;
    const Point p0 = els[0].pts[0], p1 = els[1].pts[0];
    const double total = distance(p0, p1);
    if (!(total > 1e-12) || !std::isfinite(total))
        return std::nullopt;

    // Each end: the head's length and half width, or nothing for a butt end.
    std::optional<Point> ends[2];
    for (int end = 0; end < 2; ++end) {
        const bool at_start = end == 0;
        if (const json* head = head_at(recipe, at_start)) {
            std::optional<Point> size = head_size(*head);
            if (!size || json_text_field_or(*head, "shape", "triangle") != "triangle")
                return std::nullopt;
            if (json_text_field_or(*head, "fill", "none") != stroke_colour ||
                !(json_number_field(*head, "opacity", 1) == stroke_opacity))
                return std::nullopt;
            if (json_number_field(*head, "border_width", 0) > 0 &&
                visible_colour(json_text_field_or(*head, "border_color", "none")))
                return std::nullopt;
            if (!(size->x > 0) || !(size->y > 0) || !std::isfinite(size->x) || !std::isfinite(size->y))
                return std::nullopt;
            ends[end] = Point{size->x, size->y / 2};
        } else {
            const std::string* cap = json_text_field(*recipe, at_start ? "start_cap" : "end_cap");
            std::string_view c = cap ? std::string_view(*cap) : json_text_field_or(style, "cap", "butt");
            if (c != "butt")
                return std::nullopt;
        }
    }
    if (!ends[0] && !ends[1])
        return std::nullopt;
    const double a = ends[0] ? ends[0]->x : 0, b = total - (ends[1] ? ends[1]->x : 0);
    // The stroke must keep a stretch of its own between the heads.
    if (!(b - a > 1e-6 * std::max(total, 1.0)))
        return std::nullopt;

    const Point u = (1 / total) * (p1 - p0), n{-u.y, u.x};
    auto at = [&](double s, double y) { return f.m.apply(p0 + s * u + y * n); };
    const double h = w / 2;
    std::vector<Point> ring;
    ring.reserve(10);
    ring.push_back(at(a, -h));
    ring.push_back(at(b, -h));
    if (ends[1]) {
        ring.push_back(at(b, -ends[1]->y));
        ring.push_back(f.m.apply(p1));
        ring.push_back(at(b, ends[1]->y));
    }
    ring.push_back(at(b, h));
    ring.push_back(at(a, h));
    if (ends[0]) {
        ring.push_back(at(a, ends[0]->y));
        ring.push_back(f.m.apply(p0));
        ring.push_back(at(a, -ends[0]->y));
    }
    // A head exactly as wide as the stroke meets its edges in one point.
    std::vector<Point> kept;
    kept.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point p = ring[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        if (p == ring[(i + 1) % ring.size()])
            continue;
        kept.push_back(p);
    }
    // Wound positively in the output frame, as overlay results are, so that outlines pooled under the
    // non-zero rule read as their union; starting at a tip, the end's when it has a head.
    if (det < 0)
        std::reverse(kept.begin(), kept.end());
    const Point first = f.m.apply(ends[1] ? p1 : p0);
    if (auto it = std::find(kept.begin(), kept.end(), first); it != kept.end())
        std::rotate(kept.begin(), it, kept.end());
    PaintedOutline out{{}, stroke_colour, stroke_opacity};
    out.outline.elements.reserve(kept.size() + 1);
    out.outline.move_to(kept.front());
    for (std::size_t i = 1; i < kept.size(); ++i)
        out.outline.line_to(kept[i]);
    out.outline.close();
    std::vector<PaintedOutline> list;
    list.push_back(std::move(out));
    return list;
}

struct Evaluation {
    const HeadedNode& node;
    const RecipeBuilders& builders;
    bool geometry; // false: only find the failure

    Result<std::vector<PaintedOutline>, std::string> run(const AffineTransform& t) const {
        return run(node_frame(node, t, builders));
    }

    Result<std::vector<PaintedOutline>, std::string> run(const Frame& f) const {
        const json* recipe = node.object_member(node_key::kEndpointRecipe);
        static const json no_style = json::object();
        const json* style_ptr = node.object_member(node_key::kStrokeStyle);
        const json& style = style_ptr ? *style_ptr : no_style;

        std::vector<Entry> list;
        std::string stroke_colour = "none";
        if (const std::string* c = json_text_field(style, "color"))
            stroke_colour = normalize_color_text(*c);
        double stroke_opacity = json_number_field(style, "opacity", 1);
        if (geometry)
            if (auto arrow = straight_arrow(node, recipe, style, f, stroke_colour, stroke_opacity))
                return std::move(*arrow);
        if (geometry) {
            std::string_view fill = node.fill_text("none");
            if (visible_colour(fill))
                list.push_back({{map_path(f.m, f.path), normalize_color_text(fill), 1}, false});
        }

        for (const SegmentSubpath& sub : split_segment_subpaths(f.path)) {
            if (sub.segments.empty())
                continue;
            if (sub.closed && (head_at(recipe, true) || head_at(recipe, false)))
                return Err{kClosedSubpathHeadMessage};
            std::vector<double> lengths;
            double total = 0;
            if (geometry) {
                lengths = segment_lengths(sub.segments);
                for (double l : lengths)
                    total += l;
            }
            SubpathHeads heads;
            for (bool at_start : {true, false}) {
                const json* head = head_at(recipe, at_start);
                if (head == nullptr)
                    continue;
                std::optional<Point> u = end_direction(node, sub.segments, at_start);
                if (!u)
                    return Err{kNoEndDirectionMessage};
                if (!head_size(*head))
                    return Err{kHeadSizeMessage};
                if (geometry)
                    draw_head(*head,
                              {*u, at_start ? sub.segments.front().start() : sub.segments.back().end()}, f,
                              sub, lengths, total, at_start, heads);
            }
            if (!geometry)
                continue;
            std::string caps[2];
            for (int end = 0; end < 2; ++end) {
                const char* key = end == 0 ? "start_cap" : "end_cap";
                if (heads.headed[end])
                    caps[end] = "butt";
                else if (const std::string* c = recipe ? json_text_field(*recipe, key) : nullptr)
                    caps[end] = *c;
                else
                    caps[end] = std::string(json_text_field_or(style, "cap", "butt"));
            }
            bool stroked = visible_colour(stroke_colour) && stroke_opacity > 0;
            // Heads filled in the stroke's own paint merge with the stroke: one pass gives both.
            bool one_paint = stroked && total > 1e-12 && heads.fills_only && !heads.pieces.empty();
            for (const PaintedOutline& p : heads.pieces)
                one_paint = one_paint && p.colour == stroke_colour && p.opacity == stroke_opacity;
            VectorPath region = subpath_stroke_region(node, recipe, style, sub, lengths, total, caps[0],
                                                      caps[1], heads, f.m, f.tol, one_paint);
            if (stroked && !region.empty())
                list.push_back({{std::move(region), stroke_colour, stroke_opacity}, true});
            if (!one_paint)
                for (PaintedOutline& p : heads.pieces)
                    list.push_back({std::move(p), false});
        }
        if (!geometry)
            return std::vector<PaintedOutline>{};
        return final_merge(std::move(list));
    }

    void draw_head(const json& head, HeadPlacement place, const Frame& f, const SegmentSubpath& sub,
                   const std::vector<double>& lengths, double total, bool at_start,
                   SubpathHeads& heads) const {
        VectorPath shape = head_shape_outline(head, f.tol);
        Point u = place.direction;
        AffineTransform h = f.m * AffineTransform{u.x, u.y, -u.y, u.x, place.tip.x, place.tip.y};
        VectorPath placed = map_path(h, shape);
        double op = json_number_field(head, "opacity", 1);
        bool active = op > 0;
        std::vector<PaintedOutline> made;
        VectorPath region;
        std::string fill(json_text_field_or(head, "fill", "none"));
        if (visible_colour(fill) && active) {
            made.push_back({placed, fill, op});
            region = path_boolean(VectorPath{}, placed, BooleanOp::Union);
        }
        bool bordered = false;
        std::string border(json_text_field_or(head, "border_color", "none"));
        double bw = json_number_field(head, "border_width", 0);
        if (visible_colour(border) && bw > 0 && active) {
            json bs{
                {"width", std::isfinite(bw) ? json(bw) : json(nullptr)}, {"cap", "butt"}, {"join", "miter"}};
            VectorPath band = compound_stroke_outline(shape, bs, h);
            region = unite(std::move(region), band);
            made.push_back({std::move(band), border, op});
            bordered = true;
            heads.fills_only = false;
        }
        // A filled head without border already covers its shape.
        bool filled_only = !bordered && !made.empty();
        if (json_text_field_or(head, "shape", "") != "open" && has_drawing(region) && !filled_only)
            region = path_boolean(region, placed, BooleanOp::Union);
        if (made.empty())
            return;
        heads.headed[at_start ? 0 : 1] = true;
        heads.cuts.push_back(
            build_head_cut(head, region, place, f.m, f.path, sub, lengths, total, at_start, f.tol));
        heads.heads_union = unite(std::move(heads.heads_union), std::move(region));
        for (PaintedOutline& p : made)
            heads.pieces.push_back(std::move(p));
    }
};

} // namespace

bool visible_colour(std::string_view text) {
    if (text == "none")
        return false;
    Result<Color, std::string> parsed = parse_color(text);
    return !parsed.ok() || parsed.value().alpha > 0;
}

Result<std::vector<PaintedOutline>, std::string>
evaluate_endpoint_heads(const HeadedNode& node, const AffineTransform& t, const RecipeBuilders& builders) {
    return Evaluation{node, builders, true}.run(t);
}

namespace {

const char* work_excess(const HeadedNode& node, const Frame& f) {
    const json* recipe = node.object_member(node_key::kEndpointRecipe);
    const json* style = node.object_member(node_key::kStrokeStyle);
    StrokeWork work;
    double scale = max_stretch(f.m);
    if (style) {
        // The estimate does not depend on the caps: the recipe's own need not replace the style's.
        work = estimate_stroke_work(f.path, *style, f.m);
        // A path of length 0 draws its caps as a disc or a square of the stroke's width.
        double w = json_number_field(*style, "width", 0) * scale;
        if (w > 0)
            work.pieces += 2 * circle_piece_demand({0, 0}, w / 2, 1e-4, 1e-4);
    }
    for (bool at_start : {true, false}) {
        const json* head = head_at(recipe, at_start);
        if (head == nullptr)
            continue;
        // The outline at the output's scale is flattened for the head, its hull, its sweep and its border.
        work.pieces += 4 * path_piece_demand(head_shape_outline(*head, f.tol),
                                             AffineTransform::scale(scale, scale), 1e-4);
        double border = json_number_field(*head, "border_width", 0);
        if (border > 0)
            work = [&] {
                StrokeWork more =
                    estimate_stroke_work(head_shape_outline(*head, f.tol), json{{"width", border}}, f.m);
                work.pieces += more.pieces;
                work.tight += more.tight;
                work.sweep += more.sweep;
                return work;
            }();
    }
    return stroke_work_excess(work);
}

} // namespace

const char* endpoint_work_excess(const HeadedNode& node, const AffineTransform& t,
                                 const RecipeBuilders& builders) {
    return work_excess(node, node_frame(node, t, builders));
}

EndpointCheck check_endpoint_recipe(const HeadedNode& node, const RecipeBuilders& builders,
                                    const VectorPath* d_path) {
    const Frame f = node_frame(node, AffineTransform::identity(), builders, d_path);
    auto result = Evaluation{node, builders, false}.run(f);
    if (!result.ok())
        return {std::move(result).error(), nullptr};
    return {std::nullopt, work_excess(node, f)};
}

std::optional<std::string> endpoint_heads_failure(const HeadedNode& node, const RecipeBuilders& builders) {
    auto result = Evaluation{node, builders, false}.run(AffineTransform::identity());
    if (result.ok())
        return std::nullopt;
    return std::move(result).error();
}

} // namespace quivane::core
