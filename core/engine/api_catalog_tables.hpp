#pragma once
// The constant tables that tools/gen_api_catalog_tables.py writes from the catalog at build time. Only the
// catalog's own lookups read them; everyone else goes through core/engine/api_catalog.hpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/engine/api_catalog.hpp"

namespace quivane::core::catalog_tables {

struct NamedIndex {
    util::PooledText name_text;
    std::uint32_t index;

    std::string_view name() const { return name_text.in(kText); }
};

struct PredefinedWord {
    util::PooledText name_text, value_text;
    bool is_text; // false: the catalog's value is not a text, and the word has no value

    std::string_view name() const { return name_text.in(kText); }
    std::string_view value() const { return value_text.in(kText); }
};

// The built-ins in catalog order.
std::span<const ApiSignature> signatures();

// Indexes into signatures() in byte order of the name; of equal names only the first one.
std::span<const NamedIndex> signatures_by_name();

// The predefined words in byte order of the name; of equal names only the first one.
std::span<const PredefinedWord> predefined_by_name();

// The style property names in byte order, without repetitions.
std::span<const std::string_view> style_properties_by_name();

} // namespace quivane::core::catalog_tables
