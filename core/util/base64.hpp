#pragma once
// Base64 with the standard alphabet of RFC 4648, "=" padding and no line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace quivane::util {

std::string base64_encode(std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);

// Decodes padded or unpadded Base64; nullopt for any other character or a bad length.
std::optional<std::string> base64_decode(std::string_view text);

// True when `text` holds only the Base64 alphabet with correct padding, so it can stand in markup as is.
bool is_base64(std::string_view text);

} // namespace quivane::util
