#pragma once
// Our own reader of TrueType / OpenType font files and collections. Font files are untrusted input: every
// table is located through the table directory with 64-bit offset arithmetic and every field read is
// bounds-checked, so a truncated or malformed file reads as "no such table" or "not a font", never out of
// bounds. The system's fonts and the files a document registers go through the same code.
//
// What it reads: the table directory (plain files and 'ttcf' collections), 'head' (units per em), 'hhea'
// and 'OS/2' metrics, 'OS/2' weight, width, selection flags and embedding permissions, the 'post' italic
// angle, 'fvar' (variable fonts) and the naming table (family names with their languages, PostScript
// name). Character maps and shaping are HarfBuzz's (see shaping.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::core {

// The nine widths of a face, from ultra-condensed (0) to ultra-expanded (8); normal is 4.
inline constexpr std::uint8_t kNormalStretch = 4;

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

// One face of a font file: the whole file's bytes and where the face's table directory starts. Views only:
// the bytes must outlive it.
class SfntFace {
public:
    // Face `index` of `data`: a plain sfnt file has the one face 0, a collection one face per directory
    // offset. None when the directory is missing or does not fit in the bytes.
    static std::optional<SfntFace> open(std::string_view data, std::uint32_t index);

    // The bytes of the table `tag` (four characters), or none when the face has no such table or its
    // record points outside the file. A later record with the same tag does not replace the first.
    std::optional<std::string_view> table(std::string_view tag) const;

    std::string_view data() const { return data_; }

private:
    std::string_view data_;
    std::uint64_t directory_ = 0;
    std::uint16_t table_count_ = 0;
};

// Bounds-checked big-endian reads at a 64-bit offset.
std::optional<std::uint16_t> read_u16(std::string_view bytes, std::uint64_t offset);
std::optional<std::int16_t> read_i16(std::string_view bytes, std::uint64_t offset);
std::optional<std::uint32_t> read_u32(std::string_view bytes, std::uint64_t offset);

// Whether the bytes start with the collection tag "ttcf".
bool is_font_collection(std::string_view data);

// Most faces read from one collection, and the largest one-face file cut out of a collection: real
// collections hold a few dozen faces, and a hostile one must not register millions of faces or have one
// table repeated into gigabytes.
inline constexpr std::uint32_t kMaxCollectionFaces = 1024;
inline constexpr std::uint64_t kMaxFaceFileBytes = std::uint64_t{256} << 20;

// The number of faces a file may hold: the header's count of a collection, bounded by how many directory
// offsets fit in the bytes and by kMaxCollectionFaces; 1 for any other file (whether it parses or not).
std::uint32_t font_face_count(std::string_view data);

// Face `index` parses as a usable font: its directory fits, and it has a 'head' table of at least 54 bytes
// with 16 to 16384 units per em, an 'hhea' table of at least 36 bytes and a 'maxp' table of at least 6.
std::optional<SfntFace> parse_font_face(std::string_view data, std::uint32_t index);

// Vertical metrics in font units, from the tables themselves: the ascender and descender of 'hhea';
// those of 'OS/2' (typographic values) when the face sets the use-typographic-metrics flag (bit 7 of
// fsSelection); when the chosen value is 0, the 'OS/2' typographic value, and when that is 0 too, the
// Windows value (winDescent counted downwards, so negated).
struct FaceMetrics {
    std::uint16_t units_per_em = 1000;
    std::int16_t ascender = 0;
    std::int16_t descender = 0; // negative below the baseline
};
FaceMetrics read_face_metrics(const SfntFace& face); // face from parse_font_face

// The embedding permissions (fsType): the u16 at offset 8 of an 'OS/2' table of at least 10 bytes.
std::optional<std::uint16_t> read_embedding_permissions(const SfntFace& face);

// A variable font: the face has an 'fvar' table.
bool is_variable_font(const SfntFace& face);

// What the font database records of a face.
struct FamilyName {
    std::string name;
    std::string language; // BCP 47 tag such as "en-US"; "und" when the table's language is not known
    friend bool operator==(const FamilyName&, const FamilyName&) = default;
};
struct SfntFaceInfo {
    // Typographic family names (name id 16) or, when the face has none, the family names (id 1); names
    // in US English first, then the table's order; each (name, language) once.
    std::vector<FamilyName> family_names;
    std::string postscript_name; // name id 6; empty when absent
    FontStyle style = FontStyle::Normal;
    std::uint16_t weight = 400;
    std::uint8_t stretch = kNormalStretch;
};
SfntFaceInfo read_face_info(const SfntFace& face);

// Weight and italic of a face as glyph items report them: the weight class of an 'OS/2' table of at least
// 6 bytes, 0 for a shorter 'OS/2', 400 without one; italic when an 'OS/2' longer than 63 bytes has bit 0
// of fsSelection set, else when a 'post' table has a non-zero italic angle.
struct FaceWeightItalic {
    std::uint16_t weight = 400;
    bool italic = false;
};
FaceWeightItalic read_face_weight_italic(const SfntFace& face);

// The generic CSS family a face belongs to ("serif", "sans-serif", "monospace", "cursive" or "fantasy"),
// for viewers that cannot load the face itself; empty when nothing says. A fixed pitch ('post') makes it
// monospace; then the words "mono", "sans" and "serif" in `family` (the face's family name) decide; then
// the PANOSE classification of 'OS/2' (Latin text faces by their serif style and proportion, script faces
// cursive, decorative and pictorial ones fantasy).
std::string_view read_generic_family(const SfntFace& face, std::string_view family);

// The wrapping sum of the big-endian u32 values of the whole 4-byte chunks of `bytes` (a trailing partial
// chunk is ignored): the checksum of a font table or file.
std::uint32_t sum_font_table_checksum(std::string_view bytes);

// Face `index` of `data` as a complete one-face font file. A plain file (not "ttcf") is copied whole when
// that face parses. Out of a collection the face's directory is copied, each table is appended in record
// order (padded to 4 bytes, offsets rewritten to the new file) and the 'head' checkSumAdjustment is set so
// that the whole file sums to 0xB1B0AFBA. None when a directory or table lies outside the bytes, the
// 'head' table is shorter than 12 bytes, or the result would pass kMaxFaceFileBytes.
std::optional<std::string> extract_collection_face(std::string_view data, std::uint32_t index);

// FNV-1a 64-bit hash of `bytes`.
std::uint64_t fnv1a64(std::string_view bytes);

} // namespace quivane::core
