/*
 * Reads sfnt font data, a single face or one of a collection, from a borrowed byte view: names,
 * metrics, weight, slant, embedding bits and a generic family; it also copies one face of a
 * collection out as a file of its own. `SfntFace::open` checks the table directory, `table` finds
 * tables through it, and the readers take big-endian fields from them at fixed offsets. The
 * integer reads give none past the end, so a short table leads to a default or a fallback. The
 * bytes given to `open` must outlive the face and its table views.
 */
#include "core/fonts/sfnt_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/util/ascii.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Packs a tag as the big-endian number `read_u32` gives for the same four bytes, so "head" becomes
// 0x68656164. The tag must have at least four characters.
constexpr std::uint32_t tag_value(std::string_view tag) {
    return (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
           (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
}

bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
    // offset and length are at most 2^32 each, so the sum cannot wrap in 64 bits.
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// Overwrites four bytes in place, high byte first. The caller must have made `out` at least
// `offset` + 4 bytes long, as nothing is checked here.
void put_u32(std::string& out, std::uint64_t offset, std::uint32_t value) {
    out[offset] = char(value >> 24);
    out[offset + 1] = char(value >> 16);
    out[offset + 2] = char(value >> 8);
    out[offset + 3] = char(value);
}

// Mac OS Roman, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kMacRoman = {
    0xC4,   0xC5,   0xC7,   0xC9,   0xD1,   0xD6,   0xDC,   0xE1,   0xE0,   0xE2,   0xE4, 0xE3,   0xE5,
    0xE7,   0xE9,   0xE8,   0xEA,   0xEB,   0xED,   0xEC,   0xEE,   0xEF,   0xF1,   0xF3, 0xF2,   0xF4,
    0xF6,   0xF5,   0xFA,   0xF9,   0xFB,   0xFC,   0x2020, 0xB0,   0xA2,   0xA3,   0xA7, 0x2022, 0xB6,
    0xDF,   0xAE,   0xA9,   0x2122, 0xB4,   0xA8,   0x2260, 0xC6,   0xD8,   0x221E, 0xB1, 0x2264, 0x2265,
    0xA5,   0xB5,   0x2202, 0x2211, 0x220F, 0x3C0,  0x222B, 0xAA,   0xBA,   0x3A9,  0xE6, 0xF8,   0xBF,
    0xA1,   0xAC,   0x221A, 0x192,  0x2248, 0x2206, 0xAB,   0xBB,   0x2026, 0xA0,   0xC0, 0xC3,   0xD5,
    0x152,  0x153,  0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0xF7,   0x25CA, 0xFF, 0x178,  0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0xB7,   0x201A, 0x201E, 0x2030, 0xC2, 0xCA,   0xC1,
    0xCB,   0xC8,   0xCD,   0xCE,   0xCF,   0xCC,   0xD3,   0xD4,   0xF8FF, 0xD2,   0xDA, 0xDB,   0xD9,
    0x131,  0x2C6,  0x2DC,  0xAF,   0x2D8,  0x2D9,  0x2DA,  0xB8,   0x2DD,  0x2DB,  0x2C7};

// Turns big-endian UTF-16 into UTF-8. An odd last byte is dropped, and a surrogate without its
// partner becomes U+FFFD.
std::string decode_utf16be(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t unit = (char32_t(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1]);
        i += 2;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < bytes.size()) {
            char32_t low = (char32_t(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1]);
            // The low half is consumed only once it proves to be one; otherwise it is decoded by
            // itself on the next turn. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (low >= 0xDC00 && low < 0xE000) {
                i += 2;
                util::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        util::append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : unit);
    }
    return out;
}

std::string decode_mac_roman(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto byte = std::uint8_t(c);
        util::append_utf8(out, byte < 0x80 ? char32_t(byte) : char32_t(kMacRoman[byte - 0x80]));
    }
    return out;
}

// Matches the whole identifier, region included, without falling back to the primary language. The
// "en-US" result also matters for order: `family_names_with_id` puts those names first.
std::string windows_language(std::uint16_t id) {
    switch (id) {
    case 0x0409:
        return "en-US";
    case 0x0809:
        return "en-GB";
    case 0x0804:
        return "zh-CN";
    case 0x0404:
        return "zh-TW";
    case 0x0C04:
        return "zh-HK";
    case 0x0411:
        return "ja-JP";
    case 0x0412:
        return "ko-KR";
    case 0x0407:
        return "de-DE";
    case 0x040C:
        return "fr-FR";
    case 0x0410:
        return "it-IT";
    case 0x0C0A:
        return "es-ES";
    case 0x0419:
        return "ru-RU";
    default:
        return "und";
    }
}

// One decoded name. `mac` marks Macintosh entries, which the lookups rank behind the others with
// the same name id.
struct NameEntry {
    std::uint16_t name_id;
    std::string text;
    std::string language;
    bool mac = false;
};

// The decodable entries of a naming table, in table order: those the face's information uses (family,
// subfamily, PostScript name, typographic family and subfamily), not the long licence and description
// texts, whose decoding would cost more than the rest of the face.
std::vector<NameEntry> read_names(std::string_view table) {
    std::vector<NameEntry> out;
    auto count = read_u16(table, 2);
    auto storage = read_u16(table, 4);
    if (!count || !storage)
        return out;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Records of 12 bytes follow a 6-byte header, so record 2 starts at byte 30.
        std::uint64_t record = 6 + 12 * std::uint64_t(i);
        auto platform = read_u16(table, record);
        auto encoding = read_u16(table, record + 2);
        auto language = read_u16(table, record + 4);
        auto name_id = read_u16(table, record + 6);
        auto length = read_u16(table, record + 8);
        // This is the last field of the record: when it can be read, so can the five before it,
        // which are then dereferenced without a test of their own.
        auto offset = read_u16(table, record + 10);
        if (!offset)
            break; // the records run past the table
        if (*name_id != 1 && *name_id != 2 && *name_id != 6 && *name_id != 16 && *name_id != 17)
            continue;
        // String offsets count from the storage area, not from the table's start. An entry whose
        // string runs out of the table is skipped, and the later ones are still read.
        std::uint64_t start = std::uint64_t(*storage) + *offset;
        if (!fits(table, start, *length))
            continue;
        std::string_view raw = table.substr(start, *length);
        NameEntry entry{*name_id, {}, "und"};
        // Platform 0 and these three Windows encodings are decoded as UTF-16BE. Platform 0
        // language numbers are not interpreted, so such entries keep "und".
        if (*platform == 0 || (*platform == 3 && (*encoding == 0 || *encoding == 1 || *encoding == 10))) {
            entry.text = decode_utf16be(raw);
            if (*platform == 3)
                entry.language = windows_language(*language);
        } else if (*platform == 1 && *encoding == 0) {
            entry.text = decode_mac_roman(raw);
            entry.language = *language == 0 ? "en-US" : "und";
            entry.mac = true;
        } else {
            continue;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Collects the names with one id, dropping empty ones and exact repeats of text and language. The
// same text under two languages stays as two names.
std::vector<FamilyName> family_names_with_id(const std::vector<NameEntry>& names, std::uint16_t id) {
    std::vector<FamilyName> out;
    // Unicode and Windows entries first, Macintosh ones after them, each group in table order.
    for (bool mac : {false, true}) {
        for (const NameEntry& entry : names) {
            if (entry.name_id != id || entry.mac != mac || entry.text.empty())
                continue;
            FamilyName name{entry.text, entry.language};
            if (std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(std::move(name));
        }
    }
    // The stable partition brings the "en-US" names to the front and otherwise keeps the order
    // built above, so a Windows "en-US" name still comes before a Macintosh one.
    std::stable_partition(out.begin(), out.end(), [](const FamilyName& n) { return n.language == "en-US"; });
    return out;
}

// Gives none for a short `head` table or a value outside 16 to 16384. `parse_font_face` turns that
// into a refusal, so a face it accepts has no zero here to divide or scale by.
std::optional<std::uint16_t> units_per_em(const SfntFace& face) {
    auto head = face.table("head");
    if (!head || head->size() < 54)
        return std::nullopt;
    auto upem = read_u16(*head, 18);
    if (!upem || *upem < 16 || *upem > 16384)
        return std::nullopt;
    return upem;
}

} // namespace

std::optional<std::uint16_t> read_u16(std::string_view bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, 2))
        return std::nullopt;
    // Each byte goes through an unsigned type first; a plain char of 0x80 or more could otherwise
    // be sign-extended and spoil the high bits.
    return std::uint16_t((std::uint8_t(bytes[offset]) << 8) | std::uint8_t(bytes[offset + 1]));
}

std::optional<std::int16_t> read_i16(std::string_view bytes, std::uint64_t offset) {
    auto value = read_u16(bytes, offset);
    if (!value)
        return std::nullopt;
    // Reinterprets the 16 bits as two's complement: bytes FF 38 read as 65336 and become -200.
    return std::int16_t(*value);
}

std::optional<std::uint32_t> read_u32(std::string_view bytes, std::uint64_t offset) {
    if (!fits(bytes, offset, 4))
        return std::nullopt;
    return (std::uint32_t(std::uint8_t(bytes[offset])) << 24) |
           (std::uint32_t(std::uint8_t(bytes[offset + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[offset + 2])) << 8) |
           std::uint32_t(std::uint8_t(bytes[offset + 3]));
}

bool is_font_collection(std::string_view data) {
    return data.size() >= 4 && data.substr(0, 4) == "ttcf";
}

// Counts the faces to try: 1 for data that is not a collection, whether or not it parses, and 0
// for a collection too short to hold its count.
std::uint32_t font_face_count(std::string_view data) {
    if (!is_font_collection(data))
        return 1;
    auto count = read_u32(data, 8);
    if (!count)
        return 0;
    // The offsets start at byte 12 with four bytes each, so a 20-byte collection that claims 100
    // faces has room for 2. The count is held to that and to `kMaxCollectionFaces`.
    std::uint64_t room = data.size() >= 12 ? (data.size() - 12) / 4 : 0;
    return std::uint32_t(std::min<std::uint64_t>({*count, room, kMaxCollectionFaces}));
}

// Finds the face's table directory and checks that all its records lie within the data. The tables
// themselves are not checked here; `table` does that when one is asked for.
std::optional<SfntFace> SfntFace::open(std::string_view data, std::uint32_t index) {
    std::uint64_t directory = 0;
    if (is_font_collection(data)) {
        // In a collection, the directory offset of face 1, for example, stands at byte 16. Data
        // that is not a collection has face 0 alone, with its directory at the start.
        auto offset = read_u32(data, 12 + 4 * std::uint64_t(index));
        if (!offset)
            return std::nullopt;
        directory = *offset;
    } else if (index != 0) {
        return std::nullopt;
    }
    auto version = read_u32(data, directory);
    auto count = read_u16(data, directory + 4);
    if (!version || !count)
        return std::nullopt;
    if (*version != 0x00010000 && *version != tag_value("OTTO") && *version != tag_value("true"))
        return std::nullopt;
    if (!fits(data, directory, 12 + 16 * std::uint64_t(*count)))
        return std::nullopt;
    SfntFace face;
    face.data_ = data;
    face.directory_ = directory;
    face.table_count_ = *count;
    return face;
}

// Scans the directory in order and lets the first record with the tag decide: if its range leaves
// the data, the answer is none, without a look at later records. `tag` needs at least four
// characters.
std::optional<std::string_view> SfntFace::table(std::string_view tag) const {
    const std::uint32_t wanted = tag_value(tag);
    for (std::uint32_t k = 0; k < table_count_; ++k) {
        std::uint64_t record = directory_ + 12 + 16 * std::uint64_t(k);
        if (read_u32(data_, record) != wanted)
            continue;
        auto offset = read_u32(data_, record + 8);
        auto length = read_u32(data_, record + 12);
        if (!offset || !length || !fits(data_, *offset, *length))
            return std::nullopt;
        // Table offsets count from the start of the whole data, even inside a collection, so
        // `directory_` is not added.
        return data_.substr(*offset, *length);
    }
    return std::nullopt;
}

// Accepts a face only with usable units per em and with `hhea` and `maxp` tables of at least 36
// and 6 bytes. The other tables stay optional, and their readers cope with their absence.
std::optional<SfntFace> parse_font_face(std::string_view data, std::uint32_t index) {
    auto face = SfntFace::open(data, index);
    if (!face || !units_per_em(*face))
        return std::nullopt;
    auto hhea = face->table("hhea");
    auto maxp = face->table("maxp");
    if (!hhea || hhea->size() < 36 || !maxp || maxp->size() < 6)
        return std::nullopt;
    return face;
}

// Chooses ascender and descender among the `hhea`, typographic and Windows values. For a face that
// did not pass `parse_font_face`, units per em falls back to 1000 and missing values to 0.
FaceMetrics read_face_metrics(const SfntFace& face) {
    FaceMetrics metrics;
    metrics.units_per_em = units_per_em(face).value_or(1000);
    auto hhea = face.table("hhea").value_or(std::string_view());
    auto os2 = face.table("OS/2");
    std::optional<std::int16_t> typo_ascender, typo_descender, win_ascent, win_descent;
    bool use_typo = false;
    if (os2) {
        typo_ascender = read_i16(*os2, 68);
        typo_descender = read_i16(*os2, 70);
        win_ascent = read_i16(*os2, 74);
        // The Windows descent is stored as a positive distance below the baseline, while the other
        // two are negative there; 400 becomes -400 to match them.
        if (auto value = read_u16(*os2, 76))
            win_descent = std::int16_t(-std::int32_t(*value));
        auto selection = read_u16(*os2, 62);
        // The face's own flag for typographic metrics counts only when both values can be read,
        // which is what lets `pick` dereference them.
        use_typo = selection && (*selection & 0x0080) && typo_ascender && typo_descender;
    }
    // Without the flag, zero means "not given": `hhea` first, then typographic, then Windows.
    // Ascender and descender are picked apart, so an `hhea` pair of 900 and 0 keeps 900 and takes
    // the descender from `OS/2`.
    auto pick = [&](std::optional<std::int16_t> hhea_value, std::optional<std::int16_t> typo,
                    std::optional<std::int16_t> win) -> std::int16_t {
        if (use_typo)
            return *typo;
        std::int16_t value = hhea_value.value_or(0);
        if (value == 0 && os2) {
            value = typo.value_or(0);
            if (value == 0)
                value = win.value_or(0);
        }
        return value;
    };
    metrics.ascender = pick(read_i16(hhea, 4), typo_ascender, win_ascent);
    metrics.descender = pick(read_i16(hhea, 6), typo_descender, win_descent);
    return metrics;
}

// None means that the face states no permissions, which differs from a stored 0 only here:
// `font_embedding_refusal` refuses on neither.
std::optional<std::uint16_t> read_embedding_permissions(const SfntFace& face) {
    auto os2 = face.table("OS/2");
    if (!os2 || os2->size() < 10)
        return std::nullopt;
    return read_u16(*os2, 8);
}

// The presence of an `fvar` table decides; its contents are not looked at.
bool is_variable_font(const SfntFace& face) {
    return face.table("fvar").has_value();
}

namespace {

// The slant a face's style names say (typographic subfamily, id 17, else subfamily, id 2), in English:
// "Oblique" or "Italic" in any case; normal when they name neither.
FontStyle style_from_names(const std::vector<NameEntry>& names) {
    // The first id with a non-empty name settles the matter: when id 17 says only "Bold", an id 2
    // name of "Bold Italic" is not consulted.
    for (std::uint16_t id : {17, 2}) {
        bool any = false;
        for (const NameEntry& entry : names) {
            if (entry.name_id != id || entry.text.empty())
                continue;
            any = true;
            const std::string lower = util::ascii_lower(entry.text);
            if (lower.find("oblique") != std::string::npos)
                return FontStyle::Oblique;
            if (lower.find("italic") != std::string::npos)
                return FontStyle::Italic;
        }
        if (any)
            return FontStyle::Normal;
    }
    return FontStyle::Normal;
}

} // namespace

// Gathers what describes a face for lookup. A missing or short table leaves the fields it would
// set at their defaults, so this does not fail.
SfntFaceInfo read_face_info(const SfntFace& face) {
    SfntFaceInfo info;
    // Declared outside the block because the style fallback below reads it too; without a `name`
    // table it is empty and that fallback gives normal.
    std::vector<NameEntry> names;
    if (auto name = face.table("name")) {
        names = read_names(*name);
        // The typographic family (id 16) is preferred, since id 1 may carry a style in the name.
        // The two lists are not merged: id 1 is used only when id 16 gives nothing.
        info.family_names = family_names_with_id(names, 16);
        if (info.family_names.empty())
            info.family_names = family_names_with_id(names, 1);
        // Two passes let a Macintosh PostScript name count only when no other platform has one;
        // within a pass the first non-empty entry wins.
        for (bool mac : {false, true}) {
            for (const NameEntry& entry : names) {
                if (entry.name_id == 6 && entry.mac == mac && !entry.text.empty() &&
                    info.postscript_name.empty())
                    info.postscript_name = entry.text;
            }
        }
    }
    auto os2 = face.table("OS/2");
    if (os2) {
        if (auto weight = read_u16(*os2, 4))
            info.weight = *weight;
        // Stored widths run from 1 to 9 and `stretch` from 0 to 8, so the normal width 5 becomes
        // 4. Other values keep the default.
        if (auto width = read_u16(*os2, 6); width && *width >= 1 && *width <= 9)
            info.stretch = std::uint8_t(*width - 1);
        if (auto selection = read_u16(*os2, 62)) {
            // Oblique is tested first, so a face with both bits set is reported as oblique rather
            // than italic.
            if (*selection & 0x0200)
                info.style = FontStyle::Oblique;
            else if (*selection & 0x0001)
                info.style = FontStyle::Italic;
        }
    }
    // A slanted face whose selection flags say nothing (many "Oblique" faces set neither the italic nor
    // the oblique bit) is known by its style name.
    if (info.style == FontStyle::Normal)
        info.style = style_from_names(names);
    // The italic angle is a last resort, for faces without an `OS/2` table. It is a signed
    // fixed-point number, but only zero or not matters, so the raw bits are enough.
    if (!os2 && info.style == FontStyle::Normal) {
        if (auto post = face.table("post"); post)
            if (auto angle = read_u32(*post, 4); angle && *angle != 0)
                info.style = FontStyle::Italic;
    }
    return info;
}

// Follows a different rule from `read_face_info`: the `post` angle is consulted even beside an
// `OS/2` table whose italic bit is clear, and the style names are not. Weight is 0 when `OS/2` is
// missing or too short.
FaceWeightItalic read_face_weight_italic(const SfntFace& face) {
    FaceWeightItalic result;
    auto os2 = face.table("OS/2");
    if (os2)
        result.weight = read_u16(*os2, 4).value_or(0);
    if (os2 && os2->size() > 63 && (read_u16(*os2, 62).value_or(0) & 0x0001)) {
        result.italic = true;
    } else if (auto post = face.table("post")) {
        auto angle = read_u32(*post, 4);
        result.italic = angle && *angle != 0;
    }
    return result;
}

// Picks a generic family from the fixed-pitch field, then words in `family`, then the PANOSE
// class; an empty view means no verdict. The results view string literals, so they outlive both
// arguments.
std::string_view read_generic_family(const SfntFace& face, std::string_view family) {
    if (auto post = face.table("post"))
        if (auto fixed = read_u32(*post, 12); fixed && *fixed != 0)
            return "monospace";
    // The order of these tests matters: "Sans Mono" must end as monospace, and "Sans Serif"
    // contains "serif" as well, so "sans" has to be tried before it.
    const std::string name = util::ascii_lower(family);
    if (name.find("mono") != std::string::npos)
        return "monospace";
    if (name.find("sans") != std::string::npos)
        return "sans-serif";
    if (name.find("serif") != std::string::npos)
        return "serif";
    auto os2 = face.table("OS/2");
    if (!os2 || os2->size() < 42)
        return {};
    // The ten PANOSE bytes occupy 32 to 41 of `OS/2`, hence the size test of 42 above, which this
    // unchecked access relies on.
    const auto panose = [&](std::size_t k) { return static_cast<unsigned char>((*os2)[32 + k]); };
    switch (panose(0)) {
    case 2: // Latin text
        // Fixed proportion comes before the serif style, since a monospaced text face has a serif
        // style of its own that would otherwise decide.
        if (panose(3) == 9)
            return "monospace";
        if (panose(1) >= 11 && panose(1) <= 13)
            return "sans-serif";
        if (panose(1) >= 2 && panose(1) <= 10)
            return "serif";
        return {};
    case 3: // Latin hand written
        return "cursive";
    case 4: // Latin decorative
        return "fantasy";
    default:
        return {};
    }
}

// Adds big-endian 32-bit words, letting the sum wrap modulo 2^32 as sfnt checksums do. Only whole
// words count; `extract_collection_face` passes a string padded to a multiple of four, so its last
// bytes are included.
std::uint32_t sum_font_table_checksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += *read_u32(bytes, i);
    return sum;
}

// Builds a standalone file by copying the face's directory and then its tables in directory order,
// rewriting each offset. Data that is not a collection is returned as a plain copy if it parses. A
// table out of range or a result over `kMaxFaceFileBytes` gives none.
std::optional<std::string> extract_collection_face(std::string_view data, std::uint32_t index) {
    if (!is_font_collection(data)) {
        if (parse_font_face(data, index))
            return std::string(data);
        return std::nullopt;
    }
    auto directory = read_u32(data, 12 + 4 * std::uint64_t(index));
    if (!directory)
        return std::nullopt;
    const std::uint64_t d = *directory;
    auto count = read_u16(data, d + 4);
    if (!count || !fits(data, d, 12 + 16 * std::uint64_t(*count)))
        return std::nullopt;
    const std::uint64_t directory_end = d + 12 + 16 * std::uint64_t(*count);
    // The whole file's size first: a face runs to megabytes, and a string grown table by table would copy
    // it again at each doubling.
    std::uint64_t total = directory_end - d;
    for (std::uint32_t k = 0; k < *count; ++k) {
        auto length = read_u32(data, d + 12 + 16 * std::uint64_t(k) + 12);
        total += length ? (*length + 3) / 4 * 4 : 0;
    }
    std::string out;
    // The lengths summed above have not been checked against the data yet, so the reservation is
    // capped; the copying loop does the checking.
    out.reserve(std::min<std::uint64_t>(total, kMaxFaceFileBytes));
    out.append(data.substr(d, directory_end - d));
    std::optional<std::uint64_t> head;
    for (std::uint32_t k = 0; k < *count; ++k) {
        const std::uint64_t record = d + 12 + 16 * std::uint64_t(k);
        auto offset = read_u32(data, record + 8);
        auto length = read_u32(data, record + 12);
        if (!offset || !length || !fits(data, *offset, *length))
            return std::nullopt;
        // The 3 leaves room for the most padding a table can need.
        if (out.size() + *length + 3 > kMaxFaceFileBytes)
            return std::nullopt;
        const std::uint64_t place = out.size();
        out.append(data.substr(*offset, *length));
        // Pads to a multiple of four so that the next table starts aligned: after a 10-byte table
        // two zeros follow. The outer remainder turns 4 into 0 when nothing is needed.
        out.append((4 - out.size() % 4) % 4, '\0');
        // The directory now sits at the start of `out`, so the record is addressed without `d`.
        // Its tag, checksum and length stay as copied, as the table's bytes have not changed.
        put_u32(out, 12 + 16 * std::uint64_t(k) + 8, std::uint32_t(place));
        if (data.substr(record, 4) == "head")
            head = place;
    }
    if (head) {
        if (*head + 12 > out.size())
            return std::nullopt;
        // The old adjustment must be zeroed before summing, or it would enter its own replacement.
        // With the new value stored, the words of the whole file add up to 0xB1B0AFBA. This has to
        // come after all offsets are rewritten, since they are summed too.
        put_u32(out, *head + 8, 0);
        put_u32(out, *head + 8, 0xB1B0AFBAu - sum_font_table_checksum(out));
    }
    return out;
}

// Hashes with 64-bit FNV-1a; the product wraps modulo 2^64, and empty input gives the starting
// value. It is not a cryptographic hash, so equal hashes do not prove equal bytes.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from
        // FNV-1. The unsigned cast keeps bytes from 0x80 up from flipping the high bits, so the
        // result does not depend on the signedness of char.
        hash ^= std::uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace quivane::core
