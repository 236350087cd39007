#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_database.hpp"
#include "core/fonts/font_list_memo.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

namespace fs = std::filesystem;

// An environment variable set for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

fs::path fresh_folder(const std::string& name) {
    fs::path root = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// A fontconfig configuration of our own over a folder of fixture fonts, with its cache built by fc-cache,
// set as FONTCONFIG_FILE for the life of the object; the answers discovery remembers go to a cache folder
// of its own, and the user configuration folder is one of its own too (missing at first).
class FixtureFontconfig {
public:
    FixtureFontconfig()
        : root_(fresh_folder("quivane-fc")), file_("FONTCONFIG_FILE", (root_ / "fonts.conf").string()),
          cache_home_("XDG_CACHE_HOME", (root_ / "xdg-cache").string()),
          config_home_("XDG_CONFIG_HOME", (root_ / "xdg-config").string()) {
        fs::create_directories(root_ / "fonts");
        fs::create_directories(root_ / "cache");
        // Made now, as the configuration's folder (which discovery watches) holds it.
        fs::create_directories(root_ / "xdg-cache");
        write_configuration();
    }
    ~FixtureFontconfig() { fs::remove_all(root_); }
    // With `extra` (elements such as <include>) after the font and cache folders, and with `generic` the
    // families behind the generic names that every system's configuration defines.
    void write_configuration(const std::string& extra = "", bool generic = true) const {
        std::string aliases;
        for (const char* name : {"serif", "sans-serif", "monospace"})
            if (generic)
                aliases += std::string("  <alias><family>") + name +
                           "</family><prefer><family>DejaVu Sans</family></prefer></alias>\n";
        std::ofstream(root_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << (root_ / "fonts").string()
            << "</dir>\n  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n"
            << aliases << extra << "</fontconfig>\n";
    }
    const fs::path& root() const { return root_; }
    fs::path font(const std::string& name) const { return root_ / "fonts" / name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(font(name), std::ios::binary) << bytes;
    }
    // Builds fontconfig's cache of the folder (anew with `force`); false when fc-cache is not installed.
    bool cache(bool force = false) const {
        const std::string command = std::string("fc-cache ") + (force ? "-f " : "") +
                                    (root_ / "fonts").string() + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    fs::path root_;
    ScopedVariable file_, cache_home_, config_home_;
};

// Face 1 (weight 700) of the collection fixture as a file of its own whose full name record (id 4, "QuiVane
// Two Bold") is turned into a typographic family: fontconfig lists the face under "QuiVane Two Bold" and
// its legacy family "QuiVane Two", our reader under the typographic family alone.
std::string typographic_family_face() {
    std::string bytes = *extract_collection_face(test::read_font_fixture("two-faces.ttc"), 1);
    const std::size_t name = test::table_offset(bytes, "name");
    const std::uint16_t count = *read_u16(bytes, name + 2);
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = name + 6 + 12 * i;
        if (*read_u16(bytes, record + 6) == 4) {
            test::put_u16(bytes, record + 6, 16);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    return bytes;
}

// Fixture faces of every sort the database meets: plain, a collection, embedding refused, odd OS/2 tables,
// a variable font, a damaged name table, a face with a typographic family, and a WOFF file our reader
// does not take.
void write_mixed_font_set(FixtureFontconfig& fc) {
    for (const char* name : {"DejaVuSans.ttf", "two-faces.ttc", "restricted.ttf", "no-os2-italic.ttf",
                             "short-os2.ttf", "variable.ttf", "damaged-name.ttf"})
        fc.write(name, test::read_font_fixture(name));
    fc.write("typographic.ttf", typographic_family_face());
    fc.write("plain.woff", "wOFF not a font our reader takes");
}

struct FaceSummary {
    std::string path;
    std::uint32_t index;
    std::vector<std::string> families;
    std::string postscript;
    std::uint16_t weight;
    std::uint8_t stretch;
    bool slanted;
    friend bool operator==(const FaceSummary&, const FaceSummary&) = default;
};

std::vector<FaceSummary> summarize(const std::vector<FontFace>& faces) {
    std::vector<FaceSummary> out;
    for (const FontFace& face : faces) {
        FaceSummary s{face.path,
                      face.face_index,
                      {},
                      face.postscript_name,
                      face.weight,
                      face.stretch,
                      face.style != FontStyle::Normal};
        for (const FamilyName& family : face_family_names(face))
            s.families.push_back(family.name);
        out.push_back(std::move(s));
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const FaceSummary& s) {
    os << s.path << "#" << s.index << " [";
    for (const std::string& f : s.families)
        os << f << ";";
    return os << "] " << s.postscript << " " << s.weight << " " << int(s.stretch) << " " << s.slanted;
}

// The system's faces taken from fontconfig's cache are the faces our reader finds in the files: same files
// and faces in the same order, same family names (a face listed under a legacy family as well keeps only
// its typographic family), PostScript names, weights, widths and slants; files our reader cannot use
// (Type 1, WOFF, damaged) are left out as before. The cache alone is read: after the files change behind
// fontconfig's back, the database still shows what the cache says, until a face's own names are needed.
TEST(SystemFonts, FontconfigCacheGivesTheFacesOurReaderReads) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";

    const std::vector<FontFace> cached = discover_system_faces();
    const std::vector<FontFace> read = discover_system_faces(/*read_files=*/true);
    ASSERT_GE(read.size(), 8u);
    EXPECT_EQ(summarize(cached), summarize(read));

    // Family look-ups on the database built from the cache: "QuiVane Two" does not find the face whose
    // typographic family is "QuiVane Two Bold".
    auto system = std::make_shared<SystemFonts>(discover_system_faces());
    FontDatabase database(system);
    std::vector<std::string> two;
    for (FaceId id : find_face_by_family(database, "QuiVane Two"))
        two.push_back(database.face(id).path + "#" + std::to_string(database.face(id).face_index));
    EXPECT_EQ(two, (std::vector<std::string>{fc.font("two-faces.ttc").string() + "#0",
                                             fc.font("two-faces.ttc").string() + "#1"}));
    ASSERT_EQ(find_face_by_family(database, "quivane two bold").size(), 1u);

    // Overwritten in place (the folder does not change, so fontconfig keeps its cache): the cached record
    // still names DejaVu Sans, which shows that discovery did not read the file.
    fc.write("DejaVuSans.ttf", test::read_font_fixture("restricted.ttf"));
    const std::vector<FontFace> after = discover_system_faces();
    const auto dejavu = std::find_if(after.begin(), after.end(), [&](const FontFace& f) {
        return f.path == fc.font("DejaVuSans.ttf").string();
    });
    ASSERT_NE(dejavu, after.end());
    EXPECT_EQ(dejavu->postscript_name, "DejaVuSans");
}

// On this machine, the same comparison over every installed face.
TEST(SystemFonts, InstalledFacesFromTheCacheMatchTheFiles) {
    EXPECT_EQ(summarize(discover_system_faces()), summarize(discover_system_faces(/*read_files=*/true)));
}

std::string where(const FontFace& face) {
    return face.path + "#" + std::to_string(face.face_index);
}

// What a database answers, by file and face (the ids of a database whose faces are made on first need
// count the records that turn out to hold no face).
std::vector<std::string> where(const FontDatabase& database, const std::vector<FaceId>& ids) {
    std::vector<std::string> out;
    for (FaceId id : ids)
        out.push_back(where(database.face(id)));
    return out;
}

// The database a process makes (faces made from the cache on first need, questions by name answered from
// an index of the cache's names) answers as one whose faces are all made at once: the same faces for every
// family and PostScript name of every face (as written, in other case and spacing, and names of no face),
// for every generic family, weight and slant, and for text set in the default family, in a face the
// fallback finds and in none, with the same warnings.
void expect_made_on_need_answers_as_made_at_once(std::shared_ptr<const SystemFonts> lazy) {
    const std::vector<FontFace> faces = discover_system_faces();
    auto at_once = std::make_shared<SystemFonts>(faces, [&](std::string_view generic) {
        static constexpr std::array<std::string_view, 5> kNames = {"serif", "sans-serif", "cursive",
                                                                   "fantasy", "monospace"};
        const auto k = std::find(kNames.begin(), kNames.end(), generic) - kNames.begin();
        return lazy->generic_families(GenericFamily(k));
    });

    std::vector<std::string> names = {"quivane none", "", "Sans", "QuiVane Bitmap", "QuiVane-Bitmap"};
    for (const FontFace& face : faces) {
        for (const FamilyName& family : face_family_names(face)) {
            names.push_back(family.name);
            std::string odd = family.name;
            for (char& c : odd)
                c = c == ' ' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
            names.push_back(odd);
        }
        for (const std::string& family : face.normalized_family_names)
            names.push_back(family);
        names.push_back(face.postscript_name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    // Each question to a database of its own, as processes ask first questions in any order.
    const FontDatabase made_at_once(at_once);
    for (const std::string& name : names) {
        const FontDatabase made_on_need(lazy);
        EXPECT_EQ(where(made_on_need, find_face_by_family(made_on_need, name)),
                  where(made_at_once, find_face_by_family(made_at_once, name)))
            << name;
    }
    for (GenericFamily generic : {GenericFamily::Serif, GenericFamily::SansSerif, GenericFamily::Cursive,
                                  GenericFamily::Fantasy, GenericFamily::Monospace})
        for (std::uint16_t weight : {100, 400, 700, 900})
            for (FontStyle style : {FontStyle::Normal, FontStyle::Italic}) {
                const FontDatabase made_on_need(lazy);
                const auto a = made_on_need.query_generic(generic, weight, style);
                const auto b = made_at_once.query_generic(generic, weight, style);
                ASSERT_EQ(a.has_value(), b.has_value()) << int(generic) << " " << weight;
                if (a)
                    EXPECT_EQ(where(made_on_need.face(*a)), where(made_at_once.face(*b)))
                        << int(generic) << " " << weight;
            }

    for (const std::string cluster : {"Hi", "\u00e9", "\u4e2d", "\u0639", "\U0010fffd"}) {
        std::vector<std::string> answers[2];
        int k = 0;
        for (const auto& system : {lazy, std::shared_ptr<const SystemFonts>(at_once)}) {
            FontContext ctx(false);
            ctx.database = FontDatabase(system);
            std::vector<Diagnostic> warnings;
            for (bool italic : {false, true}) {
                auto key = resolve_font(ctx, nlohmann::json(), italic ? 700 : 400, italic, cluster,
                                        "/doc/a.qui", Loc{}, warnings);
                answers[k].push_back(key ? ctx.font_paths.at(*key) : "none");
            }
            for (const Diagnostic& warning : warnings)
                answers[k].push_back(warning.message);
            ++k;
        }
        EXPECT_EQ(answers[0], answers[1]) << cluster;
    }
}

// A bitmap font, which fontconfig lists and our reader does not take: in no answer, though it keeps a place
// among the records.
void write_bitmap_font(FixtureFontconfig& fc) {
    std::string bitmap =
        "STARTFONT 2.1\nFONT -misc-quivane-medium-r-normal--10-100-75-75-c-60-iso10646-1\n"
        "SIZE 10 75 75\nFONTBOUNDINGBOX 6 10 0 -2\nSTARTPROPERTIES 3\n"
        "FAMILY_NAME \"QuiVane Bitmap\"\nFONT_ASCENT 8\nFONT_DESCENT 2\nENDPROPERTIES\n"
        "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 600 0\nDWIDTH 6 0\nBBX 6 10 0 -2\nBITMAP\n";
    for (int row = 0; row < 10; ++row)
        bitmap += "00\n";
    fc.write("bitmap.bdf", bitmap + "ENDCHAR\nENDFONT\n");
}

// A time after every fixture file was written, given as the start of discovery: what the fixture wrote a
// moment ago counts as settled, and discovery may remember its answer.
std::int64_t settled() {
    return font_list_clock_now() + 3'000'000'000;
}

TEST(SystemFonts, FacesMadeOnNeedAnswerAsFacesMadeAtOnce) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    write_bitmap_font(fc);
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";
    SystemFontsOrigin origin{};
    expect_made_on_need_answers_as_made_at_once(discover_system_fonts(&origin, settled()));
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
    // The answer the first discovery remembered gives the same answers, without fontconfig; the file is
    // the user's alone.
    expect_made_on_need_answers_as_made_at_once(discover_system_fonts(&origin));
    EXPECT_EQ(origin, SystemFontsOrigin::Remembered);
    const std::optional<std::string> memo = font_list_memo_path();
    ASSERT_TRUE(memo);
    EXPECT_EQ(fs::status(*memo).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SystemFonts, InstalledFacesMadeOnNeedAnswerAsFacesMadeAtOnce) {
    const fs::path root = fresh_folder("quivane-installed");
    const ScopedVariable cache_home("XDG_CACHE_HOME", root.string());
    SystemFontsOrigin origin{};
    expect_made_on_need_answers_as_made_at_once(discover_system_fonts(&origin, settled()));
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
    // Another process (tests run side by side) may write one of the machine's fontconfig caches between
    // the two discoveries, once: the answer is then remembered anew.
    auto remembered = discover_system_fonts(&origin, settled());
    if (origin != SystemFontsOrigin::Remembered)
        remembered = discover_system_fonts(&origin);
    EXPECT_EQ(origin, SystemFontsOrigin::Remembered);
    expect_made_on_need_answers_as_made_at_once(remembered);
    fs::remove_all(root);
}

std::vector<std::string> every_face(const SystemFonts& fonts) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (!fonts.face(i).absent)
            out.push_back(where(fonts.face(i)));
    std::sort(out.begin(), out.end());
    return out;
}

// A remembered answer is not taken once anything it depends on has changed, and the answer fontconfig
// gives then is remembered in its place.
TEST(SystemFonts, RememberedAnswerIsNotTakenAfterAChange) {
    struct Change {
        const char* what;
        std::function<void(FixtureFontconfig&)> make;
        std::string added_face; // a face the new answer holds, by file name
    };
    const std::vector<Change> changes = {
        {"a font file added to the font folder",
         [](FixtureFontconfig& fc) { fc.write("added.ttf", test::read_font_fixture("no-os2-italic.ttf")); },
         "added.ttf#0"},
        {"the font folder's cache written anew", [](FixtureFontconfig& fc) { ASSERT_TRUE(fc.cache(true)); },
         ""},
        {"the configuration file written anew", [](FixtureFontconfig& fc) { fc.write_configuration(); }, ""},
        {"a user configuration file made",
         [](FixtureFontconfig& fc) {
             fs::create_directories(fc.root() / "xdg-config" / "fontconfig");
             std::ofstream(fc.root() / "xdg-config" / "fontconfig" / "fonts.conf") << "<fontconfig/>\n";
         },
         ""},
        {"the remembered file cut short",
         [](FixtureFontconfig&) { fs::resize_file(*font_list_memo_path(), 100); }, ""},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        FixtureFontconfig fc;
        write_mixed_font_set(fc);
        if (!fc.cache())
            GTEST_SKIP() << "fc-cache is not installed";
        SystemFontsOrigin origin{};
        discover_system_fonts(&origin, settled());
        const auto before = discover_system_fonts(&origin, settled());
        ASSERT_EQ(origin, SystemFontsOrigin::Remembered);

        std::vector<std::string> expected = every_face(*before);
        change.make(fc);
        const auto after = discover_system_fonts(&origin, settled());
        EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
        if (!change.added_face.empty())
            expected.push_back(fc.font(change.added_face).string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(every_face(*after), expected);
        const auto again = discover_system_fonts(&origin);
        EXPECT_EQ(origin, SystemFontsOrigin::Remembered);
        EXPECT_EQ(every_face(*again), expected);
    }
}

// Where discovery, run in a process of its own, took the answer from; nothing when it did not end within
// `seconds` (it is then killed).
std::optional<SystemFontsOrigin> discover_in_child(double seconds) {
    const pid_t child = ::fork();
    if (child == 0) {
        SystemFontsOrigin origin{};
        discover_system_fonts(&origin, settled());
        ::_exit(origin == SystemFontsOrigin::Remembered   ? 10
                : origin == SystemFontsOrigin::Fontconfig ? 11
                                                          : 12);
    }
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 10)
                return SystemFontsOrigin::Remembered;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 11)
                return SystemFontsOrigin::Fontconfig;
            return std::nullopt;
        }
        ::usleep(10'000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
}

// The remembered list is taken only as a file that no one but the user could have written, as the
// program's modules are: anything else at its path is ignored at once (a FIFO, whose opening would wait
// for a writer for good, included), and written anew where the folder is the user's own.
TEST(SystemFonts, RememberedListThatIsNotTheUsersAloneIsIgnored) {
    constexpr uid_t kOther = 4242;
    struct Hostile {
        const char* what;
        std::function<void(const fs::path& list)> make;
        bool rewritten;  // a sound list of the user's is at the path afterwards
        bool needs_root; // chown to another user
    };
    const std::vector<Hostile> cases = {
        {"a FIFO",
         [](const fs::path& list) {
             fs::remove(list);
             ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
         },
         true, false},
        {"a link to a sound list",
         [](const fs::path& list) {
             fs::rename(list, list.string() + ".real");
             fs::create_symlink(list.string() + ".real", list);
         },
         true, false},
        {"a list writable by others", [](const fs::path& list) { ASSERT_EQ(::chmod(list.c_str(), 0666), 0); },
         true, false},
        {"a list writable by its group",
         [](const fs::path& list) { ASSERT_EQ(::chmod(list.c_str(), 0620), 0); }, true, false},
        {"a list of another user's",
         [](const fs::path& list) { ASSERT_EQ(::chown(list.c_str(), kOther, kOther), 0); }, true, true},
        {"a folder writable by others",
         [](const fs::path& list) { ASSERT_EQ(::chmod(list.parent_path().c_str(), 0777), 0); }, false, false},
        {"a folder of another user's",
         [](const fs::path& list) { ASSERT_EQ(::chown(list.parent_path().c_str(), kOther, kOther), 0); },
         false, true},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::getuid() != 0)
            continue; // only root can give a file away
        FixtureFontconfig fc;
        write_mixed_font_set(fc);
        if (!fc.cache())
            GTEST_SKIP() << "fc-cache is not installed";
        discover_system_fonts(nullptr, settled());
        ASSERT_EQ(discover_in_child(10), SystemFontsOrigin::Remembered);
        const fs::path list = *font_list_memo_path();
        c.make(list);
        EXPECT_EQ(discover_in_child(1), SystemFontsOrigin::Fontconfig);
        struct stat info {};
        ASSERT_EQ(::lstat(list.c_str(), &info), 0);
        if (c.rewritten) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_uid, ::getuid());
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(discover_in_child(10), SystemFontsOrigin::Remembered);
        } else {
            EXPECT_EQ(discover_in_child(10), SystemFontsOrigin::Fontconfig);
        }
    }
}

// A run killed while it wrote the list leaves its temporary file behind; the next run that writes one
// removes those of processes that are gone (and its own number's, used again), not those of running ones.
TEST(SystemFonts, TemporariesOfRunsThatAreGoneAreRemoved) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";
    discover_system_fonts(nullptr, settled());
    const fs::path list = *font_list_memo_path();
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path dead = list.string() + "." + std::to_string(gone) + ".tmp";
    const fs::path mine = list.string() + "." + std::to_string(::getpid()) + ".tmp";
    const fs::path running = list.string() + "." + std::to_string(::getppid()) + ".tmp";
    for (const fs::path& file : {dead, mine, running})
        std::ofstream(file) << "half";
    fs::remove(list);
    SystemFontsOrigin origin{};
    discover_system_fonts(&origin, settled());
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
    EXPECT_TRUE(fs::exists(list));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(running));
}

// The files and folders the list watches are those the answer depends on: a folder that an include marked
// ignore_missing names and that appears later is seen, and the home folder (where ~/.fonts.conf lies),
// which changes with every file made in it, is not watched as a folder.
TEST(SystemFonts, IncludedFoldersAreWatchedAndTheHomeFolderIsNot) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    const fs::path home = fc.root() / "home";
    fs::create_directories(home);
    const ScopedVariable home_variable("HOME", home.string());
    std::ofstream(home / ".fonts.conf") << "<fontconfig/>\n";
    // In a folder of its own, which nothing else makes watched.
    fs::create_directories(fc.root() / "extra");
    const fs::path later = fc.root() / "extra" / "later.d";
    fc.write_configuration("  <include ignore_missing=\"yes\">~/.fonts.conf</include>\n"
                           "  <include ignore_missing=\"yes\">" +
                           later.string() + "</include>\n");
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";
    SystemFontsOrigin origin{};
    discover_system_fonts(&origin, settled());
    ASSERT_EQ(origin, SystemFontsOrigin::Fontconfig);
    discover_system_fonts(&origin, settled());
    ASSERT_EQ(origin, SystemFontsOrigin::Remembered);
    // A file made in the home folder changes nothing fontconfig reads.
    std::ofstream(home / "notes.txt") << "x";
    discover_system_fonts(&origin, settled());
    EXPECT_EQ(origin, SystemFontsOrigin::Remembered);
    // The included folder appears, with a configuration file in it.
    fs::create_directories(later);
    std::ofstream(later / "50-alias.conf")
        << "<fontconfig><alias><family>Later</family><prefer><family>DejaVu Sans</family></prefer></alias>"
           "</fontconfig>\n";
    discover_system_fonts(&origin, settled());
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
}

// Files that changed while fontconfig was loaded (or just before, as far as coarse file times can tell)
// may not be in its answer: that answer is not remembered.
TEST(SystemFonts, AnswerIsNotRememberedWhileItsFilesChange) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";
    SystemFontsOrigin origin{};
    discover_system_fonts(&origin, font_list_clock_now());
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
    EXPECT_FALSE(fs::exists(*font_list_memo_path()));
    discover_system_fonts(&origin);
    EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
}

// How many times the warnings of texts asked in sans-serif (two texts, one of them at two places) say that
// the configuration was not read whole.
std::size_t unread_configuration_warnings(const std::shared_ptr<const SystemFonts>& fonts) {
    FontContext ctx(false);
    ctx.database = FontDatabase(fonts);
    std::vector<Diagnostic> warnings;
    for (const char* text : {"Hi", "Ho"})
        resolve_font(ctx, nlohmann::json("sans-serif"), 400, false, text, "/doc/a.qui", Loc{}, warnings);
    // The same text at another place: answered from the cache, and still said only once.
    resolve_font(ctx, nlohmann::json("sans-serif"), 400, false, "Hi", "/doc/a.qui", Loc{5, 3, 80}, warnings);
    std::size_t said = 0;
    for (const Diagnostic& warning : warnings)
        said += warning.code == "W_FONT" && warning.message.find("系统字体配置未能完整读取") == 0;
    return said;
}

// A configuration that fontconfig could not read whole (a folder of rules it could not open because the
// process may open no more files) serves its own run, which says so once where a text asks for a generic
// family the configuration left without families, and is never remembered: the next run asks fontconfig
// again. A configuration read whole is remembered and says nothing, also when it puts no family behind
// the generic names (a minimal one that lists font folders and no aliases): the text is set in the
// fallback family, as in every run.
TEST(SystemFonts, OnlyAConfigurationNotReadWholeWarnsAndIsNotRemembered) {
    struct Case {
        const char* what;
        bool aliases;            // generic families' rules, in a folder of their own
        bool one_file_at_a_time; // discovery in a process that may open one more file at a time
    };
    const Case cases[] = {{"read whole, without aliases", false, false},
                          {"read whole, aliases in a folder", true, false},
                          {"folder of aliases not read", true, true},
                          {"folder without aliases not read", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureFontconfig fc;
        write_mixed_font_set(fc);
        if (!fc.cache())
            GTEST_SKIP() << "fc-cache is not installed";
        // The rules in a folder that fontconfig opens while it reads the files in it.
        fs::create_directories(fc.root() / "conf.d");
        std::ofstream rules(fc.root() / "conf.d" / "60-generic.conf");
        rules << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
        for (const char* name : {"serif", "sans-serif", "monospace"})
            if (c.aliases)
                rules << "  <alias><family>" << name
                      << "</family><prefer><family>DejaVu Sans</family></prefer></alias>\n";
        rules << "</fontconfig>\n";
        rules.close();
        fc.write_configuration("  <include>" + (fc.root() / "conf.d").string() + "</include>\n", false);
        if (c.one_file_at_a_time) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const int lowest = ::open("/dev/null", O_RDONLY);
                ::close(lowest);
                const rlimit limit{rlim_t(lowest + 1), rlim_t(lowest + 1)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
                const auto fonts = discover_system_fonts(nullptr, settled());
                if (fonts->configuration_complete())
                    ::_exit(1);
                ::_exit(unread_configuration_warnings(fonts) == 1 ? 0 : 2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_NE(WEXITSTATUS(status), 1) << "complete under the limit";
            EXPECT_NE(WEXITSTATUS(status), 2) << "not said once";
            EXPECT_FALSE(fs::exists(*font_list_memo_path()));
        }
        // Without the limit the same configuration is whole, and remembered.
        SystemFontsOrigin origin{};
        const auto fonts = discover_system_fonts(&origin, settled());
        EXPECT_TRUE(fonts->configuration_complete());
        EXPECT_EQ(origin, SystemFontsOrigin::Fontconfig);
        EXPECT_TRUE(fs::exists(*font_list_memo_path()));
        EXPECT_EQ(unread_configuration_warnings(fonts), 0u);
        FontContext ctx(false);
        ctx.database = FontDatabase(fonts);
        std::vector<Diagnostic> warnings;
        EXPECT_TRUE(
            resolve_font(ctx, nlohmann::json("sans-serif"), 400, false, "Hi", "/doc/a.qui", Loc{}, warnings))
            << "the text is set in some face";
        const auto again = discover_system_fonts(&origin, settled());
        EXPECT_EQ(origin, SystemFontsOrigin::Remembered);
        EXPECT_EQ(unread_configuration_warnings(again), 0u);
    }
}

// A remembered file damaged anywhere is read without going out of its bytes (the sanitizers watch) and
// either refused or taken as it reads; a file refused is written anew.
TEST(SystemFonts, DamagedRememberedFileIsReadSafely) {
    FixtureFontconfig fc;
    write_mixed_font_set(fc);
    if (!fc.cache())
        GTEST_SKIP() << "fc-cache is not installed";
    discover_system_fonts(nullptr, settled());
    const std::string memo = *font_list_memo_path();
    std::string bytes;
    {
        std::ifstream in(memo, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 200u);
    for (std::size_t at = 0; at < bytes.size(); at += 1 + at / 16) {
        for (unsigned char flip : {0x01u, 0x80u, 0xFFu}) {
            std::string damaged = bytes;
            damaged[at] = char(damaged[at] ^ flip);
            std::ofstream(memo, std::ios::binary | std::ios::trunc) << damaged;
            SystemFontsOrigin origin{};
            const auto fonts = discover_system_fonts(&origin, settled());
            for (std::size_t i = 0; i < fonts->size(); ++i)
                (void)fonts->face(i);
            for (const char* name : {"dejavu sans", "quivane two", ""})
                (void)fonts->faces_named(name, true);
            (void)fonts->generic_families(GenericFamily::SansSerif);
        }
    }
}

// The names of installed faces remembered between runs: a name is found again only for the same face of
// a file in the same state, a file changed just before it was hashed is not remembered, and lines that do
// not read whole (a file cut short or written by hand) are left out while the others still count.
TEST(FaceKeyMemo, FoundOnlyForTheSameFaceOfAFileInTheSameState) {
    const fs::path root = fresh_folder("quivane-face-keys");
    const std::string path = (root / "cache" / "quivane" / "fonts-face-keys").string();
    constexpr std::int64_t kSecond = 1'000'000'000;
    const FileState state{7, 1234, 759720, 100 * kSecond, 200 * kSecond};
    const std::int64_t now = 300 * kSecond;
    {
        FaceKeyMemo memo(path);
        EXPECT_FALSE(memo.find("/fonts/a.ttf", 0, state));
        memo.remember("/fonts/a.ttf", 0, state, 0xadadfef763426946u, now);
        memo.remember("/fonts/b.ttc", 1, state, 0x1u, now);
        // Changed less than two seconds before it was hashed (either time), or a path with a line feed.
        memo.remember("/fonts/fresh.ttf", 0, FileState{7, 1, 1, 100 * kSecond, now - kSecond}, 0x2u, now);
        memo.remember("/fonts/fresh2.ttf", 0, FileState{7, 1, 1, now - 1, 100 * kSecond}, 0x3u, now);
        memo.remember("/fonts/line\nfeed.ttf", 0, state, 0x4u, now);
        EXPECT_EQ(memo.find("/fonts/a.ttf", 0, state), 0xadadfef763426946u);
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* file;
        std::uint32_t index;
        FileState state;
        std::optional<std::uint64_t> found;
    } cases[] = {
        {"/fonts/a.ttf", 0, state, 0xadadfef763426946u},
        {"/fonts/b.ttc", 1, state, 0x1u},
        {"/fonts/b.ttc", 0, state, std::nullopt},
        {"/fonts/a.ttf", 1, state, std::nullopt},
        {"/fonts/a.tt", 0, state, std::nullopt},
        {"/fonts/a.ttf", 0, FileState{8, 1234, 759720, 100 * kSecond, 200 * kSecond}, std::nullopt},
        {"/fonts/a.ttf", 0, FileState{7, 1235, 759720, 100 * kSecond, 200 * kSecond}, std::nullopt},
        {"/fonts/a.ttf", 0, FileState{7, 1234, 759721, 100 * kSecond, 200 * kSecond}, std::nullopt},
        {"/fonts/a.ttf", 0, FileState{7, 1234, 759720, 100 * kSecond + 1, 200 * kSecond}, std::nullopt},
        {"/fonts/a.ttf", 0, FileState{7, 1234, 759720, 100 * kSecond, 200 * kSecond + 1}, std::nullopt},
        {"/fonts/fresh.ttf", 0, FileState{7, 1, 1, 100 * kSecond, now - kSecond}, std::nullopt},
        {"/fonts/fresh2.ttf", 0, FileState{7, 1, 1, now - 1, 100 * kSecond}, std::nullopt},
        {"/fonts/line\nfeed.ttf", 0, state, std::nullopt},
    };
    FaceKeyMemo again(path);
    for (const Case& c : cases)
        EXPECT_EQ(again.find(c.file, c.index, c.state), c.found) << c.file << " #" << c.index;

    // A face remembered again in a new state takes the place of the old one.
    const FileState replaced{7, 99, 759720, 250 * kSecond, 250 * kSecond};
    again.remember("/fonts/a.ttf", 0, replaced, 0x5u, now);
    FaceKeyMemo third(path);
    EXPECT_FALSE(third.find("/fonts/a.ttf", 0, state));
    EXPECT_EQ(third.find("/fonts/a.ttf", 0, replaced), 0x5u);
    EXPECT_EQ(third.find("/fonts/b.ttc", 1, state), 0x1u);

    // Lines that do not read whole are left out; a file without the header, or one that others may write,
    // is not read at all.
    const std::string good = "00000000000000ab 0 7 1234 759720 100000000000 200000000000 /fonts/a.ttf\n";
    const std::string lines[] = {
        "zz 0 7 1234 759720 100000000000 200000000000 /fonts/c.ttf\n",
        "00000000000000ab 0 7 1234 759720 100000000000 200000000000 fonts/relative.ttf\n",
        "00000000000000ab 0 7 1234 759720 100000000000 /fonts/short.ttf\n",
        "00000000000000ab 0  7 1234 759720 100000000000 200000000000 /fonts/double-space.ttf\n",
        "00000000000000ab 0 7 1234 759720 100000000000 200000000000 /fonts/cut.ttf",
    };
    auto write = [&](const std::string& text, fs::perms perms) {
        fs::remove(path);
        std::ofstream(path) << text;
        fs::permissions(path, perms);
    };
    std::string text = "quivane face keys 1\n";
    for (std::size_t k = 0; k + 1 < std::size(lines); ++k)
        text += lines[k];
    // The last line, cut short, at the end of the file.
    write(text + good + lines[4], fs::perms::owner_read | fs::perms::owner_write);
    FaceKeyMemo hand_written(path);
    EXPECT_EQ(hand_written.find("/fonts/a.ttf", 0, state), 0xabu);
    for (const char* file : {"/fonts/c.ttf", "fonts/relative.ttf", "/fonts/short.ttf",
                             "/fonts/double-space.ttf", "/fonts/cut.ttf"})
        EXPECT_FALSE(hand_written.find(file, 0, state)) << file;
    write(good, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(FaceKeyMemo(path).find("/fonts/a.ttf", 0, state));
    write("quivane face keys 1\n" + good, fs::perms::owner_all | fs::perms::others_write);
    EXPECT_FALSE(FaceKeyMemo(path).find("/fonts/a.ttf", 0, state));
    // Without a place to keep them, nothing is remembered.
    FaceKeyMemo nowhere(std::nullopt);
    nowhere.remember("/fonts/a.ttf", 0, state, 0x6u, now);
    EXPECT_FALSE(nowhere.find("/fonts/a.ttf", 0, state));
    fs::remove_all(root);
}

} // namespace
} // namespace quivane::core
