#pragma once
// The bytes of a font file among the test fixtures (empty when it cannot be read).

#include <cstdio>
#include <string>

namespace quivane::fixtures {

inline std::string read_font_fixture(const std::string& name) {
    std::FILE* f = std::fopen((std::string(QUIVANE_FIXTURES) + "/fonts/" + name).c_str(), "rb");
    std::string out;
    if (!f)
        return out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

} // namespace quivane::fixtures
