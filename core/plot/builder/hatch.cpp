#include "core/plot/builder/hatch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/object.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDefaultPeriod = 2.121320343559643; // 1.5 mm across the lines
constexpr double kDefaultWidth = 0.15;

// A key that orders doubles by the IEEE total order (-0 before +0), every NaN last whatever its sign.
std::int64_t total_order_key(double value) {
    if (std::isnan(value))
        return std::numeric_limits<std::int64_t>::max();
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

struct Crossing {
    std::int64_t line; // k of the line K = k * period
    std::int64_t key;  // total-order key of x
    double x;
};

// Appends the crossings of one family of lines y - s*x = k*p, k in [kmin, kmax], with every ring edge. Each
// edge is asked only about the few lines its offset interval can meet, so the work is the number of edges
// plus the number of crossings.
void collect_crossings(std::span<const std::vector<Point>> rings, double s, double period, std::int64_t kmin,
                       std::int64_t kmax, std::vector<Crossing>& out) {
    for (const std::vector<Point>& ring : rings) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = ring[i];
            const Point b = ring[(i + 1) % n];
            const double r = a.y - s * a.x;
            const double t = b.y - s * b.x;
            if (!(r != t)) // equal or NaN: no K satisfies r <= K < t or t <= K < r
                continue;
            // Candidate lines, one wider on each side; the exact test below decides.
            const double lo = std::min(r, t), hi = std::max(r, t);
            std::int64_t first = util::saturating_cast<std::int64_t>(std::floor(lo / period));
            std::int64_t last = util::saturating_cast<std::int64_t>(std::floor(hi / period));
            first = std::max(first == std::numeric_limits<std::int64_t>::min() ? first : first - 1, kmin);
            last = std::min(last == std::numeric_limits<std::int64_t>::max() ? last : last + 1, kmax);
            for (std::int64_t k = first; k <= last; ++k) {
                const double K = static_cast<double>(k) * period;
                if ((r <= K && K < t) || (t <= K && K < r)) {
                    const double x = a.x + (K - r) * (b.x - a.x) / (t - r);
                    out.push_back({k, total_order_key(x), x});
                }
                if (k == last)
                    break;
            }
        }
    }
}

} // namespace

std::optional<nlohmann::json> layer_hatch_paint(const ArgMap& options) {
    const Value* stored = find_attr(options, "hatch");
    if (stored == nullptr || !stored->follow_measured().is_object())
        return std::nullopt;
    const Value& paint = stored->follow_measured();
    if (paint.as_object()->read()->kind != "hatch")
        return std::nullopt;
    return value_to_json(paint);
}

Result<std::optional<nlohmann::json>> hatch_polygon_lines(const Interpreter& interp, const LayerShape& shape,
                                                          std::span<const std::vector<Point>> rings,
                                                          const ArgMap& options, double width,
                                                          double height) {
    if (options.empty() || !shape.closed || !hatch_is_on(options))
        return std::optional<nlohmann::json>{};
    if (std::optional<nlohmann::json> paint = layer_hatch_paint(options)) {
        // A hatch paint keeps its own pattern, colour, angle, spacing, width and background: the shape's
        // rings filled with it, over the shape's own fill.
        if (rings.empty() || rings.front().empty())
            return std::optional<nlohmann::json>{};
        nlohmann::json node =
            make_polygon_path_node(rings.front(), true, std::move(*paint), "none", width, height, 0);
        std::string& d = node["d"].get_ref<std::string&>();
        for (std::size_t i = 1; i < rings.size(); ++i)
            append_polyline_data(d, rings[i], true);
        node["opacity"] = finite_json(shape.opacity);
        return std::optional<nlohmann::json>(std::move(node));
    }
    double period = kDefaultPeriod;
    if (const Value* spacing = find_attr(options, "hatch_spacing"))
        if (auto mm = length_to_mm(*spacing, interp.default_unit, interp.layout_dpi))
            period = *mm * kSqrt2;
    if (!(period > 0) || !std::isfinite(period) ||
        (width + height) / period > static_cast<double>(kMaxHatchLines)) {
        Diagnostic error = runtime_error(
            interp, "E_LIMIT", "纹理过密：每个方向最多 100000 条线，请增大 hatch_spacing", Loc{0, 0, 0});
        return relocate_diagnostic_to_origin(std::move(error), find_attr(options, "__call_origin"));
    }
    const bool cross = get_text_attr(options, "hatch", "slash") == "cross";

    VectorPath path;
    std::vector<Crossing> crossings;
    for (const double s : {-1.0, 1.0}) {
        if (s > 0 && !cross)
            break;
        const double low = s < 0 ? 0.0 : -width;
        const double high = s < 0 ? width + height : height;
        const auto kmin = util::saturating_cast<std::int64_t>(std::floor(low / period));
        const auto kmax = util::saturating_cast<std::int64_t>(std::floor(high / period));
        if (kmin > kmax)
            continue;
        crossings.clear();
        collect_crossings(rings, s, period, kmin, kmax, crossings);
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
            return a.line != b.line ? a.line < b.line : a.key < b.key;
        });
        for (std::size_t i = 0; i < crossings.size();) {
            std::size_t end = i;
            while (end < crossings.size() && crossings[end].line == crossings[i].line)
                ++end;
            const double K = static_cast<double>(crossings[i].line) * period;
            // Pairs of crossings on one line; an odd last one is dropped.
            for (std::size_t j = i; j + 1 < end; j += 2) {
                const double a = std::isnan(crossings[j].x) ? 0.0 : std::max(crossings[j].x, 0.0);
                const double b = std::isnan(crossings[j + 1].x) ? width : std::min(crossings[j + 1].x, width);
                if (a < b) {
                    path.move_to({a, s * a + K});
                    path.line_to({b, s * b + K});
                }
            }
            i = end;
        }
    }
    std::vector<Crossing>().swap(crossings);
    if (path.empty())
        return std::optional<nlohmann::json>{};

    // Lines in the colour of an opaque fill they cover would not show: a default bar is stroked in its fill.
    // Over a translucent shape (a default area) they do, since the lines add to the fill's coverage.
    const std::string line =
        shape.stroke() != "none" ? shape.stroke() : get_text_attr(options, "color", "#0072B2");
    const std::string color = shape.opacity < 1 ? line : contrasting_line_color(line, shape.fill());
    double line_width = kDefaultWidth;
    if (const Value* hatch_width = find_attr(options, "hatch_width"))
        if (auto mm = length_to_mm(*hatch_width, interp.default_unit, interp.layout_dpi))
            line_width = *mm;
    nlohmann::json node = build_path_node(std::move(path), "none", color, line_width);
    node["width"] = finite_json(width);
    node["height"] = finite_json(height);
    node["opacity"] = finite_json(shape.opacity);
    return std::optional<nlohmann::json>(std::move(node));
}

} // namespace quivane::core
