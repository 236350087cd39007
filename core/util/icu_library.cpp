// The ICU functions the program calls (line breaks, bidirectional runs, case mapping, character
// properties, mirrored forms and canonical compositions), defined here under ICU's own versioned names and
// forwarded to libicuuc, which is opened on the first call (core/util/shared_library.hpp). A run that lays
// out no text and reads no SVG image (most runs of `validate`, `--version`) then does not load ICU and its
// data library at start-up. The callers include ICU's headers and call the functions as usual.

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include "core/util/shared_library.hpp"

// Each definition below calls a member of the table built from this list, so a new forwarder needs
// its entry here as well as its definition. ICU's headers turn these plain names into macros for
// the versioned symbols, and the definitions and member accesses go through the same renaming,
// which keeps them in step.
#define QV_ICU_FUNCTIONS(X)                                                                                  \
    X(ubrk_open)                                                                                             \
    X(ubrk_close)                                                                                            \
    X(ubrk_setUText)                                                                                         \
    X(ubrk_first)                                                                                            \
    X(ubrk_next)                                                                                             \
    X(utext_openUTF8)                                                                                        \
    X(utext_close)                                                                                           \
    X(ubidi_open)                                                                                            \
    X(ubidi_openSized)                                                                                       \
    X(ubidi_close)                                                                                           \
    X(ubidi_setPara)                                                                                         \
    X(ubidi_getLevels)                                                                                       \
    X(ubidi_countParagraphs)                                                                                 \
    X(ubidi_getParagraphByIndex)                                                                             \
    X(ubidi_setLine)                                                                                         \
    X(ubidi_countRuns)                                                                                       \
    X(ubidi_getVisualRun)                                                                                    \
    X(u_charType)                                                                                            \
    X(u_hasBinaryProperty)                                                                                   \
    X(u_strToLower)                                                                                          \
    X(u_strFromUTF8WithSub)                                                                                  \
    X(u_strToUTF8WithSub)                                                                                    \
    X(u_charMirror)                                                                                          \
    X(u_getBidiPairedBracket)                                                                                \
    X(u_getIntPropertyValue)                                                                                 \
    X(unorm2_getNFDInstance)                                                                                 \
    X(unorm2_getRawDecomposition)                                                                            \
    X(unorm2_composePair)

namespace {

// The table has internal linkage, so other translation units reach the library only through the C
// functions defined below.
QV_SHARED_LIBRARY_TABLE(IcuLibrary, icu_library, QUIVANE_SONAME_ICUUC, QV_ICU_FUNCTIONS)

} // namespace

// The signature has to agree with the one in ICU's header: with C linkage a different parameter
// list is a conflicting declaration, not an overload. The iterator returned belongs to the caller,
// who ends it with ubrk_close.
U_CAPI UBreakIterator* U_EXPORT2 ubrk_open(UBreakIteratorType type, const char* locale, const UChar* text,
                                           int32_t length, UErrorCode* status) {
    // The member of the table is called, not this function; the bare name here would call itself
    // without end.
    return icu_library().ubrk_open(type, locale, text, length, status);
}

U_CAPI void U_EXPORT2 ubrk_close(UBreakIterator* bi) {
    icu_library().ubrk_close(bi);
}

// The iterator does not copy the characters behind the UText, so they must stay in place and
// unchanged while it is in use. Boundaries then come back in the UText's native units, which are
// bytes for one opened by utext_openUTF8.
U_CAPI void U_EXPORT2 ubrk_setUText(UBreakIterator* bi, UText* text, UErrorCode* status) {
    icu_library().ubrk_setUText(bi, text, status);
}

U_CAPI int32_t U_EXPORT2 ubrk_first(UBreakIterator* bi) {
    return icu_library().ubrk_first(bi);
}

// Returns UBRK_DONE (-1) once the end has been passed. For line breaks in the UTF-8 text "é a",
// ubrk_first gives 0 and successive calls give 3 (two bytes of é and the space), 4 and then -1.
U_CAPI int32_t U_EXPORT2 ubrk_next(UBreakIterator* bi) {
    return icu_library().ubrk_next(bi);
}

// A null `ut` makes ICU allocate the UText; otherwise the caller's own structure is filled, which
// must have been initialised first. A `length` of -1 means that `s` ends at a NUL. The bytes are
// referred to, not copied.
U_CAPI UText* U_EXPORT2 utext_openUTF8(UText* ut, const char* s, int64_t length, UErrorCode* status) {
    return icu_library().utext_openUTF8(ut, s, length, status);
}

// Gives back null for a UText that ICU allocated and the same pointer for one the caller supplied,
// so the result has to be passed on.
U_CAPI UText* U_EXPORT2 utext_close(UText* ut) {
    return icu_library().utext_close(ut);
}

U_CAPI UBiDi* U_EXPORT2 ubidi_open() {
    return icu_library().ubidi_open();
}

// A size of 0 lets that part of the memory grow on demand; a positive one is reserved now and is
// then the limit, so a longer text fails in ubidi_setPara.
U_CAPI UBiDi* U_EXPORT2 ubidi_openSized(int32_t max_length, int32_t max_run_count, UErrorCode* status) {
    return icu_library().ubidi_openSized(max_length, max_run_count, status);
}

U_CAPI void U_EXPORT2 ubidi_close(UBiDi* bidi) {
    icu_library().ubidi_close(bidi);
}

// The object keeps pointers to `text` and to `embedding_levels` when given, so both must outlive
// its use, including its use through line objects made by ubidi_setLine.
U_CAPI void U_EXPORT2 ubidi_setPara(UBiDi* bidi, const UChar* text, int32_t length, UBiDiLevel level,
                                    UBiDiLevel* embedding_levels, UErrorCode* status) {
    icu_library().ubidi_setPara(bidi, text, length, level, embedding_levels, status);
}

// The array belongs to the UBiDi object and holds one level per UTF-16 unit; setting another text
// or closing the object ends its validity. Odd levels run right to left.
U_CAPI const UBiDiLevel* U_EXPORT2 ubidi_getLevels(UBiDi* bidi, UErrorCode* status) {
    return icu_library().ubidi_getLevels(bidi, status);
}

U_CAPI int32_t U_EXPORT2 ubidi_countParagraphs(UBiDi* bidi) {
    return icu_library().ubidi_countParagraphs(bidi);
}

// `index` runs from 0 to ubidi_countParagraphs minus 1. The range is half open, and `limit` lies
// after the paragraph separator when there is one.
U_CAPI void U_EXPORT2 ubidi_getParagraphByIndex(const UBiDi* bidi, int32_t index, int32_t* start,
                                                int32_t* limit, UBiDiLevel* level, UErrorCode* status) {
    icu_library().ubidi_getParagraphByIndex(bidi, index, start, limit, level, status);
}

// `line` shares the data of `paragraph`, which must already have gone through ubidi_setPara and
// must stay open and unchanged while the line is used. The range must not cross a paragraph
// boundary.
U_CAPI void U_EXPORT2 ubidi_setLine(const UBiDi* paragraph, int32_t start, int32_t limit, UBiDi* line,
                                    UErrorCode* status) {
    icu_library().ubidi_setLine(paragraph, start, limit, line, status);
}

U_CAPI int32_t U_EXPORT2 ubidi_countRuns(UBiDi* bidi, UErrorCode* status) {
    return icu_library().ubidi_countRuns(bidi, status);
}

// `index` counts runs from left to right, from 0 to ubidi_countRuns minus 1, while `start` is a
// logical position within the line. There is no status parameter, so errors have to be caught at
// ubidi_countRuns.
U_CAPI UBiDiDirection U_EXPORT2 ubidi_getVisualRun(UBiDi* bidi, int32_t index, int32_t* start,
                                                   int32_t* length) {
    return icu_library().ubidi_getVisualRun(bidi, index, start, length);
}

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) {
    return icu_library().u_charType(c);
}

U_CAPI UBool U_EXPORT2 u_hasBinaryProperty(UChar32 c, UProperty which) {
    return icu_library().u_hasBinaryProperty(c, which);
}

// The result is the length needed even if it exceeds `capacity`, in which case the status reports
// an overflow and the caller can retry with a larger buffer. Lower-casing can lengthen text: İ
// (one unit) becomes i and a combining dot (two units) in the root locale.
U_CAPI int32_t U_EXPORT2 u_strToLower(UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                                      const char* locale, UErrorCode* status) {
    return icu_library().u_strToLower(dest, capacity, src, length, locale, status);
}

// Ill-formed bytes become `substitute` and are counted in `substitutions`; a negative `substitute`
// makes them an error instead. Lengths here are bytes for `src` and UTF-16 units for `dest`.
U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t capacity, int32_t* dest_length,
                                             const char* src, int32_t length, UChar32 substitute,
                                             int32_t* substitutions, UErrorCode* status) {
    return icu_library().u_strFromUTF8WithSub(dest, capacity, dest_length, src, length, substitute,
                                              substitutions, status);
}

// The opposite direction, where an unpaired surrogate is what gets substituted. One UTF-16 unit
// can need three bytes, so a `capacity` equal to `length` is enough only for ASCII.
U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t capacity, int32_t* dest_length,
                                          const UChar* src, int32_t length, UChar32 substitute,
                                          int32_t* substitutions, UErrorCode* status) {
    return icu_library().u_strToUTF8WithSub(dest, capacity, dest_length, src, length, substitute,
                                            substitutions, status);
}

U_CAPI UChar32 U_EXPORT2 u_charMirror(UChar32 c) {
    return icu_library().u_charMirror(c);
}

// Narrower than u_charMirror: "(" gives ")" from both, but "<" has the mirror ">" and is no paired
// bracket, so it comes back unchanged here.
U_CAPI UChar32 U_EXPORT2 u_getBidiPairedBracket(UChar32 c) {
    return icu_library().u_getBidiPairedBracket(c);
}

U_CAPI int32_t U_EXPORT2 u_getIntPropertyValue(UChar32 c, UProperty which) {
    return icu_library().u_getIntPropertyValue(c, which);
}

// The instance is a shared one owned by ICU, so the caller must not close it.
U_CAPI const UNormalizer2* U_EXPORT2 unorm2_getNFDInstance(UErrorCode* status) {
    return icu_library().unorm2_getNFDInstance(status);
}

// Undoes a single composition step and returns a negative number if there is none: U+01D5 gives
// U+00DC U+0304, where full NFD would go on to U+0055 U+0308 U+0304.
U_CAPI int32_t U_EXPORT2 unorm2_getRawDecomposition(const UNormalizer2* norm2, UChar32 c,
                                                    UChar* decomposition, int32_t capacity,
                                                    UErrorCode* status) {
    return icu_library().unorm2_getRawDecomposition(norm2, c, decomposition, capacity, status);
}

// Returns a negative value when the two do not compose; U+0041 with U+030A gives U+00C5.
U_CAPI UChar32 U_EXPORT2 unorm2_composePair(const UNormalizer2* norm2, UChar32 a, UChar32 b) {
    return icu_library().unorm2_composePair(norm2, a, b);
}
