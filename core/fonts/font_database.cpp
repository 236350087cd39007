#include "core/fonts/font_database.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>

#include "core/fonts/mapped_file.hpp"
#include "core/fonts/unicode_lower.hpp"
#include "core/util/ascii.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// The fontconfig functions the discovery calls, taken from the library on first use.
#define QV_FONTCONFIG_FUNCTIONS(X)                                                                           \
    X(FcInitLoadConfigAndFonts)                                                                              \
    X(FcConfigDestroy)                                                                                       \
    X(FcPatternCreate)                                                                                       \
    X(FcPatternDestroy)                                                                                      \
    X(FcObjectSetCreate)                                                                                     \
    X(FcObjectSetAdd)                                                                                        \
    X(FcObjectSetDestroy)                                                                                    \
    X(FcFontList)                                                                                            \
    X(FcFontSetDestroy)                                                                                      \
    X(FcPatternGetString)                                                                                    \
    X(FcPatternGetInteger)

struct Fontconfig {
#define QV_MEMBER(name) decltype(&::name) name;
    QV_FONTCONFIG_FUNCTIONS(QV_MEMBER)
#undef QV_MEMBER
};

const Fontconfig& fc() {
    static const Fontconfig api = [] {
        constexpr const char* soname = "libfontconfig.so.1";
        void* library = util::open_shared_library(soname);
        Fontconfig loaded;
#define QV_LOAD(name)                                                                                        \
    loaded.name = reinterpret_cast<decltype(&::name)>(util::shared_library_symbol(library, soname, #name));
        QV_FONTCONFIG_FUNCTIONS(QV_LOAD)
#undef QV_LOAD
        return loaded;
    }();
    return api;
}

FontFace face_from_info(const SfntFace& sfnt, std::uint32_t index) {
    SfntFaceInfo info = read_face_info(sfnt);
    FontFace face;
    face.face_index = index;
    face.family_names = std::move(info.family_names);
    face.postscript_name = std::move(info.postscript_name);
    for (const FamilyName& family : face.family_names)
        face.normalized_family_names.push_back(normalize_family_name(family.name));
    face.normalized_postscript_name = normalize_family_name(face.postscript_name);
    face.style = info.style;
    face.weight = info.weight;
    face.stretch = info.stretch;
    return face;
}

// The font files and face indices fontconfig knows, each once, in path order. The index of a named
// instance of a variable font carries the instance in its upper bits; the face is the lower 16 bits.
std::vector<std::pair<std::string, std::uint32_t>> discover_system_font_files() {
    std::vector<std::pair<std::string, std::uint32_t>> files;
    const Fontconfig& api = fc();
    FcConfig* config = api.FcInitLoadConfigAndFonts();
    if (!config)
        return files;
    FcPattern* pattern = api.FcPatternCreate();
    FcObjectSet* objects = api.FcObjectSetCreate();
    if (objects) {
        api.FcObjectSetAdd(objects, FC_FILE);
        api.FcObjectSetAdd(objects, FC_INDEX);
    }
    FcFontSet* set = pattern && objects ? api.FcFontList(config, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (api.FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            if (api.FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            files.emplace_back(reinterpret_cast<const char*>(file), std::uint32_t(index) & 0xFFFFu);
        }
        api.FcFontSetDestroy(set);
    }
    if (objects)
        api.FcObjectSetDestroy(objects);
    if (pattern)
        api.FcPatternDestroy(pattern);
    api.FcConfigDestroy(config);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

} // namespace

std::vector<FontFace> discover_system_faces() {
    std::vector<FontFace> faces;
    const auto files = discover_system_font_files();
    for (std::size_t i = 0; i < files.size();) {
        const std::string& path = files[i].first;
        MappedFile file(path);
        for (; i < files.size() && files[i].first == path; ++i) {
            if (!file.ok())
                continue;
            const std::uint32_t index = files[i].second;
            auto sfnt = parse_font_face(file.bytes(), index);
            if (!sfnt)
                continue;
            FontFace face = face_from_info(*sfnt, index);
            face.path = path;
            face.id = FaceId(faces.size());
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

namespace {

bool has_family(const FontFace& face, std::string_view name) {
    return std::any_of(face.family_names.begin(), face.family_names.end(),
                       [&](const FamilyName& family) { return family.name == name; });
}

// CSS font matching among the faces of one family: width, then style, then weight.
std::optional<FaceId> css_match(std::vector<const FontFace*> faces, std::uint16_t weight, FontStyle style) {
    if (faces.empty())
        return std::nullopt;
    auto keep = [&](auto&& pred) {
        std::vector<const FontFace*> kept;
        for (const FontFace* face : faces)
            if (pred(*face))
                kept.push_back(face);
        faces = std::move(kept);
    };

    // Width: normal, else the nearest narrower width, else the nearest wider one.
    std::uint8_t stretch = kNormalStretch;
    bool exact =
        std::any_of(faces.begin(), faces.end(), [](auto* f) { return f->stretch == kNormalStretch; });
    if (!exact) {
        std::optional<std::uint8_t> narrower, wider;
        for (const FontFace* face : faces) {
            if (face->stretch < kNormalStretch && (!narrower || face->stretch > *narrower))
                narrower = face->stretch;
            if (face->stretch > kNormalStretch && (!wider || face->stretch < *wider))
                wider = face->stretch;
        }
        stretch = narrower ? *narrower : *wider;
    }
    keep([&](const FontFace& f) { return f.stretch == stretch; });

    // Style: the requested one, then the other slanted one, then normal (normal: oblique, then italic).
    std::array<FontStyle, 3> order =
        style == FontStyle::Italic    ? std::array{FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal}
        : style == FontStyle::Oblique ? std::array{FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal}
                                      : std::array{FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic};
    for (FontStyle wanted : order) {
        if (std::any_of(faces.begin(), faces.end(), [&](auto* f) { return f->style == wanted; })) {
            keep([&](const FontFace& f) { return f.style == wanted; });
            break;
        }
    }

    // Weight: the requested one; from 400 to 500 the heavier ones up to 500 first; then lighter ones
    // (descending) for light requests and 400 to 500, heavier ones (ascending) for bold requests; then the
    // other side.
    auto rank = [&](std::uint16_t w) -> std::tuple<int, int> {
        const int want = weight;
        if (w == want)
            return {0, 0};
        if (want >= 400 && want <= 500) {
            if (w > want && w <= 500)
                return {1, w};
            if (w < want)
                return {2, -int(w)};
            return {3, w};
        }
        if (want < 400)
            return w < want ? std::tuple{1, -int(w)} : std::tuple{2, int(w)};
        return w > want ? std::tuple{1, int(w)} : std::tuple{2, -int(w)};
    };
    const FontFace* best = faces.front();
    for (const FontFace* face : faces)
        if (rank(face->weight) < rank(best->weight))
            best = face;
    return best->id;
}

} // namespace

std::string normalize_family_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    std::string out;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const std::size_t start = pos;
        char32_t cp = util::decode_utf8(lower, pos);
        if (cp == '_' || cp == '-' || util::is_unicode_white_space(cp)) {
            pending_space = true;
            continue;
        }
        if (pending_space && !out.empty())
            out += ' ';
        pending_space = false;
        out.append(lower, start, pos - start);
    }
    return out;
}

std::vector<FontFace> read_font_faces(const std::shared_ptr<const std::string>& bytes) {
    std::vector<FontFace> faces;
    const std::uint32_t count = font_face_count(*bytes);
    for (std::uint32_t index = 0; index < count; ++index) {
        auto sfnt = parse_font_face(*bytes, index);
        if (!sfnt)
            continue;
        FontFace face = face_from_info(*sfnt, index);
        face.bytes = bytes;
        faces.push_back(std::move(face));
    }
    return faces;
}

std::shared_ptr<const std::vector<FontFace>> FontDatabase::system_faces() {
    static const std::shared_ptr<const std::vector<FontFace>> faces =
        std::make_shared<const std::vector<FontFace>>(discover_system_faces());
    return faces;
}

FontDatabase::FontDatabase(bool system_fonts)
    : system_fonts_(system_fonts), generic_names_{"Times New Roman", "Arial", "Comic Sans MS", "Impact",
                                                  "Courier New"} {}

const std::vector<FontFace>& FontDatabase::base() const {
    static const std::vector<FontFace> empty;
    if (!system_fonts_)
        return empty;
    if (!base_)
        base_ = system_faces();
    return *base_;
}

std::size_t FontDatabase::size() const {
    return base().size() + added_.size();
}

const FontFace& FontDatabase::face(FaceId id) const {
    const auto& system = base();
    return id < system.size() ? system[id] : added_[id - system.size()];
}

std::vector<FaceId> FontDatabase::add_font_bytes(std::shared_ptr<const std::string> bytes) {
    std::vector<FaceId> ids;
    for (FontFace& face : read_font_faces(bytes)) {
        face.id = FaceId(size());
        ids.push_back(face.id);
        added_.push_back(std::move(face));
    }
    return ids;
}

const std::string& FontDatabase::generic_family_name(GenericFamily family) const {
    return generic_names_[static_cast<std::size_t>(family)];
}

std::optional<FaceId> FontDatabase::query_generic(GenericFamily family, std::uint16_t weight,
                                                  FontStyle style) const {
    const std::string& name = generic_family_name(family);
    std::vector<const FontFace*> faces;
    for (FaceId id = 0; id < size(); ++id)
        if (has_family(face(id), name))
            faces.push_back(&face(id));
    return css_match(std::move(faces), weight, style);
}

} // namespace quivane::core
