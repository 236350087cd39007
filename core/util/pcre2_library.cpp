// The PCRE2 functions the program calls, defined here under the library's own names for 8-bit code units
// (pcre2_compile is pcre2_compile_8) and forwarded to libpcre2-8, which is opened on the first call (core/
// util/shared_library.hpp): the patterns are compiled on first use, so a run that formats no number and
// reads no stylesheet text (most runs of `validate`, `--version`) does not load the library at start-up.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/util/shared_library.hpp"

#define QV_PCRE2_FUNCTIONS(X)                                                                                \
    X(pcre2_compile)                                                                                         \
    X(pcre2_code_free)                                                                                       \
    X(pcre2_get_error_message)                                                                               \
    X(pcre2_get_ovector_count)                                                                               \
    X(pcre2_get_ovector_pointer)                                                                             \
    X(pcre2_match)                                                                                           \
    X(pcre2_match_context_create)                                                                            \
    X(pcre2_match_context_free)                                                                              \
    X(pcre2_match_data_create_from_pattern)                                                                  \
    X(pcre2_match_data_free)                                                                                 \
    X(pcre2_pattern_info)                                                                                    \
    X(pcre2_set_depth_limit)                                                                                 \
    X(pcre2_set_match_limit)

namespace {

QV_SHARED_LIBRARY_TABLE(Pcre2Library, pcre2_library, QUIVANE_SONAME_PCRE2, QV_PCRE2_FUNCTIONS)

} // namespace

extern "C" {

pcre2_code* pcre2_compile(PCRE2_SPTR pattern, PCRE2_SIZE length, uint32_t options, int* error_code,
                          PCRE2_SIZE* error_offset, pcre2_compile_context* context) {
    return pcre2_library().pcre2_compile(pattern, length, options, error_code, error_offset, context);
}

void pcre2_code_free(pcre2_code* code) {
    pcre2_library().pcre2_code_free(code);
}

int pcre2_get_error_message(int error_code, PCRE2_UCHAR* buffer, PCRE2_SIZE size) {
    return pcre2_library().pcre2_get_error_message(error_code, buffer, size);
}

uint32_t pcre2_get_ovector_count(pcre2_match_data* data) {
    return pcre2_library().pcre2_get_ovector_count(data);
}

PCRE2_SIZE* pcre2_get_ovector_pointer(pcre2_match_data* data) {
    return pcre2_library().pcre2_get_ovector_pointer(data);
}

int pcre2_match(const pcre2_code* code, PCRE2_SPTR subject, PCRE2_SIZE length, PCRE2_SIZE start,
                uint32_t options, pcre2_match_data* data, pcre2_match_context* context) {
    return pcre2_library().pcre2_match(code, subject, length, start, options, data, context);
}

pcre2_match_context* pcre2_match_context_create(pcre2_general_context* context) {
    return pcre2_library().pcre2_match_context_create(context);
}

void pcre2_match_context_free(pcre2_match_context* context) {
    pcre2_library().pcre2_match_context_free(context);
}

pcre2_match_data* pcre2_match_data_create_from_pattern(const pcre2_code* code,
                                                       pcre2_general_context* context) {
    return pcre2_library().pcre2_match_data_create_from_pattern(code, context);
}

void pcre2_match_data_free(pcre2_match_data* data) {
    pcre2_library().pcre2_match_data_free(data);
}

int pcre2_pattern_info(const pcre2_code* code, uint32_t what, void* where) {
    return pcre2_library().pcre2_pattern_info(code, what, where);
}

int pcre2_set_depth_limit(pcre2_match_context* context, uint32_t value) {
    return pcre2_library().pcre2_set_depth_limit(context, value);
}

int pcre2_set_match_limit(pcre2_match_context* context, uint32_t value) {
    return pcre2_library().pcre2_set_match_limit(context, value);
}

} // extern "C"
