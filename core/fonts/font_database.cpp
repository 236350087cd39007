#include "core/fonts/font_database.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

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
    X(FcPatternGetString)                                                                                    \
    X(FcPatternGetInteger)                                                                                   \
    X(FcConfigGetFonts)                                                                                      \
    X(FcPatternGetDouble)                                                                                    \
    X(FcPatternGetBool)                                                                                      \
    X(FcWeightToOpenTypeDouble)                                                                              \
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

std::string fc_string(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (fc().FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

// What fontconfig's cache says of one face, and whether it says it as our reader would.
struct CachedFace {
    std::string path;
    std::uint32_t index = 0;    // the face inside the file (the lower 16 bits of fontconfig's index)
    std::uint32_t instance = 0; // a named instance of a variable font (the upper bits); 0 for the face
    bool sfnt = false;          // a TrueType or OpenType file, which our reader may take
    bool usable = false;        // and a static face whose values map to ours
    FontFace face;
};

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           util::ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

// fontconfig's widths of the nine OpenType width classes (usWidthClass 1 to 9): FC_WIDTH_ULTRACONDENSED to
// FC_WIDTH_ULTRAEXPANDED.
constexpr std::array<double, 9> kFcWidths = {50, 63, 75, 87, 100, 113, 125, 150, 200};

CachedFace cached_face(FcPattern* pattern) {
    const Fontconfig& api = fc();
    CachedFace cached;
    cached.path = fc_string(pattern, FC_FILE);
    int index = 0;
    if (api.FcPatternGetInteger(pattern, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    cached.index = std::uint32_t(index) & 0xFFFFu;
    cached.instance = std::uint32_t(index) >> 16;

    // Only sfnt files parse with our reader: fontconfig's TrueType and CFF formats, less the WOFF
    // wrappers, which FreeType reports under the format they wrap. Type 1, PCF and BDF files are left out
    // here as our reader would refuse them.
    const std::string format = fc_string(pattern, FC_FONTFORMAT);
    if (format != "TrueType" && format != "CFF")
        return cached;
    if (ends_with_ascii_ci(cached.path, ".woff") || ends_with_ascii_ci(cached.path, ".woff2"))
        return cached;
    cached.sfnt = true;
    FcBool variable = FcFalse;
    if (api.FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
        return cached;
    double weight = 0, width = 0;
    int slant = 0;
    if (api.FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) != FcResultMatch ||
        api.FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) != FcResultMatch ||
        api.FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) != FcResultMatch)
        return cached;
    const double opentype = api.FcWeightToOpenTypeDouble(weight);
    // fontconfig derives the weight from the style name when the font's weight class is missing or out of
    // its range; such faces are read from their files.
    if (!(opentype >= 1 && opentype <= 1000) || opentype != std::round(opentype))
        return cached;
    const auto width_class = std::find(kFcWidths.begin(), kFcWidths.end(), width);
    if (width_class == kFcWidths.end())
        return cached;
    // fontconfig takes weight, width and slant from the OS/2 table, or from the style name where the table
    // is missing or short (and FreeType may read a short table's missing fields as zeros); our reader
    // gives normal values there. A value away from normal that the style name does not mention is such a
    // case, or a font whose style name is silent: read either from its file.
    std::string styles;
    for (int i = 0;; ++i) {
        const std::string style = fc_string(pattern, FC_STYLE, i);
        if (style.empty())
            break;
        styles += util::ascii_lower(style) + " ";
    }
    auto mentions = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view w) { return styles.find(w) != std::string::npos; });
    };
    if (weight != 80 && !mentions({"thin", "hairline", "light", "book", "medium", "semi", "demi", "bold",
                                   "heavy", "black", "extra", "ultra", "fat", "poster"}))
        return cached;
    if (width != 100 && !mentions({"condensed", "narrow", "compressed", "expanded", "extended", "wide",
                                   "semi", "extra", "ultra"}))
        return cached;
    if (slant != FC_SLANT_ROMAN &&
        !mentions({"italic", "oblique", "slanted", "kursiv", "inclined", "cursive"}))
        return cached;
    FontFace& face = cached.face;
    face.path = cached.path;
    face.face_index = cached.index;
    face.weight = std::uint16_t(opentype);
    face.stretch = std::uint8_t(width_class - kFcWidths.begin());
    face.style = slant == FC_SLANT_ITALIC    ? FontStyle::Italic
                 : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique
                                             : FontStyle::Normal;
    for (int i = 0;; ++i) {
        std::string name = fc_string(pattern, FC_FAMILY, i);
        if (name.empty())
            break;
        std::string language = fc_string(pattern, FC_FAMILYLANG, i);
        FamilyName family{std::move(name), language.empty() ? "und" : std::move(language)};
        if (std::find(face.family_names.begin(), face.family_names.end(), family) == face.family_names.end())
            face.family_names.push_back(std::move(family));
    }
    for (const FamilyName& family : face.family_names) {
        std::string normalized = normalize_family_name(family.name);
        if (std::find(face.normalized_family_names.begin(), face.normalized_family_names.end(), normalized) ==
            face.normalized_family_names.end())
            face.normalized_family_names.push_back(std::move(normalized));
    }
    // fontconfig lists the typographic family, the legacy family and the weight-width-slant family
    // together; our reader gives the typographic family alone when there is one. Where the list holds
    // more than one family, the true names are read from the file when first asked for.
    if (face.normalized_family_names.size() > 1)
        face.file_names = std::make_shared<FaceNamesSlot>();
    face.postscript_name = fc_string(pattern, FC_POSTSCRIPT_NAME);
    face.normalized_postscript_name = normalize_family_name(face.postscript_name);
    // A face without a readable family name is listed under its file's name, with a full name made of it
    // and "Regular" (our reader gives no names): read such a face from its file.
    const std::string_view path = cached.path;
    std::string_view stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    if (face.family_names.empty() ||
        (face.family_names.front().name == stem && face.postscript_name == stem &&
         fc_string(pattern, FC_FULLNAME) == std::string(stem) + " Regular"))
        return cached;
    cached.usable = true;
    return cached;
}

// The faces fontconfig's cache holds, each file and face index once, in path order. The configuration's
// own set of system fonts is read in place (FcFontList would copy every pattern first).
std::vector<CachedFace> list_cached_faces(FcConfig* config) {
    std::vector<CachedFace> faces;
    FcFontSet* set = fc().FcConfigGetFonts(config, FcSetSystem);
    if (set) {
        faces.reserve(std::size_t(set->nfont));
        for (int i = 0; i < set->nfont; ++i) {
            CachedFace face = cached_face(set->fonts[i]);
            if (!face.path.empty())
                faces.push_back(std::move(face));
        }
    }
    // One entry per file and face: the face itself before its named instances. (The order is found on
    // indices: moving the records themselves about costs more than the sort.)
    std::vector<std::uint32_t> order(faces.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const CachedFace& a = faces[x];
        const CachedFace& b = faces[y];
        return std::tie(a.path, a.index, a.instance) < std::tie(b.path, b.index, b.instance);
    });
    std::vector<CachedFace> sorted;
    sorted.reserve(faces.size());
    for (std::uint32_t i : order) {
        if (!sorted.empty() && sorted.back().path == faces[i].path && sorted.back().index == faces[i].index)
            continue;
        sorted.push_back(std::move(faces[i]));
    }
    return sorted;
}

// Reads one face from its file with our reader (appended to `faces`); `file` is the mapped file, opened
// by the caller once for all its faces.
void read_file_face(const MappedFile& file, const std::string& path, std::uint32_t index,
                    std::vector<FontFace>& faces) {
    if (!file.ok())
        return;
    auto sfnt = parse_font_face(file.bytes(), index);
    if (!sfnt)
        return;
    FontFace face = face_from_info(*sfnt, index);
    face.path = path;
    face.id = FaceId(faces.size());
    faces.push_back(std::move(face));
}

// The system faces: from fontconfig's cache where it says what our reader would, else read from the file.
std::vector<FontFace> system_faces_from(std::vector<CachedFace> cached, bool read_files) {
    std::vector<FontFace> faces;
    faces.reserve(cached.size());
    for (std::size_t i = 0; i < cached.size();) {
        const std::string& path = cached[i].path;
        std::optional<MappedFile> file;
        for (; i < cached.size() && cached[i].path == path; ++i) {
            if (!cached[i].sfnt && !read_files)
                continue;
            if (cached[i].usable && cached[i].instance == 0 && !read_files) {
                FontFace face = std::move(cached[i].face);
                face.id = FaceId(faces.size());
                faces.push_back(std::move(face));
                continue;
            }
            if (!file)
                file.emplace(path);
            read_file_face(*file, path, cached[i].index, faces);
        }
    }
    return faces;
}

} // namespace

namespace {

// The names of a face listed under several families, read from its file once per process; fontconfig's
// list stays when the file cannot be read now.
const FaceNamesSlot::Names& names_from_file(const FontFace& face) {
    return face.file_names->get([&] {
        FaceNamesSlot::Names names{face.family_names, face.normalized_family_names};
        // The same file under several names (links, as font folders of distributions hold) is read once.
        struct stat info {};
        const bool known = ::stat(face.path.c_str(), &info) == 0;
        using FileFace = std::tuple<dev_t, ino_t, std::uint32_t>;
        static std::mutex read_mutex;
        static std::map<FileFace, FaceNamesSlot::Names> read_before;
        const FileFace key{info.st_dev, info.st_ino, face.face_index};
        if (known) {
            std::lock_guard lock(read_mutex);
            if (auto found = read_before.find(key); found != read_before.end())
                return found->second;
        }
        MappedFile file(face.path);
        auto sfnt = file.ok() ? parse_font_face(file.bytes(), face.face_index) : std::nullopt;
        if (sfnt) {
            FontFace read = face_from_info(*sfnt, face.face_index);
            names = {std::move(read.family_names), std::move(read.normalized_family_names)};
            if (known) {
                std::lock_guard lock(read_mutex);
                read_before.emplace(key, names);
            }
        }
        return names;
    });
}

} // namespace

const std::vector<FamilyName>& face_family_names(const FontFace& face) {
    return face.file_names ? names_from_file(face).names : face.family_names;
}

bool face_has_family(const FontFace& face, std::string_view normalized) {
    auto has = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), normalized) != names.end();
    };
    if (!has(face.normalized_family_names))
        return false;
    return !face.file_names || has(names_from_file(face).normalized);
}

std::shared_ptr<const SystemFonts> discover_system_fonts() {
    // The configuration stays for the generic families' questions, which come later, one at a time.
    std::shared_ptr<FcConfig> config(fc().FcInitLoadConfigAndFonts(), [](FcConfig* c) {
        if (c)
            fc().FcConfigDestroy(c);
    });
    if (!config)
        return std::make_shared<const SystemFonts>(std::vector<FontFace>{});
    return std::make_shared<const SystemFonts>(
        system_faces_from(list_cached_faces(config.get()), false),
        [config](std::string_view generic) { return configured_generic_families(config.get(), generic); });
}

std::vector<FontFace> discover_system_faces(bool read_files) {
    FcConfig* config = fc().FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::vector<FontFace> faces = system_faces_from(list_cached_faces(config), read_files);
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
    if (face.file_names && !face_has_family(face, normalize_family_name(name)))
        return false;
    const std::vector<FamilyName>& names = face_family_names(face);
    return std::any_of(names.begin(), names.end(),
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
    // ASCII names (nearly all of a system's, and the cache holds thousands) in one pass, the same result as
    // the general path below.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out;
        out.reserve(name.size());
        bool pending_space = false;
        for (char c : name) {
            if (c == '_' || c == '-' || c == ' ' || (c >= '\t' && c <= '\r')) {
                pending_space = true;
                continue;
            }
            if (pending_space && !out.empty())
                out += ' ';
            pending_space = false;
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    }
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
        for (FaceId id = 0; id < size(); ++id)
            if (face_has_family(face(id), normalized))
                ids.push_back(id);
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
