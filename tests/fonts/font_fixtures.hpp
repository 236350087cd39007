#pragma once
// The font files of tests/fixtures/fonts (see make_variants.py there) and helpers to patch their tables.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/fonts/sfnt_reader.hpp"

namespace quivane::test {

inline std::string font_fixture_path(std::string_view name) {
    return std::string(QUIVANE_FIXTURES) + "/fonts/" + std::string(name);
}

inline std::string read_font_fixture(std::string_view name) {
    std::ifstream in(font_fixture_path(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Offset of table `tag` of the plain font file `bytes` (the table must exist).
inline std::size_t table_offset(const std::string& bytes, std::string_view tag) {
    auto count = *core::read_u16(bytes, 4);
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t record = 12 + 16 * k;
        if (std::string_view(bytes).substr(record, 4) == tag)
            return *core::read_u32(bytes, record + 8);
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

inline void put_u16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = char(value >> 8);
    bytes[offset + 1] = char(value);
}

} // namespace quivane::test
