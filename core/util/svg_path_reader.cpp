#include "core/util/svg_path_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace quivane::util {
namespace {

bool is_command(char c) {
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

class Reader {
public:
    Reader(std::string_view text, SvgPathSink& sink) : s_(text), sink_(sink) {}

    bool read() {
        skip_space();
        if (at_end())
            return true;
        if (s_[i_] != 'M' && s_[i_] != 'm')
            return false;
        while (true) {
            skip_space();
            if (at_end())
                break;
            const char cmd = s_[i_];
            if (!is_command(cmd) || pending_comma_)
                return false;
            ++i_;
            if (!command(cmd))
                return false;
        }
        // A comma must be followed by another number.
        return !pending_comma_;
    }

private:
    struct Point {
        double x = 0, y = 0;
    };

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
        const char c = s_[i_];
        return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
    }
    bool number(double& v) {
        skip_space();
        pending_comma_ = false;
        const std::size_t start = i_;
        bool negative = false;
        if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) {
            negative = s_[i_] == '-';
            ++i_;
        }
        const std::size_t body = i_;
        std::size_t digits = 0;
        std::uint64_t whole = 0; // the value while it is a plain whole number
        bool plain = true;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
            whole = whole * 10 + static_cast<std::uint64_t>(s_[i_] - '0');
            ++i_, ++digits;
        }
        if (!at_end() && s_[i_] == '.') {
            plain = false;
            ++i_;
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, ++digits;
        }
        if (digits == 0) {
            i_ = start;
            return false;
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            const std::size_t save = i_;
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            std::size_t exp_digits = 0;
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, ++exp_digits;
            if (exp_digits == 0)
                i_ = save;
            else
                plain = false;
        }
        // Up to 15 digits of a whole number are exact as a double: no decimal conversion needed.
        if (plain && digits <= 15) {
            v = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            skip_comma_space();
            return true;
        }
        const std::string_view tok = s_.substr(body, i_ - body);
        double parsed = 0;
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), parsed);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow reads as infinity, underflow as zero, as a float parser would.
            bool big = false;
            for (char c : tok) {
                if (c == 'e' || c == 'E')
                    break;
                if (c >= '1' && c <= '9')
                    big = true;
            }
            const auto epos = tok.find_first_of("eE");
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
        if (relative) {
            p.x += cur_.x;
            p.y += cur_.y;
        }
        return true;
    }
    static Point reflect(Point about, Point p) { return {2.0 * about.x - p.x, 2.0 * about.y - p.y}; }

    void emit(SvgPathSegment::Kind kind, std::initializer_list<Point> points, Point end) {
        SvgPathSegment s;
        s.kind = kind;
        s.from_x = cur_.x;
        s.from_y = cur_.y;
        int k = 0;
        for (Point p : points) {
            s.p[k++] = p.x;
            s.p[k++] = p.y;
        }
        sink_.segment(s);
        cur_ = end;
    }

    bool command(char cmd) {
        const bool rel = cmd >= 'a' && cmd <= 'z';
        const char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
        if (up == 'Z') {
            emit(SvgPathSegment::Kind::Close, {start_}, start_);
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
                if (first)
                    start_ = p;
                emit(first ? SvgPathSegment::Kind::Move : SvgPathSegment::Kind::Line, {p}, p);
                break;
            }
            case 'L': {
                Point p;
                if (!pair(p, rel))
                    return false;
                emit(SvgPathSegment::Kind::Line, {p}, p);
                break;
            }
            case 'H':
            case 'V': {
                double v;
                if (!number(v))
                    return false;
                Point p = cur_;
                (up == 'H' ? p.x : p.y) = rel ? (up == 'H' ? cur_.x : cur_.y) + v : v;
                emit(SvgPathSegment::Kind::Line, {p}, p);
                break;
            }
            case 'C':
            case 'S': {
                Point c1, c2, p;
                if (up == 'C') {
                    if (!pair(c1, rel))
                        return false;
                } else {
                    c1 = (last_ == 'C' || last_ == 'S') ? reflect(cur_, ctrl_) : cur_;
                }
                if (!pair(c2, rel) || !pair(p, rel))
                    return false;
                emit(SvgPathSegment::Kind::Cubic, {c1, c2, p}, p);
                ctrl_ = c2;
                break;
            }
            case 'Q':
            case 'T': {
                Point c, p;
                if (up == 'Q') {
                    if (!pair(c, rel))
                        return false;
                } else {
                    c = (last_ == 'Q' || last_ == 'T') ? reflect(cur_, ctrl_) : cur_;
                }
                if (!pair(p, rel))
                    return false;
                emit(SvgPathSegment::Kind::Quad, {c, p}, p);
                ctrl_ = c;
                break;
            }
            case 'A': {
                SvgPathSegment s;
                Point p;
                if (!number(s.rx) || !number(s.ry) || !number(s.rotation) || !flag(s.large_arc) ||
                    !flag(s.sweep) || !pair(p, rel))
                    return false;
                s.kind = SvgPathSegment::Kind::Arc;
                s.from_x = cur_.x;
                s.from_y = cur_.y;
                s.p[0] = p.x;
                s.p[1] = p.y;
                sink_.segment(s);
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
    SvgPathSink& sink_;
    std::size_t i_ = 0;
    Point cur_{}, start_{}, ctrl_{};
    char last_ = 0;
    bool pending_comma_ = false;
};

} // namespace

bool read_svg_path(std::string_view text, SvgPathSink& sink) {
    return Reader(text, sink).read();
}

} // namespace quivane::util
