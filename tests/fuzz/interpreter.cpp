// Fuzz target: a small document parsed and run into a scene, as `quivane validate` loads it, but with
// tight limits so that no single input takes long: a lower step limit, short inputs (see tools/fuzz), the
// memory ceiling of fuzz_memory.hpp, and files served from memory only (a document may read any file its
// user can read; the fuzzer must not).

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/loading.hpp"
#include "core/scene/scene_services.hpp"
#include "core/util/utf8.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

// Statements plus placements of one input. The command line allows a million; two thousand still run loops,
// functions and placements, and keep work that grows with the square of the steps (a list appended to
// itself, copied each time) to a fraction of a second under the sanitizers.
constexpr std::uint64_t kFuzzSteps = 2'000;

// Files a document may name, relative to its own directory /fuzz.
ResourceStore fuzz_resources() {
    ResourceStore s;
    s.allow_filesystem = false;
    s.files["/fuzz/data.csv"] = "x,y,name\n1,2,a\n3,4.5,b\n,6,\"c,d\"\n";
    s.files["/fuzz/data.json"] = "{\"x\": [1, 2, 3], \"y\": [4, null, 6]}";
    s.files["/fuzz/rows.json"] = "[[1, 2], [3, 4]]";
    s.files["/fuzz/style.qcss"] = "rect { fill: #336699; border-width: 0.5mm; }\n.a { opacity: 0.5; }\n";
    s.files["/fuzz/lib.qui"] = "export function twice(v) { return v * 2 }\nexport k = 3mm\n";
    return s;
}

void run(std::string_view text) {
    static const Services services = scene_services();
    static const ResourceStore resources = fuzz_resources();
    auto interp = std::make_unique<Interpreter>();
    interp->services = services;
    interp->current_file = "/fuzz/main.qui";
    interp->resources = resources;
    interp->max_steps = kFuzzSteps;
    start_stack_guard(*interp);
    auto document = run_entry_document(*interp, text);
    release_load_state(*interp);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The loader refuses a document that is not UTF-8 before parsing it.
    if (!quivane::util::is_valid_utf8(text))
        return -1;
    return quivane::fuzz::run_within_ceiling(text, run);
}
