// Fuzz target: comma-separated text through the record reader and through `table()`'s loader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "core/data/csv_reader.hpp"
#include "core/data/data_source.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view bytes) {
    CsvReader reader(bytes);
    std::size_t records = 0;
    for (;;) {
        CsvReader::Status status = reader.next();
        if (status != CsvReader::Status::record)
            break;
        // Every field of a record can be read (the sanitizer checks the views), and a record starts inside
        // the text.
        std::size_t field_bytes = 0;
        for (std::size_t i = 0; i < reader.field_count(); ++i)
            field_bytes += reader.field(i).size();
        if (field_bytes > 2 * bytes.size() || reader.position().byte > bytes.size() ||
            reader.position().record != records)
            std::abort();
        ++records;
    }
    (void)load_data_source("table", "/fuzz/data.csv", bytes, "/fuzz/main.qui", Loc{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
