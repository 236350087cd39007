/*
 * Fills two tables of function pointers at run time through dlopen and dlsym; the header's name
 * lists both declare the table members and drive the lookups here, so the two cannot drift apart.
 */
#include "render/draw/text_libraries.hpp"

#include <optional>

#include <dlfcn.h>

namespace quivane::render {

// Needs `library`, `table` and `complete` in the expanding scope; one missing symbol keeps
// `complete` false whatever later lookups find.
#define QV_DRAW_LIBRARY_LOAD(name)                                                                           \
    table.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                               \
    complete = complete && table.name != nullptr;

const HarfBuzz* harfbuzz() {
    // Concurrent first callers wait for one initialisation, and a failure is kept too, so later
    // calls return null without retrying.
    static const std::optional<HarfBuzz> loaded = []() -> std::optional<HarfBuzz> {
        // The handle stays open because the table's pointers are valid only while the library is
        // mapped.
        void* library = ::dlopen("libharfbuzz.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        HarfBuzz table;
        bool complete = true;
        QV_DRAW_HARFBUZZ_FUNCTIONS(QV_DRAW_LIBRARY_LOAD)
        return complete ? std::optional<HarfBuzz>(table) : std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

// Loaded apart from harfbuzz(), so a missing subset library leaves that table usable.
const HarfBuzzSubset* harfbuzz_subset() {
    static const std::optional<HarfBuzzSubset> loaded = []() -> std::optional<HarfBuzzSubset> {
        void* library = ::dlopen("libharfbuzz-subset.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        HarfBuzzSubset table;
        bool complete = true;
        QV_DRAW_HARFBUZZ_SUBSET_FUNCTIONS(QV_DRAW_LIBRARY_LOAD)
        return complete ? std::optional<HarfBuzzSubset>(table) : std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace quivane::render
