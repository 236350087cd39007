#pragma once
// Base64 with the standard alphabet of RFC 4648, "=" padding and no line breaks.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::util {

std::string base64_encode(std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);

// The length of the Base64 text of `size` bytes.
constexpr std::size_t base64_length(std::size_t size) {
    return (size + 2) / 3 * 4;
}
// Writes the Base64 text of `bytes` to `out`, which has room for `base64_length(bytes.size())` characters,
// and returns the end of what it wrote. The text of bytes cut at multiples of three is the text of the whole
// cut at the corresponding places, so a long text can be written piece by piece into a bounded buffer.
char* write_base64(char* out, std::string_view bytes);

// Decodes padded or unpadded Base64; nullopt for any other character or a bad length.
std::optional<std::string> base64_decode(std::string_view text);

// True when `text` holds only the Base64 alphabet with correct padding, so it can stand in markup as is.
bool is_base64(std::string_view text);

} // namespace quivane::util
