#include "core/util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quivane::util {

namespace {

// Length of the sequence that starts with `b`, or 0 for a byte that cannot start one.
int sequence_length(unsigned char b) {
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// Decodes one valid sequence at `pos`, or returns false.
bool decode_valid(std::string_view t, std::size_t pos, char32_t& cp, int& len) {
    auto b0 = static_cast<unsigned char>(t[pos]);
    len = sequence_length(b0);
    if (len == 0 || pos + static_cast<std::size_t>(len) > t.size())
        return false;
    if (len == 1) {
        cp = b0;
        return true;
    }
    cp = b0 & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(t[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return false;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return false;
    return true;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        int len;
        if (!decode_valid(text, pos, cp, len))
            return false;
        pos += static_cast<std::size_t>(len);
    }
    return true;
}

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
    char32_t cp;
    int len;
    if (decode_valid(text, pos, cp, len)) {
        pos += static_cast<std::size_t>(len);
        return cp;
    }
    ++pos;
    return 0xFFFD;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf16_length(std::string_view text) {
    // One unit per byte that is no continuation byte (10xxxxxx), and a second one for each lead byte of a
    // four-byte sequence (11110xxx). Eight bytes at a time: the top bit of each byte of a mask tells
    // whether that byte is one of these (a left shift by k brings bit 7-k of each byte to its top bit).
    constexpr std::uint64_t kTop = 0x8080808080808080ULL;
    std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        const std::uint64_t continuation = w & ~(w << 1) & kTop;
        const std::uint64_t four = w & (w << 1) & (w << 2) & (w << 3) & ~(w << 4) & kTop;
        // Only top bits are set: gathered into the highest byte by one multiplication (no population count
        // instruction is assumed).
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        n = n - static_cast<std::size_t>(((continuation >> 7) * kOnes) >> 56) +
            static_cast<std::size_t>(((four >> 7) * kOnes) >> 56);
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80)
            --n;
        if ((b & 0xF8) == 0xF0)
            ++n;
    }
    return n;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80)
            ++n;
    return n;
}

bool is_hidden_in_messages(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C ||
           cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0xFEFF || cp == 0x200B || (cp >= 0x2060 && cp <= 0x2064) || cp == 0x00AD || cp == 0x180E;
}

bool is_unicode_white_space(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_leading_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_white_space(decode_utf8(text, next)))
            break;
        begin = next;
    }
    return text.substr(begin);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    text = trim_leading_unicode_white_space(text);
    // Trailing: step back over one UTF-8 sequence at a time.
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        std::size_t pos = start;
        char32_t cp = decode_utf8(text, pos);
        if (pos != end || !is_unicode_white_space(cp))
            break;
        end = start;
    }
    return text.substr(0, end);
}

} // namespace quivane::util
