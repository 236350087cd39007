#include <gtest/gtest.h>

#include "core/util/base64.hpp"

#include <string>

using namespace quivane;

namespace {

// Base64 six bits at a time, the slow way, as the reference for the encoder's table look-ups.
std::string encode_bit_by_bit(std::string_view bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

} // namespace

TEST(Base64, EveryByteInEveryPositionOfAGroupAndEveryPadding) {
    std::string bytes;
    for (int shift = 0; shift < 3; ++shift)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>((b * 7 + shift * 85) & 0xFF);
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3),
                               bytes.size() - 1, bytes.size() - 2, bytes.size()}) {
        const std::string_view input = std::string_view(bytes).substr(0, length);
        const std::string encoded = util::base64_encode(input);
        EXPECT_EQ(encoded, encode_bit_by_bit(input)) << length;
        EXPECT_EQ(util::base64_decode(encoded), std::string(input)) << length;
    }
    EXPECT_EQ(util::base64_encode("Man"), "TWFu");
    EXPECT_EQ(util::base64_encode("Ma"), "TWE=");
    std::string out = "prefix:";
    util::append_base64(out, "\xff\xff\xff");
    EXPECT_EQ(out, "prefix:////");
}
