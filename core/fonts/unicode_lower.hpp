#pragma once
// Lower case by the Unicode rules (full mappings, root locale), as family names and font file names are
// compared.

#include <string>
#include <string_view>

namespace quivane::core {

std::string unicode_lower(std::string_view text);

} // namespace quivane::core
