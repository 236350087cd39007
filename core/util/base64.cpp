#include "core/util/base64.hpp"

#include <cstring>

namespace quivane::util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// 1 for every byte outside the alphabet (the padding included), as a table so that a long text is checked
// without a branch per byte.
struct NotInAlphabet {
    unsigned char flag[256];
    constexpr NotInAlphabet() : flag() {
        for (int c = 0; c < 256; ++c)
            flag[c] = value_of(static_cast<char>(c)) < 0 ? 1 : 0;
    }
};
constexpr NotInAlphabet kNotInAlphabet;

// The two characters of every 12-bit half of a group, so that a group takes two look-ups.
struct CharacterPairs {
    char pair[4096][2];
    constexpr CharacterPairs() : pair() {
        for (int v = 0; v < 4096; ++v) {
            pair[v][0] = kAlphabet[v >> 6];
            pair[v][1] = kAlphabet[v & 63];
        }
    }
};
constexpr CharacterPairs kPairs;

} // namespace

void append_base64(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Whole groups written in place: a photograph's PNG runs to megabytes.
    const std::size_t groups = bytes.size() / 3, start = out.size();
    out.resize(start + groups * 4);
    char* o = out.data() + start;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        std::memcpy(o, kPairs.pair[v >> 12], 2);
        std::memcpy(o + 2, kPairs.pair[v & 4095], 2);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1])
                                                                      << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string s;
    append_base64(s, bytes);
    return s;
}

std::optional<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value_of(c);
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

bool is_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return false;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    unsigned char outside = 0;
    for (std::size_t i = 0; i + pad < text.size(); ++i)
        outside |= kNotInAlphabet.flag[static_cast<unsigned char>(text[i])];
    return outside == 0;
}

} // namespace quivane::util
