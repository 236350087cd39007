#pragma once
// Typed reading and changing of argument maps, lengths in millimetres, and moving a diagnostic to the place
// in the user's document where the offending call was written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"
#include "core/util/units.hpp"

namespace quivane::core {

// The stored value, not following Measured; null when the key is absent.
const Value* find_attr(const ArgMap& args, std::string_view key);

// value_to_text of the stored value, or the default when absent. For "fill", "background" and keys of at
// least five bytes ending in "color", the text (stored or default) is colour-normalised.
std::string get_text_attr(const ArgMap& args, std::string_view key, std::string_view fallback);

// The number of a Number (unit ignored), following Measured; the default when absent or of another kind.
double get_number_attr(const ArgMap& args, std::string_view key, double fallback);
// The number stored under `key` (looking through measured values); none when absent or not a number.
std::optional<double> find_number_attr(const ArgMap& args, std::string_view key);

// The flag of a Bool (not following Measured); the default when absent or of another kind.
bool get_bool_attr(const ArgMap& args, std::string_view key, bool fallback);

// A copy of the items of a List, following Measured; empty when absent or of another kind.
List get_list_attr(const ArgMap& args, std::string_view key);

// One number per item of a List (NaN for an item that is not a Number), following Measured for the list
// and for each item; empty when absent or of another kind.
std::vector<double> get_number_list_attr(const ArgMap& args, std::string_view key);

// Stores the value under the key; returns the value it replaced, if any.
std::optional<Value> insert_attr(ArgMap& args, std::string key, Value value);
// A summary of the keys of an argument map for checks that probe many names a map seldom holds:
// `may_hold` is false only for a key the map does not hold (a true answer still needs the lookup).
class ArgKeyFilter {
public:
    explicit ArgKeyFilter(const ArgMap& args) {
        for (const auto& entry : args)
            bits_ |= bit(entry.first);
    }
    bool may_hold(std::string_view key) const { return (bits_ & bit(key)) != 0; }

private:
    static std::uint64_t bit(std::string_view key) {
        std::size_t h = key.size() * 7;
        if (!key.empty())
            h +=
                static_cast<unsigned char>(key.back()) * 3u + static_cast<unsigned char>(key[key.size() / 2]);
        return std::uint64_t{1} << (h & 63u);
    }
    std::uint64_t bits_ = 0;
};

// find_attr after the filter of the same map.
inline const Value* find_attr(const ArgMap& args, const ArgKeyFilter& keys, std::string_view key) {
    return keys.may_hold(key) ? find_attr(args, key) : nullptr;
}

// Removes the key; returns the removed value, if any.
std::optional<Value> remove_attr(ArgMap& args, std::string_view key);

// A copy of the items of a List (following Measured); empty for any other kind.
List clone_list_items(const Value& value);

// What reading lengths needs from the load: the document whose text is read (for diagnostics), the unit of
// bare numbers and the pixels per inch of px lengths. Builders that need no more of the load take this.
struct UnitContext {
    std::string_view file;
    std::string_view default_unit = "mm";
    double layout_dpi = util::kDefaultDpi;

    // A diagnostic at `file`.
    Diagnostic error(std::string_view code, std::string_view message, Loc loc) const {
        return new_diagnostic(code, message, file, loc);
    }
};

// A length in millimetres with the context's unit and DPI; E_UNIT "需要有限的物理长度" for anything that is
// not a finite length.
Result<double> require_finite_length(const UnitContext& units, const Value& value, Loc loc);

// A Number (following Measured) in millimetres, using its own unit or, when it has none, `default_unit`.
// Nothing for a value that is not a Number or a unit that is not a length.
std::optional<double> length_to_mm(const Value& value, std::string_view default_unit, double dpi);

// The Number with unit "mm".
Value new_mm_length(double mm);

// Moves the diagnostic to the "file" and "loc" of an origin record (a Map under `__call_origin` or
// `__placement_origin`). A missing or malformed origin leaves the affected fields unchanged.
Diagnostic relocate_diagnostic_to_origin(Diagnostic diagnostic, const Value* origin);

// Relocates an "E_PLOT" diagnostic to the map's `__call_origin`; other diagnostics are returned unchanged.
Diagnostic relocate_plot_diagnostic(Diagnostic diagnostic, const ArgMap& args);

// The string under `key` when `json` is an object and that entry is a string, else the default. The result
// refers into `json` or to the default.
std::string_view json_get_str_or(const nlohmann::json& json, std::string_view key, std::string_view fallback);

} // namespace quivane::core
