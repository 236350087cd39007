#include "render/draw/render_tree.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "render/draw/column_thinning.hpp"
#include "render/draw/font_files.hpp"
#include "render/draw/text_libraries.hpp"

namespace quivane::render {

namespace {

// The SVG reader, opened with the first document that has markup to read. Loading it costs a figure whose
// every mark the module draws itself (plain shapes, lines and markers) more than drawing them: some 8 MB of
// resident library pages (the reader, its XML parser and ICU) and its relocations on every export.
struct SvgReader {
    decltype(&rsvg_handle_new_from_stream_sync) new_from_stream = nullptr;
    decltype(&rsvg_handle_set_dpi) set_dpi = nullptr;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsic_size = nullptr;
    decltype(&rsvg_handle_render_document) render_document = nullptr;
    decltype(&g_memory_input_stream_new_from_data) memory_stream = nullptr; // GIO, which the reader loads
    // GLib and Pango, which the reader loads too: the module does not link them, so that a figure drawn
    // without the reader maps neither.
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_quark_from_static_string) quark = nullptr;
    decltype(&g_type_get_qdata) type_get_qdata = nullptr;
    decltype(&g_type_set_qdata) type_set_qdata = nullptr;
    decltype(&g_log_set_writer_func) log_set_writer = nullptr;
    decltype(&pango_cairo_font_map_new_for_font_type) font_map_new = nullptr;
    decltype(&pango_cairo_font_map_set_default) font_map_set_default = nullptr;
    decltype(&pango_fc_font_map_set_config) font_map_set_config = nullptr;
    std::string error; // why it could not be opened
};

const SvgReader& svg_reader() {
    static const SvgReader reader = [] {
        SvgReader r;
        // The run-time name of the library that the development files link as -lrsvg-2.
        void* library = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* message = ::dlerror();
            r.error = message ? message : "librsvg-2.so.2";
            return r;
        }
        auto find = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
            if (!entry && r.error.empty())
                r.error = name;
        };
        find(r.new_from_stream, "rsvg_handle_new_from_stream_sync");
        find(r.set_dpi, "rsvg_handle_set_dpi");
        find(r.intrinsic_size, "rsvg_handle_get_intrinsic_size_in_pixels");
        find(r.render_document, "rsvg_handle_render_document");
        find(r.memory_stream, "g_memory_input_stream_new_from_data");
        find(r.object_unref, "g_object_unref");
        find(r.error_free, "g_error_free");
        find(r.quark, "g_quark_from_static_string");
        find(r.type_get_qdata, "g_type_get_qdata");
        find(r.type_set_qdata, "g_type_set_qdata");
        find(r.log_set_writer, "g_log_set_writer_func");
        find(r.font_map_new, "pango_cairo_font_map_new_for_font_type");
        find(r.font_map_set_default, "pango_cairo_font_map_set_default");
        find(r.font_map_set_config, "pango_fc_font_map_set_config");
        return r;
    }();
    return reader;
}

// FreeType for the faces that text is drawn from: one library for the process, since the drawing library
// may keep a face (and so its library) in its caches past the export that made it.
std::mutex& freetype_mutex() {
    static std::mutex mutex;
    return mutex;
}

FT_Library freetype_library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// A FreeType face with the bytes it reads, released when the drawing library lets go of the font face
// that holds it.
struct FreeTypeFace {
    std::string bytes;
    FT_Face face = nullptr;
};

const cairo_user_data_key_t kFreeTypeFaceKey{};

void release_freetype_face(void* data) {
    auto* held = static_cast<FreeTypeFace*>(data);
    {
        std::lock_guard lock(freetype_mutex());
        if (held->face)
            FT_Done_Face(held->face);
    }
    delete held;
}

// Renames the character map of the one-face font file `bytes` ("cmap" to "cmaP"), so that a copy of the face
// gives its glyphs no characters of their own: the writer then takes every glyph's text from the page.
// Glyphs are drawn by index, which the map plays no part in.
void hide_character_map(std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "ttcf") == 0)
        return;
    const std::size_t tables =
        (static_cast<unsigned char>(bytes[4]) << 8) | static_cast<unsigned char>(bytes[5]);
    for (std::size_t i = 0; i < tables && 12 + 16 * i + 4 <= bytes.size(); ++i)
        if (bytes.compare(12 + 16 * i, 4, "cmap") == 0)
            bytes[12 + 16 * i + 3] = 'P';
}

// `c` in UTF-8.
std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The faces of the document as the module draws text in them: per face, a cairo font face over a FreeType
// face and a HarfBuzz font that shapes the runs, each made once, on the first run set in it, and kept for
// the drawing. Unscaled: one per face file, whatever the sizes of the runs.
class TextFaces {
public:
    struct Face {
        cairo_font_face_t* cairo = nullptr;
        hb_font_t* shaper = nullptr;
        double units_per_em = 1000;
        unsigned glyph_count = 0;
        bool color = false; // has colour glyphs (layers, bitmaps or SVG documents)
        // Outlines of TrueType glyphs and no colour glyphs: on a page the PDF writer sets its runs itself.
        bool embeddable = false;
        // On a page, the PDF writer keeps one text per glyph of a font (its map from glyphs to text): a glyph
        // that stands for other characters in another place (a vowel sign drawn before its consonant takes
        // the consonant's character there) is drawn from a copy of the face without its character map, a
        // font of its own in the file. `texts` holds each glyph's texts so far, the n-th drawn from copy n
        // (the face itself first).
        // The face itself starts each glyph at the first character its character map gives it, as the
        // writer does.
        const DrawFace* source = nullptr;
        FT_Face freetype = nullptr;
        mutable std::optional<std::map<std::uint32_t, char32_t>> nominal;
        mutable std::vector<cairo_font_face_t*> copies;
        mutable std::map<std::uint32_t, std::vector<std::string>> texts;
    };

    TextFaces(const std::vector<DrawFace>& faces, const std::vector<DrawFace>& math_faces)
        : faces_(faces), math_faces_(math_faces) {
        options_ = cairo_font_options_create();
        // As the reader sets its text: outlines unhinted, advances unrounded, so that text scales exactly.
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    }
    TextFaces(const TextFaces&) = delete;
    TextFaces& operator=(const TextFaces&) = delete;
    ~TextFaces() {
        for (auto* made : {&made_, &made_math_})
            for (auto& [family, face] : *made) {
                if (face.shaper)
                    harfbuzz()->hb_font_destroy(face.shaper);
                if (face.cairo)
                    cairo_font_face_destroy(face.cairo);
                for (cairo_font_face_t* copy : face.copies)
                    cairo_font_face_destroy(copy);
            }
        if (buffer_)
            harfbuzz()->hb_buffer_destroy(buffer_);
        cairo_font_options_destroy(options_);
    }

    // The face with the synthetic family name `family`; null when the document has none such or its bytes
    // do not load.
    const Face* find(std::string_view family) { return find_in(faces_, made_, family); }
    // The built-in math face named `name` (formula glyphs on a page); null as for find.
    const Face* find_math(std::string_view name) { return find_in(math_faces_, made_math_, name); }

    const cairo_font_options_t* options() const { return options_; }

    // The font face that draws `glyph` of `face` as standing for `text`: the face itself, or the first copy
    // in which the glyph stands for no other text. Null when none can (a glyph of the character map given
    // other characters, or a copy that cannot be made).
    static cairo_font_face_t* face_for_text(const Face& face, std::uint32_t glyph, std::string_view text) {
        // A ligature of the alphabetic presentation forms (U+FB00 to U+FB4F) keeps its own character in the
        // map, which readers expand, and its text is marked around it: a font more for every face that sets
        // "fi" would buy nothing.
        if (auto found = nominal(face).find(glyph);
            found != face.nominal->end() && found->second >= 0xFB00 && found->second <= 0xFB4F)
            return face.cairo;
        std::vector<std::string>& given = texts_of(face, glyph);
        std::size_t n = 0;
        while (n < given.size() && given[n] != text)
            ++n;
        if (n == given.size()) {
            n = 0;
            while (n < given.size() && !given[n].empty())
                ++n;
            if (n == given.size())
                given.emplace_back(text);
            else
                given[n] = text;
        }
        return font_number(face, n);
    }

    hb_buffer_t* buffer() {
        if (!buffer_)
            buffer_ = harfbuzz()->hb_buffer_create();
        harfbuzz()->hb_buffer_clear_contents(buffer_);
        return buffer_;
    }

private:
    using Made = std::map<std::string, Face, std::less<>>;
    static const Face* find_in(const std::vector<DrawFace>& faces, Made& made, std::string_view family) {
        auto found = made.find(family);
        if (found != made.end())
            return found->second.cairo ? &found->second : nullptr;
        Face& face = made.try_emplace(std::string(family)).first->second;
        for (const DrawFace& f : faces)
            if (f.family == family && !f.bytes.empty()) {
                load(face, f);
                break;
            }
        return face.cairo ? &face : nullptr;
    }

    // The glyphs of the face's character map and the first character it gives each, read once.
    static const std::map<std::uint32_t, char32_t>& nominal(const Face& face) {
        if (!face.nominal) {
            face.nominal.emplace();
            std::lock_guard lock(freetype_mutex());
            FT_UInt index = 0;
            for (FT_ULong code = FT_Get_First_Char(face.freetype, &index); index != 0;
                 code = FT_Get_Next_Char(face.freetype, code, &index))
                face.nominal->try_emplace(index, static_cast<char32_t>(code));
        }
        return *face.nominal;
    }

    // The texts of `glyph` so far, by font (empty where the glyph has none yet); the face itself starts at
    // the character its map gives the glyph, as the writer does.
    static std::vector<std::string>& texts_of(const Face& face, std::uint32_t glyph) {
        auto [at, fresh] = face.texts.try_emplace(glyph);
        if (fresh)
            if (auto found = nominal(face).find(glyph); found != face.nominal->end())
                at->second.push_back(utf8_of(found->second));
        return at->second;
    }

    // Font `n` of the face: the face itself (0) or a copy without its character map; null when a copy
    // cannot be made.
    static cairo_font_face_t* font_number(const Face& face, std::size_t n) {
        if (n == 0)
            return face.cairo;
        while (face.copies.size() < n) {
            cairo_font_face_t* copy = face.source ? open(*face.source, nullptr, true) : nullptr;
            if (!copy)
                return nullptr;
            face.copies.push_back(copy);
        }
        return face.copies[n - 1];
    }

    // A cairo font face over a FreeType face of its own, read from a copy of the face's bytes (which `held`,
    // when given, points to); null when they do not load.
    static cairo_font_face_t* open(const DrawFace& from, FreeTypeFace** held_out, bool without_map = false) {
        auto* held = new FreeTypeFace{std::string(from.bytes)};
        if (without_map)
            hide_character_map(held->bytes);
        {
            std::lock_guard lock(freetype_mutex());
            FT_Library library = freetype_library();
            if (!library || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(held->bytes.data()),
                                               static_cast<FT_Long>(held->bytes.size()),
                                               static_cast<FT_Long>(from.index), &held->face) != 0) {
                held->face = nullptr;
            }
        }
        if (!held->face) {
            delete held;
            return nullptr;
        }
        cairo_font_face_t* cairo = cairo_ft_font_face_create_for_ft_face(held->face, 0);
        if (cairo_font_face_set_user_data(cairo, &kFreeTypeFaceKey, held, release_freetype_face) !=
            CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cairo);
            release_freetype_face(held);
            return nullptr;
        }
        if (held_out)
            *held_out = held;
        return cairo;
    }

    static void load(Face& face, const DrawFace& from) {
        const HarfBuzz* hb = harfbuzz();
        if (!hb)
            return;
        FreeTypeFace* held = nullptr;
        cairo_font_face_t* cairo = open(from, &held);
        if (!cairo)
            return;
        face.color = FT_HAS_COLOR(held->face);
        FT_ULong glyf_length = 0;
        face.embeddable =
            !face.color && FT_IS_SFNT(held->face) && FT_IS_SCALABLE(held->face) &&
            FT_Load_Sfnt_Table(held->face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &glyf_length) == 0 &&
            glyf_length > 0;
        face.source = &from;
        face.freetype = held->face;
        // The shaper reads the same bytes, which live as long as the font face that this holds.
        hb_blob_t* blob = hb->hb_blob_create(held->bytes.data(), static_cast<unsigned>(held->bytes.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* shaped = hb->hb_face_create(blob, from.index);
        face.units_per_em = hb->hb_face_get_upem(shaped) > 0 ? hb->hb_face_get_upem(shaped) : 1000;
        face.glyph_count = hb->hb_face_get_glyph_count(shaped);
        face.shaper = hb->hb_font_create(shaped);
        hb->hb_face_destroy(shaped);
        hb->hb_blob_destroy(blob);
        face.cairo = cairo;
    }

    std::vector<DrawFace> faces_, math_faces_;
    Made made_, made_math_;
    cairo_font_options_t* options_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
};

// The document's raster images as the module draws them: each decoded on its first use into one surface,
// kept for the whole drawing and painted by every item that shows it. In a PDF the surface carries an id
// of its own, so that the file holds one image object that every placement uses.
class ImageSurfaces {
public:
    ImageSurfaces() = default;
    ImageSurfaces(const ImageSurfaces&) = delete;
    ImageSurfaces& operator=(const ImageSurfaces&) = delete;
    ~ImageSurfaces() {
        for (auto& [image, surface] : made_)
            if (surface)
                cairo_surface_destroy(surface);
        if (prepared_)
            cairo_surface_destroy(prepared_);
    }

    // The image's surface; null when it cannot be decoded (`error` then says why).
    cairo_surface_t* find(const NativeImage& image) {
        auto [at, fresh] = made_.try_emplace(&image, nullptr);
        if (fresh)
            at->second = decode(image, made_.size());
        return at->second;
    }

    const std::string& error() const { return error_; }

    // The image drawn at `width` × `height` device pixels (smoothed, or its pixels repeated when `nearest`):
    // the last size asked for is kept, so that an image paint over many shapes of one size is prepared once
    // and each shape is filled from it at whole-pixel offsets, at the cost of a plain fill. Null past
    // kMaxPreparedPixels or when the image cannot be decoded.
    cairo_surface_t* prepared(const NativeImage& image, int width, int height, bool nearest) {
        if (prepared_ && prepared_image_ == &image && prepared_width_ == width &&
            prepared_height_ == height && prepared_nearest_ == nearest)
            return prepared_;
        cairo_surface_t* source = find(image);
        if (!source || width <= 0 || height <= 0 ||
            static_cast<double>(width) * static_cast<double>(height) > kMaxPreparedPixels)
            return nullptr;
        if (prepared_)
            cairo_surface_destroy(prepared_);
        prepared_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(prepared_);
        cairo_scale(cr, static_cast<double>(width) / image.width, static_cast<double>(height) / image.height);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        if (cairo_surface_status(prepared_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(prepared_);
            prepared_ = nullptr;
            return nullptr;
        }
        prepared_image_ = &image;
        prepared_width_ = width;
        prepared_height_ = height;
        prepared_nearest_ = nearest;
        return prepared_;
    }

    // The largest prepared picture (a 64 MiB surface); never more than the page's pixels either, which the
    // export's estimate counts once more for it.
    static constexpr double kMaxPreparedPixels = 16777216;

private:
    struct Reader {
        std::string_view bytes;
        std::size_t at = 0;
    };
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* reader = static_cast<Reader*>(closure);
        if (reader->bytes.size() - reader->at < length)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, reader->bytes.data() + reader->at, length);
        reader->at += length;
        return CAIRO_STATUS_SUCCESS;
    }

    // The surface of pixels that the image holds itself, premultiplied as the PNG reader premultiplies a
    // file's, so that the picture is the one its file would give.
    static cairo_surface_t* from_pixels(const NativeImage& image) {
        if (image.rgba.size() != std::size_t{image.width} * image.height * 4 || image.width > INT_MAX ||
            image.height > INT_MAX)
            return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);
        const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            return surface;
        cairo_surface_flush(surface);
        unsigned char* rows = cairo_image_surface_get_data(surface);
        const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
        auto multiply = [](std::uint32_t alpha, std::uint32_t colour) {
            const std::uint32_t t = alpha * colour + 0x80;
            return (t + (t >> 8)) >> 8;
        };
        for (std::size_t y = 0; y < image.height; ++y) {
            const std::uint8_t* in = image.rgba.data() + y * image.width * 4;
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(rows + y * stride);
            for (std::size_t x = 0; x < image.width; ++x, in += 4) {
                std::uint32_t r = in[0], g = in[1], b = in[2];
                const std::uint32_t a = in[3];
                if (a != 0xff) {
                    r = multiply(a, r);
                    g = multiply(a, g);
                    b = multiply(a, b);
                }
                out[x] = a == 0 ? 0 : a << 24 | r << 16 | g << 8 | b;
            }
        }
        cairo_surface_mark_dirty(surface);
        return surface;
    }

    cairo_surface_t* decode(const NativeImage& image, std::size_t index) {
        Reader reader{image.png};
        cairo_surface_t* surface = !image.rgba.empty()
                                       ? from_pixels(image)
                                       : cairo_image_surface_create_from_png_stream(read, &reader);
        const cairo_status_t status = cairo_surface_status(surface);
        if (status != CAIRO_STATUS_SUCCESS ||
            cairo_image_surface_get_width(surface) != static_cast<int>(image.width) ||
            cairo_image_surface_get_height(surface) != static_cast<int>(image.height)) {
            if (error_.empty())
                error_ = status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : "size mismatch";
            cairo_surface_destroy(surface);
            return nullptr;
        }
        auto* id = new std::string("quivane-image-" + std::to_string(index));
        if (cairo_surface_set_mime_data(
                surface, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(id->data()),
                id->size(), [](void* text) { delete static_cast<std::string*>(text); },
                id) != CAIRO_STATUS_SUCCESS)
            delete id;
        return surface;
    }

    std::unordered_map<const NativeImage*, cairo_surface_t*> made_;
    std::string error_;
    cairo_surface_t* prepared_ = nullptr;
    const NativeImage* prepared_image_ = nullptr;
    int prepared_width_ = 0, prepared_height_ = 0;
    bool prepared_nearest_ = false;
};

// The working lists of split_cluster_text (below), kept from one cluster to the next.
struct ClusterSplitWork {
    struct Character {
        char32_t code;
        std::size_t begin, end;
        std::ptrdiff_t glyph; // -1 when no glyph is its own
    };
    std::vector<Character> characters;
    std::vector<bool> own;
    std::vector<std::ptrdiff_t> glyph_of, owner;
};

// The working lists of draw_glyph_runs, kept from one text to the next over a drawing.
struct GlyphRunBuffers {
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::vector<NativeGlyph> shaped;
    std::vector<std::size_t> order;
    std::vector<int> parts;
    std::vector<cairo_glyph_t> reordered;
    ClusterSplitWork split;
};

} // namespace

struct RenderTree::State {
    std::vector<RsvgHandle*> handles; // the runs of the document, drawn in turn; null: an empty run
    const NativeDocument* split = nullptr;
    PangoFontMap* font_map = nullptr; // null when no run is read (the module's items draw no text)
    FcConfig* config = nullptr;
    FontFiles fonts;               // opened by name while drawing
    std::optional<TextFaces> text; // the faces of the text that the module draws itself
    mutable ImageSurfaces images;  // the raster images that the module draws itself
    mutable GlyphRunBuffers run_buffers;
    double width = 0, height = 0;
    ~State() {
        text.reset();
        // Handles and a font map are made only once the reader is loaded.
        for (RsvgHandle* handle : handles)
            if (handle)
                svg_reader().object_unref(handle);
        if (font_map) {
            // The font map does not give back its reference to the configuration when it is finalised.
            svg_reader().font_map_set_config(reinterpret_cast<PangoFcFontMap*>(font_map), nullptr);
            svg_reader().object_unref(font_map);
        }
        if (config)
            FcConfigDestroy(config);
    }
};

RenderTree::RenderTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

double RenderTree::width() const {
    return state_->width;
}
double RenderTree::height() const {
    return state_->height;
}

namespace {

cairo_matrix_t cairo_matrix_of(const NativeMatrix& m) {
    cairo_matrix_t out;
    cairo_matrix_init(&out, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return out;
}

// `inner` applied first, then `outer`.
cairo_matrix_t compose(const NativeMatrix& inner, const cairo_matrix_t& outer) {
    cairo_matrix_t a = cairo_matrix_of(inner), out;
    cairo_matrix_multiply(&out, &a, &outer);
    return out;
}

void append_path(cairo_t* cr, const NativePath& path) {
    const double* c = path.coords.data();
    const double* end = c + path.coords.size();
    for (std::uint8_t op : path.ops) {
        const std::size_t need = native_op_coords(op);
        if (static_cast<std::size_t>(end - c) < need)
            return;
        switch (op) {
        case kNativeMoveTo:
            cairo_move_to(cr, c[0], c[1]);
            break;
        case kNativeLineTo:
            cairo_line_to(cr, c[0], c[1]);
            break;
        case kNativeQuadTo: {
            // A quadratic curve as the cubic of the same shape, from the current point.
            double x0 = c[0], y0 = c[1];
            if (cairo_has_current_point(cr))
                cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (c[0] - x0), y0 + 2.0 / 3 * (c[1] - y0),
                           c[2] + 2.0 / 3 * (c[0] - c[2]), c[3] + 2.0 / 3 * (c[1] - c[3]), c[2], c[3]);
            break;
        }
        case kNativeCubicTo:
            cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
            break;
        default:
            cairo_close_path(cr);
            break;
        }
        c += need;
    }
}

void marker_path(cairo_t* cr, const NativeMarkerSet& set, const NativeMarker& m) {
    if (set.circle) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, m.x, m.y, m.r, 0, 2 * G_PI);
        cairo_close_path(cr);
        return;
    }
    for (std::size_t k = 0; k + 1 < set.shape.size(); k += 2) {
        const double x = set.shape[k] * m.r + m.x, y = set.shape[k + 1] * m.r + m.y;
        if (k == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

// How far (in device pixels) the module may move an edge it simplifies: far below what anti-aliasing
// resolves (a coverage change under 5 % at the pixels it touches).
constexpr double kDeviceTolerance = 0.05;
// The same for a PDF, whose device units are points: a hundredth of a point (3.5 micrometres), which no
// zoom of a viewer shows, while a line through 100,000 points keeps only the vertices that shape it.
constexpr double kPageTolerance = 0.01;

struct DevicePoint {
    double x, y;
};

DevicePoint to_device(const cairo_matrix_t& m, double x, double y) {
    return {m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
}

// The directions from an anchor that pass within a distance of every point added so far: the cone between
// two unit vectors (at most a half turn wide), or every direction before the first point that constrains it.
class DirectionCone {
public:
    // Narrows the cone to the directions that pass within `reach` of the point `v` away from the anchor.
    void add(double vx, double vy, double reach) {
        const double d2 = vx * vx + vy * vy;
        if (d2 <= reach * reach)
            return; // any direction passes within reach of a point that near
        add(vx, vy, 0, reach / std::sqrt(d2));
    }
    // Narrows the cone to the directions within the angle whose sine is `s` (below 1) of the direction `v`;
    // a vector of no length constrains nothing. (`unused` keeps the two forms apart.)
    void add(double vx, double vy, int unused, double s) {
        (void)unused;
        const double d = std::sqrt(vx * vx + vy * vy);
        if (!(d > 0))
            return;
        const double ux = vx / d, uy = vy / d;
        const double c = std::sqrt(1 - s * s);
        // u turned by −α and +α, sin α = s.
        const double lo_x = ux * c + uy * s, lo_y = -ux * s + uy * c;
        const double hi_x = ux * c - uy * s, hi_y = ux * s + uy * c;
        if (open_) {
            lo_x_ = lo_x, lo_y_ = lo_y, hi_x_ = hi_x, hi_y_ = hi_y;
            open_ = false;
            return;
        }
        if (cross(lo_x_, lo_y_, lo_x, lo_y) > 0)
            lo_x_ = lo_x, lo_y_ = lo_y;
        if (cross(hi_x, hi_y, hi_x_, hi_y_) > 0)
            hi_x_ = hi_x, hi_y_ = hi_y;
        if (cross(lo_x_, lo_y_, hi_x_, hi_y_) < 0)
            empty_ = true;
    }
    bool contains(double vx, double vy) const {
        if (empty_)
            return false;
        if (open_)
            return true;
        return cross(lo_x_, lo_y_, vx, vy) >= 0 && cross(vx, vy, hi_x_, hi_y_) >= 0 &&
               lo_x_ * vx + lo_y_ * vy + hi_x_ * vx + hi_y_ * vy > 0;
    }
    void clear() {
        open_ = true;
        empty_ = false;
    }

private:
    static double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
    bool open_ = true, empty_ = false;
    double lo_x_ = 0, lo_y_ = 0, hi_x_ = 0, hi_y_ = 0;
};

// Appends the path, leaving out the vertices of straight runs that lie within the tolerance of the segment
// that replaces them in device space (a line through 100,000 points crosses each pixel column hundreds of
// times). A run grows while its end stays in the cone of directions that pass near every vertex it skips
// and no skipped vertex lies beyond its end, so each skipped vertex is within the tolerance of the segment.
// Subpath starts and ends, curves and closing segments are kept as they are.
void append_simplified_path(cairo_t* cr, const NativePath& path, const cairo_matrix_t& device,
                            double tolerance, double turn_limit) {
    const double* c = path.coords.data();
    const double* end = c + path.coords.size();
    // Half the tolerance across the segment and half along it: together within the tolerance.
    const double reach = tolerance * std::sqrt(0.5);
    DevicePoint anchor{0, 0};
    DirectionCone cone;
    // Directions the replacing segment may take so that it runs within `turn_limit` (a sine) of every
    // segment it replaces: the outline of a butt-ended or mitred stroke follows each segment's direction, so
    // a run of tiny segments across the line (the top of a dense zigzag) must stay. Unused when 0 (a stroke
    // with round joins and caps is the path swept by a disc, which only the vertices' positions shape).
    DirectionCone turns;
    DevicePoint last{0, 0}; // the previous vertex: the start of the segment that ends at the candidate
    double farthest = 0;    // the largest distance of a skipped vertex from the anchor
    bool pending = false;   // a candidate vertex not yet emitted
    double cx = 0, cy = 0;  // the candidate, in user units
    DevicePoint cd{0, 0};
    auto start_run = [&](DevicePoint at) {
        anchor = at;
        last = at;
        cone.clear();
        turns.clear();
        farthest = 0;
    };
    auto emit = [&] {
        if (!pending)
            return;
        cairo_line_to(cr, cx, cy);
        start_run(cd);
        pending = false;
    };
    for (std::uint8_t op : path.ops) {
        const std::size_t need = native_op_coords(op);
        if (static_cast<std::size_t>(end - c) < need)
            break;
        if (op == kNativeLineTo) {
            const DevicePoint p = to_device(device, c[0], c[1]);
            if (pending) {
                // The candidate would be skipped: it joins the constraints, and p must meet them.
                const double vx = cd.x - anchor.x, vy = cd.y - anchor.y;
                const double px = p.x - anchor.x, py = p.y - anchor.y;
                DirectionCone narrowed = cone;
                narrowed.add(vx, vy, reach);
                DirectionCone turned = turns;
                if (turn_limit > 0) {
                    // Both segments at the candidate: the one ending there and the one from it to p.
                    turned.add(cd.x - last.x, cd.y - last.y, 0, turn_limit);
                    turned.add(p.x - cd.x, p.y - cd.y, 0, turn_limit);
                }
                const double far = std::max(farthest, std::sqrt(vx * vx + vy * vy));
                if (narrowed.contains(px, py) && turned.contains(px, py) &&
                    std::sqrt(px * px + py * py) + reach >= far) {
                    cone = narrowed;
                    turns = turned;
                    farthest = far;
                } else {
                    emit();
                }
            }
            last = pending ? cd : anchor;
            cx = c[0];
            cy = c[1];
            cd = p;
            pending = true;
            c += need;
            continue;
        }
        emit();
        switch (op) {
        case kNativeMoveTo:
            cairo_move_to(cr, c[0], c[1]);
            start_run(to_device(device, c[0], c[1]));
            break;
        case kNativeQuadTo: {
            double x0 = c[0], y0 = c[1];
            if (cairo_has_current_point(cr))
                cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (c[0] - x0), y0 + 2.0 / 3 * (c[1] - y0),
                           c[2] + 2.0 / 3 * (c[0] - c[2]), c[3] + 2.0 / 3 * (c[1] - c[3]), c[2], c[3]);
            start_run(to_device(device, c[2], c[3]));
            break;
        }
        case kNativeCubicTo:
            cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
            start_run(to_device(device, c[4], c[5]));
            break;
        default: {
            cairo_close_path(cr);
            double x = 0, y = 0;
            if (cairo_has_current_point(cr))
                cairo_get_current_point(cr, &x, &y);
            start_run(to_device(device, x, y));
            break;
        }
        }
        c += need;
    }
    emit();
}

// Whether an item's opacity goes into its paint rather than a group: a path that is only filled or only
// stroked covers each pixel with its one paint once, so painting it at the opacity composites exactly as
// the group would, without a group's surface. A path both filled and stroked (the stroke over the fill),
// markers and text keep the group.
bool folds_opacity(const NativeItem& item) {
    if (!(item.opacity < 1))
        return false;
    if (item.picture)
        return true; // one paint
    if (!item.is_path)
        return false;
    const bool filled = item.shape().fill.a > 0;
    const bool stroked = item.shape().stroke.a > 0 && item.shape().stroke_width > 0;
    return filled != stroked;
}

// A box around what an item paints, in its frame's units: none when it is not known (text) or empty.
std::optional<std::array<double, 4>> item_ink_box(const NativeItem& item) {
    if (item.picture)
        return std::nullopt;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    auto add = [&](double x, double y, double reach) {
        x0 = std::min(x0, x - reach);
        y0 = std::min(y0, y - reach);
        x1 = std::max(x1, x + reach);
        y1 = std::max(y1, y + reach);
    };
    if (item.is_path) {
        const NativeShape& shape = item.shape();
        double reach = 0;
        if (shape.stroke.a > 0 && shape.stroke_width > 0) {
            // The farthest a stroke reaches past its path: a mitre up to the limit, a square cap's corner.
            const double joins = shape.join == 0 ? std::max(shape.miter_limit, 1.0) : 1.0;
            reach = shape.stroke_width / 2 * std::max(joins, shape.cap == 2 ? std::sqrt(2.0) : 1.0);
        }
        // Every coordinate is a point or a control point, whose hull holds the curves.
        for (std::size_t k = 0; k + 1 < shape.path.coords.size(); k += 2)
            add(shape.path.coords[k], shape.path.coords[k + 1], reach);
    } else if (item.glyphs.empty()) {
        const NativeMarkerSet& set = item.markers();
        double extent = 1;
        for (std::size_t k = 0; !set.circle && k + 1 < set.shape.size(); k += 2)
            extent = std::max(extent, std::hypot(set.shape[k], set.shape[k + 1]));
        const double stroke = set.stroke.a > 0 ? set.stroke_width : 0;
        for (const NativeMarker& m : set.markers)
            add(m.x, m.y, m.r * extent + stroke);
    } else {
        return std::nullopt;
    }
    if (!(x0 <= x1 && y0 <= y1) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
        return std::nullopt;
    return std::array<double, 4>{x0, y0, x1, y1};
}

// Clips a raster drawing to the whole pixels around the item's ink (with one more for anti-aliasing), so
// that the group opened next is the size of the item rather than of the page.
void clip_to_ink(cairo_t* cr, const NativeItem& item) {
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    const std::optional<std::array<double, 4>> box = item_ink_box(item);
    if (!box)
        return;
    cairo_matrix_t frame;
    cairo_get_matrix(cr, &frame);
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const auto& [x, y] : {std::pair{(*box)[0], (*box)[1]}, std::pair{(*box)[2], (*box)[1]},
                               std::pair{(*box)[0], (*box)[3]}, std::pair{(*box)[2], (*box)[3]}}) {
        const DevicePoint p = to_device(frame, x, y);
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    if (!(std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom)))
        return;
    // Beyond the surface's pixels the clip is the surface: a box far outside it need not be exact.
    const double limit = 1 << 24;
    left = std::clamp(std::floor(left) - 1, -limit, limit);
    top = std::clamp(std::floor(top) - 1, -limit, limit);
    right = std::clamp(std::ceil(right) + 1, -limit, limit);
    bottom = std::clamp(std::ceil(bottom) + 1, -limit, limit);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
    cairo_set_matrix(cr, &frame);
}

// The edges of an item's clips on the device, for telling whether a path lies wholly inside them. On a page
// the drawing library cuts the clip down to each drawing's extent and writes what is left before the
// drawing: an upright rectangle around the drawing it drops, but any other clip path (a polar plot's round
// area, sampled into a hundred points) it writes in full again for each of thousands of error bars. A path
// whose ink lies inside its clips, clear of their edges, is drawn without them, as the library does for
// the rectangle: what is drawn is the same.
class ClipEdges {
public:
    // Whether the clips hold the device box (x0, y0, x1, y1) with no edge of theirs crossing it. Only clips
    // of straight segments are judged; any other answers false.
    bool hold(const NativeClips& clips, const cairo_matrix_t& page, const std::array<double, 4>& box) {
        if (clips.get() != key_) {
            key_ = clips.get();
            build(*clips, page);
        }
        if (!straight_)
            return false;
        for (const Shape& shape : shapes_) {
            int winding = 0;
            for (const Edge& e : shape.edges) {
                if (crosses(e, box))
                    return false;
                // The box's corner (x0, y0): edges that cross the rightward ray from it.
                if ((e.ay <= box[1]) != (e.by <= box[1])) {
                    const double t = (box[1] - e.ay) / (e.by - e.ay);
                    if (e.ax + t * (e.bx - e.ax) > box[0])
                        winding += e.by > e.ay ? 1 : -1;
                }
            }
            if (shape.even_odd ? (winding & 1) == 0 : winding == 0)
                return false;
        }
        return true;
    }

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    struct Shape {
        std::vector<Edge> edges;
        bool even_odd = false;
    };

    void build(const std::vector<NativeClip>& clips, const cairo_matrix_t& page) {
        shapes_.clear();
        straight_ = true;
        for (const NativeClip& clip : clips) {
            const cairo_matrix_t frame = compose(clip.frame, page);
            Shape& shape = shapes_.emplace_back();
            shape.even_odd = clip.even_odd;
            const double* c = clip.path.coords.data();
            const double* end = c + clip.path.coords.size();
            DevicePoint start{0, 0}, at{0, 0};
            bool open = false;
            auto close = [&] {
                if (open && (at.x != start.x || at.y != start.y))
                    shape.edges.push_back({at.x, at.y, start.x, start.y});
                at = start;
            };
            for (std::uint8_t op : clip.path.ops) {
                const std::size_t need = native_op_coords(op);
                if (static_cast<std::size_t>(end - c) < need || op == kNativeQuadTo || op == kNativeCubicTo) {
                    straight_ = false;
                    return;
                }
                if (op == kNativeMoveTo) {
                    close();
                    start = at = to_device(frame, c[0], c[1]);
                    open = true;
                } else if (op == kNativeLineTo) {
                    const DevicePoint to = to_device(frame, c[0], c[1]);
                    if (!open)
                        start = at; // a line after a close starts where the closed subpath began
                    shape.edges.push_back({at.x, at.y, to.x, to.y});
                    at = to;
                    open = true;
                } else {
                    close();
                    open = false;
                }
                c += need;
            }
            close();
            for (const Edge& e : shape.edges)
                if (!(std::isfinite(e.ax) && std::isfinite(e.ay) && std::isfinite(e.bx) &&
                      std::isfinite(e.by)))
                    straight_ = false;
        }
    }

    // Whether the segment meets the closed box.
    static bool crosses(const Edge& e, const std::array<double, 4>& box) {
        double t0 = 0, t1 = 1;
        const double dx = e.bx - e.ax, dy = e.by - e.ay;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {e.ax - box[0], box[2] - e.ax, e.ay - box[1], box[3] - e.ay};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0)
                    return false;
            } else {
                const double t = q[i] / p[i];
                if (p[i] < 0)
                    t0 = std::max(t0, t);
                else
                    t1 = std::min(t1, t);
                if (t0 > t1)
                    return false;
            }
        }
        return true;
    }

    const std::vector<NativeClip>* key_ = nullptr;
    bool straight_ = false;
    std::vector<Shape> shapes_;
};

// Whether a path item is drawn without its clips on a page (see ClipEdges): its ink's box on the device,
// one unit (a point) wider on every side so that no reader's smoothing of the clip's edge reaches it, lies
// inside them.
bool inside_clips(cairo_t* cr, const cairo_matrix_t& page, const NativeItem& item, ClipEdges* edges) {
    if (!edges || !item.is_path || !item.clips || item.clips->empty() ||
        cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const std::optional<std::array<double, 4>> ink = item_ink_box(item);
    if (!ink)
        return false;
    const cairo_matrix_t frame = compose(item.frame, page);
    std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const auto& [x, y] : {std::pair{(*ink)[0], (*ink)[1]}, std::pair{(*ink)[2], (*ink)[1]},
                               std::pair{(*ink)[0], (*ink)[3]}, std::pair{(*ink)[2], (*ink)[3]}}) {
        const DevicePoint p = to_device(frame, x, y);
        box = {std::min(box[0], p.x - 1), std::min(box[1], p.y - 1), std::max(box[2], p.x + 1),
               std::max(box[3], p.y + 1)};
    }
    if (!(std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3])))
        return false;
    return edges->hold(item.clips, page, box);
}

// Opens what every item is drawn inside: the clips of the enclosing groups, the node's frame and, below
// full opacity, the node's group (clipped to its ink on pixels) unless the opacity is folded into its paint.
void begin_item(cairo_t* cr, const cairo_matrix_t& page, const NativeItem& item, bool folded,
                ClipEdges* edges = nullptr) {
    cairo_save(cr);
    static const std::vector<NativeClip> none;
    const bool unclipped = inside_clips(cr, page, item, edges);
    for (const NativeClip& clip : item.clips && !unclipped ? *item.clips : none) {
        cairo_matrix_t frame = compose(clip.frame, page);
        cairo_set_matrix(cr, &frame);
        cairo_new_path(cr);
        append_path(cr, clip.path);
        cairo_set_fill_rule(cr, clip.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    }
    cairo_matrix_t frame = compose(item.frame, page);
    cairo_set_matrix(cr, &frame);
    cairo_new_path(cr);
    if (item.opacity < 1 && !folded) {
        clip_to_ink(cr, item);
        cairo_push_group(cr);
    }
}

void end_item(cairo_t* cr, const NativeItem& item, bool folded) {
    if (item.opacity < 1 && !folded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, item.opacity);
    }
    cairo_restore(cr);
}

// The shape's pen: caps, joins, miter limit and width (the dash and the paint are set where it strokes).
void set_pen(cairo_t* cr, const NativeShape& shape) {
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                                CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                  CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(cr, caps[shape.cap % 3]);
    cairo_set_line_join(cr, joins[shape.join % 3]);
    cairo_set_miter_limit(cr, shape.miter_limit);
    cairo_set_line_width(cr, shape.stroke_width);
}

// Clips to the picture's rectangle (and to its box when it is clipped), keeping the current path.
void clip_to_picture(cairo_t* cr, const NativePicture& p) {
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    if (p.clipped) {
        cairo_rectangle(cr, p.clip_x, p.clip_y, p.clip_width, p.clip_height);
        cairo_clip(cr);
    }
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_clip(cr);
    if (path->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// On pixels, a picture that stands upright on the device is drawn from the image prepared at its size in
// device pixels, placed at the nearest whole pixel (at most half a pixel from where it stands, which its
// smoothing spreads over many): what `set_picture_source` does otherwise, without sampling the image
// through a transformation for every pixel of every shape. False, with nothing changed, when it does not
// apply.
bool set_prepared_source(cairo_t* cr, const NativePicture& p, ImageSurfaces& images) {
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    if (user.xy != 0 || user.yx != 0 || !(user.xx > 0) || !(user.yy > 0))
        return false;
    const double left = user.xx * p.x + user.x0, top = user.yy * p.y + user.y0;
    const double width = user.xx * p.width, height = user.yy * p.height;
    // At most the page's pixels, so that the prepared image costs no more than the page does.
    cairo_surface_t* target = cairo_get_target(cr);
    const double page = static_cast<double>(cairo_image_surface_get_width(target)) *
                        static_cast<double>(cairo_image_surface_get_height(target));
    if (!(width >= 1 && height >= 1 && width * height <= std::min(page, ImageSurfaces::kMaxPreparedPixels)) ||
        !(std::fabs(left) < 1e7 && std::fabs(top) < 1e7))
        return false;
    cairo_surface_t* surface = images.prepared(*p.image, static_cast<int>(std::lround(width)),
                                               static_cast<int>(std::lround(height)), p.nearest);
    if (!surface)
        return false;
    clip_to_picture(cr, p);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, surface, std::round(left), std::round(top));
    cairo_set_matrix(cr, &user);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    return true;
}

// Sets `p` as the source, its pixel grid stretched over its rectangle of user space, and clips to that
// rectangle (and to its box when it is clipped), keeping the current path; on pixels its edges are those of
// the rectangle, sharp, as the reader draws an image. False, with nothing changed, when it draws nothing.
// The caller saves and restores the state around it.
bool set_picture_source(cairo_t* cr, const NativePicture& p, cairo_surface_t* surface) {
    if (surface == nullptr || !(p.width > 0) || !(p.height > 0) || p.image->width == 0 ||
        p.image->height == 0)
        return false;
    cairo_matrix_t user, pixels;
    cairo_get_matrix(cr, &user);
    pixels = user;
    cairo_matrix_translate(&pixels, p.x, p.y);
    cairo_matrix_scale(&pixels, p.width / p.image->width, p.height / p.image->height);
    // A grid that no matrix of the drawing library can place (a scale of 0, or past its numbers) would end
    // all drawing in the context: it draws nothing.
    cairo_matrix_t inverse = pixels;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS ||
        !std::isfinite(inverse.xx + inverse.xy + inverse.yx + inverse.yy + inverse.x0 + inverse.y0))
        return false;
    clip_to_picture(cr, p);
    cairo_set_matrix(cr, &pixels);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_matrix(cr, &user);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Padded on pixels, so that smoothing does not fade the edge pixels into what lies beyond the grid; a
    // PDF's reader draws the grid's edges sharp itself.
    const cairo_surface_type_t target = cairo_surface_get_type(cairo_get_target(cr));
    if (target == CAIRO_SURFACE_TYPE_IMAGE)
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // A PDF writer cuts a picture drawn with the nearest filter to whole units of the page (as it would
    // sample its edge pixels at their centres), which moves its edges by up to half a point; the Gaussian
    // filter leaves its rectangle as it is and is written, like the nearest, as an image not to be
    // interpolated.
    cairo_pattern_set_filter(pattern, !p.nearest                         ? CAIRO_FILTER_GOOD
                                      : target == CAIRO_SURFACE_TYPE_PDF ? CAIRO_FILTER_GAUSSIAN
                                                                         : CAIRO_FILTER_NEAREST);
    return true;
}

// Fills the current path with the picture of an image paint at `alpha`, keeping the path.
void fill_picture(cairo_t* cr, const NativeShape& shape, double alpha, ImageSurfaces* images) {
    const NativePicture& picture = *shape.fill_picture;
    cairo_save(cr);
    if (images && (set_prepared_source(cr, picture, *images) ||
                   set_picture_source(cr, picture, images->find(*picture.image)))) {
        cairo_set_fill_rule(cr, shape.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (alpha >= 1) {
            cairo_fill_preserve(cr);
        } else {
            cairo_clip_preserve(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
    }
    cairo_restore(cr); // the path is not part of the state: it stays
}

// Fills, then strokes the current path as the reader draws a shape's element, and clears the path; both
// paints at `opacity` times their own alpha.
void fill_and_stroke(cairo_t* cr, const NativeShape& shape, double opacity = 1,
                     ImageSurfaces* images = nullptr) {
    const bool stroked = shape.stroke.a > 0 && shape.stroke_width > 0;
    if (shape.fill_picture && shape.fill.a > 0) {
        fill_picture(cr, shape, shape.fill.a * opacity, images);
    } else if (shape.fill.a > 0) {
        cairo_set_fill_rule(cr, shape.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, shape.fill.r, shape.fill.g, shape.fill.b, shape.fill.a * opacity);
        if (stroked)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (stroked) {
        set_pen(cr, shape);
        cairo_set_dash(cr, shape.dash.data(), static_cast<int>(shape.dash.size()), shape.dash_offset);
        cairo_set_source_rgba(cr, shape.stroke.r, shape.stroke.g, shape.stroke.b, shape.stroke.a * opacity);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_new_path(cr);
}

// A stroke through many segments costs the rasteriser in proportion to the crossings of its outline's edges,
// which grow with the square of the segments that crowd a pixel: a dense noisy line of 100,000 points takes
// seconds. On pixels such a stroke is drawn as consecutive pieces of this many segments, each stroked on its
// own, which keeps the crossings of each piece (and so the time per segment) bounded.
constexpr std::size_t kStrokePieceSegments = 512;
// A stroke whose ink would cover its box less than this many times over crosses itself too little to need
// pieces (a long smooth curve, say); it is drawn whole, exactly.
constexpr double kCrowdedStrokeDepth = 0.5;

// Whether a stroke of `path` is drawn in pieces: more than two pieces' segments, crowded (its ink, the length
// times the pen's width, would cover its box more than kCrowdedStrokeDepth times over), and nothing that a
// piece's ends would change: butt caps, or round caps with round joins (a square cap, or a round one beside
// another join, would show where a piece begins), no curve under a dash (whose length along the path is the
// drawing library's), no close (whose join is at the start).
//
// The stroke of `path` (user units) in pieces of kStrokePieceSegments segments: solid paint for every
// piece, into a group that is then painted at the stroke's alpha times `opacity` through the clip, so that a
// translucent stroke covers each pixel once as the whole stroke would. Each piece but the last ends with a
// short stub along the next segment, so that the join at the vertex where the next piece starts is drawn;
// the stub's end lies inside the next piece's first segment. Pixels where two pieces meet take their coverage
// from both, added, rather than one coverage of their union: only partly covered pixels there change, most by
// a few levels, a few (two pieces over the same part of a pixel) by up to about half their range.
bool pieces_fit(const NativeShape& shape, const cairo_path_t* path) {
    const bool butt = shape.cap == 0;
    const bool round = shape.cap == 1 && shape.join == 1;
    if (!(butt || round) || path->status != CAIRO_STATUS_SUCCESS)
        return false;
    const bool dashed = !shape.dash.empty();
    std::size_t segments = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_type_t type = path->data[i].header.type;
        if (type == CAIRO_PATH_CLOSE_PATH || (dashed && type == CAIRO_PATH_CURVE_TO))
            return false;
        segments += type == CAIRO_PATH_LINE_TO || type == CAIRO_PATH_CURVE_TO;
    }
    if (segments <= 2 * kStrokePieceSegments)
        return false;
    double length = 0, cx = 0, cy = 0;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        const int last = d->header.type == CAIRO_PATH_CURVE_TO ? 3 : 1;
        const double x = d[last].point.x, y = d[last].point.y;
        if (d->header.type != CAIRO_PATH_MOVE_TO)
            length += std::hypot(x - cx, y - cy);
        cx = x, cy = y;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // How many times over the stroke would cover its box.
    const double w = shape.stroke_width;
    const double depth = length * w / ((x1 - x0 + w) * (y1 - y0 + w));
    return depth > kCrowdedStrokeDepth;
}

// Strokes `path` in pieces, as pieces_fit allows, at `opacity` times the stroke's alpha.
void stroke_in_pieces(cairo_t* cr, const NativeShape& shape, double opacity, const cairo_path_t* path) {
    const bool dashed = !shape.dash.empty();

    // The group is the size of the stroke's ink on the device and holds it without the clips, which apply
    // once, as the group is painted.
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    const double reach = shape.stroke_width / 2 * (shape.join == 0 ? std::max(shape.miter_limit, 1.0) : 1.0);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0 - reach, y0 - reach, x1 - x0 + 2 * reach, y1 - y0 + 2 * reach);
    cairo_clip(cr);
    cairo_push_group(cr);
    cairo_reset_clip(cr);

    set_pen(cr, shape);
    cairo_set_source_rgb(cr, shape.stroke.r, shape.stroke.g, shape.stroke.b);
    // Each piece adds its coverage to what the pieces before it left uncovered: where two pieces meet, their
    // strokes mostly lie side by side within a pixel, which adding gets right (painting one over the other
    // leaves the pixel lighter than the whole stroke would).
    cairo_set_operator(cr, CAIRO_OPERATOR_SATURATE);
    // The length of the stub: a fraction of the pen, so that it ends well inside the segment it starts.
    const double stub = shape.stroke_width / 8;
    double along = 0, piece_start = 0; // length of the path so far and before the piece (the dash's phase)
    auto stroke_piece = [&] {
        if (dashed)
            cairo_set_dash(cr, shape.dash.data(), static_cast<int>(shape.dash.size()),
                           shape.dash_offset + piece_start);
        cairo_stroke(cr);
    };
    double cx = 0, cy = 0;
    std::size_t in_piece = 0;
    cairo_new_path(cr);
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        if (d->header.type == CAIRO_PATH_MOVE_TO) {
            cx = d[1].point.x, cy = d[1].point.y;
            cairo_move_to(cr, cx, cy);
            continue;
        }
        if (in_piece == kStrokePieceSegments) {
            // The stub: towards the segment's end or its first control point apart from the current point.
            double tx = d[1].point.x, ty = d[1].point.y;
            if (d->header.type == CAIRO_PATH_CURVE_TO)
                for (int k = 2; k <= 3 && tx == cx && ty == cy; ++k)
                    tx = d[k].point.x, ty = d[k].point.y;
            const double length = std::hypot(tx - cx, ty - cy);
            if (length > 0) {
                const double f = std::min(1.0, stub / length);
                cairo_line_to(cr, cx + (tx - cx) * f, cy + (ty - cy) * f);
            }
            stroke_piece();
            cairo_move_to(cr, cx, cy);
            piece_start = along;
            in_piece = 0;
        }
        if (d->header.type == CAIRO_PATH_LINE_TO) {
            cairo_line_to(cr, d[1].point.x, d[1].point.y);
            along += std::hypot(d[1].point.x - cx, d[1].point.y - cy);
            cx = d[1].point.x, cy = d[1].point.y;
        } else {
            cairo_curve_to(cr, d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x,
                           d[3].point.y);
            cx = d[3].point.x, cy = d[3].point.y;
        }
        ++in_piece;
    }
    stroke_piece();
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, shape.stroke.a * opacity);
    cairo_restore(cr);
}

// A long path as the reader draws its element: filled, then stroked, at `opacity`.
void draw_shape(cairo_t* cr, const NativeShape& shape, double opacity, ImageSurfaces* images) {
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    // Joins and caps other than round follow the segments' directions: the simplification keeps each
    // replaced segment within the angle that moves the stroke's edge by at most the tolerance.
    const bool raster = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    const double tolerance = raster ? kDeviceTolerance : kPageTolerance;
    double turn_limit = 0;
    if (shape.stroke.a > 0 && shape.stroke_width > 0 && (shape.join != 1 || shape.cap != 1)) {
        const double stretch = std::sqrt(device.xx * device.xx + device.xy * device.xy +
                                         device.yx * device.yx + device.yy * device.yy);
        const double half_width = shape.stroke_width * stretch / 2;
        turn_limit = half_width > tolerance ? tolerance / half_width : 0.999;
    }
    const bool stroked = shape.stroke.a > 0 && shape.stroke_width > 0;
    // On pixels, a solid stroke without a fill keeps per narrow column only the vertices that shape what the
    // column shows (a fill's edge would follow the vertices left out).
    std::optional<NativePath> thinned;
    if (raster && stroked && shape.dash.empty() && !(shape.fill.a > 0)) {
        const NativeMatrix to_device{device.xx, device.yx, device.xy, device.yy, device.x0, device.y0};
        ThinnedStroke thin;
        thin.width = pen_width_on_device(shape.stroke_width, to_device);
        thin.mitred = shape.join == 0;
        thin.miter_limit = shape.miter_limit;
        thinned = thin_dense_columns(shape.path, to_device, thin);
    }
    const NativePath& path = thinned ? *thinned : shape.path;
    // A dashed stroke keeps every vertex: the simplification would move its dashes along the path.
    if (shape.dash.empty())
        append_simplified_path(cr, path, device, tolerance, turn_limit);
    else
        append_path(cr, path);
    if (raster && stroked && path.ops.size() > 2 * kStrokePieceSegments) {
        cairo_path_t* copy = cairo_copy_path(cr);
        const bool pieces = pieces_fit(shape, copy);
        if (pieces) {
            if (shape.fill_picture && shape.fill.a > 0) {
                fill_picture(cr, shape, shape.fill.a * opacity, images);
            } else if (shape.fill.a > 0) {
                cairo_set_fill_rule(cr, shape.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                cairo_set_source_rgba(cr, shape.fill.r, shape.fill.g, shape.fill.b, shape.fill.a * opacity);
                cairo_fill_preserve(cr);
            }
            stroke_in_pieces(cr, shape, opacity, copy);
            cairo_new_path(cr);
        }
        cairo_path_destroy(copy);
        if (pieces)
            return;
    }
    fill_and_stroke(cr, shape, opacity, images);
}

// Coverage of one marker shape at one of 8 × 8 sub-pixel offsets, drawn by cairo itself: the marker's
// shape under the frame's linear part, its centre at (origin + offset / 8) of the sprite.
struct Sprite {
    int width = 0, height = 0, origin_x = 0, origin_y = 0;
    std::vector<unsigned char> alpha;
};

class SpriteCache {
public:
    // Null when too many different radii were asked for.
    const Sprite* get(const NativeMarkerSet& set, const cairo_matrix_t& device, double r, double stretch,
                      int fx, int fy) {
        std::size_t radius_index = radii_.size();
        for (std::size_t i = 0; i < radii_.size(); ++i)
            if (radii_[i] == r)
                radius_index = i;
        if (radius_index == radii_.size()) {
            if (radii_.size() >= kMaxRadii)
                return nullptr;
            radii_.push_back(r);
            sprites_.emplace_back(64);
        }
        Sprite& sprite = sprites_[radius_index][static_cast<std::size_t>(fy * 8 + fx)];
        if (sprite.width == 0)
            draw(sprite, set, device, r, stretch, fx, fy);
        return &sprite;
    }

private:
    static constexpr std::size_t kMaxRadii = 16;
    std::vector<double> radii_;
    std::vector<std::vector<Sprite>> sprites_;

    static void draw(Sprite& sprite, const NativeMarkerSet& set, const cairo_matrix_t& device, double r,
                     double stretch, int fx, int fy) {
        const int reach = static_cast<int>(std::ceil((set.circle ? 1.0 : 1.5) * r * stretch)) + 2;
        sprite.width = sprite.height = 2 * reach + 1;
        sprite.origin_x = sprite.origin_y = reach;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, sprite.width);
        std::vector<unsigned char> data(static_cast<std::size_t>(stride) * sprite.height, 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_A8,
                                                                       sprite.width, sprite.height, stride);
        cairo_t* cr = cairo_create(surface);
        cairo_matrix_t m = device;
        m.x0 = reach + fx / 8.0;
        m.y0 = reach + fy / 8.0;
        cairo_set_matrix(cr, &m);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        NativeMarker at{0, 0, r, 1, 0};
        marker_path(cr, set, at);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        sprite.alpha.resize(static_cast<std::size_t>(sprite.width) * sprite.height);
        for (int y = 0; y < sprite.height; ++y)
            std::memcpy(&sprite.alpha[static_cast<std::size_t>(y) * sprite.width],
                        &data[static_cast<std::size_t>(y) * stride], static_cast<std::size_t>(sprite.width));
    }
};

// The device window of a layer into which marker sprites are composited, and the rectangle of it touched
// since the layer was last painted.
class SpriteWindow {
protected:
    // Where a sprite lands: its corner in window pixels and the part of it inside the window.
    struct Placement {
        int x, y, x0, y0, x1, y1;
    };

    SpriteWindow(int left, int top, int width, int height)
        : left_(left), top_(top), width_(width), height_(height) {}

    // The placement of a `sprite_width` × `sprite_height` sprite with its corner at device pixel
    // (device_x, device_y); nothing when none of it is inside the window.
    std::optional<Placement> place(long long device_x, long long device_y, int sprite_width,
                                   int sprite_height) const {
        if (device_x - left_ < INT_MIN / 2 || device_x - left_ > INT_MAX / 2 ||
            device_y - top_ < INT_MIN / 2 || device_y - top_ > INT_MAX / 2)
            return std::nullopt;
        Placement p;
        p.x = static_cast<int>(device_x - left_);
        p.y = static_cast<int>(device_y - top_);
        p.x0 = std::max(p.x, 0);
        p.y0 = std::max(p.y, 0);
        p.x1 = std::min(p.x + sprite_width, width_);
        p.y1 = std::min(p.y + sprite_height, height_);
        if (p.x0 >= p.x1 || p.y0 >= p.y1)
            return std::nullopt;
        return p;
    }

    void touch(const Placement& p) {
        dirty_x0_ = std::min(dirty_x0_, p.x0);
        dirty_y0_ = std::min(dirty_y0_, p.y0);
        dirty_x1_ = std::max(dirty_x1_, p.x1);
        dirty_y1_ = std::max(dirty_y1_, p.y1);
    }

    // Paints `surface` (the whole window) through `paint_it` (source set and painted by the caller) clipped
    // to the touched rectangle, then hands each touched row's span (row, first column, width) to `clear`.
    template <class Paint, class Clear> void paint_touched(cairo_t* cr, Paint&& paint_it, Clear&& clear) {
        if (dirty_x0_ >= dirty_x1_)
            return;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, left_ + dirty_x0_, top_ + dirty_y0_, dirty_x1_ - dirty_x0_,
                        dirty_y1_ - dirty_y0_);
        cairo_clip(cr);
        paint_it();
        cairo_restore(cr);
        for (int y = dirty_y0_; y < dirty_y1_; ++y)
            clear(y, dirty_x0_, dirty_x1_ - dirty_x0_);
        dirty_x0_ = dirty_y0_ = INT_MAX;
        dirty_x1_ = dirty_y1_ = INT_MIN;
    }

    int left_, top_, width_, height_;

private:
    int dirty_x0_ = INT_MAX, dirty_y0_ = INT_MAX, dirty_x1_ = INT_MIN, dirty_y1_ = INT_MIN;
};

// A coverage mask of the surface into which markers of one colour are composited as the reader composites
// their separate fills (each over what is there: m + s − m s), then painted in that colour through the mask:
// c m + d (1 − m) equals drawing them one after the other over d. Only the rows and columns touched are
// painted and cleared.
class MarkerMask : SpriteWindow {
public:
    // A mask of the device window from (left, top), `width` × `height` pixels.
    MarkerMask(int left, int top, int width, int height)
        : SpriteWindow(left, top, width, height),
          stride_(cairo_format_stride_for_width(CAIRO_FORMAT_A8, width)),
          data_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), 0) {}

    // The sprite with its corner at device pixel (x, y).
    void add(const Sprite& sprite, long long device_x, long long device_y, double alpha) {
        const int a = static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
        const std::optional<Placement> at = place(device_x, device_y, sprite.width, sprite.height);
        if (!at || a == 0)
            return;
        for (int py = at->y0; py < at->y1; ++py) {
            unsigned char* row = &data_[static_cast<std::size_t>(py) * stride_];
            const unsigned char* s =
                sprite.alpha.data() + static_cast<std::size_t>(py - at->y) * sprite.width;
            for (int px = at->x0; px < at->x1; ++px) {
                int c = s[px - at->x];
                if (c == 0)
                    continue;
                if (a != 255)
                    c = (c * a + 127) / 255;
                const int m = row[px];
                row[px] = static_cast<unsigned char>(m + c - (m * c + 127) / 255);
            }
        }
        touch(*at);
    }

    void paint(cairo_t* cr, const NativeColor& color) {
        paint_touched(
            cr,
            [&] {
                cairo_surface_t* surface = cairo_image_surface_create_for_data(data_.data(), CAIRO_FORMAT_A8,
                                                                               width_, height_, stride_);
                cairo_set_source_rgb(cr, color.r, color.g, color.b);
                cairo_mask_surface(cr, surface, left_, top_);
                cairo_surface_destroy(surface);
            },
            [&](int y, int x, int count) {
                std::memset(&data_[static_cast<std::size_t>(y) * stride_ + x], 0,
                            static_cast<std::size_t>(count));
            });
    }

private:
    int stride_;
    std::vector<unsigned char> data_;
};

// Outlined markers as premultiplied colour sprites (fill, then stroke, drawn by cairo at one of 8 × 8
// sub-pixel offsets), keyed by radius, fill and offset; null past a budget of sprites.
struct ColourSprite {
    int size = 0, origin = 0;
    std::vector<std::uint32_t> pixels; // cairo's native-endian premultiplied ARGB
};

class ColourSpriteCache {
public:
    const ColourSprite* get(const NativeMarkerSet& set, const cairo_matrix_t& device, const NativeMarker& m,
                            double stretch, int fx, int fy) {
        const Key key{m.r, m.fill, fx * 8 + fy};
        auto found = sprites_.find(key);
        if (found != sprites_.end())
            return &found->second;
        if (sprites_.size() >= kMaxSprites || bytes_ > kMaxBytes)
            return nullptr;
        ColourSprite& sprite = sprites_[key];
        const int reach =
            static_cast<int>(std::ceil(((set.circle ? 1.0 : 1.5) * m.r + set.stroke_width) * stretch)) + 2;
        sprite.size = 2 * reach + 1;
        sprite.origin = reach;
        sprite.pixels.assign(static_cast<std::size_t>(sprite.size) * sprite.size, 0);
        bytes_ += sprite.pixels.size() * 4;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(sprite.pixels.data()), CAIRO_FORMAT_ARGB32, sprite.size,
            sprite.size, sprite.size * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_matrix_t at = device;
        at.x0 = reach + fx / 8.0;
        at.y0 = reach + fy / 8.0;
        cairo_set_matrix(cr, &at);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_miter_limit(cr, 4);
        cairo_set_line_width(cr, set.stroke_width);
        NativeMarker centred = m;
        centred.x = centred.y = 0;
        const NativeColor& fill = set.fills[m.fill];
        if (fill.a > 0) {
            marker_path(cr, set, centred);
            cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
            cairo_fill(cr);
        }
        if (set.stroke.a > 0 && set.stroke_width > 0) {
            marker_path(cr, set, centred);
            cairo_set_source_rgba(cr, set.stroke.r, set.stroke.g, set.stroke.b, set.stroke.a);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        return &sprite;
    }

private:
    static constexpr std::size_t kMaxSprites = 4096;
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
    struct Key {
        double r;
        std::uint32_t fill;
        int offset;
        bool operator<(const Key& o) const {
            return r != o.r ? r < o.r : fill != o.fill ? fill < o.fill : offset < o.offset;
        }
    };
    std::map<Key, ColourSprite> sprites_;
    std::size_t bytes_ = 0;
};

// A transparent layer of the surface into which outlined markers are composited over each other, then
// painted over the surface: compositing "over" is associative, so this equals drawing them one after the
// other (each marker's fill and stroke composited together first, as the reader's group for its opacity).
class MarkerLayer : SpriteWindow {
public:
    // A layer of the device window from (left, top), `width` × `height` pixels.
    MarkerLayer(int left, int top, int width, int height)
        : SpriteWindow(left, top, width, height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    // The sprite with its corner at device pixel (x, y).
    void add(const ColourSprite& sprite, long long device_x, long long device_y, double alpha) {
        const unsigned a = static_cast<unsigned>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
        const std::optional<Placement> at = place(device_x, device_y, sprite.size, sprite.size);
        if (!at || a == 0)
            return;
        for (int py = at->y0; py < at->y1; ++py) {
            std::uint32_t* row = &pixels_[static_cast<std::size_t>(py) * width_];
            const std::uint32_t* src =
                sprite.pixels.data() + static_cast<std::size_t>(py - at->y) * sprite.size;
            for (int px = at->x0; px < at->x1; ++px) {
                std::uint32_t s = src[px - at->x];
                if (s == 0)
                    continue;
                if (a != 255) {
                    std::uint32_t scaled = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        scaled |= (((s >> shift & 0xffu) * a + 127) / 255) << shift;
                    s = scaled;
                }
                const std::uint32_t keep = 255 - (s >> 24);
                const std::uint32_t d = row[px];
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    out |= std::min<std::uint32_t>(255, (s >> shift & 0xffu) +
                                                            ((d >> shift & 0xffu) * keep + 127) / 255)
                           << shift;
                row[px] = out;
            }
        }
        touch(*at);
    }

    void paint(cairo_t* cr) {
        paint_touched(
            cr,
            [&] {
                cairo_surface_t* surface =
                    cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()),
                                                        CAIRO_FORMAT_ARGB32, width_, height_, width_ * 4);
                cairo_set_source_surface(cr, surface, left_, top_);
                cairo_paint(cr);
                cairo_surface_destroy(surface);
            },
            [&](int y, int x, int count) {
                std::fill_n(&pixels_[static_cast<std::size_t>(y) * width_ + x], count, 0u);
            });
    }

private:
    std::vector<std::uint32_t> pixels_;
};

// Paints a placeholder image that the PDF writer finds again and replaces: `mark`, the drawing's `nonce`
// and `index` in its first pixels, mapped from user space onto its pixels by `to_pixels`.
void paint_placeholder(cairo_t* cr, std::uint32_t mark, std::uint32_t nonce, std::size_t index,
                       const cairo_matrix_t& to_pixels) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kMarkerPlaceholderWidth, 1);
    cairo_surface_flush(image);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image));
    if (pixels) {
        pixels[0] = mark;
        pixels[1] = nonce & 0xFFFFFF;
        pixels[2] = static_cast<std::uint32_t>(index >> 24) & 0xFFFFFF;
        pixels[3] = static_cast<std::uint32_t>(index) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_matrix(pattern, &to_pixels);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
}

// A PDF's marker set as a placeholder image over the box of its markers (their strokes included), for the
// writer to replace with the markers placed as one form each (see pdf_markers.hpp). A recorded fill per
// marker costs the drawing library over a kilobyte until the page is finished, and the page as many path
// operators; the placeholder is one recorded paint, whatever the number of markers.
void paint_marker_placeholder(cairo_t* cr, const NativeMarkerSet& set, double stretch,
                              MarkerPlaceholders& placeholders) {
    const bool stroked = set.stroke.a > 0 && set.stroke_width > 0;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const NativeMarker& m : set.markers) {
        if (!(m.r > 0) || m.opacity <= 0)
            continue;
        const double reach = (set.circle ? 1.0 : 1.5) * m.r + (stroked ? set.stroke_width : 0);
        x0 = std::min(x0, m.x - reach);
        y0 = std::min(y0, m.y - reach);
        x1 = std::max(x1, m.x + reach);
        y1 = std::max(y1, m.y + reach);
    }
    if (!(x0 < x1 && y0 < y1))
        return; // no marker paints anything
    // A margin of a point on the page around the box: the box is the form's clip.
    const double margin = stretch > 0 ? 1 / stretch : 1;
    x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
    const std::size_t index = placeholders.sets.size();
    placeholders.sets.push_back({&set, x0, y0, x1 - x0, y1 - y0, stretch});
    cairo_matrix_t to_pixels;
    cairo_matrix_init(&to_pixels, kMarkerPlaceholderWidth / (x1 - x0), 0, 0, 1 / (y1 - y0),
                      -x0 * kMarkerPlaceholderWidth / (x1 - x0), -y0 / (y1 - y0));
    paint_placeholder(cr, kMarkerPlaceholderMark, placeholders.nonce, index, to_pixels);
}

// The markers of one set, as the reader draws their elements: each marker filled, then stroked with round
// joins, at its own opacity, one after the other. Markers without a stroke in runs of one fill go through a
// coverage mask (above) with each marker's coverage taken from a sprite that cairo drew at the nearest
// eighth of a pixel; the others are drawn alone.
void draw_markers(cairo_t* cr, const NativeMarkerSet& set, MarkerPlaceholders* placeholders) {
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    // An upper bound of how far the frame stretches any length.
    const double stretch = std::sqrt(device.xx * device.xx + device.xy * device.xy + device.yx * device.yx +
                                     device.yy * device.yy);
    if (placeholders) {
        paint_marker_placeholder(cr, set, stretch, *placeholders);
        return;
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, 4);
    cairo_set_line_width(cr, set.stroke_width);
    const bool stroked = set.stroke.a > 0 && set.stroke_width > 0;
    cairo_surface_t* target = cairo_get_target(cr);
    const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
    std::optional<MarkerMask> mask;
    SpriteCache sprites;
    // A run of markers of one fill shorter than this is drawn marker by marker.
    constexpr std::size_t kMinRun = 8;
    const std::vector<NativeMarker>& markers = set.markers;
    auto draw_alone = [&](const NativeMarker& m) {
        const NativeColor& fill = set.fills[m.fill];
        const bool group = m.opacity < 1 && fill.a > 0 && stroked;
        const double alpha = group ? 1.0 : m.opacity;
        if (group) {
            // Fill and stroke composited together first: a group no larger than the marker.
            cairo_save(cr);
            const double reach = (set.circle ? 1.0 : 1.5) * m.r + set.stroke_width;
            cairo_rectangle(cr, m.x - reach, m.y - reach, 2 * reach, 2 * reach);
            cairo_clip(cr);
            cairo_push_group(cr);
        }
        if (fill.a > 0) {
            marker_path(cr, set, m);
            cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a * alpha);
            cairo_fill(cr);
        }
        if (stroked) {
            marker_path(cr, set, m);
            cairo_set_source_rgba(cr, set.stroke.r, set.stroke.g, set.stroke.b, set.stroke.a * alpha);
            cairo_stroke(cr);
        }
        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, m.opacity);
            cairo_restore(cr);
        }
    };
    // The device cell of a marker's centre in eighths of a pixel, when it is not absurdly far away.
    auto cell = [&](const NativeMarker& m, long long& qx, long long& qy) {
        const DevicePoint p = to_device(device, m.x, m.y);
        const double sx = std::floor(p.x * 8 + 0.5), sy = std::floor(p.y * 8 + 0.5);
        if (!(std::abs(sx) < 1e9 && std::abs(sy) < 1e9))
            return false;
        qx = static_cast<long long>(sx);
        qy = static_cast<long long>(sy);
        return true;
    };
    // The device window the markers can paint: the surface, within the clip, around the markers. The layer
    // and the mask cover only that window; one past a window of 16,777,216 pixels is not made.
    int left = 0, top = 0, right = 0, bottom = 0;
    if (image) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_restore(cr);
        double mx0 = INFINITY, my0 = INFINITY, mx1 = -INFINITY, my1 = -INFINITY;
        for (const NativeMarker& m : markers) {
            const DevicePoint p = to_device(device, m.x, m.y);
            const double reach = ((set.circle ? 1.0 : 1.5) * m.r + set.stroke_width) * stretch + 2;
            mx0 = std::min(mx0, p.x - reach);
            my0 = std::min(my0, p.y - reach);
            mx1 = std::max(mx1, p.x + reach);
            my1 = std::max(my1, p.y + reach);
        }
        auto clamp_to = [](double v, int hi) {
            return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi)));
        };
        const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
        left = clamp_to(std::floor(std::max(x0, mx0)), w);
        top = clamp_to(std::floor(std::max(y0, my0)), h);
        right = clamp_to(std::ceil(std::min(x1, mx1)), w);
        bottom = clamp_to(std::ceil(std::min(y1, my1)), h);
        if (right <= left || bottom <= top)
            return; // nothing of the markers can show
    }
    const bool windowed = image && static_cast<double>(right - left) * (bottom - top) <= 16777216.0;
    // Markers through the colour layer (outlined ones, and those in short runs of one fill), or drawn alone
    // after what the layer holds when no sprite can be had.
    std::optional<MarkerLayer> layer;
    ColourSpriteCache colour_sprites;
    auto through_layer = [&](const NativeMarker& m) {
        if (!(m.r > 0) || m.opacity <= 0)
            return; // a circle of radius 0 is not drawn; a polygon of no size paints nothing
        long long qx = 0, qy = 0;
        const ColourSprite* sprite = nullptr;
        if (windowed && cell(m, qx, qy)) {
            if (!layer)
                layer.emplace(left, top, right - left, bottom - top);
            sprite = colour_sprites.get(set, device, m, stretch, static_cast<int>(qx & 7),
                                        static_cast<int>(qy & 7));
        }
        if (sprite) {
            layer->add(*sprite, (qx >> 3) - sprite->origin, (qy >> 3) - sprite->origin, m.opacity);
            return;
        }
        if (layer)
            layer->paint(cr);
        draw_alone(m);
    };
    if (stroked) {
        for (const NativeMarker& m : markers)
            through_layer(m);
        if (layer)
            layer->paint(cr);
        return;
    }
    for (std::size_t i = 0; i < markers.size();) {
        std::size_t end = i + 1;
        while (end < markers.size() && markers[end].fill == markers[i].fill)
            ++end;
        const NativeColor& fill = set.fills[markers[i].fill];
        if (fill.a <= 0) {
            i = end; // neither fill nor outline: nothing to draw
            continue;
        }
        if (!windowed || end - i < kMinRun) {
            for (; i < end; ++i)
                through_layer(markers[i]);
            continue;
        }
        if (layer)
            layer->paint(cr); // what the layer holds lies below this run
        if (!mask)
            mask.emplace(left, top, right - left, bottom - top);
        for (; i < end; ++i) {
            const NativeMarker& m = markers[i];
            if (!(m.r > 0) || m.opacity <= 0)
                continue; // a circle of radius 0 is not drawn; a polygon of no size paints nothing
            const DevicePoint p = to_device(device, m.x, m.y);
            const double sx = std::floor(p.x * 8 + 0.5), sy = std::floor(p.y * 8 + 0.5);
            const Sprite* sprite = nullptr;
            if (std::abs(sx) < 1e9 && std::abs(sy) < 1e9) {
                const long long qx = static_cast<long long>(sx), qy = static_cast<long long>(sy);
                const int fx = static_cast<int>(qx & 7), fy = static_cast<int>(qy & 7);
                sprite = sprites.get(set, device, m.r, stretch, fx, fy);
                if (sprite) {
                    mask->add(*sprite, (qx >> 3) - sprite->origin_x, (qy >> 3) - sprite->origin_y,
                              m.opacity * fill.a);
                    continue;
                }
            }
            mask->paint(cr, fill);
            draw_alone(m);
        }
        mask->paint(cr, fill);
    }
    if (layer)
        layer->paint(cr);
}

// Whether `text` is well-formed UTF-8 (which the PDF writer's text and its clusters must be).
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

constexpr double kLargestPixelsPerEm = 8192;

// A run too large for FreeType's sizes: its outlines at 1,000 pixels an em, scaled up and filled.
void fill_large_run(cairo_t* cr, const NativeGlyphRun& run, const std::vector<cairo_glyph_t>& glyphs,
                    const TextFaces::Face& face, const cairo_font_options_t* options) {
    constexpr double kEm = 1000;
    const double k = kEm / run.size;
    if (!std::isfinite(k) || !(k > 0))
        return;
    std::vector<cairo_glyph_t> scaled = glyphs;
    for (cairo_glyph_t& g : scaled) {
        g.x = (g.x - run.x) * k;
        g.y = (g.y - run.baseline) * k;
    }
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* outlines = cairo_create(scratch);
    cairo_set_font_face(outlines, face.cairo);
    cairo_set_font_size(outlines, kEm);
    cairo_set_font_options(outlines, options);
    cairo_glyph_path(outlines, scaled.data(), static_cast<int>(scaled.size()));
    cairo_path_t* path = cairo_copy_path(outlines);
    cairo_destroy(outlines);
    cairo_surface_destroy(scratch);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        cairo_save(cr);
        cairo_translate(cr, run.x, run.baseline);
        cairo_scale(cr, 1 / k, 1 / k);
        cairo_new_path(cr);
        cairo_append_path(cr, path);
        cairo_restore(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, run.color.r, run.color.g, run.color.b, run.color.a);
        cairo_fill(cr);
    }
    cairo_path_destroy(path);
}

// The glyphs of a run that carries none (a formula's fallback character, a node written by hand), shaped
// as the reader sets the same markup: HarfBuzz in the run's direction, without the standard ligatures ("fi"
// stays two glyphs), into `out`.
void shape_run(const NativeGlyphRun& run, const TextFaces::Face& face, hb_buffer_t* buffer,
               std::vector<NativeGlyph>& out) {
    const HarfBuzz& hb = *harfbuzz(); // loaded with the face
    const int length = static_cast<int>(run.content.size());
    hb.hb_buffer_add_utf8(buffer, run.content.data(), length, 0, length);
    hb.hb_buffer_guess_segment_properties(buffer);
    hb.hb_buffer_set_direction(buffer, run.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    static const hb_feature_t kNoLigatures{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START,
                                           HB_FEATURE_GLOBAL_END};
    hb.hb_shape(face.shaper, buffer, &kNoLigatures, 1);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb.hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb.hb_buffer_get_glyph_positions(buffer, nullptr);
    out.resize(count);
    for (unsigned i = 0; i < count; ++i)
        out[i] = NativeGlyph{info[i].codepoint, info[i].cluster, position[i].x_advance, position[i].x_offset,
                             position[i].y_offset};
}

// How the glyphs `glyphs` of one cluster of a left-to-right run share its text `text`, so that each glyph
// can stand for its own characters in the page's map from glyphs to text (which every reader copies
// through; the cluster's actual text, the other way, is read by some readers only): the byte length of
// each glyph's part, in order, or nothing when the glyphs do not follow their characters' order. A glyph
// that the face's character map gives a character of the text takes it; each glyph that none gives (a
// conjunct, a ligature, a mark's variant) takes the characters between those, and a character left over
// goes with the glyph before it. With `empty_parts`, a cluster of more glyphs than characters (Thai "ำ"
// drawn as a ring and a vowel) leaves the glyphs that no character is left for without text (a part of
// length 0), the first of those between two glyphs of the map.
// The parts go into `lengths` (left empty for nothing); `work` holds the working lists, kept from one
// cluster to the next: a sheet of labels splits tens of thousands of clusters.
void split_cluster_text(std::string_view text, const NativeGlyph* glyphs, std::size_t count,
                        hb_font_t* shaper, bool empty_parts, std::vector<std::size_t>* order,
                        ClusterSplitWork& work, std::vector<int>& lengths) {
    using Character = ClusterSplitWork::Character;
    lengths.clear();
    std::vector<Character>& characters = work.characters;
    characters.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        // Well-formed UTF-8 (the run was checked): the lead byte gives the length.
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        at = std::min(text.size(), at + length);
        characters.push_back({code, begin, at, -1});
    }
    if (characters.size() < count && !empty_parts)
        return;
    const HarfBuzz* hb = harfbuzz();
    std::vector<bool>& own = work.own;
    own.assign(count, false);
    for (std::size_t g = 0; g < count; ++g)
        for (Character& c : characters) {
            hb_codepoint_t nominal = 0;
            if (c.glyph < 0 && hb->hb_font_get_nominal_glyph(shaper, c.code, &nominal) &&
                nominal == glyphs[g].index) {
                c.glyph = static_cast<std::ptrdiff_t>(g);
                own[g] = true;
                break;
            }
        }
    // As many characters as glyphs, marks among them in another order (the shaper puts the marks of a
    // letter in the order of their combining classes: the shin dot of "שָׁ" before its vowel): a character
    // that the map gives a glyph takes it, the others take the other glyphs in turn, and `order` gets the
    // glyph of each character, in which the glyphs are to be drawn (marks drawn in another order paint
    // the same).
    if (characters.size() == count) {
        std::vector<std::ptrdiff_t>& glyph_of = work.glyph_of;
        glyph_of.clear();
        std::size_t free = 0;
        for (const Character& c : characters) {
            if (c.glyph < 0) {
                while (free < count && own[free])
                    ++free;
                glyph_of.push_back(static_cast<std::ptrdiff_t>(free++));
            } else {
                glyph_of.push_back(c.glyph);
            }
        }
        hb_unicode_funcs_t* unicode = hb->hb_unicode_funcs_get_default();
        bool moved = false, marks_only = true;
        for (std::size_t i = 0; i < count && marks_only; ++i)
            if (glyph_of[i] != static_cast<std::ptrdiff_t>(i)) {
                moved = true;
                marks_only = hb->hb_unicode_combining_class(unicode, characters[i].code) !=
                             HB_UNICODE_COMBINING_CLASS_NOT_REORDERED;
            }
        if (moved && marks_only && order) {
            order->clear();
            for (std::size_t i = 0; i < count; ++i) {
                lengths.push_back(static_cast<int>(characters[i].end - characters[i].begin));
                order->push_back(static_cast<std::size_t>(glyph_of[i]));
            }
            return;
        }
    }
    // Characters without a glyph of their own, in runs between those with one: the glyphs between take
    // them, the first of them all but one character for each of the others.
    std::vector<std::ptrdiff_t>& owner = work.owner;
    owner.assign(characters.size(), -1);
    std::ptrdiff_t last = -1; // the glyph of the last character placed
    for (std::size_t i = 0; i < characters.size();) {
        if (characters[i].glyph >= 0) {
            if (characters[i].glyph <= last)
                return;
            // Glyphs skipped on the way stand for no text, where they may.
            for (std::ptrdiff_t g = last + 1; g < characters[i].glyph; ++g)
                if (!empty_parts || own[static_cast<std::size_t>(g)])
                    return;
            last = characters[i].glyph;
            owner[i++] = last;
            continue;
        }
        std::size_t j = i;
        while (j < characters.size() && characters[j].glyph < 0)
            ++j;
        const std::size_t n = j - i;
        const std::ptrdiff_t next =
            j < characters.size() ? characters[j].glyph : static_cast<std::ptrdiff_t>(count);
        const std::ptrdiff_t free = next - last - 1;
        if (free < 0 || (static_cast<std::size_t>(free) > n && !empty_parts))
            return;
        if (static_cast<std::size_t>(free) > n) {
            // More glyphs than characters: the last glyphs take one character each, the first none.
            for (std::ptrdiff_t g = last + 1; g < next; ++g)
                if (own[static_cast<std::size_t>(g)])
                    return;
            for (std::size_t k = 0; k < n; ++k)
                owner[i + k] = next - static_cast<std::ptrdiff_t>(n) + static_cast<std::ptrdiff_t>(k);
            last = next - 1;
        } else if (free == 0) {
            // No glyph between: they go with the glyph before, or with the next at the cluster's start.
            for (std::size_t k = i; k < j; ++k)
                owner[k] = last >= 0 ? last : next;
        } else {
            std::size_t k = i;
            for (std::ptrdiff_t g = last + 1; g < next; ++g) {
                if (own[static_cast<std::size_t>(g)])
                    return;
                const std::size_t take = g == last + 1 ? n - static_cast<std::size_t>(free) + 1 : 1;
                for (std::size_t t = 0; t < take; ++t)
                    owner[k++] = g;
            }
            last = next - 1;
        }
        i = j;
    }
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (owner[i] < 0 || owner[i] >= static_cast<std::ptrdiff_t>(count))
            return;
    lengths.assign(count, 0);
    for (std::size_t i = 0; i < characters.size(); ++i)
        lengths[static_cast<std::size_t>(owner[i])] +=
            static_cast<int>(characters[i].end - characters[i].begin);
    if (!empty_parts && std::find(lengths.begin(), lengths.end(), 0) != lengths.end())
        lengths.clear();
}

// The text of a cluster of `count` glyphs shared in turn: a character to each glyph, the rest of the text
// to the last; the byte lengths of the parts into `lengths`, or nothing when there are fewer characters than
// glyphs.
void split_in_turn(std::string_view text, std::size_t count, std::vector<int>& lengths) {
    lengths.clear();
    std::size_t at = 0;
    while (lengths.size() + 1 < count && at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t width = lead < 0x80 ? 1u : lead < 0xE0 ? 2u : lead < 0xF0 ? 3u : 4u;
        const std::size_t length = std::min(text.size() - at, width);
        lengths.push_back(static_cast<int>(length));
        at += length;
    }
    if (lengths.size() + 1 != count || at >= text.size()) {
        lengths.clear();
        return;
    }
    lengths.push_back(static_cast<int>(text.size() - at));
}

// Glyph runs that the PDF writer sets itself (see TextPlaceholder), gathered while a stretch of text items
// under one clip and opacity is drawn: the placeholder that stands for them is painted before anything else
// is drawn, so that the page keeps the order of painting.
class PageTextSink {
public:
    PageTextSink(MarkerPlaceholders& placeholders, const cairo_matrix_t& page, double width, double height)
        : placeholders_(placeholders), page_(page), width_(width), height_(height) {}

    // Room for the next run, after the others of the placeholder being gathered.
    PageTextRun& add_run() {
        if (!open_) {
            placeholders_.texts.push_back({width_, height_, {}});
            open_ = true;
        }
        std::vector<ItemSpan<PageTextRun>>& runs = placeholders_.texts.back().runs;
        bool same_block = false;
        const ItemSpan<PageTextRun> room = placeholders_.page_runs.take(1, &same_block);
        if (same_block && !runs.empty() && runs.back().end() == room.data())
            runs.back() = {runs.back().data(), runs.back().size() + 1};
        else
            runs.push_back(room);
        return room[0];
    }
    // Room for the glyphs and clusters of a run, which stays where it is while the placeholders live.
    ItemSpan<PageGlyph> glyphs(std::size_t count) { return placeholders_.page_glyphs.take(count); }
    ItemSpan<PageCluster> clusters(std::size_t count) { return placeholders_.page_clusters.take(count); }

    // Paints the placeholder of the runs gathered so far, if any, over the page's box.
    void flush(cairo_t* cr) {
        if (!open_)
            return;
        open_ = false;
        const std::size_t index = placeholders_.texts.size() - 1;
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        cairo_set_matrix(cr, &page_);
        cairo_matrix_t to_pixels;
        cairo_matrix_init(&to_pixels, kMarkerPlaceholderWidth / width_, 0, 0, 1 / height_, 0, 0);
        paint_placeholder(cr, kTextPlaceholderMark, placeholders_.nonce, index, to_pixels);
        cairo_set_matrix(cr, &saved);
    }

private:
    MarkerPlaceholders& placeholders_;
    cairo_matrix_t page_;
    double width_, height_;
    bool open_ = false;
};

// The glyph runs of a text, each in the glyphs layout chose (or shaped here for an item that carries none)
// and drawn at its size. On a page (PDF) the glyphs carry their text and the clusters that map the two, so
// that the text can be found and copied, a ligature's glyph as the characters it stands for. A formula's
// glyphs of the math faces carry no text there: what a reader copies of a formula is its source, which the
// page's formula layer holds.
void draw_glyph_runs(cairo_t* cr, ItemSpan<const NativeGlyphRun> runs, TextFaces& faces,
                     GlyphRunBuffers& buffers, PageTextSink* sink = nullptr,
                     const NativeMatrix* frame = nullptr) {
    const bool page = cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE;
    cairo_set_font_options(cr, faces.options());
    std::vector<cairo_glyph_t>& glyphs = buffers.glyphs;
    std::vector<cairo_text_cluster_t>& clusters = buffers.clusters;
    std::vector<NativeGlyph>& shaped = buffers.shaped;
    std::vector<std::size_t>& order = buffers.order;
    std::vector<int>& parts = buffers.parts;
    // Whether math glyph `b` is drawn in the same pass as `a`: the same face, size and colour.
    auto same_pass = [](const NativeGlyphRun& a, const NativeGlyphRun& b) {
        return b.math && b.face == a.face && b.size == a.size && b.color.r == a.color.r &&
               b.color.g == a.color.g && b.color.b == a.color.b && b.color.a == a.color.a;
    };
    // The clusters of a run on a page, in the text's order (a right-to-left run's glyphs stand the other
    // way round), the glyphs of marks put in their characters' order where a cluster is split: whether the
    // clusters are ordered (each runs from its first byte to the next cluster's, the first from the text's
    // start), without which the glyphs carry no text.
    auto cluster_run = [&](const NativeGlyphRun& run, std::span<const NativeGlyph> laid,
                           const TextFaces::Face& face, int length) {
        const std::size_t count = glyphs.size();
        const bool backward = run.right_to_left;
        auto cluster_at = [&](std::size_t k) { return laid[backward ? count - 1 - k : k].cluster; };
        clusters.clear();
        bool ordered = true;
        std::uint32_t start = 0;
        for (std::size_t k = 0; k < count && ordered;) {
            const std::uint32_t value = cluster_at(k);
            std::size_t end = k + 1;
            while (end < count && cluster_at(end) == value)
                ++end;
            const std::uint32_t next = end < count ? cluster_at(end) : static_cast<std::uint32_t>(length);
            ordered = next > value && next <= static_cast<std::uint32_t>(length);
            // A left-to-right cluster of several glyphs gives each glyph its own characters where it can:
            // the page's map then holds each glyph's text, and no glyph stands for the replacement
            // character in readers that copy through the map alone.
            // A cluster with a mark drawn without an advance is shared in turn below (poppler and mutool
            // read its glyphs' texts in their order, the mark's after its base).
            parts.clear();
            // Marks of the cluster drawn in its characters' order (see split_cluster_text): the glyphs
            // from `first` on in the glyph array.
            order.clear();
            auto permute = [&](std::size_t first) {
                if (order.empty())
                    return;
                std::vector<cairo_glyph_t>& before = buffers.reordered;
                before.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(first),
                              glyphs.begin() + static_cast<std::ptrdiff_t>(first + order.size()));
                const std::size_t n = order.size();
                for (std::size_t i = 0; i < n; ++i)
                    glyphs[first + i] = before[order[i]];
            };
            const bool advancing = std::all_of(laid.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                               laid.begin() + static_cast<std::ptrdiff_t>(end),
                                               [](const NativeGlyph& g) { return g.advance != 0; });
            const std::string_view text =
                std::string_view(run.content).substr(start, ordered ? next - start : 0);
            if (ordered && !backward && end - k > 1) {
                split_cluster_text(text, laid.data() + k, end - k, face.shaper, false, &order, buffers.split,
                                   parts);
                // Marks without an advance keep to their glyphs only when they are drawn in another order
                // than their characters; otherwise they are shared in turn below.
                if (!advancing && order.empty())
                    parts.clear();
                permute(k);
                // Glyphs that stand in another order than their characters (a vowel sign drawn before the
                // consonant it follows, a conjunct after it): the characters in turn, one to each glyph from
                // the left and the rest to the last, so that readers that copy the glyphs from left to right
                // read the text in its order.
                if (parts.empty())
                    split_in_turn(text, end - k, parts);
                // More glyphs than characters (Thai "ำ" drawn as a ring and a vowel, beside a tone mark):
                // the glyphs that no character is left for stand for no text.
                if (parts.empty())
                    split_cluster_text(text, laid.data() + k, end - k, face.shaper, true, nullptr,
                                       buffers.split, parts);
            }
            if (!parts.empty()) {
                for (int part : parts)
                    clusters.push_back({part, 1});
            } else {
                clusters.push_back({static_cast<int>(next - start), static_cast<int>(end - k)});
            }
            start = next;
            k = end;
        }
        return ordered;
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const NativeGlyphRun& run = runs[r];
        // Anything the drawing library draws comes after the runs that the writer sets before it.
        if (sink && (run.outline() || run.stroked() || run.math))
            sink->flush(cr);
        if (const NativePath* outline = run.outline()) {
            // A formula's glyph outline or rule, filled as the reader fills its path.
            cairo_new_path(cr);
            append_path(cr, *outline);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_set_source_rgba(cr, run.color.r, run.color.g, run.color.b, run.color.a);
            cairo_fill(cr);
            continue;
        }
        if (const NativeShape* stroked = run.stroked()) {
            // A frame, a strike, a dashed rule or a missing-glyph box, as the reader draws its element.
            const bool group = run.opacity() < 1;
            if (group)
                cairo_push_group(cr);
            cairo_new_path(cr);
            append_path(cr, stroked->path);
            fill_and_stroke(cr, *stroked);
            if (group) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, run.opacity());
            }
            continue;
        }
        const TextFaces::Face* face = nullptr;
        std::span<const NativeGlyph> laid = run.glyphs;
        int length = 0;
        if (run.math) {
            // The math glyphs that follow in the same face, size and colour, drawn in one pass; a glyph
            // that the face does not have draws nothing, as its outline would.
            face = faces.find_math(run.face);
            glyphs.clear();
            const std::size_t first = r;
            for (; r < runs.size() && (r == first || same_pass(run, runs[r])); ++r)
                for (const NativeGlyph& g : runs[r].glyphs)
                    if (face && g.index < face->glyph_count)
                        glyphs.push_back({g.index, runs[r].x, runs[r].baseline});
            --r;
            if (!face || glyphs.empty() || glyphs.size() > INT_MAX / 2)
                continue;
        } else {
            face = faces.find(run.face);
            if (!face || run.content.empty() || run.content.size() > INT_MAX / 2)
                continue;
            length = static_cast<int>(run.content.size());
            if (laid.empty()) {
                shape_run(run, *face, faces.buffer(), shaped);
                laid = shaped;
            }
            if (laid.empty() || laid.size() > INT_MAX / 2)
                continue;
            const double scale = run.size / face->units_per_em;
            glyphs.resize(laid.size());
            double pen = run.x;
            for (std::size_t i = 0; i < laid.size(); ++i) {
                const NativeGlyph& g = laid[i];
                glyphs[i].index = g.index;
                glyphs[i].x = pen + g.x_offset * scale;
                glyphs[i].y = run.baseline - g.y_offset * scale;
                pen += g.advance * scale;
            }
        }
        const std::size_t count = glyphs.size();
        const bool text = page && !run.math && valid_utf8(run.content);
        const bool ordered = text && cluster_run(run, laid, *face, length);
        if (sink && ordered && face->embeddable && frame) {
            // Set by the writer: the glyphs where they stand and the text of each cluster, in drawn order.
            PageTextRun& out = sink->add_run();
            out.run = &run;
            out.frame = frame;
            // The clusters in the text's order, as readers take the text in the order it is shown: a
            // right-to-left run's clusters take its glyphs from the last one drawn (each cluster's glyphs
            // kept in their own order), its pen going back.
            const ItemSpan<PageGlyph> out_glyphs = sink->glyphs(count);
            const ItemSpan<PageCluster> out_clusters = sink->clusters(clusters.size());
            std::size_t glyphs_out = 0, clusters_out = 0;
            std::uint32_t byte = 0;
            std::size_t end = count;
            for (const cairo_text_cluster_t& c : clusters) {
                const auto n = static_cast<std::size_t>(c.num_glyphs);
                if (n > end)
                    break;
                const std::size_t from = run.right_to_left ? end - n : glyphs_out;
                for (std::size_t i = from; i < from + n; ++i)
                    out_glyphs[glyphs_out++] = {static_cast<std::uint32_t>(glyphs[i].index), glyphs[i].x,
                                                glyphs[i].y};
                end -= n;
                out_clusters[clusters_out++] = {static_cast<std::uint32_t>(n), byte,
                                                static_cast<std::uint32_t>(c.num_bytes)};
                byte += static_cast<std::uint32_t>(c.num_bytes);
            }
            out.glyphs = out_glyphs.first(glyphs_out);
            out.clusters = out_clusters.first(clusters_out);
            continue;
        }
        if (sink)
            sink->flush(cr);
        cairo_matrix_t size, device;
        cairo_matrix_init_scale(&size, run.size, run.size);
        cairo_get_matrix(cr, &device);
        // FreeType takes sizes up to 65,535 pixels an em, and a face that once refused one refuses every size
        // after it: larger text is filled from outlines taken at a size it takes.
        const double stretch = std::sqrt(device.xx * device.xx + device.xy * device.xy +
                                         device.yx * device.yx + device.yy * device.yy);
        if (!(run.size * stretch <= kLargestPixelsPerEm)) {
            fill_large_run(cr, run, glyphs, *face, faces.options());
            continue;
        }
        // The scaled font is made and its glyphs loaded apart from the context, which an error of theirs
        // would end all drawing in.
        cairo_scaled_font_t* scaled = cairo_scaled_font_create(face->cairo, &size, &device, faces.options());
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(scaled, glyphs.data(), static_cast<int>(count), &extents);
        const bool usable = cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
        if (usable)
            cairo_set_scaled_font(cr, scaled);
        cairo_scaled_font_destroy(scaled);
        if (!usable)
            continue;
        cairo_set_source_rgba(cr, run.color.r, run.color.g, run.color.b, run.color.a);
        if (!page && face->color) {
            // Colour glyphs are pictures, not outlines: filling their outlines would draw them in the text
            // colour alone, where SVG and PDF readers show their colours.
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(count));
            continue;
        }
        if (!page) {
            // On pixels the reader fills the glyphs' outlines where they stand, rather than placing each
            // glyph's image at the nearest whole pixel.
            cairo_glyph_path(cr, glyphs.data(), static_cast<int>(count));
            cairo_fill(cr);
            continue;
        }
        if (run.math) {
            // One cluster of no characters: the writer marks the glyphs as standing for no text.
            const cairo_text_cluster_t none{0, static_cast<int>(count)};
            cairo_show_text_glyphs(cr, "", 0, glyphs.data(), static_cast<int>(count), &none, 1,
                                   cairo_text_cluster_flags_t(0));
            continue;
        }
        if (!text) {
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(count));
            continue;
        }
        const bool backward = run.right_to_left;
        if (!ordered) {
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(count));
            continue;
        }
        // A right-to-left run keeps its glyphs in the face: poppler, which reads its marked actual text,
        // spaces out glyphs of one word drawn from two fonts.
        if (backward) {
            cairo_show_text_glyphs(cr, run.content.data(), length, glyphs.data(), static_cast<int>(count),
                                   clusters.data(), static_cast<int>(clusters.size()),
                                   CAIRO_TEXT_CLUSTER_FLAG_BACKWARD);
            continue;
        }
        // Each glyph of a cluster of its own is drawn from the copy of the face in which it stands for its
        // text (see TextFaces::Face), in stretches of clusters drawn from one font face.
        std::size_t glyph = 0, byte = 0;
        for (std::size_t c = 0; c < clusters.size();) {
            // A glyph that stands for no text (the ring of Thai "ำ", whose characters the vowel's glyph
            // takes) is filled as its outline: the writer maps every glyph it shows to some text, and a
            // reader that copies through the fonts' maps alone would read it as a character of its own.
            if (clusters[c].num_bytes == 0 && clusters[c].num_glyphs == 1) {
                cairo_new_path(cr);
                cairo_glyph_path(cr, glyphs.data() + glyph, 1);
                cairo_fill(cr);
                ++glyph;
                ++c;
                continue;
            }
            auto font_of = [&](std::size_t i, std::size_t at, std::size_t from) {
                const cairo_text_cluster_t& cluster = clusters[i];
                if (cluster.num_glyphs != 1 || cluster.num_bytes == 0)
                    return face->cairo;
                return TextFaces::face_for_text(
                    *face, glyphs[at].index,
                    std::string_view(run.content).substr(from, static_cast<std::size_t>(cluster.num_bytes)));
            };
            cairo_font_face_t* font = font_of(c, glyph, byte);
            std::size_t last = c + 1, glyphs_in = static_cast<std::size_t>(clusters[c].num_glyphs),
                        bytes_in = static_cast<std::size_t>(clusters[c].num_bytes);
            while (last < clusters.size() && clusters[last].num_bytes != 0 &&
                   font_of(last, glyph + glyphs_in, byte + bytes_in) == font) {
                glyphs_in += static_cast<std::size_t>(clusters[last].num_glyphs);
                bytes_in += static_cast<std::size_t>(clusters[last].num_bytes);
                ++last;
            }
            if (font && font != face->cairo) {
                cairo_scaled_font_t* copy = cairo_scaled_font_create(font, &size, &device, faces.options());
                if (cairo_scaled_font_status(copy) == CAIRO_STATUS_SUCCESS)
                    cairo_set_scaled_font(cr, copy);
                else
                    font = nullptr;
                cairo_scaled_font_destroy(copy);
            }
            // Glyphs that no font can give their text are drawn from the face, the writer marking their
            // actual text around them.
            if (!font) {
                cairo_scaled_font_t* own =
                    cairo_scaled_font_create(face->cairo, &size, &device, faces.options());
                cairo_set_scaled_font(cr, own);
                cairo_scaled_font_destroy(own);
            }
            cairo_show_text_glyphs(cr, run.content.data() + byte, static_cast<int>(bytes_in),
                                   glyphs.data() + glyph, static_cast<int>(glyphs_in), clusters.data() + c,
                                   static_cast<int>(last - c), cairo_text_cluster_flags_t(0));
            if (font && font != face->cairo) {
                cairo_scaled_font_t* own =
                    cairo_scaled_font_create(face->cairo, &size, &device, faces.options());
                cairo_set_scaled_font(cr, own);
                cairo_scaled_font_destroy(own);
            }
            glyph += glyphs_in;
            byte += bytes_in;
            c = last;
        }
    }
}

// An image item: its picture painted at `opacity`.
void draw_picture(cairo_t* cr, const NativePicture& picture, double opacity, ImageSurfaces& images) {
    cairo_save(cr);
    if (set_prepared_source(cr, picture, images) ||
        set_picture_source(cr, picture, images.find(*picture.image)))
        cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void draw_item(cairo_t* cr, const cairo_matrix_t& page, const NativeItem& item,
               MarkerPlaceholders* placeholders, TextFaces* faces, GlyphRunBuffers& buffers,
               ImageSurfaces& images, ClipEdges& edges) {
    const bool folded = folds_opacity(item);
    begin_item(cr, page, item, folded, &edges);
    if (item.is_path)
        draw_shape(cr, item.shape(), folded ? item.opacity : 1.0, &images);
    else if (item.picture)
        draw_picture(cr, *item.picture, folded ? item.opacity : 1.0, images);
    else if (!item.glyphs.empty()) {
        if (faces)
            draw_glyph_runs(cr, item.glyphs, *faces, buffers);
    } else
        draw_markers(cr, item.markers(), placeholders);
    end_item(cr, item, folded);
}

} // namespace

std::optional<std::string> RenderTree::draw(cairo_t* cr, MarkerPlaceholders* placeholders) const {
    // The reader finds fonts through the thread's default font map: ours for the length of the drawing.
    if (state_->font_map)
        svg_reader().font_map_set_default(reinterpret_cast<PangoCairoFontMap*>(state_->font_map));
    RsvgRectangle viewport{0, 0, state_->width, state_->height};
    // The page's millimetres in tree units, as the reader fits the view box into the viewport (centred, the
    // smaller scale of the two).
    cairo_matrix_t page;
    cairo_get_matrix(cr, &page);
    if (const NativeDocument* split = state_->split; split && !split->items.empty()) {
        const double s = std::min(state_->width / split->view_width, state_->height / split->view_height);
        cairo_matrix_t view;
        cairo_matrix_init(&view, s, 0, 0, s, (state_->width - split->view_width * s) / 2,
                          (state_->height - split->view_height * s) / 2);
        cairo_matrix_t device = page;
        cairo_matrix_multiply(&page, &view, &device);
    }
    GError* error = nullptr;
    gboolean drawn = true;
    ClipEdges edges;
    TextFaces* faces = state_->text ? &*state_->text : nullptr;
    // On a page, text items in a row that the reader draws nothing between, under the same clips and fully
    // opaque, are set by the writer through placeholders (see TextPlaceholder): their frames and clips are
    // the writer's, and the drawing library draws only what it sets itself.
    auto text_item = [](const NativeItem& item) {
        return !item.is_path && !item.picture && !item.glyphs.empty();
    };
    for (std::size_t k = 0; drawn && k < state_->handles.size(); ++k) {
        if (k > 0 && placeholders && faces && text_item(state_->split->items[k - 1])) {
            const NativeItem& first = state_->split->items[k - 1];
            std::size_t last = k;
            while (first.opacity >= 1 && last + 1 < state_->handles.size() && !state_->handles[last] &&
                   text_item(state_->split->items[last]) && state_->split->items[last].clips == first.clips &&
                   state_->split->items[last].opacity >= 1)
                ++last;
            PageTextSink sink(*placeholders, page, state_->split->view_width, state_->split->view_height);
            begin_item(cr, page, first, false);
            for (std::size_t i = k; i <= last; ++i) {
                const NativeItem& item = state_->split->items[i - 1];
                const cairo_matrix_t frame = compose(item.frame, page);
                cairo_set_matrix(cr, &frame);
                draw_glyph_runs(cr, item.glyphs, *faces, state_->run_buffers, &sink, &item.frame);
            }
            sink.flush(cr);
            end_item(cr, first, false);
            k = last;
        } else if (k > 0) {
            draw_item(cr, page, state_->split->items[k - 1], placeholders, faces, state_->run_buffers,
                      state_->images, edges);
        }
        if (state_->handles[k])
            drawn = svg_reader().render_document(state_->handles[k], cr, &viewport, &error);
    }
    if (state_->font_map)
        svg_reader().font_map_set_default(nullptr);
    if (!state_->images.error().empty())
        return "图片无法解码：" + state_->images.error();
    if (!drawn) {
        std::string message = error ? error->message : "";
        if (error)
            svg_reader().error_free(error);
        return "SVG 渲染失败：" + message;
    }
    return std::nullopt;
}

namespace {

GLogWriterOutput drop_library_message(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

// GLib, Pango and the SVG reader print their warnings and criticals ("Pango-CRITICAL", "expect ugly
// output" for a font size that the drawing library refuses) on standard error, where the program's own
// messages are one line per diagnostic: they are dropped. The writer can be set once per process only
// (a second setting ends the process), and both drawing modules link this code, so the mark that it is
// set lives in GLib's own process-wide data.
void silence_library_messages(const SvgReader& reader) {
    const GQuark mark = reader.quark("quivane-library-messages-dropped");
    if (reader.type_get_qdata(G_TYPE_OBJECT, mark) != nullptr)
        return;
    reader.type_set_qdata(G_TYPE_OBJECT, mark, GINT_TO_POINTER(1));
    reader.log_set_writer(drop_library_message, nullptr, nullptr);
}

} // namespace

std::optional<RenderTree> build_render_tree(const DrawInput& input, std::string& error) {
    return build_render_tree(input, input.faces, error);
}

std::optional<RenderTree> build_render_tree(const DrawInput& input, const std::vector<DrawFace>& faces,
                                            std::string& error) {
    auto fail = [&](std::string message) {
        error = std::move(message);
        return std::nullopt;
    };
    auto state = std::make_unique<RenderTree::State>();
    state->text.emplace(faces, input.math_faces);
    std::vector<std::string_view> runs;
    if (!input.split.runs.empty()) {
        state->split = &input.split;
        runs.assign(input.split.runs.begin(), input.split.runs.end());
    } else {
        runs.push_back(input.svg);
    }
    if (std::all_of(runs.begin(), runs.end(), [](std::string_view run) { return run.empty(); })) {
        // Nothing for the reader: no fonts, no reader. The size is the one the reader gives the document's
        // width and height in millimetres at 96 pixels per inch.
        state->handles.assign(runs.size(), nullptr);
        state->width = static_cast<float>(input.split.view_width * 96 / 25.4);
        state->height = static_cast<float>(input.split.view_height * 96 / 25.4);
        if (!(state->width > 0) || !(state->height > 0))
            return fail("SVG 渲染失败：画布尺寸无效");
        return RenderTree(std::move(state));
    }
    const SvgReader& reader = svg_reader();
    if (!reader.error.empty())
        return fail("SVG 渲染失败：无法加载 SVG 读取库：" + reader.error);
    silence_library_messages(reader);
    // Fonts only for runs that set text (their own, or an embedded SVG image's): a figure without text does
    // not make a font configuration, nor the font map that the reader would find fonts through.
    const bool text = std::any_of(runs.begin(), runs.end(), [](std::string_view run) {
        return run.find("<text") != std::string_view::npos ||
               run.find("data:image/svg+xml") != std::string_view::npos;
    });
    if (text) {
        // A configuration of its own: no system directories, no cache, only the files written below, each
        // face under the synthetic family name in front of its own names. The text of embedded SVG images
        // names the faces that the document found for it; the math faces are never a fallback for text.
        state->config = FcConfigCreate();
        if (!state->config || !FcConfigBuildFonts(state->config))
            return fail("SVG 渲染失败：字体配置无效");
        struct Registered {
            std::string file, family;
            std::uint32_t index;
        };
        std::vector<Registered> registered;
        auto add_face = [&](const std::string& family, std::string_view bytes, std::uint32_t index) -> bool {
            std::string file = state->fonts.add(bytes);
            if (file.empty())
                return false;
            FcConfigAppFontAddFile(state->config, reinterpret_cast<const FcChar8*>(file.c_str()));
            registered.push_back({file, family, index});
            return true;
        };
        for (const DrawFace& face : faces)
            if (!face.bytes.empty() && !add_face(face.family, face.bytes, face.index))
                return fail("SVG 渲染失败：无法写入字体文件");
        if (FcFontSet* set = FcConfigGetFonts(state->config, FcSetApplication)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* pattern = set->fonts[i];
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch)
                    continue;
                FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
                for (const Registered& r : registered) {
                    if (r.file != reinterpret_cast<const char*>(file))
                        continue;
                    // Another face of a collection keeps its own names: no text asks for them.
                    if (static_cast<std::uint32_t>(index) != r.index)
                        break;
                    FcValue name{};
                    name.type = FcTypeString;
                    name.u.s = reinterpret_cast<const FcChar8*>(r.family.c_str());
                    FcPatternAdd(pattern, FC_FAMILY, name, FcFalse);
                    FcValue lang{};
                    lang.type = FcTypeString;
                    lang.u.s = reinterpret_cast<const FcChar8*>("en");
                    FcPatternAdd(pattern, FC_FAMILYLANG, lang, FcFalse);
                    break;
                }
            }
        }

        // Pango initialises fontconfig's process-wide configuration on a thread of its own when the first
        // font map is made. With ours current there is nothing to initialise, instead of reading the system's
        // configuration files (milliseconds of processor time for a configuration that the drawing never
        // uses). The current configuration keeps a reference of its own until the next export replaces it.
        FcConfigSetCurrent(state->config);
        state->font_map = reader.font_map_new(CAIRO_FONT_TYPE_FT);
        if (!state->font_map)
            return fail("SVG 渲染失败：无法创建字体表");
        reader.font_map_set_config(reinterpret_cast<PangoFcFontMap*>(state->font_map), state->config);
    }

    // The SVG is our own writer's (escaped text, no entities, images as data addresses), so the reader's
    // size limits would only refuse large valid figures: the path data of a million-point line is longer
    // than the reader's default ceiling for one attribute.
    for (std::string_view run : runs) {
        if (run.empty()) {
            state->handles.push_back(nullptr); // a stretch that draws nothing
            continue;
        }
        GError* reader_error = nullptr;
        GInputStream* stream = reader.memory_stream(run.data(), static_cast<gssize>(run.size()), nullptr);
        RsvgHandle* handle =
            reader.new_from_stream(stream, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &reader_error);
        reader.object_unref(stream);
        if (!handle) {
            std::string message = reader_error ? reader_error->message : "";
            if (reader_error)
                reader.error_free(reader_error);
            return fail("SVG 渲染失败：" + message);
        }
        reader.set_dpi(handle, 96);
        state->handles.push_back(handle);
    }
    // Every run is a whole document of the same size: the first that is read gives it.
    RsvgHandle* handle = *std::find_if(state->handles.begin(), state->handles.end(),
                                       [](RsvgHandle* h) { return h != nullptr; });
    gdouble w = 0, h = 0;
    if (!reader.intrinsic_size(handle, &w, &h) || !(w > 0) || !(h > 0))
        return fail("SVG 渲染失败：画布尺寸无效");
    state->width = static_cast<float>(w);
    state->height = static_cast<float>(h);
    return RenderTree(std::move(state));
}

} // namespace quivane::render
