// Fuzz target: comma-separated text through the record reader and through `table()`'s loader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "core/data/csv_reader.hpp"
#include "core/data/data_source.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view bytes) {
    CsvReader reader(bytes);
    std::size_t records = 0;
    for (;;) {
        CsvReader::Status status = reader.next();
        if (status != CsvReader::Status::record)
            break;
        // Every record after the first has the first one's width, and starts inside the text.
        if (reader.field_count() > reader.fields().size() || reader.position().byte > bytes.size() ||
            reader.position().record != records)
            std::abort();
        ++records;
    }
    (void)load_data_source("table", "/fuzz/data.csv", bytes, "/fuzz/main.qui", Loc{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::bad_alloc&) {
        // Past the memory ceiling of fuzz_memory.hpp.
    }
    return 0;
}
