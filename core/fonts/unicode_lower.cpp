#include "core/fonts/unicode_lower.hpp"

#include <unicode/ustring.h>

namespace quivane::core {

std::string unicode_lower(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // ICU's C functions (a malformed sequence reads as U+FFFD; the root locale's case mapping), which load
    // without the C++ library of ICU. UTF-16 needs no more units than UTF-8 has bytes; lowering may
    // lengthen the text (U+0130 becomes two characters), and each unit gives at most three bytes.
    const auto size = static_cast<int32_t>(text.size());
    std::u16string units(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), size, &length, text.data(), size, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);
    std::u16string lower(static_cast<std::size_t>(length), u'\0');
    int32_t lowered = u_strToLower(lower.data(), length, units.data(), length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        lower.assign(static_cast<std::size_t>(lowered), u'\0');
        lowered = u_strToLower(lower.data(), lowered, units.data(), length, "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);
    std::string out(3 * static_cast<std::size_t>(lowered), '\0');
    int32_t bytes = 0;
    u_strToUTF8WithSub(out.data(), 3 * lowered, &bytes, lower.data(), lowered, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

} // namespace quivane::core
