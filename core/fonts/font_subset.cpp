#include "core/fonts/font_subset.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <vector>

#include "core/util/shared_library.hpp"

namespace quivane::core {

namespace {

// The HarfBuzz functions the subsetter calls, from the shaping library and its subsetting library, taken on
// the first subset (a document without text never loads the second).
#define QV_HB_SUBSET_CORE_FUNCTIONS(X)                                                                       \
    X(hb_blob_create)                                                                                        \
    X(hb_blob_destroy)                                                                                       \
    X(hb_blob_get_data)                                                                                      \
    X(hb_face_create)                                                                                        \
    X(hb_face_destroy)                                                                                       \
    X(hb_face_get_glyph_count)                                                                               \
    X(hb_face_collect_unicodes)                                                                              \
    X(hb_face_reference_blob)                                                                                \
    X(hb_face_reference_table)                                                                               \
    X(hb_blob_get_length)                                                                                    \
    X(hb_ot_layout_has_positioning)                                                                          \
    X(hb_set_add)                                                                                            \
    X(hb_set_add_range)                                                                                      \
    X(hb_set_clear)                                                                                          \
    X(hb_set_create)                                                                                         \
    X(hb_set_destroy)                                                                                        \
    X(hb_set_has)                                                                                            \
    X(hb_ot_layout_table_get_script_tags)                                                                    \
    X(hb_ot_layout_table_get_feature_tags)
#define QV_HB_SUBSET_FUNCTIONS(X)                                                                            \
    X(hb_subset_input_create_or_fail)                                                                        \
    X(hb_subset_input_destroy)                                                                               \
    X(hb_subset_input_set)                                                                                   \
    X(hb_subset_input_set_flags)                                                                             \
    X(hb_subset_or_fail)

struct HbSubsetApi {
#define QV_MEMBER(name) decltype(&::name) name;
    QV_HB_SUBSET_CORE_FUNCTIONS(QV_MEMBER)
    QV_HB_SUBSET_FUNCTIONS(QV_MEMBER)
#undef QV_MEMBER
};

const HbSubsetApi& hb_subset_api() {
    static const HbSubsetApi api = [] {
        HbSubsetApi loaded;
        const char* soname = "libharfbuzz.so.0";
        void* library = util::open_shared_library(soname);
#define QV_LOAD(name)                                                                                        \
    loaded.name = reinterpret_cast<decltype(&::name)>(util::shared_library_symbol(library, soname, #name));
        QV_HB_SUBSET_CORE_FUNCTIONS(QV_LOAD)
        soname = "libharfbuzz-subset.so.0";
        library = util::open_shared_library(soname);
        QV_HB_SUBSET_FUNCTIONS(QV_LOAD)
#undef QV_LOAD
        return loaded;
    }();
    return api;
}

#undef QV_HB_SUBSET_CORE_FUNCTIONS
#undef QV_HB_SUBSET_FUNCTIONS

// Owns one HarfBuzz object, destroyed by the library's own function.
template <typename T> class HbHeld {
public:
    HbHeld(T* object, void (*destroy)(T*)) : p_(object), destroy_(destroy) {}
    HbHeld(const HbHeld&) = delete;
    HbHeld& operator=(const HbHeld&) = delete;
    ~HbHeld() {
        if (p_)
            destroy_(p_);
    }
    T* get() const { return p_; }

private:
    T* p_;
    void (*destroy_)(T*);
};

// Every script and feature tag of the face's substitution and positioning tables: a viewer applies the
// features it chooses, so the reduced face keeps them all.
void add_subset_layout_tags(const HbSubsetApi& hb, hb_face_t* face, hb_set_t* scripts, hb_set_t* features) {
    for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_tag_t tags[64];
        for (unsigned start = 0, count = 64; count == 64; start += count) {
            count = 64;
            hb.hb_ot_layout_table_get_script_tags(face, table, start, &count, tags);
            for (unsigned i = 0; i < count; ++i)
                hb.hb_set_add(scripts, tags[i]);
        }
        for (unsigned start = 0, count = 64; count == 64; start += count) {
            count = 64;
            hb.hb_ot_layout_table_get_feature_tags(face, table, start, &count, tags);
            for (unsigned i = 0; i < count; ++i)
                hb.hb_set_add(features, tags[i]);
        }
    }
}

constexpr char32_t kFirstHangulSyllable = 0xAC00;
constexpr char32_t kLastHangulSyllable = 0xD7A3;

// The characters that a viewer may put in the place of `c` alone: its mirrored forms, the parts of its
// canonical decomposition (one level; the caller takes the parts in turn) and the split of Thai and Lao
// AM, which the scripts' shaping makes although it is only a compatibility decomposition.
void substitutes_of(char32_t c, const UNormalizer2* nfd, bool split_hangul, std::vector<char32_t>& out) {
    const auto code = static_cast<UChar32>(c);
    for (UChar32 other : {u_charMirror(code), u_getBidiPairedBracket(code)})
        if (other != code && other >= 0)
            out.push_back(static_cast<char32_t>(other));
    if (c == U'\u0E33')
        out.insert(out.end(), {U'\u0E4D', U'\u0E32'});
    else if (c == U'\u0EB3')
        out.insert(out.end(), {U'\u0ECD', U'\u0EB2'});
    if (nfd == nullptr || (c >= kFirstHangulSyllable && c <= kLastHangulSyllable && !split_hangul))
        return;
    UChar parts[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(nfd, code, parts, 32, &status);
    if (U_FAILURE(status) || length <= 0)
        return;
    for (int32_t at = 0; at < length;) {
        UChar32 part;
        U16_NEXT(parts, at, length, part);
        out.push_back(static_cast<char32_t>(part));
    }
}

} // namespace

void add_reader_substitutes(std::set<char32_t>& characters, const std::function<bool(char32_t)>& face_maps) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        nfd = nullptr;
    std::vector<char32_t> pending(characters.begin(), characters.end());
    std::vector<char32_t> found;
    // Characters that may combine with one before them (NFC quick check "maybe": combining marks, the
    // second parts of two-part vowels, Hangul vowels and final consonants): few, so that every pair of a
    // character and one of them is tried.
    std::vector<char32_t> seconds;
    while (!pending.empty()) {
        // Mirrored forms and decompositions, to every level.
        for (std::size_t at = 0; at < pending.size(); ++at) {
            const char32_t c = pending[at];
            found.clear();
            const bool hangul = c >= kFirstHangulSyllable && c <= kLastHangulSyllable;
            substitutes_of(c, nfd, hangul && face_maps && !face_maps(c), found);
            for (char32_t other : found)
                if (characters.insert(other).second)
                    pending.push_back(other);
        }
        pending.clear();
        if (nfd == nullptr)
            break;
        // Compositions of the characters two at a time, which the loop takes further (a composite and a
        // later mark) until no new one appears.
        seconds.clear();
        for (char32_t c : characters)
            if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NFC_QUICK_CHECK) == UNORM_MAYBE)
                seconds.push_back(c);
        for (char32_t first : characters)
            for (char32_t second : seconds) {
                const UChar32 composite =
                    unorm2_composePair(nfd, static_cast<UChar32>(first), static_cast<UChar32>(second));
                if (composite >= 0 && !characters.contains(static_cast<char32_t>(composite)))
                    pending.push_back(static_cast<char32_t>(composite));
            }
        for (char32_t c : pending)
            characters.insert(c);
    }
}

std::optional<std::string> subset_face(std::string_view bytes, std::uint32_t index,
                                       const FaceSubsetRequest& request) {
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return std::nullopt;
    const HbSubsetApi& hb = hb_subset_api();
    HbHeld<hb_blob_t> blob(hb.hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr),
                           hb.hb_blob_destroy);
    HbHeld<hb_face_t> face(hb.hb_face_create(blob.get(), index), hb.hb_face_destroy);
    const unsigned count = hb.hb_face_get_glyph_count(face.get());
    HbHeld<hb_subset_input_t> input(hb.hb_subset_input_create_or_fail(), hb.hb_subset_input_destroy);
    if (count == 0 || !input.get())
        return std::nullopt;
    std::set<char32_t> characters = request.characters;
    // The face's character map is read only for a Hangul syllable, the one kind split only when missing.
    std::optional<HbHeld<hb_set_t>> mapped;
    add_reader_substitutes(characters, [&](char32_t c) {
        if (!mapped) {
            mapped.emplace(hb.hb_set_create(), hb.hb_set_destroy);
            hb.hb_face_collect_unicodes(face.get(), mapped->get());
        }
        return hb.hb_set_has(mapped->get(), c) != 0;
    });
    hb_set_t* unicodes = hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_UNICODE);
    for (char32_t c : characters)
        hb.hb_set_add(unicodes, c);
    hb_set_t* glyphs = hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_GLYPH_INDEX);
    for (std::uint32_t g : request.glyphs)
        if (g < count)
            hb.hb_set_add(glyphs, g);
    hb_set_t* scripts = hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG);
    hb_set_t* features = hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    hb.hb_set_clear(scripts);
    hb.hb_set_clear(features);
    add_subset_layout_tags(hb, face.get(), scripts, features);
    hb.hb_set_add_range(hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID), 0, 0x7FFF);
    hb.hb_set_add_range(hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_LANG_ID), 0, 0xFFFF);
    // Hinting and the face's names stay. The legacy kerning table is one that the subsetter passes through
    // as it is: viewers shape with it only when the face has no positioning table, and then the glyphs keep
    // their indices (those left out become empty), so that it, and every other table, still names the right
    // glyphs. Otherwise the subsetter's own list of tables it cannot rewrite (that one among them) is left
    // out, and the glyphs are numbered afresh.
    unsigned kern_length = 0;
    {
        HbHeld<hb_blob_t> kern(hb.hb_face_reference_table(face.get(), HB_TAG('k', 'e', 'r', 'n')),
                               hb.hb_blob_destroy);
        kern_length = hb.hb_blob_get_length(kern.get());
    }
    const bool legacy_kerning = kern_length > 0 && !hb.hb_ot_layout_has_positioning(face.get());
    unsigned flags = HB_SUBSET_FLAGS_NOTDEF_OUTLINE | HB_SUBSET_FLAGS_NAME_LEGACY |
                     HB_SUBSET_FLAGS_NO_PRUNE_UNICODE_RANGES;
    if (legacy_kerning) {
        hb.hb_set_clear(hb.hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG));
        flags |= HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED;
    }
    hb.hb_subset_input_set_flags(input.get(), flags);
    HbHeld<hb_face_t> reduced(hb.hb_subset_or_fail(face.get(), input.get()), hb.hb_face_destroy);
    if (!reduced.get())
        return std::nullopt;
    HbHeld<hb_blob_t> out(hb.hb_face_reference_blob(reduced.get()), hb.hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb.hb_blob_get_data(out.get(), &length);
    if (!data || length == 0)
        return std::nullopt;
    return std::string(data, length);
}

} // namespace quivane::core
