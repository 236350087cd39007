#include "core/plot/decorations/plot_layout_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

namespace quivane::core {

namespace {

// Collects messages once each, in the order of their first finding.
class Findings {
public:
    void add(std::string message) {
        if (seen_.insert(message).second)
            out_.push_back(std::move(message));
    }
    std::vector<std::string> take() { return std::move(out_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> out_;
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view before_first_dot(std::string_view name) {
    return name.substr(0, std::min(name.find('.'), name.size()));
}

std::string two_decimals(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// max that takes the new value when the old one is NaN.
void grow(double& value, double candidate) {
    if (std::isnan(value) || candidate > value)
        value = candidate;
}

// What the overlap check needs of one entry, worked out once.
struct OverlapKey {
    bool legend = false;
    bool label = false;
    bool tick = false;
    std::string_view axis;            // the part before the first "."
    std::string_view label_axis;      // a ".label" name without ".label"
    std::string_view exponent_axis;   // a ".exponent" name without ".exponent"
    std::string_view background_axis; // a ".background" name without ".background"
};

OverlapKey overlap_key(const DecorationBox& box) {
    OverlapKey key;
    const std::string_view name = box.name;
    key.legend = name == "legend";
    key.axis = before_first_dot(name);
    key.tick = name.find(".tick:") != std::string_view::npos;
    if (ends_with(name, ".label")) {
        key.label = true;
        key.label_axis = name.substr(0, name.size() - 6);
    }
    if (ends_with(name, ".exponent"))
        key.exponent_axis = name.substr(0, name.size() - 9);
    if (ends_with(name, ".background"))
        key.background_axis = name.substr(0, name.size() - 11);
    return key;
}

void check_overlaps(std::span<const DecorationBox> boxes, Findings& findings) {
    std::vector<OverlapKey> keys;
    keys.reserve(boxes.size());
    for (const DecorationBox& box : boxes)
        keys.push_back(overlap_key(box));
    // Each message with the first pair (in list order) that gives it, so that the messages come in the
    // order a pass over the pairs in list order would find them.
    using Pair = std::pair<std::size_t, std::size_t>;
    std::map<std::string, Pair> first;
    auto note = [&](std::string message, Pair pair) {
        auto [at, fresh] = first.try_emplace(std::move(message), pair);
        if (!fresh && pair < at->second)
            at->second = pair;
    };
    // Tick labels of one axis, and every other pair of plain decorations, are said once per plot: many
    // labels round a crowded radar would otherwise give a line for each of thousands of pairs.
    std::map<std::string_view, Pair> tick_axes;
    std::optional<Pair> other;
    std::size_t others = 0;
    auto classify = [&](std::size_t i, std::size_t j) {
        const DecorationBox& a = boxes[i];
        const DecorationBox& b = boxes[j];
        const OverlapKey& ka = keys[i];
        const OverlapKey& kb = keys[j];
        // A legend hides what lies under it; axis backgrounds are no text.
        if (ka.legend || kb.legend) {
            const DecorationBox& other_box = ka.legend ? b : a;
            const OverlapKey& other_key = ka.legend ? kb : ka;
            if (!other_key.legend && other_key.background_axis.empty())
                note("图例遮挡 " + other_box.name + "；已保留位置，可调整图例 position", {i, j});
            return;
        }
        // An axis background is grown around its own axis's labels: that is no overlap.
        if ((!ka.background_axis.empty() && ka.background_axis == kb.axis) ||
            (!kb.background_axis.empty() && kb.background_axis == ka.axis))
            return;
        const bool title_and_exponent =
            (ka.label && !kb.exponent_axis.empty() && kb.exponent_axis == ka.label_axis &&
             ends_with(b.name, ".exponent")) ||
            (kb.label && !ka.exponent_axis.empty() && ka.exponent_axis == kb.label_axis &&
             ends_with(a.name, ".exponent"));
        if (title_and_exponent) {
            note(std::string(ka.axis) + " 轴标题与倍率重叠；已保留位置，可调整偏移", {i, j});
        } else if (ka.tick && kb.tick && ka.axis == kb.axis) {
            auto [at, fresh] = tick_axes.try_emplace(ka.axis, Pair{i, j});
            if (!fresh && Pair{i, j} < at->second)
                at->second = {i, j};
        } else {
            ++others;
            if (!other || Pair{i, j} < *other)
                other = Pair{i, j};
        }
    };
    // A sweep over the boxes by their left edges: a box meets only those still open at its left edge. A
    // box with a coordinate that is no number overlaps nothing.
    std::vector<std::size_t> order;
    order.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const DecorationBox& box = boxes[i];
        if (!std::isnan(box.left) && !std::isnan(box.right) && !std::isnan(box.top) &&
            !std::isnan(box.bottom))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return boxes[a].left < boxes[b].left; });
    std::vector<std::size_t> open;
    for (std::size_t j : order) {
        const DecorationBox& b = boxes[j];
        std::size_t kept = 0;
        for (std::size_t i : open) {
            const DecorationBox& a = boxes[i];
            if (!(a.right > b.left))
                continue; // closed before this box and every later one
            open[kept++] = i;
            // Turned labels (45° tick labels) whose bounds meet may still lie apart.
            if (a.left < b.right && a.top < b.bottom && a.bottom > b.top &&
                (a.corners.empty() || b.corners.empty() || convex_outlines_overlap(a.corners, b.corners)))
                classify(std::min(i, j), std::max(i, j));
        }
        open.resize(kept);
        open.push_back(j);
    }
    for (const auto& [axis, pair] : tick_axes)
        note(std::string(axis) + " 轴刻度标签重叠；已保留最终刻度", pair);
    if (other) {
        const std::string& a = boxes[other->first].name;
        const std::string& b = boxes[other->second].name;
        note(others == 1 ? a + " 与 " + b + " 重叠；已保留位置，可调整偏移或间距"
                         : a + " 与 " + b + " 等 " + std::to_string(others) +
                               " 对装饰重叠；已保留位置，可调整偏移或间距",
             *other);
    }
    std::vector<std::pair<Pair, const std::string*>> found;
    found.reserve(first.size());
    for (const auto& [message, pair] : first)
        found.emplace_back(pair, &message);
    std::sort(found.begin(), found.end());
    for (const auto& [pair, message] : found)
        findings.add(*message);
}

} // namespace

bool convex_outlines_overlap(std::span<const std::array<double, 2>> a,
                             std::span<const std::array<double, 2>> b) {
    if (a.empty() || b.empty())
        return false;
    // Separating axes: the normals of every edge of both outlines. Projections that share no more than an
    // end (within a micrometre's rounding) leave the outlines apart.
    const auto separated_by_edges = [](std::span<const std::array<double, 2>> p,
                                       std::span<const std::array<double, 2>> q) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            const std::array<double, 2>& from = p[i];
            const std::array<double, 2>& to = p[(i + 1) % p.size()];
            const double nx = from[1] - to[1], ny = to[0] - from[0];
            const double length = std::hypot(nx, ny);
            if (!(length > 0))
                continue;
            auto extent = [&](std::span<const std::array<double, 2>> points) {
                double lo = std::numeric_limits<double>::infinity(), hi = -lo;
                for (const std::array<double, 2>& c : points) {
                    const double t = (c[0] * nx + c[1] * ny) / length;
                    lo = std::min(lo, t);
                    hi = std::max(hi, t);
                }
                return std::pair{lo, hi};
            };
            const auto [p_lo, p_hi] = extent(p);
            const auto [q_lo, q_hi] = extent(q);
            if (p_hi <= q_lo + 1e-6 || q_hi <= p_lo + 1e-6)
                return true;
        }
        return false;
    };
    return !separated_by_edges(a, b) && !separated_by_edges(b, a);
}

std::vector<std::string> plot_layout_findings(std::span<const DecorationBox> boxes,
                                              const PlotLayoutFacts& facts) {
    Findings findings;
    const double W = facts.width, H = facts.height;

    // 1. Flags set by the placement.
    for (const DecorationBox& box : boxes) {
        if (box.overflow_data_area)
            findings.add("图例超出绘图区；已保留完整内容");
        if (box.tick_overlap)
            findings.add("色标刻度标签重叠；已保留最终刻度");
        if (box.long_label)
            findings.add("轴标签长于绘图区；已保留文字");
        if (box.covers_data)
            findings.add("图例遮挡数据或外框；已保留位置，可调整图例 position");
    }

    // 2. An explicit plot area: its size, and titles longer than the side they run along.
    if (facts.plot_area_size) {
        const auto [w, h] = *facts.plot_area_size;
        if (w <= 2 || h <= 2)
            findings.add("绘图区宽或高不超过 2 mm；已保留尺寸，内容可能难以辨认");
        for (const DecorationBox& box : boxes) {
            if (!ends_with(box.name, ".label"))
                continue;
            const std::string_view axis = std::string_view(box.name).substr(0, box.name.size() - 6);
            const bool horizontal = std::find(facts.horizontal_axes.begin(), facts.horizontal_axes.end(),
                                              axis) != facts.horizontal_axes.end();
            const double extent = horizontal ? box.right - box.left : box.bottom - box.top;
            if (extent > (horizontal ? w : h))
                findings.add("轴标签长于绘图区；已保留文字");
        }
    }

    // 3. The room that a fixed cartesian plot area leaves around it: every decoration keeps 1 mm from the
    // chart's edges.
    const bool room_checked = facts.fixed && facts.cartesian;
    if (room_checked) {
        double need[4] = {0, 0, 0, 0};
        for (const DecorationBox& box : boxes) {
            if (box.manual || box.name == "legend")
                continue;
            grow(need[0], 1 - box.left);
            grow(need[1], 1 - box.top);
            grow(need[2], box.right - W + 1);
            grow(need[3], box.bottom - H + 1);
        }
        static constexpr const char* kSides[4] = {"左", "上", "右", "下"};
        std::string parts;
        for (int s = 0; s < 4; ++s) {
            if (!(need[s] > 1e-6))
                continue;
            if (!parts.empty())
                parts += "，";
            parts += std::string(kSides[s]) + "侧缺少约 " + two_decimals(need[s]) + " mm";
        }
        if (!parts.empty())
            findings.add(std::string(facts.has_margins ? "固定留白" : "plot_area 周围空间") +
                         "不足以容纳刻度、标签或色标（" + parts +
                         "）；已保留设置，文字可能重叠或超出图表外框");
    }
    if (boxes.empty())
        return findings.take();

    // 4. Decorations outside the chart, with 0.1 mm of tolerance.
    for (const DecorationBox& box : boxes) {
        if (room_checked && !box.manual)
            continue;
        if (!(box.left < -0.1 || box.top < -0.1 || box.right > W + 0.1 || box.bottom > H + 0.1))
            continue;
        if (!facts.fixed && ends_with(box.name, ".label"))
            findings.add(box.name + " 标题偏移后超出图表外框；已保留设置");
        else if (box.manual)
            findings.add(std::string("手动") + (box.name == "legend" ? "图例" : "色标") +
                         "超出图表外框；已保留设置和完整内容");
        else
            findings.add(box.name + " " + (facts.fixed ? "固定绘图区周围空间不足，" : "") +
                         "超出图表外框；已保留设置和完整内容");
    }

    // 5. Overlapping boxes.
    check_overlaps(boxes, findings);
    return findings.take();
}

std::pair<double, double> legend_inset(std::string_view p, double w, double h, double lw, double lh) {
    const double left = 1.2, right = w - lw - 1.2, middle_x = (w - lw) / 2;
    const double top = 1.2, bottom = h - lh - 1.2, middle_y = (h - lh) / 2;
    if (p == "center")
        return {middle_x, middle_y};
    static constexpr std::string_view kRows[] = {"top", "middle", "bottom"};
    static constexpr std::string_view kColumns[] = {"left", "center", "right"};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const std::string_view row = kRows[r], column = kColumns[c];
            if (r == 1 && c == 1)
                continue; // "middle_center" is no anchor of the catalog
            if (p.size() == row.size() + 1 + column.size() && p.starts_with(row) && p[row.size()] == '_' &&
                p.ends_with(column))
                return {c == 0 ? left : c == 1 ? middle_x : right, r == 0 ? top : r == 1 ? middle_y : bottom};
        }
    return {ends_with(p, "right") ? right : left, p.starts_with("bottom") ? bottom : top};
}

std::pair<double, double> colorbar_bar_origin(std::string_view side,
                                              std::optional<std::pair<double, double>> manual, double x,
                                              double y, double w, double h, SideReach reach, double gap,
                                              double bw, double bh) {
    if (manual)
        return {x + manual->first, y + manual->second};
    if (side == "bottom")
        return {x + (w - bw) * 0.5, y + h + reach.bottom + gap};
    if (side == "left")
        return {x - reach.left - gap - bw, y + (h - bh) * 0.5};
    if (side == "top")
        return {x + (w - bw) * 0.5, y - reach.top - gap - bh};
    return {x + w + reach.right + gap, y + (h - bh) * 0.5};
}

LegendGrid legend_grid(const LegendGridInput& in) {
    LegendGrid grid;
    const std::size_t n = in.labels.size();
    grid.used_columns =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(n, 1), in.columns));
    if (grid.used_columns == 0)
        grid.used_columns = 1;
    grid.rows = n == 0 ? 0 : (n + grid.used_columns - 1) / grid.used_columns;
    double row_height = in.min_row_height;
    grid.column_width.assign(grid.used_columns, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [width, height] = in.labels[i];
        row_height = std::max(row_height, height);
        double& column = grid.column_width[i % grid.used_columns];
        column = std::max(column, width + in.sample_width + in.sample_gap);
    }
    grid.row_height = row_height;
    grid.title_block = in.has_title ? in.title_height + in.gap : 0.0;
    const double title_width = in.has_title ? in.title_width : 0.0;
    // Columns stand twice the sample gap apart (at least the gap): a label then reads as its own sample's,
    // not as the next column's.
    const double column_gap = std::max(in.gap, 2 * in.sample_gap);
    double columns_width = static_cast<double>(grid.used_columns - 1) * column_gap;
    double left = in.padding;
    for (std::size_t c = 0; c < grid.used_columns; ++c) {
        grid.column_left.push_back(left);
        left += grid.column_width[c] + column_gap;
        columns_width += grid.column_width[c];
    }
    const double rows = static_cast<double>(grid.rows);
    grid.width = 2 * in.padding + std::max(columns_width, title_width);
    grid.height = 2 * in.padding + rows * row_height + std::max(rows - 1, 0.0) * in.gap + grid.title_block;
    return grid;
}

double colorbar_stop_value(double t, double lo, double hi, std::string_view norm, double center,
                           double constant) {
    if (norm == "centered")
        return t <= 0.5 ? lo + (center - lo) * 2 * t : center + (hi - center) * 2 * (t - 0.5);
    if (norm == "symlog") {
        const auto sign = [](double x) { return std::isnan(x) ? x : x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; };
        const auto s = [&](double x) { return sign(x) * std::log1p(std::abs(x) / constant); };
        const double u = s(lo) + t * (s(hi) - s(lo));
        return constant * sign(u) * std::expm1(std::abs(u));
    }
    if (norm == "log")
        return std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo)));
    return lo + t * (hi - lo);
}

} // namespace quivane::core
