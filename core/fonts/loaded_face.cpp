#include "core/fonts/loaded_face.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <hb.h>

#include "core/fonts/font_subset.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// The HarfBuzz functions this module calls, taken from the library on first use.
#define QV_HARFBUZZ_FUNCTIONS(X)                                                                             \
    X(hb_blob_create)                                                                                        \
    X(hb_blob_destroy)                                                                                       \
    X(hb_face_create)                                                                                        \
    X(hb_face_destroy)                                                                                       \
    X(hb_face_collect_unicodes)                                                                              \
    X(hb_font_create)                                                                                        \
    X(hb_font_destroy)                                                                                       \
    X(hb_font_set_scale)                                                                                     \
    X(hb_font_make_immutable)                                                                                \
    X(hb_font_get_nominal_glyph)                                                                             \
    X(hb_font_get_nominal_glyphs)                                                                            \
    X(hb_set_create)                                                                                         \
    X(hb_set_destroy)                                                                                        \
    X(hb_set_next_range)                                                                                     \
    X(hb_buffer_create)                                                                                      \
    X(hb_buffer_destroy)                                                                                     \
    X(hb_buffer_clear_contents)                                                                              \
    X(hb_buffer_add_utf8)                                                                                    \
    X(hb_buffer_guess_segment_properties)                                                                    \
    X(hb_buffer_set_direction)                                                                               \
    X(hb_buffer_get_glyph_positions)                                                                         \
    X(hb_buffer_get_glyph_infos)                                                                             \
    X(hb_shape)                                                                                              \
    X(hb_draw_funcs_create)                                                                                  \
    X(hb_draw_funcs_set_move_to_func)                                                                        \
    X(hb_draw_funcs_set_line_to_func)                                                                        \
    X(hb_draw_funcs_set_quadratic_to_func)                                                                   \
    X(hb_draw_funcs_set_cubic_to_func)                                                                       \
    X(hb_draw_funcs_set_close_path_func)                                                                     \
    X(hb_draw_funcs_make_immutable)                                                                          \
    X(hb_font_get_glyph_shape)

struct HarfBuzz {
#define QV_MEMBER(name) decltype(&::name) name;
    QV_HARFBUZZ_FUNCTIONS(QV_MEMBER)
#undef QV_MEMBER
};

const HarfBuzz& hb() {
    static const HarfBuzz api = [] {
        constexpr const char* soname = "libharfbuzz.so.0";
        void* library = util::open_shared_library(soname);
        HarfBuzz loaded;
#define QV_LOAD(name)                                                                                        \
    loaded.name = reinterpret_cast<decltype(&::name)>(util::shared_library_symbol(library, soname, #name));
        QV_HARFBUZZ_FUNCTIONS(QV_LOAD)
#undef QV_LOAD
        return loaded;
    }();
    return api;
}

// A HarfBuzz blob over bytes that the blob keeps alive through a shared pointer of its own.
hb_blob_t* shared_blob(const util::SharedBytes& bytes) {
    auto* keeper = new std::shared_ptr<const void>(bytes.owner());
    return hb().hb_blob_create(bytes->data(),
                               static_cast<unsigned>(std::min<std::size_t>(bytes->size(), 0xFFFFFFFFu)),
                               HB_MEMORY_MODE_READONLY, keeper,
                               [](void* user) { delete static_cast<std::shared_ptr<const void>*>(user); });
}

// Faces kept by face key. The bounds keep a long-running process (the language server) from collecting
// every face any version of a document ever chose: the oldest faces leave first.
constexpr std::size_t kKeptFaces = 64;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

struct FaceCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const LoadedFace>, std::less<>> faces;
    std::deque<std::string> order; // keys, oldest first
    std::size_t bytes = 0;         // font bytes of the kept faces
};

FaceCache& face_cache() {
    static FaceCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const LoadedFace> LoadedFace::load(util::SharedBytes bytes, std::uint32_t index) {
    std::shared_ptr<LoadedFace> face(new LoadedFace());
    face->bytes_ = std::move(bytes);
    face->index_ = index;
    auto sfnt = parse_font_face(face->bytes(), index);
    if (!sfnt)
        return face;
    face->parsed_ = true;
    face->metrics_ = read_face_metrics(*sfnt);
    face->weight_italic_ = read_face_weight_italic(*sfnt);
    hb_blob_t* blob = shared_blob(face->bytes_);
    hb_face_t* hb_face = hb().hb_face_create(blob, index);
    hb().hb_blob_destroy(blob);
    face->font_ = hb().hb_font_create(hb_face);
    hb().hb_face_destroy(hb_face);
    const int upem = face->metrics_.units_per_em;
    hb().hb_font_set_scale(face->font_, upem, upem);
    hb().hb_font_make_immutable(face->font_);
    return face;
}

std::optional<std::uint32_t> LoadedFace::nominal_glyph(char32_t cp) const {
    if (!font_)
        return std::nullopt;
    hb_codepoint_t glyph = 0;
    if (!hb().hb_font_get_nominal_glyph(font_, cp, &glyph) || glyph == 0)
        return std::nullopt;
    return glyph;
}

namespace {

// The HarfBuzz draw functions that forward to a GlyphOutlineSink, made once for the process.
hb_draw_funcs_t* sink_draw_funcs() {
    static hb_draw_funcs_t* funcs = [] {
        const HarfBuzz& api = hb();
        hb_draw_funcs_t* f = api.hb_draw_funcs_create();
        api.hb_draw_funcs_set_move_to_func(
            f,
            [](hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x, float y, void*) {
                static_cast<GlyphOutlineSink*>(sink)->move_to(x, y);
            },
            nullptr, nullptr);
        api.hb_draw_funcs_set_line_to_func(
            f,
            [](hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x, float y, void*) {
                static_cast<GlyphOutlineSink*>(sink)->line_to(x, y);
            },
            nullptr, nullptr);
        api.hb_draw_funcs_set_quadratic_to_func(
            f,
            [](hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
                static_cast<GlyphOutlineSink*>(sink)->quad_to(cx, cy, x, y);
            },
            nullptr, nullptr);
        api.hb_draw_funcs_set_cubic_to_func(
            f,
            [](hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
               float x, float y,
               void*) { static_cast<GlyphOutlineSink*>(sink)->curve_to(c1x, c1y, c2x, c2y, x, y); },
            nullptr, nullptr);
        api.hb_draw_funcs_set_close_path_func(
            f,
            [](hb_draw_funcs_t*, void* sink, hb_draw_state_t*, void*) {
                static_cast<GlyphOutlineSink*>(sink)->close();
            },
            nullptr, nullptr);
        api.hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

} // namespace

void LoadedFace::draw_glyph(std::uint32_t glyph, GlyphOutlineSink& sink) const {
    if (!font_)
        return;
    hb().hb_font_get_glyph_shape(font_, glyph, sink_draw_funcs(), &sink);
}

LoadedFace::~LoadedFace() {
    if (font_)
        hb().hb_font_destroy(font_);
}

std::shared_ptr<const LoadedFace> loaded_face_for_key(std::string_view key, util::SharedBytes bytes) {
    FaceCache& cache = face_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.faces.find(key); found != cache.faces.end())
            return found->second;
    }
    auto face = LoadedFace::load(std::move(bytes), 0);
    std::lock_guard lock(cache.mutex);
    auto [slot, inserted] = cache.faces.emplace(std::string(key), face);
    if (!inserted)
        return slot->second;
    cache.order.emplace_back(key);
    cache.bytes += face->bytes().size();
    while (cache.order.size() > 1 && (cache.order.size() > kKeptFaces || cache.bytes > kKeptBytes)) {
        auto oldest = cache.faces.find(cache.order.front());
        cache.bytes -= oldest->second->bytes().size();
        cache.faces.erase(oldest);
        cache.order.pop_front();
    }
    return face;
}

std::optional<std::string> font_embedding_refusal(const SfntFace& face) {
    if (auto permissions = read_embedding_permissions(face)) {
        if (*permissions & 0x0002)
            return "禁止嵌入";
        if (*permissions & 0x0100)
            return "禁止子集嵌入";
        if (*permissions & 0x0200)
            return "仅允许位图嵌入";
    }
    if (is_variable_font(face))
        return "尚不支持变量字体嵌入";
    return std::nullopt;
}

bool skipped_for_coverage(char32_t cp) {
    return util::is_unicode_white_space(cp) || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F);
}

bool FaceCheck::covers(std::string_view text) const {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = util::decode_utf8(text, pos);
        if (skipped_for_coverage(cp))
            continue;
        auto after = std::upper_bound(coverage.begin(), coverage.end(), cp,
                                      [](char32_t c, const auto& range) { return c < range.first; });
        if (after == coverage.begin() || std::prev(after)->second < cp)
            return false;
    }
    return true;
}

FaceCheck make_face_check(std::string_view bytes, std::uint32_t index) {
    FaceCheck check;
    auto sfnt = parse_font_face(bytes, index);
    if (!sfnt)
        return check;
    check.parsed = true;
    check.refusal = font_embedding_refusal(*sfnt);
    // A face that the subsetter refuses (a table it cannot read) could be drawn but not embedded: every
    // output treats it alike, as a face not to be used, rather than one format drawing it, another
    // embedding it as it is and a third refusing the document. Its tables are read as for a subset of no
    // glyph but the first, which every subset keeps: that finds the same faults as a subset of every glyph,
    // and, asked for no glyph by number, the subsetter does not map the face's whole character map first
    // (a third of the cost of the check for a face of tens of thousands of characters).
    if (!check.refusal && !subset_face(bytes, index, FaceSubsetRequest{}))
        check.refusal = "文件已损坏，无法嵌入";

    // The blob only borrows the bytes for the length of this function.
    hb_blob_t* blob = hb().hb_blob_create(
        bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu)),
        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb().hb_face_create(blob, index);
    hb_font_t* font = hb().hb_font_create(face);
    hb_set_t* unicodes = hb().hb_set_create();
    hb().hb_face_collect_unicodes(face, unicodes);
    // The characters the map lists, a range at a time, kept where the map gives them a glyph other than
    // glyph 0; looked up in blocks (one call per block rather than one per character).
    constexpr unsigned kBlock = 1024;
    hb_codepoint_t characters[kBlock];
    hb_codepoint_t glyphs[kBlock];
    hb_codepoint_t first = HB_SET_VALUE_INVALID;
    hb_codepoint_t last = HB_SET_VALUE_INVALID;
    auto keep = [&check](hb_codepoint_t cp) {
        if (!check.coverage.empty() && check.coverage.back().second + 1 == cp)
            check.coverage.back().second = cp;
        else
            check.coverage.emplace_back(cp, cp);
    };
    while (hb().hb_set_next_range(unicodes, &first, &last)) {
        for (hb_codepoint_t from = first;;) {
            const unsigned count =
                static_cast<unsigned>(std::min<hb_codepoint_t>(last - from, kBlock - 1)) + 1;
            for (unsigned k = 0; k < count; ++k)
                characters[k] = from + k;
            // The lookup stops at the first character without a glyph: that one is skipped, the rest of the
            // block looked up again.
            for (unsigned done = 0; done < count;) {
                const unsigned found = hb().hb_font_get_nominal_glyphs(font, count - done, characters + done,
                                                                       sizeof(hb_codepoint_t), glyphs + done,
                                                                       sizeof(hb_codepoint_t));
                for (unsigned k = done; k < done + found; ++k)
                    if (glyphs[k] != 0)
                        keep(characters[k]);
                done += found + 1;
            }
            if (last - from < kBlock)
                break;
            from += kBlock;
        }
    }
    hb().hb_set_destroy(unicodes);
    hb().hb_font_destroy(font);
    hb().hb_face_destroy(face);
    hb().hb_blob_destroy(blob);
    return check;
}

namespace {

// The thread's HarfBuzz buffer, made once and emptied before each shaping: a text is shaped cluster by
// cluster and run by run, and a buffer made and freed for each costs as much as shaping a short cluster.
struct ThreadBuffer {
    hb_buffer_t* buffer = nullptr;
    ThreadBuffer() = default;
    ThreadBuffer(const ThreadBuffer&) = delete;
    ThreadBuffer& operator=(const ThreadBuffer&) = delete;
    ~ThreadBuffer() {
        if (buffer)
            hb().hb_buffer_destroy(buffer);
    }
    hb_buffer_t* empty() {
        if (!buffer)
            buffer = hb().hb_buffer_create();
        else
            hb().hb_buffer_clear_contents(buffer);
        return buffer;
    }
};

// A HarfBuzz buffer holding `text` shaped in one direction with the script's default features (standard
// ligatures and kerning included), or null for a face that does not parse; valid until the thread shapes
// again.
struct ShapedBuffer {
    hb_buffer_t* buffer = nullptr;
    ShapedBuffer(hb_font_t* font, std::string_view text, bool rtl) {
        if (!font)
            return;
        const HarfBuzz& api = hb();
        thread_local ThreadBuffer thread_buffer;
        buffer = thread_buffer.empty();
        api.hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                               static_cast<int>(text.size()));
        api.hb_buffer_guess_segment_properties(buffer);
        api.hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        api.hb_shape(font, buffer, nullptr, 0);
    }
};

} // namespace

double LoadedFace::advance(std::string_view text, bool rtl) const {
    ShapedBuffer shaped(font_, text, rtl);
    if (!shaped.buffer)
        return 0;
    unsigned count = 0;
    const hb_glyph_position_t* positions = hb().hb_buffer_get_glyph_positions(shaped.buffer, &count);
    double total = 0;
    for (unsigned i = 0; i < count; ++i)
        total += positions[i].x_advance;
    return total;
}

void LoadedFace::shape(std::string_view text, bool rtl, std::vector<ShapedGlyph>& out) const {
    ShapedBuffer shaped(font_, text, rtl);
    if (!shaped.buffer)
        return;
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb().hb_buffer_get_glyph_infos(shaped.buffer, &count);
    const hb_glyph_position_t* positions = hb().hb_buffer_get_glyph_positions(shaped.buffer, nullptr);
    out.reserve(out.size() + count);
    for (unsigned i = 0; i < count; ++i)
        out.push_back(ShapedGlyph{infos[i].codepoint, infos[i].cluster, positions[i].x_advance,
                                  positions[i].x_offset, positions[i].y_offset});
}

EmbeddingCheck check_font_embedding(std::string_view bytes, std::uint32_t index, std::string_view text) {
    FaceCheck check = make_face_check(bytes, index);
    return {check.refusal, check.parsed && check.covers(text)};
}

} // namespace quivane::core
