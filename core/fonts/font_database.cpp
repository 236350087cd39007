#include "core/fonts/font_database.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include "core/fonts/font_list_memo.hpp"
#include "core/fonts/mapped_file.hpp"
#include "core/fonts/unicode_lower.hpp"
#include "core/util/ascii.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/utf8.hpp"

// Under the address sanitizer the system fonts are freed at exit like any static: fontconfig keeps parts of
// its configuration behind offsets rather than pointers, which the leak checker cannot follow.
#if defined(__SANITIZE_ADDRESS__)
#define QUIVANE_FREE_SYSTEM_FONTS_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIVANE_FREE_SYSTEM_FONTS_AT_EXIT 1
#endif
#endif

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
    X(FcConfigSubstitute)                                                                                    \
    X(FcConfigGetConfigFiles)                                                                                \
    X(FcConfigGetConfigDirs)                                                                                 \
    X(FcConfigGetFontDirs)                                                                                   \
    X(FcConfigGetCacheDirs)                                                                                  \
    X(FcStrListNext)                                                                                         \
    X(FcStrListDone)                                                                                         \
    X(FcStrFree)                                                                                             \
    X(FcConfigFileInfoIterInit)                                                                              \
    X(FcConfigFileInfoIterNext)                                                                              \
    X(FcConfigFileInfoIterGet)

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

// normalize_family_name of an ASCII name, its bytes given one by one to `emit`; false (part given) when
// the name is not ASCII.
template <class Emit> bool normalize_ascii_family_name(std::string_view name, Emit& emit) {
    bool pending_space = false;
    bool any = false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        if (c == '_' || c == '-' || c == ' ' || (c >= '\t' && c <= '\r')) {
            pending_space = true;
            continue;
        }
        if (pending_space && any)
            emit(' ');
        pending_space = false;
        any = true;
        emit(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return true;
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

// A string of a record, held by the configuration; empty when the record has none.
std::string_view fc_view(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (fc().FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

// What fontconfig's cache says of one face, and whether it says it as our reader would.
struct CachedFace {
    bool sfnt = false;   // a TrueType or OpenType file, which our reader may take
    bool usable = false; // and a static face whose values map to ours
    FontFace face;
};

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    return std::equal(text.begin(), text.end(), suffix.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

// fontconfig's widths of the nine OpenType width classes (usWidthClass 1 to 9): FC_WIDTH_ULTRACONDENSED to
// FC_WIDTH_ULTRAEXPANDED.
constexpr std::array<double, 9> kFcWidths = {50, 63, 75, 87, 100, 113, 125, 150, 200};

// The normalised names of a face whose names fontconfig's cache gave.
void add_cached_face_names(FontFace& face) {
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
    face.normalized_postscript_name = normalize_family_name(face.postscript_name);
}

// The face of the record of face `index` of the file at `path`.
CachedFace cached_face(FcPattern* pattern, std::string_view path, std::uint32_t index) {
    const Fontconfig& api = fc();
    CachedFace cached;

    // Only sfnt files parse with our reader: fontconfig's TrueType and CFF formats, less the WOFF
    // wrappers, which FreeType reports under the format they wrap. Type 1, PCF and BDF files are left out
    // here as our reader would refuse them.
    const std::string_view format = fc_view(pattern, FC_FONTFORMAT);
    if (format != "TrueType" && format != "CFF")
        return cached;
    if (ends_with_ascii_ci(path, ".woff") || ends_with_ascii_ci(path, ".woff2"))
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
        const std::string_view style = fc_view(pattern, FC_STYLE, i);
        if (style.empty())
            break;
        for (char c : style)
            styles += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        styles += ' ';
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
    face.face_index = index;
    face.weight = std::uint16_t(opentype);
    face.stretch = std::uint8_t(width_class - kFcWidths.begin());
    face.style = slant == FC_SLANT_ITALIC    ? FontStyle::Italic
                 : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique
                                             : FontStyle::Normal;
    for (int i = 0;; ++i) {
        const std::string_view name = fc_view(pattern, FC_FAMILY, i);
        if (name.empty())
            break;
        const std::string_view language = fc_view(pattern, FC_FAMILYLANG, i);
        FamilyName family{std::string(name), language.empty() ? "und" : std::string(language)};
        if (std::find(face.family_names.begin(), face.family_names.end(), family) == face.family_names.end())
            face.family_names.push_back(std::move(family));
    }
    face.postscript_name = fc_view(pattern, FC_POSTSCRIPT_NAME);
    add_cached_face_names(face);
    // A face without a readable family name is listed under its file's name, with a full name made of it
    // and "Regular" (our reader gives no names): read such a face from its file.
    std::string_view stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    if (face.family_names.empty() ||
        (face.family_names.front().name == stem && face.postscript_name == stem &&
         fc_view(pattern, FC_FULLNAME) == std::string(stem) + " Regular"))
        return cached;
    face.path = path;
    cached.usable = true;
    return cached;
}

// FNV-1a over the bytes of a normalised name, as the name index below keys them.
struct NameHash {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void operator()(char c) { value = (value ^ static_cast<unsigned char>(c)) * 0x100000001b3ull; }
};

std::uint64_t hash_normalized(std::string_view normalized) {
    NameHash hash;
    for (char c : normalized)
        hash(c);
    return hash.value;
}

// The hash of normalize_family_name(name), without making the name for ASCII names (nearly all of a
// system's).
std::uint64_t hash_family_name(std::string_view name) {
    NameHash hash;
    if (normalize_ascii_family_name(name, hash))
        return hash.value;
    return hash_normalized(normalize_family_name(name));
}

// A system record that holds no face our reader takes.
FontFace absent_face() {
    FontFace face;
    face.absent = true;
    return face;
}

// A face of a system font file as our reader reads it, marked `absent` when the file holds no face we take.
FontFace face_read_from_file(const char* path, std::uint32_t index) {
    MappedFile file(path);
    auto sfnt = file.ok() ? parse_font_face(file.bytes(), index) : std::nullopt;
    if (!sfnt)
        return absent_face();
    FontFace face = face_from_info(*sfnt, index);
    face.path = path;
    return face;
}

// The records an index lists under `hash`, and those it lists under every name, appended to `found`.
void look_up(const MemoNameIndex& index, std::uint64_t hash, std::vector<std::uint32_t>& found) {
    auto entry = std::lower_bound(index.entries.begin(), index.entries.end(), std::pair{hash, 0u});
    for (; entry != index.entries.end() && entry->first == hash; ++entry)
        found.push_back(entry->second);
    found.insert(found.end(), index.unlisted.begin(), index.unlisted.end());
}

// Every record (an empty name), or the records that may carry a name, ascending, each once.
std::vector<std::uint32_t> records_named(std::size_t size, std::string_view normalized,
                                         const MemoNameIndex& families, const MemoNameIndex* postscript) {
    std::vector<std::uint32_t> found;
    if (normalized.empty()) {
        found.resize(size);
        for (std::uint32_t i = 0; i < found.size(); ++i)
            found[i] = i;
        return found;
    }
    const std::uint64_t hash = hash_normalized(normalized);
    look_up(families, hash, found);
    if (postscript)
        look_up(*postscript, hash, found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// One record of fontconfig's cache, as discovery lists it: where the face is, and the record itself,
// whose values are read when the face is first needed. The strings and the record belong to the
// configuration, which lives as long as the source.
struct CacheRecord {
    const char* path = nullptr;
    std::uint32_t index = 0;    // the face inside the file (the lower 16 bits of fontconfig's index)
    std::uint32_t instance = 0; // a named instance of a variable font (the upper bits); 0 for the face
    FcPattern* pattern = nullptr;
};

// The system's faces as fontconfig's cache lists them: each file and face index once, in path order. The
// configuration's own set of system fonts is read in place (FcFontList would copy every pattern first),
// and at discovery only for where each face is: a face's properties are read when it is first needed.
class FontconfigSource final : public SystemFonts::Source {
public:
    // `read_files`: every face read from its file by our reader, the cache only listing the files.
    FontconfigSource(std::shared_ptr<FcConfig> config, bool read_files)
        : config_(std::move(config)), read_files_(read_files) {
        const Fontconfig& api = fc();
        FcFontSet* set = api.FcConfigGetFonts(config_.get(), FcSetSystem);
        std::vector<CacheRecord> records;
        if (set) {
            records.reserve(std::size_t(set->nfont));
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* file = nullptr;
                if (api.FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file ||
                    !*file)
                    continue;
                int index = 0;
                if (api.FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) != FcResultMatch)
                    index = 0;
                records.push_back({reinterpret_cast<const char*>(file), std::uint32_t(index) & 0xFFFFu,
                                   std::uint32_t(index) >> 16, set->fonts[i]});
            }
        }
        // One record per file and face: the face itself before its named instances. (fontconfig lists the
        // files of one folder in order, so one font folder's set needs no sort.)
        auto before = [](const CacheRecord& a, const CacheRecord& b) {
            const int order = std::strcmp(a.path, b.path);
            return order != 0 ? order < 0 : std::tie(a.index, a.instance) < std::tie(b.index, b.instance);
        };
        if (!std::is_sorted(records.begin(), records.end(), before))
            std::stable_sort(records.begin(), records.end(), before);
        records_.reserve(records.size());
        for (const CacheRecord& record : records) {
            if (!records_.empty() && records_.back().index == record.index &&
                std::strcmp(records_.back().path, record.path) == 0)
                continue;
            records_.push_back(record);
        }
    }

    std::size_t size() const override { return records_.size(); }

    FontFace read(std::size_t i) const override {
        const CacheRecord& record = records_[i];
        if (!read_files_) {
            CachedFace cached = cached_face(record.pattern, record.path, record.index);
            if (!cached.sfnt)
                return absent_face();
            if (cached.usable && record.instance == 0)
                return std::move(cached.face);
        }
        // Not said by the cache as our reader would say it: read from the file.
        return face_read_from_file(record.path, record.index);
    }

    std::vector<std::uint32_t> named(std::string_view normalized, bool postscript) const override {
        if (normalized.empty())
            return records_named(records_.size(), normalized, families_.index, nullptr);
        std::call_once(families_.once, [&] { build_family_index(); });
        if (postscript)
            std::call_once(postscript_.once, [&] { build_postscript_index(); });
        return records_named(records_.size(), normalized, families_.index,
                             postscript ? &postscript_.index : nullptr);
    }

    // What discovery takes from fontconfig, to be remembered for later runs: every record's face made from
    // the cache now (not its file), and the name indexes.
    FontListAnswer answer() const {
        FontListAnswer answer;
        answer.records.reserve(records_.size());
        for (const CacheRecord& record : records_) {
            MemoRecord& memo = answer.records.emplace_back();
            memo.path = record.path;
            memo.index = record.index;
            memo.instance = record.instance;
            CachedFace cached = cached_face(record.pattern, record.path, record.index);
            if (!cached.sfnt) {
                memo.kind = MemoFaceKind::Absent;
            } else if (cached.usable && record.instance == 0) {
                memo.kind = MemoFaceKind::Cached;
                memo.family_names = std::move(cached.face.family_names);
                memo.postscript_name = std::move(cached.face.postscript_name);
                memo.style = cached.face.style;
                memo.weight = cached.face.weight;
                memo.stretch = cached.face.stretch;
            } else {
                memo.kind = MemoFaceKind::FromFile;
            }
        }
        std::call_once(families_.once, [&] { build_family_index(); });
        std::call_once(postscript_.once, [&] { build_postscript_index(); });
        answer.families = families_.index;
        answer.postscript_names = postscript_.index;
        return answer;
    }

private:
    struct NameIndex {
        std::once_flag once;
        MemoNameIndex index;
    };

    // Every record under the hash of each of its family names. A face our reader reads from its file
    // takes the names the file gives, which are among the cache's (fontconfig reads the same name table),
    // except for a face whose record bears its file's name for want of a readable family name: such
    // records answer every question.
    void build_family_index() const {
        const Fontconfig& api = fc();
        MemoNameIndex& families = families_.index;
        families.entries.reserve(records_.size() * 2);
        for (std::uint32_t i = 0; i < records_.size(); ++i) {
            FcChar8* name = nullptr;
            int n = 0;
            for (; api.FcPatternGetString(records_[i].pattern, FC_FAMILY, n, &name) == FcResultMatch && name;
                 ++n) {
                const std::string_view family = reinterpret_cast<const char*>(name);
                if (n == 0 && family == file_stem(records_[i].path))
                    families.unlisted.push_back(i);
                families.entries.emplace_back(hash_family_name(family), i);
            }
            if (n == 0)
                families.unlisted.push_back(i);
        }
        std::sort(families.entries.begin(), families.entries.end());
    }

    // Every record under the hash of its PostScript name. For a variable font, and a named instance kept
    // for want of its face, the name our reader reads from the file may not be the one the cache gives
    // (FreeType makes one for instances): such records answer every question.
    void build_postscript_index() const {
        const Fontconfig& api = fc();
        MemoNameIndex& postscript = postscript_.index;
        postscript.entries.reserve(records_.size());
        for (std::uint32_t i = 0; i < records_.size(); ++i) {
            FcPattern* pattern = records_[i].pattern;
            FcChar8* name = nullptr;
            FcBool variable = FcFalse;
            if (records_[i].instance != 0 ||
                (api.FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable))
                postscript.unlisted.push_back(i);
            else if (api.FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name)
                postscript.entries.emplace_back(hash_family_name(reinterpret_cast<const char*>(name)), i);
        }
        std::sort(postscript.entries.begin(), postscript.entries.end());
    }

    static std::string_view file_stem(std::string_view path) {
        std::string_view stem = path.substr(path.rfind('/') + 1);
        return stem.substr(0, stem.rfind('.'));
    }

    std::shared_ptr<FcConfig> config_;
    bool read_files_;
    std::vector<CacheRecord> records_;
    mutable NameIndex families_;
    mutable NameIndex postscript_;
};

// fontconfig's configuration, with its fonts, as the process's own (none when it cannot be loaded).
std::shared_ptr<FcConfig> load_fontconfig() {
    FcConfig* config = fc().FcInitLoadConfigAndFonts();
    if (!config)
        return nullptr;
    return {config, [](FcConfig* c) { fc().FcConfigDestroy(c); }};
}

// The names CSS gives the generic families, in the order of GenericFamily.
constexpr std::array<std::string_view, 5> kCssGenericNames = {"serif", "sans-serif", "cursive", "fantasy",
                                                              "monospace"};

// The paths that the <include> elements of the configuration file at `file` name, found or not, resolved
// as fontconfig resolves them: "~" is the home folder, prefix="xdg" the XDG configuration folder, and a
// relative name is looked for in the folders of FONTCONFIG_PATH and the system's configuration folder
// (all of them are listed). An include marked ignore_missing whose folder appears later changes the answer,
// though fontconfig names only what it read. Read only when an answer is remembered.
void add_included_paths(const std::string& file, std::vector<std::string>& paths) {
    // fontconfig lists the folders it read files from among them; those are no files to read.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (1 << 20))
        return;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* home = std::getenv("HOME");
    const bool has_home = home != nullptr && home[0] == '/';
    std::vector<std::string> search;
    if (const char* env = std::getenv("FONTCONFIG_PATH")) {
        std::string_view rest = env;
        while (!rest.empty()) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            if (colon > 0)
                search.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    search.emplace_back("/etc/fonts");
    for (std::size_t at = text.find("<include"); at != std::string::npos;
         at = text.find("<include", at + 1)) {
        const std::size_t open_end = text.find('>', at);
        const std::size_t close = text.find("</include>", at);
        if (open_end == std::string::npos || close == std::string::npos || close < open_end)
            continue;
        const std::string_view attributes = std::string_view(text).substr(at + 8, open_end - at - 8);
        std::string name(util::trim_unicode_white_space(
            std::string_view(text).substr(open_end + 1, close - open_end - 1)));
        if (name.empty() || name.find('&') != std::string::npos || name.find('<') != std::string::npos)
            continue;
        if (attributes.find("prefix=\"xdg\"") != std::string_view::npos ||
            attributes.find("prefix='xdg'") != std::string_view::npos) {
            const char* xdg = std::getenv("XDG_CONFIG_HOME");
            if (xdg != nullptr && xdg[0] == '/')
                name = std::string(xdg) + "/" + name;
            else if (has_home)
                name = std::string(home) + "/.config/" + name;
            else
                continue;
        }
        if (name[0] == '~') {
            if (has_home)
                paths.push_back(std::string(home) + name.substr(1));
        } else if (name[0] == '/') {
            paths.push_back(std::move(name));
        } else {
            for (const std::string& folder : search)
                paths.push_back(folder + "/" + name);
        }
    }
}

// Whether fontconfig read its configuration whole, so that its answer may be remembered: it names
// configuration files, and each file it set out to read (every file it lists; fontconfig lists a file
// before it opens it) gave it a set of rules, which fontconfig records only for a file it parsed. A file
// or a folder of rules that could not be opened (too many open files) or parsed leaves its file listed
// without rules. A configuration read whole may still put no family behind a generic name (a minimal one
// that lists font folders and no aliases): that is its answer, not a failure to read it.
bool configuration_complete(FcConfig* config) {
    const Fontconfig& api = fc();
    std::vector<std::string> listed;
    if (FcStrList* list = api.FcConfigGetConfigFiles(config)) {
        while (FcChar8* item = api.FcStrListNext(list))
            listed.emplace_back(reinterpret_cast<const char*>(item));
        api.FcStrListDone(list);
    }
    if (listed.empty())
        return false;
    std::vector<std::string> parsed;
    FcConfigFileInfoIter iter;
    api.FcConfigFileInfoIterInit(config, &iter);
    do {
        FcChar8* name = nullptr;
        FcChar8* description = nullptr;
        FcBool enabled = FcFalse;
        if (!api.FcConfigFileInfoIterGet(config, &iter, &name, &description, &enabled))
            continue;
        // Files only described (those of the folder of available rules) come with enabled false.
        if (enabled && name)
            parsed.emplace_back(reinterpret_cast<const char*>(name));
        if (name)
            api.FcStrFree(name);
        if (description)
            api.FcStrFree(description);
    } while (api.FcConfigFileInfoIterNext(config, &iter));
    std::sort(parsed.begin(), parsed.end());
    auto was_parsed = [&](const std::string& file) {
        return std::binary_search(parsed.begin(), parsed.end(), file);
    };
    for (const std::string& file : listed) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0)
            continue; // gone since: the watch of the configuration's files tells the next run
        if (S_ISREG(info.st_mode)) {
            if (!was_parsed(file))
                return false;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        // A folder of rules: fontconfig reads its files named [0-9]*.conf; one it could not open leaves
        // them unlisted.
        DIR* folder = ::opendir(file.c_str());
        if (!folder)
            return false;
        bool whole = true;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name.empty() || name[0] < '0' || name[0] > '9' || name.size() <= 5 ||
                !name.ends_with(".conf"))
                continue;
            const std::string path = file + "/" + std::string(name);
            struct stat rule {};
            if (::stat(path.c_str(), &rule) == 0 && S_ISREG(rule.st_mode) && !was_parsed(path)) {
                whole = false;
                break;
            }
        }
        ::closedir(folder);
        if (!whole)
            return false;
    }
    return true;
}

// The files and folders fontconfig's answer comes from: its configuration files and their folders, what
// they include (found or not), the font folders (those configured, found or not, and every folder below
// them) and the cache folders, and the library itself. The home folder, where ~/.fonts.conf lies, is not
// watched as a folder: it changes all the time, and the user configuration files in it are watched by
// name (font_list_memo.cpp).
std::vector<std::string> fontconfig_inputs(FcConfig* config) {
    const Fontconfig& api = fc();
    std::vector<std::string> paths;
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        home = value;
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
    }
    std::vector<std::string> configuration_files;
    auto add_list = [&](FcStrList* list, bool configuration) {
        if (!list)
            return;
        while (FcChar8* item = api.FcStrListNext(list)) {
            std::string path = reinterpret_cast<const char*>(item);
            if (configuration) {
                const std::size_t slash = path.rfind('/');
                if (slash != std::string::npos && slash > 0 && path.substr(0, slash) != home)
                    paths.push_back(path.substr(0, slash));
                configuration_files.push_back(path);
            }
            paths.push_back(std::move(path));
        }
        api.FcStrListDone(list);
    };
    add_list(api.FcConfigGetConfigFiles(config), true);
    add_list(api.FcConfigGetConfigDirs(config), false);
    add_list(api.FcConfigGetFontDirs(config), false);
    add_list(api.FcConfigGetCacheDirs(config), false);
    for (const std::string& file : configuration_files)
        add_included_paths(file, paths);
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void*>(api.FcInitLoadConfigAndFonts), &library) && library.dli_fname &&
        library.dli_fname[0] == '/')
        paths.emplace_back(library.dli_fname);
    return paths;
}

// The system's faces as a run before this one took them from fontconfig: the same records, name indexes
// and generic families, read from the remembered file.
class RememberedSource final : public SystemFonts::Source {
public:
    explicit RememberedSource(std::shared_ptr<const RememberedFontList> list) : list_(std::move(list)) {}

    std::size_t size() const override { return list_->size(); }

    FontFace read(std::size_t i) const override {
        std::optional<MemoRecord> record = list_->record(i);
        if (!record || record->kind == MemoFaceKind::Absent)
            return absent_face();
        if (record->kind == MemoFaceKind::FromFile)
            return face_read_from_file(record->path.c_str(), record->index);
        FontFace face;
        face.face_index = record->index;
        face.family_names = std::move(record->family_names);
        face.postscript_name = std::move(record->postscript_name);
        face.style = record->style;
        face.weight = record->weight;
        face.stretch = record->stretch;
        add_cached_face_names(face);
        face.path = std::move(record->path);
        return face;
    }

    std::vector<std::uint32_t> named(std::string_view normalized, bool postscript) const override {
        return records_named(list_->size(), normalized, list_->families(),
                             postscript ? &list_->postscript_names() : nullptr);
    }

private:
    std::shared_ptr<const RememberedFontList> list_;
};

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
        if (FontFace read = face_read_from_file(face.path.c_str(), face.face_index); !read.absent) {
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

std::shared_ptr<const SystemFonts> discover_system_fonts(SystemFontsOrigin* origin,
                                                         std::optional<std::int64_t> started) {
    const std::optional<std::string> memo = font_list_memo_path();
    if (memo) {
        if (std::shared_ptr<const RememberedFontList> list = RememberedFontList::open(*memo)) {
            if (origin)
                *origin = SystemFontsOrigin::Remembered;
            return std::make_shared<const SystemFonts>(
                std::make_unique<const RememberedSource>(list), [list](std::string_view generic) {
                    const auto k = std::find(kCssGenericNames.begin(), kCssGenericNames.end(), generic);
                    return k == kCssGenericNames.end()
                               ? std::vector<std::string>{}
                               : list->generic_families(std::size_t(k - kCssGenericNames.begin()));
                });
        }
    }
    if (origin)
        *origin = SystemFontsOrigin::Fontconfig;
    if (!started)
        started = font_list_clock_now();
    // The configuration stays for the generic families' questions, which come later, one at a time, and
    // for the faces, made from its cache when first needed.
    std::shared_ptr<FcConfig> config = load_fontconfig();
    if (!config)
        return std::make_shared<const SystemFonts>(std::vector<FontFace>{});
    auto source = std::make_unique<const FontconfigSource>(config, false);
    // An answer from a configuration that was not read whole (files it could not open, as under a limit
    // of open files) would keep later runs setting text in the wrong faces: it serves this run alone.
    const bool complete = configuration_complete(config.get());
    if (memo && complete)
        write_font_list_memo(*memo, fontconfig_inputs(config.get()), *started, [&] {
            FontListAnswer answer = source->answer();
            for (std::size_t k = 0; k < kCssGenericNames.size(); ++k)
                answer.generic_families[k] = configured_generic_families(config.get(), kCssGenericNames[k]);
            return answer;
        });
    return std::make_shared<const SystemFonts>(
        std::move(source),
        [config](std::string_view generic) { return configured_generic_families(config.get(), generic); },
        complete);
}

std::vector<FontFace> discover_system_faces(bool read_files) {
    std::shared_ptr<FcConfig> config = load_fontconfig();
    if (!config)
        return {};
    const FontconfigSource source(config, read_files);
    std::vector<FontFace> faces;
    faces.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        FontFace face = source.read(i);
        if (face.absent)
            continue;
        face.id = FaceId(faces.size());
        faces.push_back(std::move(face));
    }
    return faces;
}

SystemFonts::SystemFonts(std::vector<FontFace> faces, Configuration configuration, bool complete)
    : given_(std::move(faces)), size_(given_.size()), configuration_(std::move(configuration)),
      complete_(complete) {}

SystemFonts::SystemFonts(std::unique_ptr<const Source> source, Configuration configuration, bool complete)
    : source_(std::move(source)), slots_(new Slot[source_->size()]), size_(source_->size()),
      configuration_(std::move(configuration)), complete_(complete) {}

const FontFace& SystemFonts::face(std::size_t i) const {
    if (!source_)
        return given_[i];
    Slot& slot = slots_[i];
    if (const FontFace* made = slot.made.load(std::memory_order_acquire))
        return *made;
    std::lock_guard lock(making_);
    if (!slot.face) {
        FontFace face = source_->read(i);
        face.id = FaceId(i);
        slot.face = std::make_unique<const FontFace>(std::move(face));
        slot.made.store(slot.face.get(), std::memory_order_release);
    }
    return *slot.face;
}

std::vector<std::uint32_t> SystemFonts::faces_named(std::string_view normalized, bool postscript) const {
    if (source_)
        return source_->named(normalized, postscript);
    std::vector<std::uint32_t> found;
    for (std::uint32_t i = 0; i < given_.size(); ++i) {
        const std::vector<std::string>& names = given_[i].normalized_family_names;
        if (normalized.empty() || (postscript && given_[i].normalized_postscript_name == normalized) ||
            std::find(names.begin(), names.end(), normalized) != names.end())
            found.push_back(i);
    }
    return found;
}

const std::vector<std::string>& SystemFonts::generic_families(GenericFamily family) const {
    const auto k = static_cast<std::size_t>(family);
    std::lock_guard lock(mutex_);
    if (!answers_[k])
        answers_[k] = configuration_ ? configuration_(kCssGenericNames[k]) : std::vector<std::string>{};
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
    {
        std::string out;
        out.reserve(name.size());
        auto emit = [&](char c) { out += c; };
        if (normalize_ascii_family_name(name, emit))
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
#ifdef QUIVANE_FREE_SYSTEM_FONTS_AT_EXIT
    static const std::shared_ptr<const SystemFonts> fonts = discover_system_fonts();
    return fonts;
#else
    // Never destroyed: freeing the faces and fontconfig's configuration just before the process ends
    // would cost more than making the faces a document uses.
    static const auto* const fonts = new std::shared_ptr<const SystemFonts>(discover_system_fonts());
    return *fonts;
#endif
}

FontDatabase::FontDatabase(bool system_fonts)
    : generic_names_{"Times New Roman", "Arial", "Comic Sans MS", "Impact", "Courier New"} {
    if (system_fonts)
        system_source_ = &FontDatabase::system_fonts;
}

FontDatabase::FontDatabase(std::shared_ptr<const SystemFonts> system)
    : FontDatabase(SystemFontsSource([system] { return system; })) {}

FontDatabase::FontDatabase(SystemFontsSource source) : FontDatabase(false) {
    system_source_ = std::move(source);
}

const SystemFonts* FontDatabase::base() const {
    if (!system_source_)
        return nullptr;
    if (!base_)
        base_ = system_source_();
    return base_.get();
}

bool FontDatabase::system_generic_family_unread(GenericFamily family) const {
    const SystemFonts* system = base();
    return system != nullptr && !system->configuration_complete() && system->generic_families(family).empty();
}

std::size_t FontDatabase::size() const {
    const SystemFonts* system = base();
    return (system ? system->size() : 0) + added_.size();
}

const FontFace& FontDatabase::face(FaceId id) const {
    if (id >= first_registered())
        return added_[id - first_registered()];
    return base()->face(id);
}

std::vector<FaceId> FontDatabase::ids() const {
    std::vector<FaceId> ids;
    const SystemFonts* system = base();
    ids.reserve((system ? system->size() : 0) + added_.size());
    for (std::size_t i = 0; system && i < system->size(); ++i)
        ids.push_back(FaceId(i));
    for (std::size_t i = 0; i < added_.size(); ++i)
        ids.push_back(FaceId(first_registered() + i));
    return ids;
}

std::vector<FaceId> FontDatabase::faces_named(std::string_view normalized, bool postscript) const {
    const SystemFonts* system = base();
    std::vector<FaceId> ids;
    if (system)
        ids = system->faces_named(normalized, postscript);
    // The registered faces are few: every one is offered.
    for (std::size_t i = 0; i < added_.size(); ++i)
        ids.push_back(FaceId(first_registered() + i));
    return ids;
}

std::vector<FaceId> FontDatabase::add_font_bytes(std::shared_ptr<const std::string> bytes) {
    std::vector<FaceId> ids;
    for (FontFace& face : read_font_faces(bytes)) {
        face.id = FaceId(first_registered() + added_.size());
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
        for (FaceId id : faces_named(normalized, false))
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
    for (FaceId id : faces_named(normalize_family_name(name), false))
        if (has_family(face(id), name))
            ids.push_back(id);
    return ids;
}

std::optional<FaceId> FontDatabase::query_generic(GenericFamily family, std::uint16_t weight,
                                                  FontStyle style) const {
    std::optional<GenericFaces>& found = generic_faces_[static_cast<std::size_t>(family)];
    if (!found || found->registered != added_.size())
        found = GenericFaces{added_.size(), generic_faces(family)};
    std::vector<const FontFace*> faces;
    for (FaceId id : found->ids)
        faces.push_back(&face(id));
    return css_match(std::move(faces), weight, style);
}

} // namespace quivane::core
