#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_database.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

namespace fs = std::filesystem;

// A fontconfig configuration of our own over a folder of fixture fonts, with its cache built by fc-cache,
// set as FONTCONFIG_FILE for the life of the object.
class FixtureFontconfig {
public:
    FixtureFontconfig() {
        root_ = fs::temp_directory_path() / ("quivane-fc-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "fonts");
        fs::create_directories(root_ / "cache");
        std::ofstream(root_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << (root_ / "fonts").string()
            << "</dir>\n  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        if (const char* old = std::getenv("FONTCONFIG_FILE"))
            old_ = old;
        ::setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
    }
    ~FixtureFontconfig() {
        if (old_)
            ::setenv("FONTCONFIG_FILE", old_->c_str(), 1);
        else
            ::unsetenv("FONTCONFIG_FILE");
        fs::remove_all(root_);
    }
    fs::path font(const std::string& name) const { return root_ / "fonts" / name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(font(name), std::ios::binary) << bytes;
    }
    // Builds fontconfig's cache of the folder; false when fc-cache is not installed.
    bool cache() const {
        const std::string command = "fc-cache " + (root_ / "fonts").string() + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

private:
    fs::path root_;
    std::optional<std::string> old_;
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
    for (const char* name : {"DejaVuSans.ttf", "two-faces.ttc", "restricted.ttf", "no-os2-italic.ttf",
                             "short-os2.ttf", "variable.ttf", "damaged-name.ttf"})
        fc.write(name, test::read_font_fixture(name));
    fc.write("typographic.ttf", typographic_family_face());
    fc.write("plain.woff", "wOFF not a font our reader takes");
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

} // namespace
} // namespace quivane::core
