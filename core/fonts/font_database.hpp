#pragma once
// The font database of an evaluation: the system's faces (discovered once per process, lazily) followed by
// the faces of the font files the document registered, in the order they were added, and the families
// that the five generic families stand for.
//
// The system's faces come from fontconfig's own cache: file, face index, family names, PostScript name,
// weight, width and slant, mapped to the values our own reader (sfnt_reader.hpp) gives for the same face,
// so that building the database opens no font file. Discovery itself only lists the cache's records in
// file order; a record becomes a face (its properties taken from the cache) when a question first needs
// it, and a question by name looks only at the records whose names hash alike. A file is opened only when
// one of its faces is checked or chosen, and for the two things the cache cannot say as our reader would:
// the family names of a face that fontconfig lists under several families (it also gives the legacy
// family beside the typographic one; our names are read from the file on the first question that needs
// them) and the faces whose record is not a plain static face (variable fonts, odd weights), read from
// the file when the record first becomes a face. The faces of files a document registers are read by our
// reader, and the choice among the faces is ours.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fonts/loaded_face.hpp"
#include "core/fonts/sfnt_reader.hpp"

namespace quivane::core {

// Position of a face in its database: the system's faces first, then the registered ones.
using FaceId = std::uint32_t;

// The check of a face (parse, embedding, coverage), computed on first need and shared by every copy of
// the database that holds the face, so that the fallback scan maps and parses an installed file once per
// process however many clusters it is asked to cover.
class FaceCheckSlot {
public:
    // The stored check, or `compute()` stored on first call; a null result is not stored (a file that
    // could not be read is tried again next time).
    template <class F> std::shared_ptr<const FaceCheck> get(F&& compute) {
        std::lock_guard lock(mutex_);
        if (!check_)
            check_ = compute();
        return check_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const FaceCheck> check_;
};

// Family names read from a system face's own file, on first need (see FontFace::file_names).
class FaceNamesSlot {
public:
    struct Names {
        std::vector<FamilyName> names;
        std::vector<std::string> normalized;
    };
    // Locked only until the names are made: glibc's std::call_once makes a system call each time it runs
    // its function, which a look-up over thousands of faces pays thousands of times.
    template <class F> const Names& get(F&& read) {
        if (!ready_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            if (!ready_.load(std::memory_order_relaxed)) {
                names_ = read();
                ready_.store(true, std::memory_order_release);
            }
        }
        return names_;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> ready_{false};
    Names names_;
};

struct FontFace {
    FaceId id = 0;
    // Where the bytes are: shared bytes in memory (registered files), or a file path (system faces, mapped
    // when needed).
    std::shared_ptr<const std::string> bytes;
    std::string path;
    std::uint32_t face_index = 0;
    std::vector<FamilyName> family_names;
    std::string postscript_name;
    // The same names normalised (normalize_family_name), made once when the face is read.
    std::vector<std::string> normalized_family_names;
    std::string normalized_postscript_name;
    FontStyle style = FontStyle::Normal;
    std::uint16_t weight = 400;
    std::uint8_t stretch = kNormalStretch;
    std::shared_ptr<FaceCheckSlot> check = std::make_shared<FaceCheckSlot>();
    // Set for a system face whose family names above are fontconfig's list, which holds more names than
    // our reader gives: the face's true names, read from its file when a question needs them. Use
    // face_family_names / face_has_family rather than the lists above.
    std::shared_ptr<FaceNamesSlot> file_names;
    // A system record that holds no face our reader takes (a Type 1 or WOFF file, a file that does not
    // parse), found out when it was first asked about: it keeps its place, so that the ids of the faces
    // after it do not depend on what has been asked, and is in no answer.
    bool absent = false;
};

// The family names of a face as our reader gives them (for a system face listed under several families,
// read from its file on the first call), and whether one of them equals `normalized` (a name made by
// normalize_family_name; a face whose listed names lack it is answered without reading its file).
const std::vector<FamilyName>& face_family_names(const FontFace& face);
bool face_has_family(const FontFace& face, std::string_view normalized);

// Lower case by Unicode rules, "_" and "-" as spaces, white space runs collapsed to one space, trimmed:
// how family names and face selectors are compared.
std::string normalize_family_name(std::string_view name);

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };

// What the system offers: its faces, and for each generic family the families that its font configuration
// puts behind the generic name, normalised (normalize_family_name), most preferred first (empty when the
// configuration names none). The configuration is asked once per generic family, when a query first needs
// it.
class SystemFonts {
public:
    // Families behind a generic family name ("sans-serif"), as `generic_families` returns them.
    using Configuration = std::function<std::vector<std::string>(std::string_view generic)>;

    // Where faces come from when they are not given whole: records, each made a face on first need.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::size_t size() const = 0;
        // The face of record `i` (id left 0), marked `absent` when the record holds no face we take.
        virtual FontFace read(std::size_t i) const = 0;
        // The records, ascending, that may carry the family name `normalized` (made by
        // normalize_family_name), or with `postscript` that name as family or PostScript name: every one
        // that does, perhaps others.
        virtual std::vector<std::uint32_t> named(std::string_view normalized, bool postscript) const = 0;
    };

    // `complete`: false when fontconfig could not read its configuration whole (see
    // configuration_complete).
    explicit SystemFonts(std::vector<FontFace> faces, Configuration configuration = {}, bool complete = true);
    SystemFonts(std::unique_ptr<const Source> source, Configuration configuration, bool complete = true);

    std::size_t size() const { return size_; }
    // Face `i` (< size()), made from its record on the first call.
    const FontFace& face(std::size_t i) const;
    // The faces, ascending, that may carry the family name `normalized`, or with `postscript` that name as
    // family or PostScript name: every one that does, perhaps others (the caller checks each;
    // face_has_family for family names).
    std::vector<std::uint32_t> faces_named(std::string_view normalized, bool postscript) const;
    const std::vector<std::string>& generic_families(GenericFamily family) const;
    // Whether the configuration the faces and generic families come from was read whole: files that
    // fontconfig could not read may leave the generic names without their families, so that text asked
    // in them is set in whatever faces come first.
    bool configuration_complete() const { return complete_; }

private:
    // Small, as most records of a large font set are never made faces. A face is made under `making_`
    // (not std::call_once, which costs a system call per face made) and read without a lock once made.
    struct Slot {
        std::atomic<const FontFace*> made{nullptr};
        std::unique_ptr<const FontFace> face;
    };

    std::vector<FontFace> given_;
    std::unique_ptr<const Source> source_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t size_ = 0;
    Configuration configuration_;
    bool complete_ = true;
    mutable std::mutex making_;
    mutable std::mutex mutex_;
    mutable std::array<std::optional<std::vector<std::string>>, 5> answers_;
};

class FontDatabase {
public:
    // Gives the system fonts of a database when it first needs them.
    using SystemFontsSource = std::function<std::shared_ptr<const SystemFonts>()>;

    // An empty database, or one that starts with the process's system fonts (fetched on first use).
    explicit FontDatabase(bool system_fonts);
    // A database that starts with the given system fonts, or with those `source` gives (tests).
    explicit FontDatabase(std::shared_ptr<const SystemFonts> system);
    explicit FontDatabase(SystemFontsSource source);

    // How many faces the database holds (fetches the system faces).
    std::size_t size() const;
    // The face of an id this database gave.
    const FontFace& face(FaceId id) const;
    // Every face's id in database order: the system's faces (fetched), then the registered ones.
    std::vector<FaceId> ids() const;

    // The id of the first registered face. In a database with system fonts it lies past every id a system
    // face can take, so that registering a file and choosing among registered faces do not fetch the
    // system faces; 0 in a database without them. Registered faces have the ids that follow, in order.
    FaceId first_registered() const { return system_source_ ? kFirstRegisteredWithSystemFonts : 0; }
    static constexpr FaceId kFirstRegisteredWithSystemFonts = FaceId{1} << 31;

    // How many faces have been registered with add_font_bytes (grows with every registration; does not
    // fetch the system faces).
    std::size_t registered_count() const { return added_.size(); }

    // Registers every face of `bytes` that parses (all faces of a collection) and returns their ids.
    std::vector<FaceId> add_font_bytes(std::shared_ptr<const std::string> bytes);

    // The family a generic family stands for where the system's configuration names none of the
    // database's families: "Times New Roman", "Arial", "Comic Sans MS", "Impact", "Courier New".
    const std::string& generic_family_name(GenericFamily family) const;

    // At most one face of the family that the generic family stands for, chosen by CSS font matching:
    // width first (normal requested), then style, then weight. That family is the first of the system's
    // configured families for the generic name that has a face in the database; failing those (and
    // always in a database without system fonts), generic_family_name.
    std::optional<FaceId> query_generic(GenericFamily family, std::uint16_t weight, FontStyle style) const;

    // The ids, in database order, of the faces that may carry the family name `normalized` (made by
    // normalize_family_name), or with `postscript` that name as family or PostScript name: every one that
    // does, perhaps others (absent faces among them).
    std::vector<FaceId> faces_named(std::string_view normalized, bool postscript) const;

    // Whether the database has system fonts from a configuration that fontconfig could not read whole
    // and that names no family for the generic family (fetches the system faces). A configuration read
    // whole that names none (one without aliases) is not such a case: the generic family then stands for
    // generic_family_name or the first face, as it would in every run.
    bool system_generic_family_unread(GenericFamily family) const;

    // The system's fonts, discovered through fontconfig on the first call of the process (later calls
    // share the same set, whose faces are made on first need; it lasts until the process ends).
    static std::shared_ptr<const SystemFonts> system_fonts();

private:
    const SystemFonts* base() const;
    std::vector<FaceId> generic_faces(GenericFamily family) const;

    SystemFontsSource system_source_;
    mutable std::shared_ptr<const SystemFonts> base_;
    std::vector<FontFace> added_;
    std::array<std::string, 5> generic_names_;
    // The faces found for each generic family, valid while the database holds `registered` registered
    // faces (the system's do not change).
    struct GenericFaces {
        std::size_t registered = 0;
        std::vector<FaceId> ids;
    };
    mutable std::array<std::optional<GenericFaces>, 5> generic_faces_;
};

// Discovers the system's fonts anew (what `FontDatabase::system_fonts` does once per process): fontconfig's
// answer as a run before this one remembered it, when nothing it depends on has changed since (see
// font_list_memo.hpp), or fontconfig's own, then remembered unless a file it depends on changed at or
// after `started` (nanoseconds since the epoch; now by default); `origin` tells which.
// `discover_system_faces` only their faces, every one made at once (absent ones left out), always from
// fontconfig. `read_files` reads every face from its file with our reader instead of taking fontconfig's
// cache (the way of older versions, kept to compare the two).
enum class SystemFontsOrigin : std::uint8_t { Fontconfig, Remembered };
std::shared_ptr<const SystemFonts> discover_system_fonts(SystemFontsOrigin* origin = nullptr,
                                                         std::optional<std::int64_t> started = std::nullopt);
std::vector<FontFace> discover_system_faces(bool read_files = false);

// The faces a file's bytes hold, read as the database reads them (ids left 0).
std::vector<FontFace> read_font_faces(const std::shared_ptr<const std::string>& bytes);

} // namespace quivane::core
