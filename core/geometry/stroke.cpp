#include "core/geometry/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

// A drawn subpath split into its segments.
struct SegmentRun {
    std::vector<Segment> segments;
    bool closed = false;
};

// Subpaths with at least one drawn segment (a lone MoveTo draws nothing). A closed subpath carries its
// closing line as its last segment when the current point is away from the start.
std::vector<SegmentRun> split_runs(const VectorPath& path) {
    std::vector<SegmentRun> runs;
    for (const Subpath& sub : subpaths(path)) {
        SegmentRun run;
        for_each_subpath_segment(sub, [&](const Segment& s) { run.segments.push_back(s); });
        if (run.segments.empty())
            continue;
        run.closed = sub.closed;
        runs.push_back(std::move(run));
    }
    return runs;
}

void append_segment(VectorPath& out, const Segment& s) {
    switch (s.kind) {
    case Segment::Kind::Line:
        out.line_to(s.p[1]);
        break;
    case Segment::Kind::Quad:
        out.quad_to(s.p[1], s.p[2]);
        break;
    case Segment::Kind::Cubic:
        out.cubic_to(s.p[1], s.p[2], s.p[3]);
        break;
    }
}

double polygon_area(const PolygonContour& c) {
    double area = 0;
    for (std::size_t i = 0, n = c.size(); i < n; ++i)
        area += cross(c[i], c[(i + 1) % n]);
    return area / 2;
}

struct StrokeVertex {
    Point p;
    bool corner = false; // a segment end (style join) rather than a point inside a flattened curve
};

Point unit(Point v) {
    double l = length(v);
    return l > 0 ? Point{v.x / l, v.y / l} : Point{};
}
Point left_normal(Point d) {
    return {-d.y, d.x};
}

// Builds one outline per open subpath (two per closed one) from offset chains. The outline of an open
// subpath runs along the left offset, round the end cap, back along the right offset and round the start cap.
// On the outer side of a turn the chain follows the join (miter tip, bevel, or arc points inside a flattened
// curve); on the inner side it passes through the vertex itself. Such an outline is, edge for edge, the sum
// of one quadrilateral per straight piece and one wedge per outer join, all wound the same way, so its
// non-zero interior is exactly their union however the chain crosses itself.
class Stroker {
public:
    Stroker(const StrokeGeometry& g, std::vector<PolygonContour>& out) : g_(g), out_(out) {
        hw_ = g.width / 2;
        double tol = g.tolerance > 0 ? g.tolerance : 1e-4;
        tol_ = tol;
        // Largest fan step whose chord stays within the tolerance of the round join.
        double ratio = std::clamp(1 - tol / hw_, -1.0, 1.0);
        fan_step_ = std::max(2 * std::acos(ratio), 1e-3);
    }

    void run(const SegmentRun& run) {
        std::vector<StrokeVertex> v;
        v.push_back({run.segments.front().start(), true});
        for (const Segment& s : run.segments) {
            if (s.kind != Segment::Kind::Line) {
                int n = flatten_piece_count(s, tol_);
                for (int i = 1; i < n; ++i)
                    v.push_back({segment_point(s, static_cast<double>(i) / n), false});
            }
            v.push_back({s.end(), true});
        }
        // Merge coincident neighbours.
        std::vector<StrokeVertex> pts;
        for (const StrokeVertex& x : v) {
            if (!pts.empty() && pts.back().p == x.p) {
                pts.back().corner = pts.back().corner || x.corner;
                continue;
            }
            pts.push_back(x);
        }
        if (run.closed && pts.size() > 1 && pts.back().p == pts.front().p) {
            pts.front().corner = pts.front().corner || pts.back().corner;
            pts.pop_back();
        }
        if (pts.size() == 1) {
            if (!run.closed)
                zero_length_caps(pts[0].p);
            return;
        }
        if (pts.size() > kStripEdges) {
            strips(pts, run.closed);
            return;
        }
        std::vector<StrokeVertex> rev(pts.rbegin(), pts.rend());
        if (run.closed) {
            PolygonContour outer, inner;
            left_chain(pts, true, outer);
            left_chain(rev, true, inner);
            out_.push_back(std::move(outer));
            out_.push_back(std::move(inner));
            return;
        }
        PolygonContour c;
        left_chain(pts, false, c);
        std::size_t n = pts.size();
        cap(c, pts[n - 1].p, unit(pts[n - 1].p - pts[n - 2].p), g_.end_cap);
        left_chain(rev, false, c);
        cap(c, pts[0].p, unit(pts[0].p - pts[1].p), g_.start_cap);
        out_.push_back(std::move(c));
    }

private:
    // Long subpaths are outlined as open strips of at most kStripEdges pieces, so that the overlay can unite
    // them locally first. Neighbouring strips share one piece, which carries the join between them; only the
    // true ends of an open subpath get caps. A closed subpath's strips wrap round, leaving its hole open.
    static constexpr std::size_t kStripEdges = 256;

    void strips(const std::vector<StrokeVertex>& pts, bool closed) {
        std::size_t n = pts.size();
        std::size_t edges = closed ? n : n - 1;
        for (std::size_t first = 0; first < edges; first += kStripEdges) {
            std::size_t end = std::min(first + kStripEdges, edges);
            bool at_start = first == 0 && !closed;
            std::size_t start_vertex = first == 0 ? (closed ? n - 1 : 0) : first - 1;
            std::size_t count = end - first + (at_start ? 0 : 1);
            std::vector<StrokeVertex> strip;
            for (std::size_t k = 0; k <= count; ++k)
                strip.push_back(pts[(start_vertex + k) % n]);
            std::vector<StrokeVertex> rev(strip.rbegin(), strip.rend());
            std::size_t m = strip.size();
            PolygonContour c;
            left_chain(strip, false, c);
            if (!closed && end == edges)
                cap(c, strip[m - 1].p, unit(strip[m - 1].p - strip[m - 2].p), g_.end_cap);
            left_chain(rev, false, c);
            if (at_start)
                cap(c, strip[0].p, unit(strip[0].p - strip[1].p), g_.start_cap);
            out_.push_back(std::move(c));
        }
    }

    // The offset chain on the left of the vertices (the side of left_normal of the direction of travel).
    void left_chain(const std::vector<StrokeVertex>& pts, bool closed, PolygonContour& out) {
        std::size_t n = pts.size();
        std::size_t edges = closed ? n : n - 1;
        auto dir = [&](std::size_t i) { return unit(pts[(i + 1) % n].p - pts[i].p); };
        if (!closed)
            out.push_back(pts[0].p + hw_ * left_normal(dir(0)));
        for (std::size_t i = 0; i < edges; ++i) {
            std::size_t next = (i + 1) % n;
            Point d0 = dir(i);
            out.push_back(pts[next].p + hw_ * left_normal(d0));
            if (!closed && next == n - 1)
                break;
            join(out, pts[next], d0, dir(next), distance(pts[i].p, pts[next].p),
                 distance(pts[next].p, pts[(next + 1) % n].p));
        }
    }

    // Continues the chain from p + n0 to p + n1 round the vertex p.
    void join(PolygonContour& out, const StrokeVertex& at, Point d0, Point d1, double len0, double len1) {
        Point p = at.p;
        Point n0 = hw_ * left_normal(d0), n1 = hw_ * left_normal(d1);
        double cr = cross(d0, d1), dt = dot(d0, d1);
        if (cr == 0 && dt > 0) {
            out.push_back(p + n1); // straight on
            return;
        }
        if (cr >= 0) {
            // The chain lies on the inside of the turn (or the path reverses). Where the two inner offset
            // lines cross within the first half of both pieces, the crossing replaces the detour; the
            // region left out then lies inside both quadrilaterals anyway. Otherwise: through the vertex.
            double reach = hw_ * cr / (1 + dt); // hw * tan(turn / 2)
            if (cr > 0 && dt > -1 && reach <= 0.5 * std::min(len0, len1)) {
                out.back() = p + (1 / (1 + dt)) * (n0 + n1);
                return;
            }
            out.push_back(p);
            out.push_back(p + n1);
            return;
        }
        if (!at.corner) {
            // Inside a flattened curve: a round join keeps the outline on the exact offset curve.
            double phi = std::atan2(std::fabs(cr), dt);
            int steps = static_cast<int>(std::min(64.0, std::ceil(phi / fan_step_)));
            for (int i = 1; i < steps; ++i) {
                double a = -phi * i / steps;
                double s = std::sin(a), c = std::cos(a);
                out.push_back(p + Point{n0.x * c - n0.y * s, n0.x * s + n0.y * c});
            }
            out.push_back(p + n1);
            return;
        }
        if (g_.join == LineJoin::Miter) {
            double cos_half = std::sqrt(std::max(0.0, (1 + dt) / 2));
            if (cos_half > 0 && 1 / cos_half <= g_.miter_limit)
                out.push_back(p + (hw_ / cos_half) * unit(n0 + n1));
        }
        out.push_back(p + n1);
    }

    // Square cap at the end `p` whose outward direction is `out_dir`: the chain arrives at p + n.
    void cap(PolygonContour& c, Point p, Point out_dir, LineCap kind) {
        if (kind != LineCap::Square)
            return;
        Point n = hw_ * left_normal(out_dir), e = hw_ * out_dir;
        c.push_back(p + n + e);
        c.push_back(p - n + e);
    }

    // A subpath of zero length: square caps still draw their halves of a square along +x.
    void zero_length_caps(Point p) {
        auto half = [&](double sx) {
            PolygonContour sq{p + Point{0, -hw_}, p + Point{sx * hw_, -hw_}, p + Point{sx * hw_, hw_},
                              p + Point{0, hw_}};
            // Wound like the chain outlines (negative shoelace sum), so overlaps add up.
            if (polygon_area(sq) > 0)
                std::reverse(sq.begin(), sq.end());
            out_.push_back(std::move(sq));
        };
        if (g_.start_cap == LineCap::Square)
            half(-1);
        if (g_.end_cap == LineCap::Square)
            half(1);
    }

    const StrokeGeometry& g_;
    std::vector<PolygonContour>& out_;
    double hw_ = 0.5;
    double tol_ = 1e-4;
    double fan_step_ = 0.1;
};

double number_value(const json& v) {
    if (v.is_number_unsigned())
        return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return static_cast<double>(v.get<std::int64_t>());
    return v.get<double>();
}

// Collects the centres of the disks that make round joins and caps (see stroke_outline).
class DiskCollector {
public:
    DiskCollector(bool round_join, bool round_start, bool round_end, double half_width)
        : round_join_(round_join), round_start_(round_start), round_end_(round_end), half_width_(half_width) {
    }

    std::vector<Point> collect(const VectorPath& path) {
        for (const Subpath& sub : subpaths(path)) {
            // Only a MoveTo contributes its start point; drawing that goes on without one does not.
            if (sub.begin == Subpath::Begin::MoveTo)
                points_.push_back(sub.start);
            has_curve_ = false;
            for (const PathElement& el : sub.drawing) {
                points_.push_back(el.end());
                if (el.verb != PathVerb::LineTo)
                    has_curve_ = true;
            }
            finish(sub.closed);
        }
        return std::move(centres_);
    }

private:
    void finish(bool closed) {
        std::size_t n = points_.size();
        if (n > 1) {
            if (round_join_) {
                std::size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
                for (std::size_t i = first; i < last; ++i) {
                    Point f = points_[i] - points_[(i + n - 1) % n];
                    Point e = points_[(i + 1) % n] - points_[i];
                    double norms = length(f) * length(e);
                    double c = norms == 0 ? -1.0 : std::clamp(dot(f, e) / norms, -1.0, 1.0);
                    if (has_curve_ || (1 - std::sqrt((c + 1) / 2)) * half_width_ > 1e-4 / 2)
                        centres_.push_back(points_[i]);
                }
            }
            if (!closed) {
                if (round_start_)
                    centres_.push_back(points_[0]);
                if (round_end_)
                    centres_.push_back(points_[n - 1]);
            }
        }
        points_.clear();
    }

    bool round_join_, round_start_, round_end_;
    double half_width_;
    std::vector<Point> points_;
    bool has_curve_ = false;
    std::vector<Point> centres_;
};

// The non-zero union of the subject contours and the clip contours (each set read on its own), computed
// bottom-up: neighbouring batches of contours are united first and their results merged pairwise. The sweep
// of the overlay engine costs about the number of edges crossing each scan line per vertex, so uniting
// locally first keeps long, dense outlines from paying for the whole outline at every vertex.
OverlayResult union_nonzero_batched(std::vector<PolygonContour> subject, std::vector<PolygonContour> clip) {
    constexpr std::size_t kBatchPoints = 4096;
    // Results of the engine wind consistently (outer boundaries one way, holes the other), so from the first
    // level on they can be pooled under the non-zero rule whatever way the inputs were wound.
    std::vector<OverlayResult> groups;
    for (std::vector<PolygonContour>* set : {&subject, &clip}) {
        std::vector<PolygonContour> batch;
        std::size_t points = 0;
        auto flush = [&] {
            if (batch.empty())
                return;
            groups.push_back(overlay_contours(batch, {}, BooleanOp::Union, FillRule::NonZero));
            batch.clear();
            points = 0;
        };
        for (PolygonContour& c : *set) {
            points += c.size();
            batch.push_back(std::move(c));
            if (points >= kBatchPoints)
                flush();
        }
        flush();
    }
    auto to_contours = [](OverlayResult& shapes) {
        std::vector<PolygonContour> out;
        for (OverlayShape& shape : shapes)
            for (PolygonContour& c : shape)
                out.push_back(std::move(c));
        return out;
    };
    if (groups.empty())
        return {};
    while (groups.size() > 1) {
        std::vector<OverlayResult> next;
        for (std::size_t i = 0; i < groups.size(); i += 2) {
            if (i + 1 == groups.size()) {
                next.push_back(std::move(groups[i]));
                break;
            }
            next.push_back(overlay_contours(to_contours(groups[i]), to_contours(groups[i + 1]),
                                            BooleanOp::Union, FillRule::NonZero));
        }
        groups = std::move(next);
    }
    return std::move(groups[0]);
}

} // namespace

LineCap parse_line_cap(std::string_view text) {
    if (text == "round")
        return LineCap::Round;
    if (text == "square")
        return LineCap::Square;
    return LineCap::Butt;
}

LineJoin parse_line_join(std::string_view text) {
    if (text == "round")
        return LineJoin::Round;
    if (text == "bevel")
        return LineJoin::Bevel;
    return LineJoin::Miter;
}

double dash_count(double length, const std::vector<double>& dashes) {
    double period = 0;
    for (double d : dashes) {
        if (!(d >= 0) || !std::isfinite(d))
            return 0;
        period += d;
    }
    if (!(period > 0) || !std::isfinite(length))
        return 0;
    // An odd list is used twice over: twice the period, twice the dashes.
    const double on_count = static_cast<double>(dashes.size() % 2 == 1 ? dashes.size() : dashes.size() / 2);
    if (dashes.size() % 2 == 1)
        period *= 2;
    return std::isfinite(period) ? length / period * on_count : 0;
}

namespace {

// Where a path starts in a dash pattern of an even number of entries when it starts `phase` into it (0 <=
// phase < the pattern's period): the entry's index and the length of that entry left. Computed in the type
// of `phase`, which the fitting widens so that sums up to the largest double stay finite.
template <typename Real> struct DashPatternStart {
    std::size_t index = 0;
    Real remaining = 0;
};

template <typename Real>
DashPatternStart<Real> dash_pattern_start(const std::vector<double>& pattern, Real phase) {
    DashPatternStart<Real> at{0, pattern[0]};
    while (phase > 0) {
        if (phase >= at.remaining) {
            phase -= at.remaining;
            at.index = (at.index + 1) % pattern.size();
            at.remaining = pattern[at.index];
        } else {
            at.remaining -= phase;
            phase = 0;
        }
    }
    return at;
}

} // namespace

void fit_dashes_to_length(std::vector<double>& dashes, double& offset, double length) {
    if (dashes.empty() || !std::isfinite(length) || !(length >= 0))
        return;
    bool dashed = false;
    for (double d : dashes) {
        if (!(d >= 0) || !std::isfinite(d))
            return;
        dashed = dashed || d > 0;
    }
    if (!dashed)
        return;
    if (dash_count(length, dashes) > kMaxDashes) {
        dashes.clear();
        return;
    }
    // Past `cut` no length changes what is drawn: a dash or gap that long outlasts the whole path from
    // wherever it starts, and so does one cut to `cut` (strictly longer than the path, so that no dash begins
    // exactly where the path ends).
    const double cut = 2 * length + 1;
    std::vector<double> pattern = dashes;
    if (pattern.size() % 2 == 1)
        pattern.insert(pattern.end(), dashes.begin(), dashes.end());
    // Sums of lengths up to the largest double stay finite in the wider type.
    long double period = 0;
    bool long_length = false;
    for (double d : pattern) {
        period += d;
        long_length = long_length || d > cut;
    }
    const long double start = std::isfinite(offset) ? offset : 0;
    if (!long_length && std::fabs(start) < period)
        return;
    long double phase = std::fmod(start, period);
    if (phase < 0)
        phase += period;
    const auto [index, remaining] = dash_pattern_start(pattern, phase);
    long double before = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = std::min(pattern[i], cut);
        if (i < index)
            before += pattern[i];
    }
    offset =
        static_cast<double>(before + pattern[index] - std::min(remaining, static_cast<long double>(cut)));
    dashes = std::move(pattern);
}

namespace {

// The direction a segment leaves its start in, and the one it reaches its end in; none for a segment of no
// length.
std::optional<std::pair<Point, Point>> segment_directions(const Segment& s) {
    const int n = s.degree();
    auto unit = [](Point from, Point to) -> std::optional<Point> {
        const double dx = to.x - from.x, dy = to.y - from.y, d = std::hypot(dx, dy);
        if (!(d > 0) || !std::isfinite(d))
            return std::nullopt;
        return Point{dx / d, dy / d};
    };
    std::optional<Point> out, in;
    for (int i = 1; i <= n && !out; ++i)
        out = unit(s.p[0], s.p[i]);
    for (int i = n - 1; i >= 0 && !in; --i)
        in = unit(s.p[i], s.p[n]);
    if (!out || !in)
        return std::nullopt;
    return std::pair{*out, *in};
}

} // namespace

double miter_needed(const VectorPath& path) {
    double need = 1;
    // The miter of a join, in widths: 1 / sin(θ / 2) for the angle θ between the two segments.
    auto join = [&](Point in, Point out) {
        const double cosine = in.x * out.x + in.y * out.y;
        if (1 + cosine > 0)
            need = std::max(need, std::sqrt(2 / (1 + cosine)));
    };
    for (const Subpath& sub : subpaths(path)) {
        std::optional<Point> first, last;
        for_each_subpath_segment(sub, [&](const Segment& s) {
            const auto directions = segment_directions(s);
            if (!directions)
                return;
            if (last)
                join(*last, directions->first);
            else
                first = directions->first;
            last = directions->second;
        });
        if (sub.closed && first && last)
            join(*last, *first);
    }
    return need;
}

double fit_miter_limit(double limit, const VectorPath& path) {
    if (!(limit > kMaxWrittenMiterLimit) || !std::isfinite(limit))
        return limit;
    // Twice the need, so that no join sits at the limit, where rounding would decide.
    return std::min(limit, std::max(kMaxWrittenMiterLimit, 2 * miter_needed(path)));
}

VectorPath dash_path(const VectorPath& path, const std::vector<double>& dashes_in, double offset) {
    if (dashes_in.empty())
        return path;
    double period = 0;
    for (double d : dashes_in) {
        if (!(d >= 0) || !std::isfinite(d))
            return path;
        period += d;
    }
    std::vector<double> dashes = dashes_in;
    if (dashes.size() % 2 == 1) {
        dashes.insert(dashes.end(), dashes_in.begin(), dashes_in.end());
        period *= 2;
    }
    if (!(period > 0) || !std::isfinite(period))
        return path;
    double total = path_length(path, 1e-6);
    if (!std::isfinite(total) || dash_count(total, dashes_in) > kMaxDashes)
        return path;
    if (!std::isfinite(offset))
        offset = 0;
    double phase = std::fmod(offset, period);
    if (phase < 0)
        phase += period;

    VectorPath out;
    for (const SegmentRun& run : split_runs(path)) {
        // The pattern starts afresh at every subpath, shifted by the offset.
        auto [index, remaining] = dash_pattern_start(dashes, phase);
        bool open = false;
        for (const Segment& s : run.segments) {
            double len = segment_arc_length(s, 1e-9);
            double pos = 0;
            double t_pos = 0;
            // Each pass either consumes length or advances the pattern; a period holds a positive length.
            while (true) {
                bool on = index % 2 == 0;
                if (remaining <= 0) {
                    if (on && !open) {
                        Point p = segment_point(s, t_pos);
                        out.move_to(p);
                        out.line_to(p);
                    }
                    open = false;
                    index = (index + 1) % dashes.size();
                    remaining = dashes[index];
                    continue;
                }
                if (pos >= len)
                    break;
                double next = remaining >= len - pos ? len : pos + remaining;
                if (!(next > pos)) {
                    // Less than the spacing of doubles at this distance: the entry ends here.
                    remaining = 0;
                    continue;
                }
                double step = next - pos;
                double t_next = next >= len                     ? 1.0
                                : s.kind == Segment::Kind::Line ? next / len
                                                                : segment_param_at_length(s, next, 1e-9);
                if (on) {
                    if (!open) {
                        out.move_to(segment_point(s, t_pos));
                        open = true;
                    }
                    Segment piece = segment_subrange(s, t_pos, t_next);
                    if (t_pos == 0)
                        piece.p[0] = s.start();
                    if (t_next == 1)
                        piece.p[piece.degree()] = s.end();
                    append_segment(out, piece);
                }
                pos = next;
                t_pos = t_next;
                remaining -= step;
            }
        }
    }
    return out;
}

std::vector<PolygonContour> stroke_contours(const VectorPath& path, const StrokeGeometry& geometry) {
    std::vector<PolygonContour> out;
    if (!(geometry.width > 0) || !std::isfinite(geometry.width))
        return out;
    Stroker stroker(geometry, out);
    for (const SegmentRun& run : split_runs(path))
        stroker.run(run);
    return out;
}

namespace {

// The stroker's outlines (`subject`) and the discs of round caps and joins (`clip`) of a stroke, in the
// output frame; each set's non-zero region is part of the stroke. Empty for nothing to stroke.
void stroke_parts(const VectorPath& path, const json& style, const AffineTransform& t,
                  std::vector<PolygonContour>& subject, std::vector<PolygonContour>& clip) {
    double s = max_stretch(t);
    if (!(s > 1e-30) || !std::isfinite(s))
        return;
    if (!style.is_object())
        return;
    double width = json_number_field(style, "width", NAN);
    if (!(width > 0))
        return;

    VectorPath work = map_path(AffineTransform::scale(s, s), path);
    AffineTransform residual{t.a / s, t.b / s, t.c / s, t.d / s, t.e, t.f};
    double w = width * s;

    std::string_view cap = json_text_field_or(style, "cap", "butt");
    LineCap start_cap = parse_line_cap(json_text_field_or(style, "startCap", cap));
    LineCap end_cap = parse_line_cap(json_text_field_or(style, "endCap", cap));
    LineJoin join = parse_line_join(json_text_field_or(style, "join", "miter"));
    double miter_limit = json_number_field(style, "miterLimit", 4.0);
    std::vector<double> dashes;
    if (auto it = style.find("dash"); it != style.end() && it->is_array())
        for (const json& v : *it)
            if (v.is_number())
                dashes.push_back(number_value(v) * s);
    double dash_offset = json_number_field(style, "dashOffset", 0) * s;

    if (!dashes.empty())
        work = dash_path(work, dashes, dash_offset);

    bool round_join = join == LineJoin::Round;
    bool round_start = start_cap == LineCap::Round, round_end = end_cap == LineCap::Round;
    std::vector<Point> centres;
    if (round_join || round_start || round_end)
        centres = DiskCollector(round_join, round_start, round_end, w / 2).collect(work);

    StrokeGeometry geometry;
    geometry.width = w;
    geometry.join = round_join ? LineJoin::Bevel : join;
    geometry.miter_limit = miter_limit;
    geometry.start_cap = round_start ? LineCap::Butt : start_cap;
    geometry.end_cap = round_end ? LineCap::Butt : end_cap;
    geometry.tolerance = 1e-4;
    subject = stroke_contours(work, geometry);
    for (PolygonContour& c : subject)
        for (Point& p : c)
            p = residual.apply(p);

    for (Point c : centres)
        for (PolygonContour& ring :
             flatten_to_contours(map_path(residual, circle_path(c, w / 2, 1e-4)), 1e-4))
            clip.push_back(std::move(ring));
}

double contours_area(const std::vector<PolygonContour>& contours) {
    double area = 0;
    for (const PolygonContour& c : contours)
        for (std::size_t i = 0; i < c.size(); ++i)
            area += cross(c[i], c[(i + 1) % c.size()]);
    return area / 2;
}

} // namespace

VectorPath stroke_outline(const VectorPath& path, const json& style, const AffineTransform& t) {
    std::vector<PolygonContour> subject, clip;
    stroke_parts(path, style, t, subject, clip);
    if (subject.empty() && clip.empty())
        return {};
    return polygons_to_path(union_nonzero_batched(std::move(subject), std::move(clip)));
}

std::vector<PolygonContour> stroke_outline_contours(const VectorPath& path, const json& style,
                                                    const AffineTransform& t) {
    std::vector<PolygonContour> subject, clip;
    stroke_parts(path, style, t, subject, clip);
    if (contours_area(subject) < 0)
        for (PolygonContour& c : subject)
            std::reverse(c.begin(), c.end());
    for (PolygonContour& c : clip) {
        if (contours_area({c}) < 0)
            std::reverse(c.begin(), c.end());
        subject.push_back(std::move(c));
    }
    return subject;
}

VectorPath compound_stroke_outline(const VectorPath& path, const json& style, const AffineTransform& t) {
    VectorPath outer = stroke_outline(path, style, t);
    std::string_view kind = style.is_object() ? json_text_field_or(style, "compound", "single") : "single";
    if (kind != "double" && kind != "triple")
        return outer;
    double w = json_number_field(style, "width", 0);
    json copy = style;
    auto set_width = [&](double value) {
        copy["width"] = std::isfinite(value) ? json(value) : json(nullptr);
    };
    set_width(w * (kind == "double" ? 1.0 / 3.0 : 0.6));
    VectorPath band = path_boolean(outer, stroke_outline(path, copy, t), BooleanOp::Difference);
    if (kind != "triple")
        return band;
    set_width(w * 0.2);
    return path_boolean(band, stroke_outline(path, copy, t), BooleanOp::Union);
}

} // namespace quivane::core

namespace quivane::core {
namespace {

// The smallest radius of curvature of a curve, sampled: |B'|^3 / |B' x B''|. A cusp gives 0.
double least_curvature_radius(const Segment& s) {
    auto second = [&](double t) {
        if (s.kind == Segment::Kind::Quad)
            return 2.0 * (s.p[0] - 2.0 * s.p[1] + s.p[2]);
        return 6 * (1 - t) * (s.p[0] - 2.0 * s.p[1] + s.p[2]) + 6 * t * (s.p[1] - 2.0 * s.p[2] + s.p[3]);
    };
    constexpr int kSamples = 16;
    double least = INFINITY;
    for (int i = 0; i <= kSamples; ++i) {
        double t = static_cast<double>(i) / kSamples;
        Point d = segment_derivative(s, t);
        double bend = std::fabs(cross(d, second(t)));
        double speed = length(d);
        if (bend > 0)
            least = std::fmin(least, speed * speed * speed / bend);
        else if (speed == 0)
            least = 0;
    }
    return least;
}

// The total turning of a curve's control polygon, which bounds the turning of the curve.
double control_turning(const Segment& s) {
    double total = 0;
    for (int i = 1; i < s.degree(); ++i) {
        Point a = s.p[i] - s.p[i - 1], b = s.p[i + 1] - s.p[i];
        total += std::fabs(std::atan2(cross(a, b), dot(a, b)));
    }
    return total;
}

// The work of one stroke_outline call at stroke width `width` (style units).
StrokeWork single_stroke_work(const VectorPath& path, const json& style, double width, double s) {
    StrokeWork work;
    if (!(width > 0))
        return work;
    double hw = width * s / 2;
    constexpr double tol = 1e-4;
    VectorPath scaled = map_path(AffineTransform::scale(s, s), path);

    // Dashes: each one adds a piece or two where it starts and ends, and its caps.
    double dashes = 0;
    if (auto it = style.find("dash"); it != style.end() && it->is_array() && !it->empty()) {
        // As dash_path reads the list: numbers only, an odd count used twice over.
        double period = 0, count = 0;
        bool usable = true;
        for (const json& v : *it) {
            if (!v.is_number())
                continue;
            double d = number_value(v) * s;
            usable = usable && d >= 0 && std::isfinite(d);
            period += d;
            ++count;
        }
        if (std::fmod(count, 2) == 1) {
            count *= 2;
            period *= 2;
        }
        double on = count / 2;
        double total = path_length(scaled, 1e-6);
        if (usable && period > 0 && std::isfinite(period) && std::isfinite(total) &&
            total / period * on <= kMaxDashes)
            dashes = total / period * on;
    }
    work.pieces += 2 * dashes;
    if (dashes > 0) {
        work.parts = dashes;
    } else {
        for (const Subpath& sub : subpaths(scaled))
            work.parts += sub.drawing.empty() ? 0 : 1;
    }

    double fan_step = std::max(2 * std::acos(std::clamp(1 - tol / hw, -1.0, 1.0)), 1e-3);
    std::optional<Rect> box = path_bounds(scaled);
    double band = box ? box->height() + 2 * hw : 0;
    double crossed = 0; // the segments that a scan line across the stroke's band meets on average
    for_each_segment(scaled, [&](const Segment& seg, int) {
        double n = flatten_piece_demand(seg, tol);
        work.pieces += n;
        crossed += segment_bounds(seg).height() / band;
        if (seg.kind == Segment::Kind::Line)
            return;
        // Round joins inside the curve: a fan of points per turn of the offset.
        work.pieces += std::fmin(64 * n, control_turning(seg) / fan_step);
        if (!(least_curvature_radius(seg) >= hw))
            work.tight += n;
    });
    // Corners between straight pieces too short for the width: the stroker passes the inner side through
    // the corner point, and those detours cross one another as the offsets of tight curves do.
    for (const Subpath& sub : subpaths(scaled)) {
        std::vector<Point> pts{sub.start};
        for_each_subpath_segment(sub, [&](const Segment& seg) {
            if (!(seg.end() == pts.back()))
                pts.push_back(seg.end());
        });
        if (sub.closed && pts.size() > 1 && pts.back() == pts.front())
            pts.pop_back();
        std::size_t n = pts.size();
        for (std::size_t i = sub.closed ? 0 : 1; n > 2 && i < (sub.closed ? n : n - 1); ++i) {
            Point a = pts[(i + n - 1) % n], p = pts[i], b = pts[(i + 1) % n];
            Point d0 = unit(p - a), d1 = unit(b - p);
            double cr = std::fabs(cross(d0, d1)), dt = dot(d0, d1);
            double reach = dt > -1 ? hw * cr / (1 + dt) : INFINITY;
            double shorter = std::fmin(distance(a, p), distance(p, b));
            if (!(reach <= 0.5 * shorter) && !(hw <= 0.5 * shorter))
                work.tight += 1;
        }
    }
    if (work.tight > 0 && box && !(hw <= 1e6 * std::fmax(box->width(), box->height())))
        work.tight = INFINITY;
    // The outline's edges run alongside the path's, so a scan line meets about twice as many of them as
    // of the path's segments.
    if (band > 0)
        work.sweep = work.pieces * 2 * crossed;

    std::string_view cap = json_text_field_or(style, "cap", "butt");
    bool round_start = parse_line_cap(json_text_field_or(style, "startCap", cap)) == LineCap::Round;
    bool round_end = parse_line_cap(json_text_field_or(style, "endCap", cap)) == LineCap::Round;
    bool round_join = parse_line_join(json_text_field_or(style, "join", "miter")) == LineJoin::Round;
    if (round_join || round_start || round_end) {
        double disks =
            static_cast<double>(DiskCollector(round_join, round_start, round_end, hw).collect(scaled).size());
        disks += 2 * dashes;
        work.pieces += disks * circle_piece_demand({0, 0}, hw, tol, tol);
    }
    return work;
}

} // namespace

StrokeWork estimate_stroke_work(const VectorPath& path, const json& style, const AffineTransform& t) {
    StrokeWork work;
    double s = max_stretch(t);
    if (!(s > 1e-30) || !std::isfinite(s) || !style.is_object())
        return work;
    double width = json_number_field(style, "width", NAN);
    std::string_view kind = json_text_field_or(style, "compound", "single");
    std::vector<double> widths{width};
    if (kind == "double")
        widths.push_back(width * (1.0 / 3.0));
    else if (kind == "triple")
        widths.insert(widths.end(), {width * 0.6, width * 0.2});
    for (double w : widths) {
        StrokeWork one = single_stroke_work(path, style, w, s);
        work.pieces += one.pieces;
        work.tight += one.tight;
        work.parts = std::max(work.parts, one.parts);
        work.sweep += one.sweep;
    }
    return work;
}

const char* stroke_work_excess(const StrokeWork& work) {
    // Written so that NaN counts (from points that are not numbers) fail as well.
    if (!(work.pieces <= kMaxStrokePieces))
        return "描边轮廓需要超过 250000 段";
    if (!(work.tight <= kMaxTightStrokePieces))
        return "描边宽度远超曲线的弯曲半径，轮廓过于复杂";
    if (!(work.parts <= kMaxStrokeParts))
        return "描边轮廓超过 30000 个分离部分";
    if (!(work.sweep <= kMaxStrokeSweep))
        return "描边轮廓过于密集，合并所需的计算量超过上限";
    return nullptr;
}

} // namespace quivane::core
