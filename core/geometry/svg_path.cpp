#include "core/geometry/svg_path.hpp"

#include <charconv>
#include <cmath>

#include "core/geometry/curve.hpp"
#include "core/util/number_text.hpp"
#include "core/util/units.hpp"

namespace quivane::core {
namespace {

class PathDataReader {
public:
    explicit PathDataReader(std::string_view text) : s_(text) {}

    std::optional<VectorPath> read() {
        skip_space();
        if (at_end())
            return VectorPath{};
        char first = s_[i_];
        if (first != 'M' && first != 'm')
            return std::nullopt;
        while (true) {
            skip_space();
            if (at_end())
                break;
            char cmd = s_[i_];
            if (!is_command(cmd) || pending_comma_)
                return std::nullopt;
            ++i_;
            if (!command(cmd))
                return std::nullopt;
        }
        // A comma must be followed by another number.
        if (pending_comma_)
            return std::nullopt;
        return std::move(out_);
    }

private:
    static bool is_command(char c) {
        switch (c) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'H':
        case 'h':
        case 'V':
        case 'v':
        case 'C':
        case 'c':
        case 'S':
        case 's':
        case 'Q':
        case 'q':
        case 'T':
        case 't':
        case 'A':
        case 'a':
        case 'Z':
        case 'z':
            return true;
        default:
            return false;
        }
    }
    bool at_end() const { return i_ >= s_.size(); }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    void skip_space() {
        while (!at_end() && is_space(s_[i_]))
            ++i_;
    }
    void skip_comma_space() {
        skip_space();
        if (!at_end() && s_[i_] == ',') {
            ++i_;
            pending_comma_ = true;
            skip_space();
        }
    }
    // True when a number (or flag) may start here.
    bool number_ahead() {
        skip_space();
        if (at_end())
            return false;
        char c = s_[i_];
        return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
    }
    bool number(double& v) {
        skip_space();
        pending_comma_ = false;
        std::size_t start = i_;
        bool negative = false;
        if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) {
            negative = s_[i_] == '-';
            ++i_;
        }
        std::size_t body = i_;
        std::size_t digits = 0;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_, ++digits;
        if (!at_end() && s_[i_] == '.') {
            ++i_;
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, ++digits;
        }
        if (digits == 0) {
            i_ = start;
            return false;
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            std::size_t save = i_;
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            std::size_t exp_digits = 0;
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, ++exp_digits;
            if (exp_digits == 0)
                i_ = save;
        }
        std::string_view tok = s_.substr(body, i_ - body);
        double parsed = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), parsed);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity, underflow as zero, as a float parser would.
            bool big = false;
            for (char c : tok) {
                if (c == 'e' || c == 'E')
                    break;
                if (c >= '1' && c <= '9')
                    big = true;
            }
            auto epos = tok.find_first_of("eE");
            big = big && epos != std::string_view::npos && tok.find('-', epos) == std::string_view::npos;
            parsed = big ? HUGE_VAL : 0.0;
        } else if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
            i_ = start;
            return false;
        }
        v = negative ? -parsed : parsed;
        skip_comma_space();
        return true;
    }
    bool flag(bool& v) {
        skip_space();
        if (at_end() || (s_[i_] != '0' && s_[i_] != '1'))
            return false;
        pending_comma_ = false;
        v = s_[i_] == '1';
        ++i_;
        skip_comma_space();
        return true;
    }
    bool pair(Point& p, bool relative) {
        if (!number(p.x) || !number(p.y))
            return false;
        if (relative)
            p = p + cur_;
        return true;
    }

    void begin_drawing() {
        if (after_close_) {
            out_.move_to(start_);
            after_close_ = false;
        }
    }

    bool command(char cmd) {
        bool rel = cmd >= 'a' && cmd <= 'z';
        char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
        if (up == 'Z') {
            out_.close();
            cur_ = start_;
            after_close_ = true;
            last_ = 'Z';
            return true;
        }
        bool first = true;
        do {
            switch (up) {
            case 'M': {
                Point p;
                if (!pair(p, rel))
                    return false;
                if (first) {
                    out_.move_to(p);
                    start_ = p;
                    after_close_ = false;
                } else {
                    out_.line_to(p);
                }
                cur_ = p;
                break;
            }
            case 'L': {
                Point p;
                if (!pair(p, rel))
                    return false;
                begin_drawing();
                out_.line_to(p);
                cur_ = p;
                break;
            }
            case 'H': {
                double x;
                if (!number(x))
                    return false;
                begin_drawing();
                cur_ = {rel ? cur_.x + x : x, cur_.y};
                out_.line_to(cur_);
                break;
            }
            case 'V': {
                double y;
                if (!number(y))
                    return false;
                begin_drawing();
                cur_ = {cur_.x, rel ? cur_.y + y : y};
                out_.line_to(cur_);
                break;
            }
            case 'C':
            case 'S': {
                Point c1, c2, p;
                if (up == 'C') {
                    if (!pair(c1, rel))
                        return false;
                } else {
                    c1 = (last_ == 'C' || last_ == 'S') ? 2.0 * cur_ - ctrl_ : cur_;
                }
                if (!pair(c2, rel) || !pair(p, rel))
                    return false;
                begin_drawing();
                out_.cubic_to(c1, c2, p);
                ctrl_ = c2;
                cur_ = p;
                break;
            }
            case 'Q':
            case 'T': {
                Point c, p;
                if (up == 'Q') {
                    if (!pair(c, rel))
                        return false;
                } else {
                    c = (last_ == 'Q' || last_ == 'T') ? 2.0 * cur_ - ctrl_ : cur_;
                }
                if (!pair(p, rel))
                    return false;
                begin_drawing();
                out_.quad_to(c, p);
                ctrl_ = c;
                cur_ = p;
                break;
            }
            case 'A': {
                double rx, ry, rot;
                bool large, sweep;
                Point p;
                if (!number(rx) || !number(ry) || !number(rot) || !flag(large) || !flag(sweep) ||
                    !pair(p, rel))
                    return false;
                begin_drawing();
                auto arc =
                    endpoint_arc_to_center(cur_, p, rx, ry, rot * util::kRadiansPerDegree, large, sweep);
                if (arc) {
                    arc_path(out_, arc->centre, arc->rx, arc->ry, arc->x_rotation, arc->start, arc->sweep,
                             0.1);
                    // The last cubic ends on the arc's computed end; keep the written end point exactly.
                    if (!out_.elements.empty() && out_.elements.back().verb == PathVerb::CubicTo)
                        out_.elements.back().pts[2] = p;
                    else
                        out_.line_to(p);
                } else {
                    out_.line_to(p);
                }
                cur_ = p;
                break;
            }
            default:
                return false;
            }
            last_ = up;
            first = false;
        } while (number_ahead());
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    VectorPath out_;
    Point cur_{}, start_{}, ctrl_{};
    char last_ = 0;
    bool after_close_ = false;
    bool pending_comma_ = false;
};

void append_point(std::string& out, Point p) {
    util::append_number(out, p.x);
    out += ',';
    util::append_number(out, p.y);
}

} // namespace

std::optional<VectorPath> parse_svg_path_data(std::string_view text) {
    return PathDataReader(text).read();
}

void append_svg_path_data(std::string& out, const VectorPath& path) {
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
