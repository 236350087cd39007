// Fuzz target: a JSON data file through the reader and through the loaders of `array()`, `dict()` and
// `table()` (a JSON object of columns).

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/data/data_source.hpp"
#include "core/data/json_reader.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view bytes) {
    auto parsed = read_json_text(bytes);
    if (!parsed.ok())
        return; // every loader below starts with the same reader and would fail the same way
    for (std::string_view kind : {"array", "dict", "table"})
        (void)load_data_source(kind, "/fuzz/data.json", bytes, "/fuzz/main.qui", Loc{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
