#pragma once
// A reference to one preset of the colormap registry, read forwards or backwards.

#include <cstddef>

namespace quivane::core {

struct Colormap {
    std::size_t index = 0; // position of the preset in the registry
    bool reversed = false;

    friend bool operator==(const Colormap&, const Colormap&) = default;
};

} // namespace quivane::core
