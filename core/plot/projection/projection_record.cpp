/*
 * Writes the projection of a polar or radar plot to JSON, reads it back, and turns data
 * coordinates into page points. Non-finite numbers leave as null and come back as NaN or a
 * default. The mappings only read the record: polar points take their radius from the radial
 * scale, radar points from the linear range of their own spoke. Both subtract the sine, because
 * page y grows downwards.
 */
#include "core/plot/projection/projection_record.hpp"

#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "core/plot/scales/scale_transform.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

// Nulled here, not at dump time, so that the value in memory already fails is_number() as it will
// once reparsed.
json number_json(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

json pair_json(double a, double b) {
    return json::array({number_json(a), number_json(b)});
}

// On failure `out` keeps its value, so callers either preset it to NaN or assert on the result.
bool number_at(const json& array, std::size_t i, double& out) {
    if (!array.is_array() || array.size() <= i || !array[i].is_number())
        return false;
    out = array[i].get<double>();
    return true;
}

// A null or wrongly typed value takes the fallback just as a missing key does.
double number_or(const json& object, const char* key, double fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text_or(const json& object, const char* key, const char* fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

} // namespace

double ProjectionRecord::angle_factor() const {
    return angle_unit == "rad" ? 1.0 : std::numbers::pi / 180.0;
}

double ProjectionRecord::period() const {
    return angle_unit == "rad" ? 2.0 * std::numbers::pi : 360.0;
}

json projection_to_json(const ProjectionRecord& record) {
    json categories = json::array();
    for (const std::string& c : record.categories)
        categories.push_back(c);
    json ranges = json::array();
    for (const auto& [lo, hi] : record.ranges)
        ranges.push_back(pair_json(lo, hi));
    json out = json::object();
    out["angleUnit"] = record.angle_unit;
    out["categories"] = std::move(categories);
    out["center"] = pair_json(record.center.x, record.center.y);
    out["direction"] = number_json(record.direction);
    out["innerRadius"] = number_json(record.inner_radius);
    out["kind"] = record.kind;
    out["outerRadius"] = number_json(record.outer_radius);
    out["rLabelAngle"] = number_json(record.r_label_angle);
    out["radarFrame"] = record.radar_frame;
    out["radial"] = json{{"constant", number_json(record.radial_constant)},
                         {"domain", pair_json(record.radial_lo, record.radial_hi)},
                         {"reverse", record.radial_reverse},
                         {"scale", record.radial_scale}};
    out["ranges"] = std::move(ranges);
    out["theta"] = pair_json(record.theta_start, record.theta_end);
    out["thetaZero"] = number_json(record.theta_zero);
    return out;
}

ProjectionRecord projection_from_json(const json& m) {
    ProjectionRecord r;
    QV_ASSERT(m.is_object(), "a polar recipe carries its projection record");
    r.kind = text_or(m, "kind", "polar");
    // Read before the angles, since it picks their defaults: a radar record starts upwards and
    // runs clockwise.
    const bool radar = r.radar();
    // The conditional yields a temporary that the reference keeps alive; a missing key gives null,
    // which number_at refuses.
    const json& center = m.contains("center") ? m["center"] : json();
    QV_ASSERT(number_at(center, 0, r.center.x) && number_at(center, 1, r.center.y),
              "a projection record holds its centre");
    r.outer_radius = number_or(m, "outerRadius", 0.0);
    r.inner_radius = number_or(m, "innerRadius", 0.0);
    r.angle_unit = text_or(m, "angleUnit", "deg");
    r.theta_zero = number_or(m, "thetaZero", radar ? std::numbers::pi / 2 : 0.0);
    r.direction = number_or(m, "direction", radar ? -1.0 : 1.0);
    r.r_label_angle = number_or(m, "rLabelAngle", 0.0);
    // Replaces the struct's 0 and 360: without a readable `theta` the ends stay NaN and
    // polar_point_in_domain accepts no point.
    r.theta_start = std::nan("");
    r.theta_end = std::nan("");
    if (auto it = m.find("theta"); it != m.end()) {
        number_at(*it, 0, r.theta_start);
        number_at(*it, 1, r.theta_end);
    }
    // Named so that both branches below are lvalues and `radial` binds without a copy.
    const json empty = json::object();
    auto radial_it = m.find("radial");
    const json& radial = radial_it != m.end() && radial_it->is_object() ? *radial_it : empty;
    r.radial_scale = text_or(radial, "scale", "linear");
    const json& domain = radial.contains("domain") ? radial["domain"] : json();
    QV_ASSERT(number_at(domain, 0, r.radial_lo) && number_at(domain, 1, r.radial_hi),
              "a projection record holds its radial domain");
    r.radial_constant = number_or(radial, "constant", 1.0);
    auto reverse = radial.find("reverse");
    r.radial_reverse = reverse != radial.end() && reverse->is_boolean() && reverse->get<bool>();
    if (auto it = m.find("categories"); it != m.end() && it->is_array())
        for (const json& c : *it)
            r.categories.push_back(c.is_string() ? c.get<std::string>() : std::string());
    if (auto it = m.find("ranges"); it != m.end() && it->is_array())
        for (const json& pair : *it) {
            // A malformed pair is still pushed, as NaN, because the number of ranges sets the
            // spoke angles.
            std::array<double, 2> range{std::nan(""), std::nan("")};
            number_at(pair, 0, range[0]);
            number_at(pair, 1, range[1]);
            r.ranges.push_back(range);
        }
    r.radar_frame = text_or(m, "radarFrame", "polygon");
    return r;
}

double radial_to_page_radius(const ProjectionRecord& record, double r) {
    double a = record.inner_radius, b = record.outer_radius;
    if (record.radial_reverse)
        std::swap(a, b);
    // Zero has no logarithm, so a log scale starts at its lower end; there is no matching cap at
    // the upper end.
    const double floor = record.radial_scale == "log" ? record.radial_lo : 0.0;
    double x = std::fabs(r);
    if (std::isnan(x) || x < floor)
        x = floor;
    return scale_value_to_range(record.radial_scale, x, record.radial_lo, record.radial_hi, a, b,
                                record.radial_constant);
}

Point polar_point_from_projection(const ProjectionRecord& record, double theta, double r) {
    const double rho = radial_to_page_radius(record, r);
    // The half turn for a negative radius is in radians, so it is added after the unit conversion:
    // 30 degrees with r = -1 points to 210 degrees when theta_zero is 0 and direction 1.
    const double phi = record.theta_zero +
                       (theta * record.angle_factor() + (r < 0 ? std::numbers::pi : 0.0)) * record.direction;
    return {record.center.x + rho * std::cos(phi), record.center.y - rho * std::sin(phi)};
}

Point radar_point_from_projection(const ProjectionRecord& record, std::size_t index, double v) {
    QV_ASSERT(!record.ranges.empty(), "a radar record holds one range per category");
    const std::size_t n = record.ranges.size();
    const auto [lo, hi] = record.ranges[index % n];
    // The low end lies at the centre, whatever inner_radius says: 50 in [20, 60] with an outer
    // radius of 40 gives 30. Values outside the range extrapolate.
    const double rho = (v - lo) / (hi - lo) * record.outer_radius;
    // With four ranges, theta_zero pi/2 and direction -1, index 1 gives angle 0, to the right.
    const double phi = record.theta_zero + record.direction * static_cast<double>(index) * 2.0 *
                                               std::numbers::pi / static_cast<double>(n);
    return {record.center.x + rho * std::cos(phi), record.center.y - rho * std::sin(phi)};
}

bool polar_point_in_domain(const ProjectionRecord& record, double theta, double r) {
    const double period = record.period();
    if (!std::isfinite(theta) || !std::isfinite(r))
        return false;
    const double magnitude = std::fabs(r);
    if (magnitude < record.radial_lo || magnitude > record.radial_hi)
        return false;
    // The same half turn as in polar_point_from_projection, here in the record's angle unit.
    const double a = theta + (r < 0 ? period / 2 : 0.0);
    // fmod keeps the sign of its first operand, so a negative remainder is lifted by one period:
    // -300 degrees from a start of 0 becomes 60.
    double w = std::fmod(a - record.theta_start, period);
    if (w < 0)
        w += period;
    return record.theta_start + w <= record.theta_end + 1e-9;
}

} // namespace quivane::core
