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
    X(FcPatternGetInteger)                                                                                   \
    X(FcPatternAddString)                                                                                    \
    X(FcConfigSubstitute)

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

// The families the system's configuration puts behind a generic name ("sans-serif"), in its order of
// preference: the family list of a pattern naming only that generic family after the configuration's
// substitutions, without the generic name itself. No language is added, so the answer does not change
// with the locale.
std::vector<std::string> configured_generic_families(FcConfig* config, std::string_view generic) {
    const Fontconfig& api = fc();
    std::vector<std::string> names;
    FcPattern* pattern = api.FcPatternCreate();
    if (!pattern)
        return names;
    const std::string name(generic);
    if (api.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())) &&
        api.FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        FcChar8* family = nullptr;
        for (int i = 0; api.FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            std::string normalized = normalize_family_name(reinterpret_cast<const char*>(family));
            if (!normalized.empty() && normalized != normalize_family_name(generic) &&
                std::find(names.begin(), names.end(), normalized) == names.end())
                names.push_back(std::move(normalized));
        }
    }
    api.FcPatternDestroy(pattern);
    return names;
}

// The font files and face indices fontconfig knows, each once, in path order. The index of a named
// instance of a variable font carries the instance in its upper bits; the face is the lower 16 bits.
std::vector<std::pair<std::string, std::uint32_t>> list_font_files(FcConfig* config) {
    std::vector<std::pair<std::string, std::uint32_t>> files;
    const Fontconfig& api = fc();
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
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::vector<FontFace> read_system_faces(const std::vector<std::pair<std::string, std::uint32_t>>& files) {
    std::vector<FontFace> faces;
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

} // namespace

std::shared_ptr<const SystemFonts> discover_system_fonts() {
    // The configuration stays for the generic families' questions, which come later, one at a time.
    std::shared_ptr<FcConfig> config(fc().FcInitLoadConfigAndFonts(), [](FcConfig* c) {
        if (c)
            fc().FcConfigDestroy(c);
    });
    if (!config)
        return std::make_shared<const SystemFonts>(std::vector<FontFace>{});
    return std::make_shared<const SystemFonts>(
        read_system_faces(list_font_files(config.get())),
        [config](std::string_view generic) { return configured_generic_families(config.get(), generic); });
}

std::vector<FontFace> discover_system_faces() {
    FcConfig* config = fc().FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::vector<FontFace> faces = read_system_faces(list_font_files(config));
    fc().FcConfigDestroy(config);
    return faces;
}

const std::vector<std::string>& SystemFonts::generic_families(GenericFamily family) const {
    // The names CSS gives the generic families, in the order of GenericFamily.
    static constexpr std::array<std::string_view, 5> kCssNames = {"serif", "sans-serif", "cursive", "fantasy",
                                                                  "monospace"};
    const auto k = static_cast<std::size_t>(family);
    std::lock_guard lock(mutex_);
    if (!answers_[k])
        answers_[k] = configuration_ ? configuration_(kCssNames[k]) : std::vector<std::string>{};
    return *answers_[k];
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

std::shared_ptr<const SystemFonts> FontDatabase::system_fonts() {
    static const std::shared_ptr<const SystemFonts> fonts = discover_system_fonts();
    return fonts;
}

std::shared_ptr<const std::vector<FontFace>> FontDatabase::system_faces() {
    std::shared_ptr<const SystemFonts> fonts = system_fonts();
    return {fonts, &fonts->faces};
}

FontDatabase::FontDatabase(bool system_fonts)
    : system_fonts_(system_fonts), generic_names_{"Times New Roman", "Arial", "Comic Sans MS", "Impact",
                                                  "Courier New"} {}

FontDatabase::FontDatabase(std::shared_ptr<const SystemFonts> system) : FontDatabase(true) {
    base_ = std::move(system);
}

const SystemFonts* FontDatabase::base() const {
    if (!system_fonts_)
        return nullptr;
    if (!base_)
        base_ = system_fonts();
    return base_.get();
}

std::size_t FontDatabase::size() const {
    const SystemFonts* system = base();
    return (system ? system->faces.size() : 0) + added_.size();
}

const FontFace& FontDatabase::face(FaceId id) const {
    const SystemFonts* system = base();
    const std::size_t count = system ? system->faces.size() : 0;
    return id < count ? system->faces[id] : added_[id - count];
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

std::vector<FaceId> FontDatabase::generic_faces(GenericFamily family) const {
    auto faces_of = [&](std::string_view normalized) {
        std::vector<FaceId> ids;
        for (FaceId id = 0; id < size(); ++id) {
            const auto& names = face(id).normalized_family_names;
            if (std::find(names.begin(), names.end(), normalized) != names.end())
                ids.push_back(id);
        }
        return ids;
    };
    if (const SystemFonts* system = base()) {
        for (const std::string& name : system->generic_families(family))
            if (std::vector<FaceId> ids = faces_of(name); !ids.empty())
                return ids;
    }
    const std::string& name = generic_family_name(family);
    std::vector<FaceId> ids;
    for (FaceId id = 0; id < size(); ++id)
        if (has_family(face(id), name))
            ids.push_back(id);
    return ids;
}

std::optional<FaceId> FontDatabase::query_generic(GenericFamily family, std::uint16_t weight,
                                                  FontStyle style) const {
    std::optional<GenericFaces>& found = generic_faces_[static_cast<std::size_t>(family)];
    if (!found || found->size != size())
        found = GenericFaces{size(), generic_faces(family)};
    std::vector<const FontFace*> faces;
    for (FaceId id : found->ids)
        faces.push_back(&face(id));
    return css_match(std::move(faces), weight, style);
}

} // namespace quivane::core
