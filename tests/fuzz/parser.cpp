// Fuzz target: a text parsed as a whole document and as one expression.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/parser/parser.hpp"
#include "core/util/utf8.hpp"

using namespace quivane::core;

namespace {

// A failure names a place inside the text.
template <class R> void check_failure(const R& result, std::string_view text) {
    if (result.ok())
        return;
    const Loc& loc = result.error().loc;
    if (loc.offset > text.size() || loc.line == 0 || loc.column == 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Documents are checked for UTF-8 before they reach the parser.
    if (!quivane::util::is_valid_utf8(text))
        return -1;
    check_failure(parse_module_text(text, "fuzz.qui"), text);
    check_failure(parse_expression_text(text, "fuzz.qui"), text);
    return 0;
}
