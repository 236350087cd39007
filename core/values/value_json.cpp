/*
 * Turns values into JSON or display text and builds values from parsed JSON. On the way out the
 * input is measured first, then a JsonWriter walks it recursively and keeps depth and node counts
 * of its own as a second bound. When a bound is passed, the try_ forms return a diagnostic and the
 * plain ones fall back to null or an empty object. On the way back a ValueReader recurses with a
 * bound on depth alone. Equality compares the JSON forms, so whatever the conversion drops cannot
 * tell two values apart.
 */
#include "core/values/value_json.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/model/object.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

// Beyond this a double can no longer tell each integer from its neighbours, so larger whole
// numbers stay floating point.
constexpr double kMaxExactInteger = 9007199254740991.0; // 2^53 - 1

nlohmann::json number_to_json(double x) {
    // The finite test comes first, so NaN and infinities never reach the cast. 2.0 becomes 2 and
    // 2.5 stays a float; -0.0 passes as whole and loses its sign.
    if (std::isfinite(x) && std::fabs(x) <= kMaxExactInteger && x - std::trunc(x) == 0.0) {
        auto i = util::saturating_cast<std::int64_t>(x);
        // The JSON library's parser also stores non-negative integers as unsigned, so a number
        // written here has the same type as one parsed from text.
        if (i >= 0)
            return nlohmann::json(static_cast<std::uint64_t>(i));
        return nlohmann::json(i);
    }
    if (std::isfinite(x))
        return nlohmann::json(x);
    // JSON has no form for NaN or infinity.
    return nlohmann::json(nullptr);
}

// Holds the state of one conversion. `truncated` is never reset, so each conversion needs a fresh
// writer.
struct JsonWriter {
    std::size_t depth = 0;
    std::size_t nodes = 0;
    bool truncated = false;

    // Does not count the map itself, only its entries: for a nested map value() has already done
    // so, and at the top level the entries start at depth zero.
    nlohmann::json attrs(const ArgMap& args) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : args)
            out[k] = value(v);
        return out;
    }

    // `keep` filters the top level only; maps nested in the entries go through the overload above
    // and are written whole. An entry that is turned down is never converted and uses up no nodes.
    nlohmann::json attrs(const ArgMap& args, bool (*keep)(std::string_view, const Value&)) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : args)
            if (keep(k, v))
                out[k] = value(v);
        return out;
    }

    // Counts one node and converts it. After the limit is hit, each further call returns null at
    // once, so surrounding lists and maps keep their shape and are filled up with nulls.
    nlohmann::json value(const Value& in) {
        if (truncated || ++nodes > kMaxValueNodes || depth >= kMaxValueDepth) {
            truncated = true;
            return nullptr;
        }
        ++depth;
        // Measured values are replaced by their results here, which is why convert() has no case
        // for them.
        nlohmann::json out = convert(in.follow_measured());
        --depth;
        return out;
    }

    nlohmann::json convert(const Value& v) {
        switch (v.kind()) {
        case ValueKind::Number:
            return number_to_json(v.as_number().value);
        case ValueKind::Bool:
            return v.as_bool();
        case ValueKind::Text: {
            const auto& t = v.as_text();
            // Plain text becomes a bare string; raw text needs the object form to stay
            // distinguishable from it.
            if (!t.raw)
                return t.text;
            return nlohmann::json{{"raw", true}, {"value", t.text}};
        }
        case ValueKind::Color:
            return format_color(*v.as_color());
        case ValueKind::List: {
            nlohmann::json out = nlohmann::json::array();
            const auto& items = v.as_list();
            // The JSON class offers no reserve of its own, so the array inside it is reached
            // directly.
            out.get_ref<nlohmann::json::array_t&>().reserve(items.size());
            for (const auto& item : items)
                out.push_back(value(item));
            return out;
        }
        case ValueKind::Dict: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [k, item] : v.as_dict())
                out[k] = value(item);
            return out;
        }
        case ValueKind::Cmap:
            return colormap_name(v.as_cmap());
        case ValueKind::Map:
            return attrs(v.as_map());
        case ValueKind::Site: // written as the location record it stands for
            return attrs(expand_site(v).as_map());
        case ValueKind::ArgSites: // written as the map of location records it stands for
            return attrs(expand_arg_sites(v).as_map());
        case ValueKind::Object: {
            auto o = v.as_object()->read();
            nlohmann::json out = attrs(o->args);
            // Set after the arguments, so an argument named "kind", "file" or "loc" is replaced by
            // the object's own record.
            out["kind"] = o->kind;
            out["file"] = o->file;
            out["loc"] = nlohmann::json{{"line", static_cast<std::uint64_t>(o->loc.line)},
                                        {"column", static_cast<std::uint64_t>(o->loc.column)},
                                        {"offset", static_cast<std::uint64_t>(o->loc.offset)}};
            return out;
        }
        default:
            return nullptr; // Null, Geometry, Function, Anchor (Measured is followed before)
        }
    }
};

// Serves both the sorted and the ordered JSON class; they share one type enumeration, so the case
// labels fit either.
template <class J> struct ValueReader {
    std::size_t depth = 0;
    bool truncated = false;

    // Too deep a part becomes Null while its siblings are still read. Only nesting is limited
    // here, not the number of nodes.
    Value read(const J& j) {
        if (depth >= kMaxValueDepth) {
            truncated = true;
            return Value();
        }
        ++depth;
        Value out = convert(j);
        --depth;
        return out;
    }

    Value convert(const J& j) {
        switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            return Value::boolean(j.template get<bool>());
        case nlohmann::json::value_t::number_integer:
            // Integers beyond 2^53 in size are rounded to the nearest double.
            return Value::number(static_cast<double>(j.template get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return Value::number(static_cast<double>(j.template get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float:
            return Value::number(j.template get<double>());
        case nlohmann::json::value_t::string:
            return Value::text(j.template get<std::string>());
        case nlohmann::json::value_t::array: {
            List items;
            items.reserve(j.size());
            for (const auto& item : j)
                items.push_back(read(item));
            return Value::list(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            ArgMap entries;
            for (auto it = j.begin(); it != j.end(); ++it)
                entries.insert_or_assign(it.key(), read(it.value()));
            return Value::map(std::move(entries));
        }
        default:
            return Value(); // null, discarded, binary
        }
    }
};

} // namespace

nlohmann::json value_to_json(const Value& value) {
    if (!expanded_value_size(value))
        return nullptr;
    return JsonWriter{}.value(value);
}

Result<nlohmann::json> try_value_to_json(const Value& value) {
    if (!expanded_value_size(value))
        return value_limit_diagnostic();
    JsonWriter w;
    nlohmann::json out = w.value(value);
    if (w.truncated)
        return value_limit_diagnostic();
    return out;
}

namespace {
// Adds up the sizes of the entries that will be written, starting at 1 for the map itself: entries
// of sizes 3 and 4 give 8. Entries `keep` turns down do not count, so they cannot push the rest
// over the limit.
bool attrs_within_limits(const ArgMap& args, bool (*keep)(std::string_view, const Value&) = nullptr) {
    std::size_t total = 1;
    for (const auto& [k, v] : args) {
        if (keep != nullptr && !keep(k, v))
            continue;
        auto n = expanded_value_size(v);
        if (!n)
            return false;
        total += *n;
        if (total > kMaxValueNodes)
            return false;
    }
    return true;
}
} // namespace

nlohmann::json attrs_to_json(const ArgMap& args) {
    if (!attrs_within_limits(args))
        return nlohmann::json::object();
    return JsonWriter{}.attrs(args);
}

nlohmann::json attrs_to_json(const ArgMap& args, bool (*keep)(std::string_view key, const Value& value)) {
    if (!attrs_within_limits(args, keep))
        return nlohmann::json::object();
    return JsonWriter{}.attrs(args, keep);
}

Result<nlohmann::json> try_attrs_to_json(const ArgMap& args) {
    if (!attrs_within_limits(args))
        return value_limit_diagnostic();
    JsonWriter w;
    nlohmann::json out = w.attrs(args);
    if (w.truncated)
        return value_limit_diagnostic();
    return out;
}

// NaN, Null and a function all become null and so compare equal, as do 1 mm and a plain 1.
Result<bool> values_equal_as_json(const Value& a, const Value& b) {
    QV_TRY_ASSIGN(nlohmann::json ja, try_value_to_json(a));
    QV_TRY_ASSIGN(nlohmann::json jb, try_value_to_json(b));
    return ja == jb;
}

std::string value_to_text(const Value& value) {
    const Value& v = value.follow_measured();
    switch (v.kind()) {
    case ValueKind::Null:
        return "null";
    case ValueKind::Number:
        return util::format_number(v.as_number().value);
    case ValueKind::Bool:
        return v.as_bool() ? "true" : "false";
    case ValueKind::Text:
        return v.as_text().text;
    case ValueKind::Color:
        return format_color(*v.as_color());
    default:
        return {};
    }
}

// The reader's `truncated` flag is dropped here, so the caller cannot see that deep parts became
// Null; try_json_to_value reports it.
Value json_to_value(const nlohmann::json& json) {
    return ValueReader<nlohmann::json>{}.read(json);
}

Value json_to_value(const nlohmann::ordered_json& json) {
    return ValueReader<nlohmann::ordered_json>{}.read(json);
}

Result<Value> try_json_to_value(const nlohmann::json& json) {
    ValueReader<nlohmann::json> r;
    Value out = r.read(json);
    if (r.truncated)
        return value_limit_diagnostic();
    return out;
}

} // namespace quivane::core
