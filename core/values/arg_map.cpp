/*
 * Reads, changes and compares maps of named argument values, and moves diagnostics to the source
 * place of a call or argument. The typed getters share one lookup, find_attr, and then check the
 * kind of value found, so a wrong kind gives a fallback or an empty result rather than an error.
 * Comparison is a depth-limited recursion between values and maps. Relocation first finds an
 * origin, under reserved keys of the same map, and then copies its file and position into the
 * diagnostic. No state is kept between calls.
 */
#include "core/values/arg_map.hpp"

#include "core/values/argument_location.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// The match is on bytes and case: "color" and "line_color" qualify, "Color" does not.
bool is_color_key(std::string_view key) {
    if (key == "fill" || key == "background")
        return true;
    // The length test must come first: for a shorter key the subtraction would wrap around and
    // substr would throw.
    return key.size() >= 5 && key.substr(key.size() - 5) == "color";
}

// A key looked up in an argument map, compared byte by byte in line: the keys are short names that
// differ within their first bytes, where the library's comparison calls memcmp for each node of the
// tree. The order is the same (bytes as unsigned characters, then length).
struct ShortKey {
    // Borrowed, so the text looked up must outlive the search.
    std::string_view text;

    // With "fill" and "fill_x" the four shared bytes are equal, so the length decides and the
    // shorter one sorts first (-1).
    static int compare(std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // The tree search compares in both directions, so both operators are needed, and both must
    // agree with the order in which the map was built or lookups would miss keys.
    friend bool operator<(const std::string& a, ShortKey b) { return compare(a, b.text) < 0; }
    friend bool operator<(ShortKey a, const std::string& b) { return compare(a.text, b) < 0; }
};

} // namespace

// The pointer leads into the map's own entry: it must not be used after that key is removed or the
// map is gone.
const Value* find_attr(const ArgMap& args, std::string_view key) {
    auto it = args.find(ShortKey{key});
    return it == args.end() ? nullptr : &it->second;
}

std::string get_text_attr(const ArgMap& args, std::string_view key, std::string_view fallback) {
    const Value* v = find_attr(args, key);
    std::string text = v ? value_to_text(*v) : std::string(fallback);
    if (is_color_key(key))
        return normalize_color_text(text);
    return text;
}

double get_number_attr(const ArgMap& args, std::string_view key, double fallback) {
    const Value* v = find_attr(args, key);
    if (!v)
        return fallback;
    if (auto n = v->follow_measured().if_number())
        return n->value;
    return fallback;
}

std::optional<double> find_number_attr(const ArgMap& args, std::string_view key) {
    const Value* v = find_attr(args, key);
    if (!v)
        return std::nullopt;
    if (auto n = v->follow_measured().if_number())
        return n->value;
    return std::nullopt;
}

bool get_bool_attr(const ArgMap& args, std::string_view key, bool fallback) {
    const Value* v = find_attr(args, key);
    if (!v)
        return fallback;
    if (auto b = v->if_bool())
        return *b;
    return fallback;
}

List get_list_attr(const ArgMap& args, std::string_view key) {
    const Value* v = find_attr(args, key);
    if (!v)
        return {};
    return clone_list_items(*v);
}

std::vector<double> get_number_list_attr(const ArgMap& args, std::string_view key) {
    std::vector<double> out;
    const Value* v = find_attr(args, key);
    if (!v)
        return out;
    const List* items = v->follow_measured().if_list();
    if (!items)
        return out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        auto n = item.follow_measured().if_number();
        // A placeholder rather than a skip keeps positions aligned with the list: 1, "a", 3 gives
        // 1, NaN, 3.
        out.push_back(n ? n->value : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

std::optional<Value> insert_attr(ArgMap& args, std::string key, Value value) {
    // One search serves both cases: it finds the entry to replace, or else the place where the new
    // key belongs, which is passed on as the insertion hint. The key is moved from only after the
    // search has finished viewing it.
    auto it = args.lower_bound(ShortKey{key});
    if (it != args.end() && it->first == key)
        return std::exchange(it->second, std::move(value));
    args.emplace_hint(it, std::move(key), std::move(value));
    return std::nullopt;
}

namespace {

// Declared ahead because maps and values compare each other recursively.
bool same_value_within(const Value& a, const Value& b, int depth);

// Both maps iterate in key order, so equal maps line up entry by entry. The size check also keeps
// the second iterator from running past its end.
bool same_entries_within(const ArgMap& a, const ArgMap& b, int depth) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !same_value_within(i->second, j->second, depth))
            return false;
    return true;
}

// True means the same content, but false does not prove a difference: equal colours or dicts with
// separate payloads, and nesting beyond the depth limit, also give false.
bool same_value_within(const Value& a, const Value& b, int depth) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ValueKind::Null:
        return true;
    case ValueKind::Number: {
        const NumberValue& x = a.as_number();
        const NumberValue& y = b.as_number();
        // Bits are compared, not numeric values: 0.0 and -0.0 differ, while a NaN equals a NaN of
        // the same bits.
        return std::bit_cast<std::uint64_t>(x.value) == std::bit_cast<std::uint64_t>(y.value) &&
               x.unit == y.unit;
    }
    case ValueKind::Bool:
        return a.as_bool() == b.as_bool();
    case ValueKind::Text: {
        const TextValue& x = a.as_text();
        const TextValue& y = b.as_text();
        return x.raw == y.raw && x.text == y.text;
    }
    case ValueKind::Color:
    case ValueKind::Dict:
        // Immutable or copied on change: the same payload holds the same content.
        return a.payload_identity() == b.payload_identity();
    case ValueKind::Anchor:
        return a.if_anchor() == b.if_anchor();
    case ValueKind::Site:
        return *a.if_site() == *b.if_site();
    case ValueKind::ArgSites: {
        const ArgSites& x = *a.if_arg_sites();
        const ArgSites& y = *b.if_arg_sites();
        return &x == &y || (x.call == y.call && x.arguments == y.arguments);
    }
    case ValueKind::List: {
        // Tested before the depth limit, so a shared list is recognised at any depth without
        // visiting its items.
        if (a.payload_identity() == b.payload_identity())
            return true;
        // Bounds the recursion; a list this deep counts as different even if its items would
        // match.
        if (depth >= kMaxSameValueDepth)
            return false;
        const List& x = a.as_list();
        const List& y = b.as_list();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same_value_within(x[i], y[i], depth + 1))
                return false;
        return true;
    }
    case ValueKind::Map:
        if (a.payload_identity() == b.payload_identity())
            return true;
        return depth < kMaxSameValueDepth && same_entries_within(a.as_map(), b.as_map(), depth + 1);
    // Kinds without a case above never compare as the same, not even a value with itself.
    default:
        return false;
    }
}

} // namespace

bool same_value(const Value& a, const Value& b) {
    return same_value_within(a, b, 0);
}

bool same_arg_map(const ArgMap& a, const ArgMap& b) {
    return same_entries_within(a, b, 0);
}

std::optional<Value> remove_attr(ArgMap& args, std::string_view key) {
    auto it = args.find(ShortKey{key});
    if (it == args.end())
        return std::nullopt;
    // Taken out before the erase, which destroys the entry.
    Value removed = std::move(it->second);
    args.erase(it);
    return removed;
}

List clone_list_items(const Value& value) {
    if (auto items = value.follow_measured().if_list())
        return *items;
    return {};
}

std::optional<double> length_to_mm(const Value& value, std::string_view default_unit, double dpi) {
    const NumberValue* n = value.follow_measured().if_number();
    if (!n)
        return std::nullopt;
    // The default unit goes through the same table as a written one. A bare 2 with default "cm"
    // gives 20, 48 px at 96 dpi gives 12.7, and an angle unit gives nothing.
    std::string_view unit = n->unit.empty() ? default_unit : std::string_view(n->unit);
    if (auto factor = util::mm_per_unit(unit, dpi))
        return n->value * *factor;
    return std::nullopt;
}

Value new_mm_length(double mm) {
    return Value::number(mm, "mm");
}

Diagnostic relocate_diagnostic_to_origin(Diagnostic diagnostic, const Value* origin) {
    if (!origin)
        return diagnostic;
    // A site carries both position and file, so both are replaced together; the map form below may
    // change just one of them.
    if (const SiteValue* site = origin->if_site()) {
        diagnostic.loc = site->loc;
        diagnostic.file = *site->file;
        return diagnostic;
    }
    const ArgMap* record = origin->if_map();
    if (!record || record->empty())
        return diagnostic;
    if (const Value* loc = find_attr(*record, "loc")) {
        // A position that does not parse keeps the old one, yet the file below is still applied.
        auto parsed = loc_from_json(value_to_json(*loc));
        if (parsed.ok())
            diagnostic.loc = *parsed;
    }
    if (const Value* file = find_attr(*record, "file"))
        diagnostic.file = value_to_text(*file);
    return diagnostic;
}

// Locations come either as a compact site list or as a map of records. The result is an owned
// value because the first form has no stored record to point to; one is built from the call's file
// and the argument's position.
std::optional<Value> find_argument_location(const ArgMap& args, std::string_view key) {
    const Value* locations = find_attr(args, "__arg_locations");
    if (locations == nullptr)
        return std::nullopt;
    if (const ArgSites* sites = locations->if_arg_sites()) {
        // From the end: a key written twice ("_0" named after the first positional) reads as the last.
        for (auto it = sites->arguments.rbegin(); it != sites->arguments.rend(); ++it)
            if (it->first == key)
                return Value::site({sites->call.file, it->second});
        return std::nullopt;
    }
    const ArgMap* by_key = locations->if_map();
    const Value* record = by_key != nullptr ? find_attr(*by_key, key) : nullptr;
    if (record == nullptr)
        return std::nullopt;
    return *record;
}

Diagnostic relocate_diagnostic_to_argument(Diagnostic diagnostic, const ArgMap& args, std::string_view key,
                                           std::optional<std::size_t> positional_index) {
    std::optional<Value> record = find_argument_location(args, key);
    // An argument passed by position may be recorded by its index instead of its name: index 0 is
    // looked up as "_0". The name takes precedence.
    if (!record && positional_index)
        record = find_argument_location(args, fmt::format("_{}", *positional_index));
    if (!record)
        return diagnostic;
    // The pointer refers to the local record, which lives until the call has returned its own
    // diagnostic.
    return relocate_diagnostic_to_origin(std::move(diagnostic), &*record);
}

Diagnostic relocate_plot_diagnostic(Diagnostic diagnostic, const ArgMap& args) {
    // The code is tested first, so diagnostics of other kinds keep their more specific place.
    if (diagnostic.code != "E_PLOT")
        return diagnostic;
    const Value* origin = find_attr(args, "__call_origin");
    if (!origin)
        return diagnostic;
    return relocate_diagnostic_to_origin(std::move(diagnostic), origin);
}

std::string_view json_get_str_or(const nlohmann::json& json, std::string_view key,
                                 std::string_view fallback) {
    if (!json.is_object())
        return fallback;
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return fallback;
    // Taken by reference so that the view points into the JSON value; a copied string would die
    // here and leave it dangling.
    return it->get_ref<const std::string&>();
}

Result<double> require_finite_length(const UnitContext& units, const Value& value, Loc loc) {
    auto mm = length_to_mm(value, units.default_unit, units.layout_dpi);
    // Finiteness is checked after conversion, so a finite number that overflows is rejected too:
    // 1e308 cm becomes infinity in millimetres.
    if (!mm || !std::isfinite(*mm))
        return units.error("E_UNIT", "需要有限的物理长度", loc);
    return *mm;
}

} // namespace quivane::core
