#include <gtest/gtest.h>

#include "core/util/base64.hpp"

#include <random>
#include <string>
#include <vector>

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

// Lengths 0 to 7 cover every padding and the ends of the two-group loads: each input is shorter than,
// just as long as, or just longer than a load.
TEST(Base64, ShortInputsOfEveryLength) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"foobar\xff", "Zm9vYmFy/w=="},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(util::base64_encode(input), expected) << input;
        EXPECT_EQ(util::base64_length(input.size()), expected.size()) << input;
    }
}

// A large random buffer, encoded whole from every alignment and cut at many lengths, gives the reference
// text; written piece by piece at multiples of three into a buffer, it gives the same text.
TEST(Base64, LargeRandomBufferMatchesTheReference) {
    std::mt19937 random(20261216);
    std::string bytes(300007, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    const std::string_view all(bytes);
    const std::string reference = encode_bit_by_bit(all);
    EXPECT_EQ(util::base64_encode(all), reference);
    for (std::size_t from = 0; from < 8; ++from)
        for (std::size_t length :
             {std::size_t(8), std::size_t(13), std::size_t(14), std::size_t(4097), all.size() - from})
            EXPECT_EQ(util::base64_encode(all.substr(from, length)),
                      encode_bit_by_bit(all.substr(from, length)))
                << from << " " << length;

    for (std::size_t piece : {std::size_t(3), std::size_t(6), std::size_t(49152)}) {
        std::vector<char> buffer(util::base64_length(piece));
        std::string joined;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            const std::string_view input = all.substr(at, piece);
            char* end = util::write_base64(buffer.data(), input);
            ASSERT_EQ(static_cast<std::size_t>(end - buffer.data()), util::base64_length(input.size()));
            joined.append(buffer.data(), end);
        }
        EXPECT_EQ(joined, reference) << piece;
    }
}
