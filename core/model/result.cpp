/*
 * Ends the process after one report line, flushed because abort need not flush streams.
 */
#include "core/model/result.hpp"

namespace quivane::core {

void invariant_failure(const char* file, int line, const char* message) {
    std::fprintf(stderr, "quivane: internal error in thread main at %s:%d: %s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

} // namespace quivane::core
