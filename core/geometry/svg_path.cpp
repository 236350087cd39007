/*
 * Converts SVG path text to a VectorPath and back. For reading, the path reader drives a sink one
 * segment at a time; the sink appends elements, turns arcs into cubics and remembers the current
 * subpath's start. The finished path leaves the sink only when the whole text was read. A memo
 * keeps the last result, while writing is a single pass over the elements.
 */
#include "core/geometry/svg_path.hpp"

#include "core/geometry/curve.hpp"
#include "core/util/number_text.hpp"
#include "core/util/svg_path_reader.hpp"
#include "core/util/units.hpp"

namespace quivane::core {
namespace {

// Builds the vector path; a drawing command right after a close starts its new subpath with an explicit
// MoveTo to the closed subpath's start.
class VectorPathSink final : public util::SvgPathSink {
public:
    // Move and Close return from the first switch, so whatever reaches the second one draws and
    // may first need a MoveTo. For "M1,2 L3,4 Z L5,6" the elements become M1,2 L3,4 Z M1,2 L5,6.
    void segment(const util::SvgPathSegment& s) override {
        using Kind = util::SvgPathSegment::Kind;
        const Point p{s.p[0], s.p[1]};
        switch (s.kind) {
        case Kind::Move:
            out.move_to(p);
            start_ = p;
            after_close_ = false;
            return;
        case Kind::Close:
            out.close();
            after_close_ = true;
            return;
        default:
            break;
        }
        if (after_close_) {
            out.move_to(start_);
            after_close_ = false;
        }
        switch (s.kind) {
        case Kind::Line:
            out.line_to(p);
            break;
        case Kind::Quad:
            out.quad_to(p, {s.p[2], s.p[3]});
            break;
        case Kind::Cubic:
            out.cubic_to(p, {s.p[2], s.p[3]}, {s.p[4], s.p[5]});
            break;
        case Kind::Arc: {
            auto arc = endpoint_arc_to_center({s.from_x, s.from_y}, p, s.rx, s.ry,
                                              s.rotation * util::kRadiansPerDegree, s.large_arc, s.sweep);
            // Without a centre form the arc is drawn as a straight line to its end point, so the
            // path stays connected.
            if (arc) {
                arc_path(out, arc->centre, arc->rx, arc->ry, arc->x_rotation, arc->start, arc->sweep, 0.1);
                // The last cubic ends on the arc's computed end; keep the written end point exactly.
                if (!out.elements.empty() && out.elements.back().verb == PathVerb::CubicTo)
                    out.elements.back().pts[2] = p;
                else
                    out.line_to(p);
            } else {
                out.line_to(p);
            }
            break;
        }
        default:
            break;
        }
    }

    VectorPath out;

private:
    Point start_{};
    bool after_close_ = false;
};

void append_point(std::string& out, Point p) {
    util::append_number(out, p.x);
    out += ',';
    util::append_number(out, p.y);
}

} // namespace

std::optional<VectorPath> parse_svg_path_data(std::string_view text) {
    VectorPathSink sink;
    if (!util::read_svg_path(text, sink))
        return std::nullopt;
    // A member of a local is not moved implicitly on return; without std::move the whole element
    // vector would be copied.
    return std::move(sink.out);
}

const VectorPath* PathDataMemo::parse(std::string_view text) {
    // text_ starts out empty, so without filled_ a first call with empty text would match it and
    // return null instead of the empty path.
    if (!filled_ || text != text_) {
        path_ = parse_svg_path_data(text);
        text_.assign(text);
        filled_ = true;
    }
    // A failed read is remembered too: path_ stays nullopt, and repeating the same bad text
    // returns null without another read.
    return path_ ? &*path_ : nullptr;
}

void append_svg_path_data(std::string& out, const VectorPath& path) {
    // Tracks the first element rather than testing whether `out` is empty, because callers may
    // pass a string that already holds text.
    bool first = true;
    for (const PathElement& el : path.elements) {
        if (!first)
            out += ' ';
        first = false;
        switch (el.verb) {
        case PathVerb::MoveTo:
            out += 'M';
            break;
        case PathVerb::LineTo:
            out += 'L';
            break;
        case PathVerb::QuadTo:
            out += 'Q';
            break;
        case PathVerb::CubicTo:
            out += 'C';
            break;
        case PathVerb::ClosePath:
            out += 'Z';
            break;
        }
        for (int i = 0; i < el.point_count(); ++i) {
            if (i > 0)
                out += ' ';
            append_point(out, el.pts[i]);
        }
    }
}

std::string svg_path_data(const VectorPath& path) {
    std::string out;
    append_svg_path_data(out, path);
    return out;
}

} // namespace quivane::core
