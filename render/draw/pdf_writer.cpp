#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include <libdeflate.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "render/draw/draw_module.hpp"
#include "render/draw/pdf_content_check.hpp"
#include "render/draw/pdf_fonts.hpp"
#include "render/draw/pdf_markers.hpp"
#include "render/draw/pdf_text.hpp"
#include "render/draw/pdf_text_layer.hpp"
#include "render/draw/render_tree.hpp"
#include "render/draw/text_libraries.hpp"

namespace quivane::render {

namespace {

using nlohmann::json;

// Called from C: an allocation refused under the memory ceiling ends the writing with the library's own
// status rather than unwinding through it.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// The face's glyph and advance (in em) for one character, the glyph of x standing in for a missing one.
class FormulaFont : public FormulaGlyphs {
public:
    explicit FormulaFont(FT_Face face) : face_(face) {}
    FormulaGlyph glyph(char32_t c) const override {
        FT_UInt id = FT_Get_Char_Index(face_, c);
        if (id == 0)
            id = FT_Get_Char_Index(face_, U'x');
        FT_Fixed advance = 0;
        double units = FT_Get_Advance(face_, id, FT_LOAD_NO_SCALE, &advance) == 0 && advance > 0
                           ? static_cast<double>(advance)
                           : 500.0;
        double em = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        return {static_cast<std::uint16_t>(id), units / em};
    }

private:
    FT_Face face_;
};

// Widths of the used codes in thousandths of an em, for the font's /W array.
std::string width_array(const std::map<std::uint16_t, HiddenCode>& codes) {
    std::string out = "[";
    for (const auto& [code, hidden] : codes)
        out += std::to_string(code) + " [" +
               std::to_string(static_cast<long>(std::lround(hidden.advance_em * 1000))) + "] ";
    out += "]";
    return out;
}

// The glyph of every code from 0 to the largest used, two bytes each (the font's /CIDToGIDMap): codes that
// no character uses draw glyph 0.
std::string code_to_glyph_map(const std::map<std::uint16_t, HiddenCode>& codes) {
    std::string out(codes.empty() ? 0 : 2 * (std::size_t{codes.rbegin()->first} + 1), '\0');
    for (const auto& [code, hidden] : codes) {
        out[2 * std::size_t{code}] = static_cast<char>(hidden.glyph >> 8);
        out[2 * std::size_t{code} + 1] = static_cast<char>(hidden.glyph & 0xFF);
    }
    return out;
}

// The map from the layer font's codes to the source characters they stand for (its /ToUnicode): readers
// that do not read the marked content's actual text copy the source through it.
std::string to_unicode_map(const std::map<std::uint16_t, HiddenCode>& codes) {
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto hex = [](unsigned v) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X", v);
        return std::string(buffer);
    };
    // At most 100 entries a block.
    auto at = codes.begin();
    while (at != codes.end()) {
        std::string block;
        std::size_t count = 0;
        for (; at != codes.end() && count < 100; ++at, ++count) {
            char32_t c = at->second.character;
            std::string text;
            if (c >= 0x10000) {
                c -= 0x10000;
                text = hex(0xD800 + (c >> 10)) + hex(0xDC00 + (c & 0x3FF));
            } else {
                text = hex(c);
            }
            block += "<" + hex(at->first) + "> <" + text + ">\n";
        }
        out += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// The name of a subset face: six capital letters drawn from the glyphs it keeps, "+", and the face's
// name, so that readers take it for a subset and two different subsets of one face get different names.
std::string subset_font_name(const std::set<std::uint32_t>& glyphs, std::string_view face) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint32_t glyph : glyphs)
        for (int shift = 0; shift < 32; shift += 8)
            hash = (hash ^ ((glyph >> shift) & 0xFF)) * 0x100000001b3ULL;
    std::string name;
    for (int i = 0; i < 6; ++i, hash /= 26)
        name += static_cast<char>('A' + hash % 26);
    name += '+';
    name += face;
    return name;
}

// The glyphs and characters that the page draws in each face (by its synthetic family name), when they are
// all known before drawing: the text of the module's glyph runs. Nothing when the reader sets text of its
// own (an embedded SVG image's), whose glyphs its shaping chooses while drawing.
std::optional<std::map<std::string, FaceUse, std::less<>>> page_face_uses(const DrawInput& input) {
    const bool reader_text =
        input.split.runs.empty() ||
        std::any_of(input.split.runs.begin(), input.split.runs.end(), [](const std::string& run) {
            return run.find("<text") != std::string::npos ||
                   run.find("data:image/svg+xml") != std::string::npos;
        });
    if (reader_text)
        return std::nullopt;
    // Each glyph and character once: a page of labels draws the same few hundred glyphs thousands of times,
    // and the subsetter takes each one it is given at some cost. Those numbered past 65,535 are given as
    // often as they are drawn.
    struct Collected {
        FaceUse use;
        std::vector<bool> glyphs_seen, characters_seen;
    };
    constexpr std::uint32_t kSeen = 0x10000;
    std::map<std::string, Collected, std::less<>> collected;
    for (const NativeItem& item : input.split.items)
        for (const NativeGlyphRun& run : item.glyphs) {
            if (run.math || run.outline() || run.stroked())
                continue;
            // A face is laid out while no run in it is left to be shaped while drawing.
            auto found = collected.find(run.face);
            const bool fresh = found == collected.end();
            if (fresh)
                found = collected.try_emplace(std::string(run.face)).first;
            Collected& face = found->second;
            FaceUse& use = face.use;
            if (fresh) {
                face.glyphs_seen.assign(kSeen, false);
                face.characters_seen.assign(kSeen, false);
            }
            use.laid_out = (fresh || use.laid_out) && !run.glyphs.empty();
            for (const NativeGlyph& glyph : run.glyphs) {
                if (glyph.index < kSeen) {
                    if (face.glyphs_seen[glyph.index])
                        continue;
                    face.glyphs_seen[glyph.index] = true;
                }
                use.glyphs.push_back(glyph.index);
            }
            // The characters, read leniently: a byte that starts no character is skipped.
            const std::string_view text = run.content;
            for (std::size_t at = 0; at < text.size();) {
                const std::optional<char32_t> read = next_character(text, at);
                if (!read)
                    continue;
                const char32_t code = *read;
                if (code < kSeen) {
                    if (face.characters_seen[code])
                        continue;
                    face.characters_seen[code] = true;
                }
                use.characters.push_back(code);
            }
        }
    std::map<std::string, FaceUse, std::less<>> uses;
    for (auto& [family, face] : collected)
        uses.emplace(family, std::move(face.use));
    return uses;
}

// Whether anything drawn through `resources` (and the forms, patterns and Type 3 fonts it names, each read
// once) is translucent: a graphics state with an alpha between 0 and 1, a soft mask or a blend mode other
// than Normal, an image with a soft mask, or a form that is a transparency group. A page that uses none of
// them needs no transparency group of its own.
bool resources_use_transparency(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen, int depth = 0) {
    if (!resources.isDictionary() || depth > 64)
        return false;
    auto each = [&](const char* key, auto&& visit) {
        QPDFObjectHandle dict = resources.getKey(key);
        if (!dict.isDictionary())
            return false;
        for (const std::string& name : dict.getKeys()) {
            QPDFObjectHandle value = dict.getKey(name);
            if (value.isIndirect() && !seen.insert(value.getObjGen()).second)
                continue;
            if (visit(value))
                return true;
        }
        return false;
    };
    // An alpha of 0 paints nothing, in a group or not: only one between 0 and 1 blends.
    auto below_one = [](QPDFObjectHandle v) {
        return v.isNumber() && v.getNumericValue() > 0 && v.getNumericValue() < 1;
    };
    const bool states = each("/ExtGState", [&](QPDFObjectHandle gs) {
        if (!gs.isDictionary())
            return false;
        QPDFObjectHandle mask = gs.getKey("/SMask"), blend = gs.getKey("/BM");
        return below_one(gs.getKey("/CA")) || below_one(gs.getKey("/ca")) ||
               (!mask.isNull() && !mask.isNameAndEquals("/None")) ||
               (!blend.isNull() && !blend.isNameAndEquals("/Normal") &&
                !blend.isNameAndEquals("/Compatible"));
    });
    if (states)
        return true;
    auto inner = [&](QPDFObjectHandle owner) {
        QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
        return dict.isDictionary() && resources_use_transparency(dict.getKey("/Resources"), seen, depth + 1);
    };
    const bool objects = each("/XObject", [&](QPDFObjectHandle x) {
        if (!x.isStream())
            return false;
        QPDFObjectHandle dict = x.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
            QPDFObjectHandle in_data = dict.getKey("/SMaskInData");
            return dict.getKey("/SMask").isStream() || (in_data.isInteger() && in_data.getIntValue() != 0);
        }
        QPDFObjectHandle group = dict.getKey("/Group");
        if (group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency"))
            return true;
        return inner(x);
    });
    if (objects)
        return true;
    const bool patterns = each("/Pattern", [&](QPDFObjectHandle pattern) {
        QPDFObjectHandle dict = pattern.isStream() ? pattern.getDict() : pattern;
        if (!dict.isDictionary())
            return false;
        QPDFObjectHandle state = dict.getKey("/ExtGState");
        if (state.isDictionary()) {
            QPDFObjectHandle wrapper = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle states_of = QPDFObjectHandle::newDictionary();
            states_of.replaceKey("/S", state);
            wrapper.replaceKey("/ExtGState", states_of);
            if (resources_use_transparency(wrapper, seen, depth + 1))
                return true;
        }
        return inner(pattern);
    });
    if (patterns)
        return true;
    return each("/Font", [&](QPDFObjectHandle font) {
        return font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3") && inner(font);
    });
}

// What identifies an image's pixels through the PDF writer: its size, every pixel's alpha and the colour of
// the opaque pixels (the writer stores straight colour, which it recomputes for translucent pixels from
// premultiplied values).
struct PixelPrint {
    std::uint64_t width = 0, height = 0, hash = 0;
    // Spelled out: under clang this file is compiled as C++17 (see render/CMakeLists.txt).
    friend bool operator<(const PixelPrint& a, const PixelPrint& b) {
        return std::tie(a.width, a.height, a.hash) < std::tie(b.width, b.height, b.hash);
    }
};

class PixelHash {
public:
    void add(unsigned alpha, unsigned r, unsigned g, unsigned b) {
        byte(alpha);
        if (alpha == 255) {
            byte(r);
            byte(g);
            byte(b);
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    void byte(unsigned v) { hash_ = (hash_ ^ (v & 0xff)) * 0x100000001b3ULL; }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->bytes.size() - reader->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The print of a PNG file as the SVG reader hands its pixels to the PDF writer, or nothing.
std::optional<PixelPrint> png_print(std::string_view png) {
    PngReader reader{png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png_bytes, &reader);
    std::optional<PixelPrint> out;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const bool alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
        const unsigned char* data = cairo_image_surface_get_data(image);
        PixelHash hash;
        for (int y = 0; y < h; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = row[x];
                hash.add(alpha ? p >> 24 : 255, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            }
        }
        out = PixelPrint{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), hash.value()};
    }
    cairo_surface_destroy(image);
    return out;
}

// One sample of a decoded image stream of `components` channels at `bits` (1 or 8) per sample, scaled to
// 0..255.
unsigned pdf_sample(const std::string& data, std::size_t stride, unsigned bits, unsigned components,
                    std::size_t x, std::size_t y, unsigned channel) {
    const std::size_t index = x * components + channel;
    if (bits == 8)
        return static_cast<unsigned char>(data[y * stride + index]);
    const auto byte = static_cast<unsigned char>(data[y * stride + index / 8]);
    return (byte >> (7 - index % 8)) & 1 ? 255 : 0;
}

// The print of an image XObject of grey or RGB samples (with its soft mask for alpha), or nothing.
std::optional<PixelPrint> pdf_image_print(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    auto integer = [](QPDFObjectHandle d, const char* key) -> long long {
        QPDFObjectHandle v = d.getKey(key);
        return v.isInteger() ? v.getIntValue() : -1;
    };
    const long long w = integer(dict, "/Width"), h = integer(dict, "/Height");
    const long long bits = integer(dict, "/BitsPerComponent");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    const unsigned components = space.isNameAndEquals("/DeviceRGB")    ? 3
                                : space.isNameAndEquals("/DeviceGray") ? 1
                                                                       : 0;
    if (w <= 0 || h <= 0 || w > 1 << 20 || h > 1 << 20 || (bits != 8 && bits != 1) || components == 0)
        return std::nullopt;
    const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
    const std::size_t stride = (uw * components * static_cast<std::size_t>(bits) + 7) / 8;
    std::shared_ptr<Buffer> colour = image.getStreamData(qpdf_dl_generalized);
    if (!colour || colour->getSize() < stride * uh)
        return std::nullopt;
    std::string samples(reinterpret_cast<const char*>(colour->getBuffer()), stride * uh);
    std::string alpha;
    std::size_t alpha_stride = 0;
    long long alpha_bits = 8;
    QPDFObjectHandle mask = dict.getKey("/SMask");
    if (mask.isStream()) {
        QPDFObjectHandle m = mask.getDict();
        alpha_bits = integer(m, "/BitsPerComponent");
        if (integer(m, "/Width") != w || integer(m, "/Height") != h || (alpha_bits != 8 && alpha_bits != 1))
            return std::nullopt;
        alpha_stride = (uw * static_cast<std::size_t>(alpha_bits) + 7) / 8;
        std::shared_ptr<Buffer> data = mask.getStreamData(qpdf_dl_generalized);
        if (!data || data->getSize() < alpha_stride * uh)
            return std::nullopt;
        alpha.assign(reinterpret_cast<const char*>(data->getBuffer()), alpha_stride * uh);
    }
    PixelHash hash;
    for (std::size_t y = 0; y < uh; ++y)
        for (std::size_t x = 0; x < uw; ++x) {
            const unsigned a = alpha.empty() ? 255
                                             : pdf_sample(alpha, alpha_stride,
                                                          static_cast<unsigned>(alpha_bits), 1, x, y, 0);
            auto channel = [&](unsigned c) {
                return pdf_sample(samples, stride, static_cast<unsigned>(bits), components, x, y,
                                  components == 3 ? c : 0);
            };
            hash.add(a, channel(0), channel(1), channel(2));
        }
    return PixelPrint{uw, uh, hash.value()};
}

// Turns smoothing off for the images drawn from the PNG files in `nearest` (the SVG reader hands every image
// to the PDF writer as smoothed).
void mark_nearest_images(QPDF& pdf, const std::vector<std::string>& nearest) {
    std::set<PixelPrint> prints;
    std::set<std::pair<std::uint64_t, std::uint64_t>> sizes;
    for (const std::string& png : nearest)
        if (std::optional<PixelPrint> print = png_print(png)) {
            prints.insert(*print);
            sizes.insert({print->width, print->height});
        }
    if (prints.empty())
        return;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!w.isInteger() || !h.isInteger() ||
            !sizes.count(
                {static_cast<std::uint64_t>(w.getIntValue()), static_cast<std::uint64_t>(h.getIntValue())}))
            continue;
        // A stream that qpdf cannot decode (a JPEG the writer passed through) is not one of them.
        std::optional<PixelPrint> print;
        try {
            print = pdf_image_print(object);
        } catch (const std::exception&) {
            continue;
        }
        if (!print || !prints.count(*print))
            continue;
        dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
        if (QPDFObjectHandle mask = dict.getKey("/SMask"); mask.isStream())
            mask.getDict().replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
    }
}

// What qpdf's inflater says at zlib's "no progress" both for Flate data cut short and, wrongly, for whole
// data whose inflated length ends where its output buffer does (a large page's content may).
constexpr const char* kFlateBoundaryWarning = "input stream is complete but output may still be valid";

// Whether every Flate stream of the file inflates whole, to its end marker, read by another inflater than
// qpdf's: what tells the harmless boundary warning from data cut short.
bool flate_streams_whole(QPDF& pdf) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        return false;
    std::vector<unsigned char> out;
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle filter = object.getDict().getKey("/Filter");
        bool flate = filter.isName() && filter.getName() == "/FlateDecode";
        if (filter.isArray())
            for (int i = 0; i < filter.getArrayNItems(); ++i)
                if (QPDFObjectHandle f = filter.getArrayItem(i);
                    f.isName() && f.getName() == "/FlateDecode") {
                    if (i > 0)
                        return false; // inflated after another filter: not read here
                    flate = true;
                }
        if (!flate)
            continue;
        std::shared_ptr<Buffer> raw = object.getRawStreamData();
        out.resize(std::max<std::size_t>(out.size(), std::max<std::size_t>(raw->getSize() * 4, 1 << 16)));
        for (;;) {
            std::size_t got = 0;
            const libdeflate_result r = libdeflate_zlib_decompress(
                inflater.get(), raw->getBuffer(), raw->getSize(), out.data(), out.size(), &got);
            if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
                out.resize(out.size() * 2);
                continue;
            }
            if (r != LIBDEFLATE_SUCCESS)
                return false;
            break;
        }
    }
    return true;
}

// The content of one of the page's streams as a reader decodes it, into `decoded` unless it is one of the
// streams the writer compressed itself: those bytes decode to the content they were made from, which is
// read where it is held rather than inflated again. False when the stream does not decode.
bool page_stream_content(QPDFObjectHandle stream, const std::vector<PlacedContent>& written,
                         std::string& decoded, std::string_view& content) {
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle parameters = dict.getKey("/DecodeParms");
    if (dict.getKey("/Filter").isNameAndEquals("/FlateDecode") && parameters.isNull()) {
        std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        for (const PlacedContent& placed : written)
            if (placed.packed && placed.packed->getSize() == raw->getSize() &&
                std::memcmp(placed.packed->getBuffer(), raw->getBuffer(), raw->getSize()) == 0) {
                content = placed.plain;
                return true;
            }
    }
    decoded.clear();
    Pl_String collect("content", nullptr, decoded);
    if (!stream.pipeStreamData(&collect, 0, qpdf_dl_specialized))
        return false;
    content = decoded;
    return true;
}

// Reads the finished file back as a reader would: every object, the page's content (tokenised by
// pdf_content_fault), and the file written out again. Nothing when the file is sound, else what is wrong
// with it. qpdf reports most faults as warnings (a damaged object) and the rest by exceptions. `written`
// holds the content streams that the writer compressed itself (see page_stream_content).
std::optional<std::string> pdf_fault(const std::string& file, const std::vector<PlacedContent>& written) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("output", file.data(), file.size());
        (void)pdf.getAllObjects(); // reads and resolves every object
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.size() != 1 || !pages.front().getObjectHandle().getKey("/MediaBox").isRectangle())
            return std::string("页面对象无效");
        // The page's streams are read as one content, a line break between two where the first ends
        // without one.
        QPDFObjectHandle contents = pages.front().getObjectHandle().getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isArray())
            streams = contents.getArrayAsVector();
        else
            streams.push_back(contents);
        const bool plain_streams = std::all_of(streams.begin(), streams.end(),
                                               [](QPDFObjectHandle stream) { return stream.isStream(); });
        std::string joined, decoded;
        std::string_view content;
        if (plain_streams && streams.size() == 1) {
            if (!page_stream_content(streams.front(), written, decoded, content))
                return std::string("errors while decoding content stream");
        } else if (plain_streams) {
            bool line_break = false;
            for (QPDFObjectHandle& stream : streams) {
                std::string_view part;
                if (!page_stream_content(stream, written, decoded, part))
                    return std::string("errors while decoding content stream");
                if (line_break)
                    joined += '\n';
                joined.append(part);
                line_break = part.empty() || part.back() != '\n';
            }
            content = joined;
        } else {
            Pl_String collect("content", nullptr, joined);
            pages.front().pipeContents(&collect);
            content = joined;
        }
        if (std::optional<std::string> fault = pdf_content_fault(content))
            return fault;
        // Written out to nowhere: the writing reads every stream, and only its warnings are wanted.
        Pl_Discard discard;
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&discard);
        writer.write();
        if (pdf.anyWarnings()) {
            std::vector<QPDFExc> warnings = pdf.getWarnings();
            const bool boundary =
                !warnings.empty() && std::all_of(warnings.begin(), warnings.end(), [](const QPDFExc& w) {
                    return w.getMessageDetail() == kFlateBoundaryWarning;
                });
            if (!(boundary && flate_streams_whole(pdf)))
                return std::string(warnings.empty() ? "warning" : warnings.front().getMessageDetail());
        }
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace

bool draw_pdf(const DrawInput& input, float width_pt, float height_pt, std::string& out) {
    auto fail = [&](std::string message) {
        out = std::move(message);
        return false;
    };
    // A page side that no number of the file can give leaves no page a reader could take.
    if (!pdf_number_fits(width_pt) || !pdf_number_fits(height_pt))
        return fail("PDF 导出失败：页面对象无效");
    // The writer embeds rebuilt copies of the document's faces (see pdf_fonts.hpp), made with HarfBuzz,
    // which the module opens rather than links.
    if (!input.faces.empty() && (!harfbuzz() || !harfbuzz_subset()))
        return fail("PDF 导出失败：无法加载程序库：libharfbuzz.so.0, libharfbuzz-subset.so.0");
    std::vector<std::string> rebuilt;
    rebuilt.reserve(input.faces.size());
    std::vector<DrawFace> faces = input.faces;
    const std::optional<std::map<std::string, FaceUse, std::less<>>> uses = page_face_uses(input);
    // A face that no run draws is drawn from by nothing.
    FaceUse unused;
    unused.laid_out = true;
    for (DrawFace& face : faces) {
        const FaceUse* use = nullptr;
        if (uses) {
            auto found = uses->find(face.family);
            use = found != uses->end() ? &found->second : &unused;
        }
        std::optional<std::string> bytes = rebuild_face_for_writer(face.bytes, face.index, use);
        if (!bytes)
            return fail("PDF 导出失败：字体 " + (face.name.empty() ? face.family : face.name) +
                        " 的文件已损坏，无法嵌入");
        face.bytes = rebuilt.emplace_back(std::move(*bytes));
        face.index = 0;
    }
    std::optional<RenderTree> found = build_render_tree(input, faces, out);
    if (!found)
        return false;
    const RenderTree& tree = *found;

    std::string drawn;
    MarkerPlaceholders placeholders;
    placeholders.nonce = std::random_device()() & 0xFFFFFF;
    {
        cairo_surface_t* surface =
            cairo_pdf_surface_create_for_stream(append_bytes, &drawn, width_pt, height_pt);
        // Filters and other fallback images at four times the 72 units per inch of the page.
        cairo_surface_set_fallback_resolution(surface, 288, 288);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, width_pt / tree.width(), height_pt / tree.height());
        std::optional<std::string> error = tree.draw(cr, &placeholders);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_status_t finished = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (error)
            return fail(*error);
        if (finished != CAIRO_STATUS_SUCCESS)
            return fail(std::string("PDF 导出失败：") + cairo_status_to_string(finished));
    }

    // Drawn: the tree's faces and the drawing library's fonts over them are not needed for the rest.
    found.reset();

    // The formula font is the embedded copy, so that export does not depend on installed fonts.
    std::string_view katex = input.formula_font;
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0 ||
        FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(katex.data()),
                           static_cast<FT_Long>(katex.size()), 0, &ft.face) != 0)
        return fail("无效公式字体");
    if (!FT_IS_SFNT(ft.face) || !FT_IS_SCALABLE(ft.face))
        return fail("PDF 公式字体读取失败");
    FormulaFont font(ft.face);

    TextLayer layer = input.formulas ? formula_text_layer(input.nodes, font) : TextLayer{};

    // The page content that the text writer compressed, read again by the check of the finished file.
    std::vector<PlacedContent> placed_content;
    try {
        std::deque<std::string> marker_content; // read by the file's writer below
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", drawn.data(), drawn.size());
        // The document carries no information that changes between runs (cairo dates it).
        pdf.getTrailer().removeKey("/Info");
        place_pdf_markers(pdf, placeholders, marker_content);
        place_pdf_text(pdf, placeholders, faces, &placed_content, &rebuilt);
        faces.clear(); // their files are released
        mark_nearest_images(pdf, input.nearest_images);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.size() != 1)
            return fail("PDF 导出失败：页数不为 1");
        // A number that the drawing library writes beyond what a reader takes (a page side past 2^63
        // points) reads back as a null page object: such a page is not written.
        if (!pages.front().getObjectHandle().getKey("/MediaBox").isRectangle())
            return fail("PDF 导出失败：页面对象无效");
        if (!layer.content.empty()) {
            QPDFPageObjectHelper& page = pages.front();
            double em = ft.face->units_per_EM > 0 ? ft.face->units_per_EM : 1000;
            auto scaled = [&](long v) { return std::to_string(std::lround(v * 1000.0 / em)); };
            // The face holds only the glyphs the layer draws, under their own indices (the map from codes
            // to glyphs names them), and the characters they stand for.
            std::set<std::uint32_t> glyphs{0};
            std::set<char32_t> characters;
            for (const auto& [code, hidden] : layer.codes) {
                glyphs.insert(hidden.glyph);
                characters.insert(hidden.character);
            }
            std::optional<std::string> reduced = face_of_glyphs(katex, 0, glyphs, characters);
            if (!reduced)
                return fail("PDF 公式字体读取失败");
            const std::string name = subset_font_name(glyphs, "KaTeX_Main-Regular");
            const auto reduced_size = static_cast<long long>(reduced->size());
            QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, std::move(*reduced));
            file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(reduced_size));
            QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [" +
                scaled(ft.face->bbox.xMin) + " " + scaled(ft.face->bbox.yMin) + " " +
                scaled(ft.face->bbox.xMax) + " " + scaled(ft.face->bbox.yMax) + "] /ItalicAngle 0 /Ascent " +
                scaled(ft.face->ascender) + " /Descent " + scaled(ft.face->descender) + " /CapHeight " +
                scaled(ft.face->ascender) + " /StemV 80 >>"));
            descriptor.replaceKey("/FontFile2", file);
            QPDFObjectHandle cid = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                        " /CIDSystemInfo << "
                                        "/Registry "
                                        "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 /W " +
                                        width_array(layer.codes) + " >>"));
            cid.replaceKey("/FontDescriptor", descriptor);
            cid.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf, code_to_glyph_map(layer.codes)));
            QPDFObjectHandle type0 = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H >>"));
            type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
            type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, to_unicode_map(layer.codes)));

            QPDFObjectHandle page_dict = page.getObjectHandle();
            QPDFObjectHandle resources = page_dict.getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page_dict.replaceKey("/Resources", resources);
            }
            if (!resources.getKey("/Font").isDictionary())
                resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
            resources.getKey("/Font").replaceKey("/QvFormula", type0);

            // The drawing keeps its own graphics state: the layer starts from the page's default one.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\nq\n1 0 0 -1 0 " +
                                                                       pdf_number(height_pt) + " cm\n" +
                                                                       layer.content + "Q\n"),
                                 false);
        }
        // The drawing library declares every page a transparency group; a page that draws nothing translucent
        // is none, so that a document that places several such figures on one page (pdfTeX warns for each
        // group after the first) takes them as plain drawings.
        {
            QPDFObjectHandle page_dict = pages.front().getObjectHandle();
            std::set<QPDFObjGen> seen;
            if (page_dict.hasKey("/Group") &&
                !resources_use_transparency(page_dict.getKey("/Resources"), seen))
                page_dict.removeKey("/Group");
        }
        // Written straight into the result, with room for the marker content at once: a buffer of the
        // writer's own would hold a second copy of a large file while it is copied out.
        std::string written;
        std::size_t expected = drawn.size() + layer.content.size() + 4096;
        for (const std::string& content : marker_content)
            expected += content.size();
        written.reserve(expected);
        Pl_String sink("written", nullptr, written);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&sink);
        writer.setDeterministicID(true);
        writer.setCompressStreams(true);
        writer.setStreamDataMode(qpdf_s_compress);
        writer.write();
        out = std::move(written);
    } catch (const std::exception& e) {
        return fail(std::string("PDF 导出失败：") + e.what());
    }
    // A success is a file that a reader takes whole.
    if (std::optional<std::string> fault = pdf_fault(out, placed_content))
        return fail("PDF 导出失败：文件无效（" + *fault + "）");
    return true;
}

} // namespace quivane::render
