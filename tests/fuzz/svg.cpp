// Fuzz target: SVG files through the sanitiser. An accepted file's canonical text must itself be accepted
// and come out unchanged, with the same size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/assets/svg_sanitize.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view input) {
    auto first = sanitize_svg(input, "/fuzz/a.svg", "/fuzz/main.qui", Loc{});
    if (!first.ok()) {
        if (first.error().code != "E_SVG")
            std::abort();
        return;
    }
    auto again = sanitize_svg(first->text, "/fuzz/a.svg", "/fuzz/main.qui", Loc{});
    if (!again.ok() || again->text != first->text || again->width != first->width ||
        again->height != first->height)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
