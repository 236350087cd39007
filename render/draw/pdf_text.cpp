#include "render/draw/pdf_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include <libdeflate.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "render/draw/pdf_fonts.hpp"
#include "render/draw/pdf_markers.hpp"

namespace quivane::render {

namespace {

using namespace std::string_view_literals;

// `data` in the zlib format, or none when the compressor cannot be made. The result is a buffer of its
// own size, however much room the compressor was given.
std::shared_ptr<Buffer> zlib_compressed(std::string_view data) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (!compressor)
        return nullptr;
    // Room for half the data first: a page's content compresses to a small part of it, and the room
    // the compressor asks for to be sure is the whole size again.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
    std::size_t room_size = std::min(bound, data.size() / 2 + 4096);
    std::unique_ptr<unsigned char[]> room(new unsigned char[room_size]);
    std::size_t size =
        libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), room.get(), room_size);
    if (size == 0 && room_size < bound) {
        room.reset();
        room_size = bound;
        room.reset(new unsigned char[room_size]);
        size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), room.get(), room_size);
    }
    if (size == 0)
        return nullptr;
    auto out = std::make_shared<Buffer>(size);
    std::memcpy(out->getBuffer(), room.get(), size);
    return out;
}

// The most bytes put_number writes for one number, its space included.
constexpr std::size_t kNumberRoom = 72;

// A number in plain decimal form with at most `decimals` places, trailing zeros dropped, never "-0"; a
// space after it; written at `at`, which has room for kNumberRoom bytes. The end of what was written.
// Numbers of the page's size are written from their digits as a whole number, the rest by the standard
// conversion.
char* put_number_at(char* at, double v, int decimals) {
    static constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9 && std::abs(v) < 1e8) {
        const long long scaled = std::llround(v * kScales[decimals]);
        if (scaled == 0) {
            *at++ = '0';
            *at++ = ' ';
            return at;
        }
        unsigned long long magnitude =
            scaled < 0 ? static_cast<unsigned long long>(-scaled) : static_cast<unsigned long long>(scaled);
        int places = decimals;
        // Trailing zeros of the fraction are dropped.
        while (places > 0 && magnitude % 10 == 0) {
            magnitude /= 10;
            --places;
        }
        // The length first, then the digits from the last: the writer puts several numbers for each
        // glyph it shows, straight into its line.
        int digits = 1;
        for (unsigned long long rest = magnitude; rest >= 10; rest /= 10)
            ++digits;
        const int whole = std::max(digits - places, 1);
        char* end = at + (scaled < 0 ? 1 : 0) + whole + (places > 0 ? places + 1 : 0);
        char* p = end;
        *end = ' ';
        for (int k = 0; k < places; ++k, magnitude /= 10)
            *--p = static_cast<char>('0' + magnitude % 10);
        if (places > 0)
            *--p = '.';
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (scaled < 0)
            *--p = '-';
        return end + 1;
    }
    std::string text;
    put_pdf_number(text, v, decimals);
    const std::size_t length = std::min(text.size(), kNumberRoom);
    std::memcpy(at, text.data(), length);
    return at + length;
}

void put_number(std::string& out, double v, int decimals) {
    char text[kNumberRoom];
    out.append(text, static_cast<std::size_t>(put_number_at(text, v, decimals) - text));
}

std::string number_text(double v, int decimals) {
    std::string out;
    put_number(out, v, decimals);
    out.pop_back();
    return out;
}

void put_hex4(std::string& out, unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    const char text[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15],
                          digits[v & 15]};
    out.append(text, 4);
}

// UTF-8 text as UTF-16BE hex digits (a byte that starts no character is skipped), appended to `out`.
void put_utf16_hex(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> read = next_character(text, at);
        if (!read)
            continue;
        char32_t c = *read;
        if (c >= 0x10000) {
            c -= 0x10000;
            put_hex4(out, 0xD800 + (c >> 10));
            put_hex4(out, 0xDC00 + (c & 0x3FF));
        } else {
            put_hex4(out, c);
        }
    }
}

// The byte length of the UTF-8 character that starts with `lead` (1 for a byte that starts none).
std::size_t utf8_length(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (library)
            FT_Done_FreeType(library);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

// One face as the writer sets it: the texts each glyph stands for, font by font (font n holds the n-th
// text a glyph was given), the glyphs shown, their widths and the outlines of those filled.
struct FaceFonts {
    const DrawFace* face = nullptr;
    FT_Face ft = nullptr;
    double units_per_em = 1000;
    std::unordered_map<std::uint32_t, std::vector<std::string>> texts;
    std::size_t fonts = 0; // how many fonts over the face the content names
    std::unordered_map<std::uint32_t, double> widths;
    std::unordered_map<std::uint32_t, std::string> outlines;
    // Codes past the face's glyphs that draw an empty glyph without advance, one for each character that
    // follows the first of a glyph's text (see show_text).
    std::map<std::string, std::uint32_t, std::less<>> extra_codes;
    std::optional<std::uint32_t> empty_glyph;
    bool empty_searched = false;

    ~FaceFonts() {
        if (ft)
            FT_Done_Face(ft);
    }

    // The glyph's width in thousandths of an em, as the fonts' /W give it (to a thousandth: a width
    // rounded to a whole number would leave an adjustment after every few glyphs).
    double width(std::uint32_t glyph) {
        auto [at, fresh] = widths.try_emplace(glyph, 0);
        if (fresh) {
            FT_Fixed advance = 0;
            if (FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) == 0)
                at->second = std::round(static_cast<double>(advance) * 1000000 / units_per_em) / 1000;
        }
        return at->second;
    }

    bool is_extra(std::uint32_t code) const { return code >= static_cast<std::uint32_t>(ft->num_glyphs); }

    // The code without advance that stands for `text`, or none when the face has no empty glyph to draw
    // for it or no code is left.
    std::optional<std::uint32_t> extra_code(std::string_view text) {
        if (!empty_searched) {
            empty_searched = true;
            // An empty glyph is near the start of almost every face (a space, a null glyph).
            const FT_Long last = std::min<FT_Long>(ft->num_glyphs, 1024);
            for (FT_Long g = 1; g < last && !empty_glyph; ++g)
                if (FT_Load_Glyph(ft, static_cast<FT_UInt>(g),
                                  FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE | FT_LOAD_NO_HINTING |
                                      FT_LOAD_NO_BITMAP) == 0 &&
                    ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE && ft->glyph->outline.n_contours == 0)
                    empty_glyph = static_cast<std::uint32_t>(g);
        }
        if (!empty_glyph)
            return std::nullopt;
        auto found = extra_codes.find(text);
        if (found != extra_codes.end())
            return found->second;
        const std::uint32_t code =
            static_cast<std::uint32_t>(ft->num_glyphs) + static_cast<std::uint32_t>(extra_codes.size());
        if (code > 0xFFFF)
            return std::nullopt;
        extra_codes.emplace(std::string(text), code);
        texts[code].emplace_back(text);
        widths[code] = 0;
        fonts = std::max<std::size_t>(fonts, 1);
        return code;
    }

    // The font in which `glyph` stands for `text`: the first that gave it that text or none yet.
    std::size_t font_for(std::uint32_t glyph, std::string_view text) {
        std::vector<std::string>& given = texts[glyph];
        std::size_t n = 0;
        while (n < given.size() && given[n] != text)
            ++n;
        if (n == given.size())
            given.emplace_back(text);
        fonts = std::max(fonts, n + 1);
        return n;
    }

    // The glyph's outline in font units as path operators, y up; empty for a glyph without one.
    const std::string& outline(std::uint32_t glyph) {
        auto [at, fresh] = outlines.try_emplace(glyph);
        if (!fresh)
            return at->second;
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return at->second;
        struct Writer {
            std::string& out;
            double x = 0, y = 0;
        } writer{at->second};
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* w = static_cast<Writer*>(user);
            put_number(w->out, static_cast<double>(to->x), 2);
            put_number(w->out, static_cast<double>(to->y), 2);
            w->out += "m ";
            w->x = static_cast<double>(to->x);
            w->y = static_cast<double>(to->y);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* w = static_cast<Writer*>(user);
            put_number(w->out, static_cast<double>(to->x), 2);
            put_number(w->out, static_cast<double>(to->y), 2);
            w->out += "l ";
            w->x = static_cast<double>(to->x);
            w->y = static_cast<double>(to->y);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            auto* w = static_cast<Writer*>(user);
            // A quadratic arc as the cubic of the same curve.
            const double cx = static_cast<double>(control->x), cy = static_cast<double>(control->y);
            const double x = static_cast<double>(to->x), y = static_cast<double>(to->y);
            put_number(w->out, w->x + 2.0 / 3 * (cx - w->x), 2);
            put_number(w->out, w->y + 2.0 / 3 * (cy - w->y), 2);
            put_number(w->out, x + 2.0 / 3 * (cx - x), 2);
            put_number(w->out, y + 2.0 / 3 * (cy - y), 2);
            put_number(w->out, x, 2);
            put_number(w->out, y, 2);
            w->out += "c ";
            w->x = x;
            w->y = y;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
            auto* w = static_cast<Writer*>(user);
            for (const FT_Vector* p : {a, b, to}) {
                put_number(w->out, static_cast<double>(p->x), 2);
                put_number(w->out, static_cast<double>(p->y), 2);
            }
            w->out += "c ";
            w->x = static_cast<double>(to->x);
            w->y = static_cast<double>(to->y);
            return 0;
        };
        if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &writer) != 0)
            at->second.clear();
        return at->second;
    }
};

// The resource name of font `n` over face `face`.
std::string font_name(std::size_t face, std::size_t n) {
    return "/T" + std::to_string(face) + "_" + std::to_string(n);
}

// The same, appended to `out`: the content names a font at every change of font.
void put_font_name(std::string& out, std::size_t face, std::size_t n) {
    char text[48];
    char* at = text;
    *at++ = '/';
    *at++ = 'T';
    at = std::to_chars(at, text + sizeof text, face).ptr;
    *at++ = '_';
    at = std::to_chars(at, text + sizeof text, n).ptr;
    out.append(text, static_cast<std::size_t>(at - text));
}

// A placeholder's content in pieces of about a megabyte, in order: the content of a large page never
// grows by copying itself whole, and goes into its stream piece by piece.
struct TextContent {
    std::vector<std::string> pieces;

    std::size_t size() const {
        std::size_t size = 0;
        for (const std::string& piece : pieces)
            size += piece.size();
        return size;
    }
    // Appends the content to `out`, releasing each piece once appended when `last` (the content's last
    // use).
    void append_to(std::string& out, bool last) {
        for (std::string& piece : pieces) {
            out += piece;
            if (last)
                std::string().swap(piece);
        }
    }
    std::string joined() const {
        std::string out;
        out.reserve(size());
        for (const std::string& piece : pieces)
            out += piece;
        return out;
    }
};

// Writes the content of one placeholder's runs, in the page's millimetres, y down.
class ContentWriter {
public:
    ContentWriter(std::vector<FaceFonts>& faces,
                  const std::map<std::string, std::size_t, std::less<>>& by_family, std::set<int>& alphas)
        : faces_(faces), by_family_(by_family), alphas_(alphas) {}

    // With `read` (the placeholders are written in the order the drawing gathered them), the runs and the
    // glyphs and clusters they view are released as the writing passes them.
    TextContent write(const TextPlaceholder& placeholder, MarkerPlaceholders* read) {
        TextContent content;
        out_.clear();
        colour_set_ = false;
        alpha_ = 1000;
        in_text_ = false;
        font_ = SIZE_MAX;
        for (const ItemSpan<PageTextRun>& stretch : placeholder.runs)
            for (const PageTextRun& run : stretch)
                write_piece(run, content, read);
        end_text();
        content.pieces.emplace_back(out_);
        out_.clear();
        return content;
    }

private:
    // One run, then the piece closed if it is full: between runs, which leave no operator half written, as
    // a copy of its own size (the string it was written in, grown by doubling, is kept for the next).
    void write_piece(const PageTextRun& run, TextContent& content, MarkerPlaceholders* read) {
        write_run(run);
        if (read) {
            read->page_runs.release_before(&run);
            read->page_glyphs.release_before(run.glyphs.data());
            read->page_clusters.release_before(run.clusters.data());
        }
        if (out_.size() >= kPiece) {
            content.pieces.emplace_back(out_);
            out_.clear();
        }
    }

    void write_run(const PageTextRun& text) {
        const NativeGlyphRun& run = *text.run;
        auto found = by_family_.find(run.face);
        if (found == by_family_.end() || !(run.size > 0) || !std::isfinite(run.size))
            return;
        face_ = found->second;
        FaceFonts& face = faces_[face_];
        if (!face.ft)
            return;
        const int alpha = opacity_key(run.color.a);
        if (alpha == 0)
            return;
        if (alpha != alpha_) {
            alphas_.insert(alpha);
            char text[24];
            char* at = text;
            *at++ = '/';
            *at++ = 'A';
            at = std::to_chars(at, text + sizeof text, alpha).ptr;
            out_.append(text, static_cast<std::size_t>(at - text));
            out_ += " gs\n"sv;
            alpha_ = alpha;
        }
        if (!colour_set_ || run.color.r != r_ || run.color.g != g_ || run.color.b != b_) {
            char line[3 * kNumberRoom + 3];
            char* at = put_number_at(line, run.color.r, 4);
            at = put_number_at(at, run.color.g, 4);
            at = put_number_at(at, run.color.b, 4);
            std::memcpy(at, "rg\n", 3);
            out_.append(line, static_cast<std::size_t>(at + 3 - line));
            r_ = run.color.r, g_ = run.color.g, b_ = run.color.b;
            colour_set_ = true;
        }
        frame_ = *text.frame;
        size_ = run.size;
        line_ = false;
        std::size_t g = 0;
        for (const PageCluster& cluster : text.clusters) {
            if (g + cluster.glyphs > text.glyphs.size())
                break;
            const std::string_view content =
                cluster.begin + cluster.length <= run.content.size()
                    ? std::string_view(run.content).substr(cluster.begin, cluster.length)
                    : std::string_view();
            if (content.empty()) {
                // Glyphs that stand for no text: their outlines, outside the text object.
                end_text();
                for (std::uint32_t k = 0; k < cluster.glyphs; ++k)
                    fill_outline(face, text.glyphs[g + k]);
            } else if (cluster.glyphs == 1) {
                show_text(face, text.glyphs[g], content);
            } else {
                // The characters in turn, one to each glyph and the rest to the last; glyphs that no
                // character is left for stand for none.
                close_show();
                put_actual_text(content);
                std::size_t at = 0;
                for (std::uint32_t k = 0; k < cluster.glyphs; ++k) {
                    const std::size_t length = k + 1 == cluster.glyphs
                                                   ? content.size() - at
                                                   : std::min(content.size() - at, utf8_length(content[at]));
                    if (at >= content.size() || length == 0) {
                        end_text();
                        fill_outline(face, text.glyphs[g + k]);
                        continue;
                    }
                    show_text(face, text.glyphs[g + k], content.substr(at, length));
                    at += length;
                }
                close_show();
                out_ += "EMC\n"sv;
            }
            g += cluster.glyphs;
        }
        close_show();
    }

    // Ends the text object, if one is open: the next glyph starts another, at a text matrix of its own.
    void end_text() {
        close_show();
        if (in_text_)
            out_ += "ET\n"sv;
        in_text_ = false;
        line_ = false;
    }

    // A glyph shown from the font in which it stands for `content`.
    // A glyph that stands for `content`: for several characters, the glyph stands for the first and codes
    // without advance of the same font, at the glyph's end, for the others, all marked with the
    // text as actual text. Readers that take each code's text as one character (Ghostscript reads a longer
    // entry of the map wrongly) then read them all, in order.
    void show_text(FaceFonts& face, const PageGlyph& glyph, std::string_view content) {
        const std::size_t first = utf8_length(content[0]);
        std::vector<std::uint32_t>& extras = extras_;
        extras.clear();
        for (std::size_t at = first; at < content.size();) {
            const std::size_t length = std::min(content.size() - at, utf8_length(content[at]));
            std::optional<std::uint32_t> code = face.extra_code(content.substr(at, length));
            if (!code) {
                extras.clear();
                break;
            }
            extras.push_back(*code);
            at += length;
        }
        if (first >= content.size() || extras.empty()) {
            show(face, glyph, content);
            return;
        }
        close_show();
        put_actual_text(content);
        show(face, glyph, content.substr(0, first));
        // At the glyph's end, where the next glyph starts: a code inside the glyph would leave a gap
        // after it that readers take for a space.
        const double end = glyph.x + face.width(glyph.index) / 1000 * size_;
        for (std::uint32_t code : extras)
            show_code(face, code, end, glyph.y, {}, 0);
        close_show();
        out_ += "EMC\n"sv;
    }

    // Opens a span of marked content whose actual text is `content`.
    void put_actual_text(std::string_view content) {
        out_ += "/Span << /ActualText <FEFF"sv;
        put_utf16_hex(out_, content);
        out_ += "> >> BDC\n"sv;
    }

    void show(FaceFonts& face, const PageGlyph& glyph, std::string_view content) {
        show_code(face, glyph.index, glyph.x, glyph.y, content, face.width(glyph.index));
    }

    // Code `code` at (x, y) of the run's frame, `width` thousandths of an em wide, standing for `content`
    // (an extra code: its own text, whatever `content`).
    void show_code(FaceFonts& face, std::uint32_t code, double x, double y, std::string_view content,
                   double width) {
        PageGlyph glyph{code, x, y};
        const std::size_t font = face.is_extra(code) ? 0 : face.font_for(code, content);
        if (!in_text_) {
            out_ += "BT\n"sv;
            in_text_ = true;
            font_ = SIZE_MAX; // a text object starts from no font in some readers' eyes
        }
        if (font != font_ || face_ != font_face_) {
            font_face_ = face_;
            close_show();
            put_font_name(out_, face_, font);
            out_ += " 1 Tf\n"sv;
            font_ = font;
        }
        double adjust = 0;
        bool moved = false;
        if (line_ && glyph.y == line_y_) {
            // Thousandths of an em between where the last glyph's width left the pen and this glyph.
            adjust = last_width_ - (glyph.x - last_x_) / size_ * 1000;
        } else {
            close_show();
            const NativeMatrix& f = frame_;
            const double s = size_;
            char line[6 * kNumberRoom + 3];
            char* at = put_number_at(line, f.xx * s, 6);
            at = put_number_at(at, f.yx * s, 6);
            at = put_number_at(at, -f.xy * s, 6);
            at = put_number_at(at, -f.yy * s, 6);
            at = put_number_at(at, f.xx * glyph.x + f.xy * glyph.y + f.x0, 5);
            at = put_number_at(at, f.yx * glyph.x + f.yy * glyph.y + f.y0, 5);
            std::memcpy(at, "Tm\n", 3);
            out_.append(line, static_cast<std::size_t>(at + 3 - line));
            line_ = true;
            line_y_ = glyph.y;
            moved = true;
        }
        // Less than half a thousandth of an em is left to the next glyph: the position that the reader
        // keeps (last_x_) carries it, and text extraction takes fewer adjustments for gaps.
        const bool shift = std::abs(adjust) >= 0.5;
        if (!showing_) {
            out_ += '[';
            showing_ = true;
            string_open_ = false;
        }
        if (shift) {
            if (string_open_)
                out_ += '>';
            string_open_ = false;
            put_number(out_, adjust, 1);
            out_.pop_back();
        }
        if (!string_open_) {
            out_ += '<';
            string_open_ = true;
        }
        put_hex4(out_, glyph.index);
        // Where the reader puts the glyph: the rounding of the adjustments does not add up along a line.
        last_x_ = moved ? glyph.x
                        : last_x_ + (last_width_ - (shift ? std::round(adjust * 10) / 10 : 0)) / 1000 * size_;
        last_width_ = width;
    }

    void close_show() {
        if (!showing_)
            return;
        if (string_open_)
            out_ += '>';
        out_ += "] TJ\n"sv;
        showing_ = false;
        string_open_ = false;
    }

    void fill_outline(FaceFonts& face, const PageGlyph& glyph) {
        const std::string& path = face.outline(glyph.index);
        if (path.empty())
            return;
        const NativeMatrix& f = frame_;
        const double s = size_ / face.units_per_em;
        out_ += "q "sv;
        put_number(out_, f.xx * s, 9);
        put_number(out_, f.yx * s, 9);
        put_number(out_, -f.xy * s, 9);
        put_number(out_, -f.yy * s, 9);
        put_number(out_, f.xx * glyph.x + f.xy * glyph.y + f.x0, 5);
        put_number(out_, f.yx * glyph.x + f.yy * glyph.y + f.y0, 5);
        out_ += "cm "sv;
        out_ += path;
        out_ += "f Q\n"sv;
    }

    std::vector<FaceFonts>& faces_;
    const std::map<std::string, std::size_t, std::less<>>& by_family_;
    std::set<int>& alphas_;
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string out_;                   // the piece being written, its room kept from piece to piece
    std::vector<std::uint32_t> extras_; // show_text's, kept for the next glyph
    bool colour_set_ = false;
    double r_ = 0, g_ = 0, b_ = 0;
    int alpha_ = 1000;
    std::size_t face_ = 0, font_ = SIZE_MAX, font_face_ = SIZE_MAX;
    bool in_text_ = false;
    NativeMatrix frame_;
    double size_ = 1;
    bool line_ = false, showing_ = false, string_open_ = false;
    double line_y_ = 0, last_x_ = 0, last_width_ = 0;
};

// The whole width most glyphs shown have: the font's default width, which the width array leaves out
// (poppler reads the default width as a whole number only); 1000 when no glyph has a whole width.
double common_width(const std::map<std::uint32_t, double>& widths) {
    std::map<double, std::size_t> counts;
    for (const auto& [glyph, width] : widths)
        if (width == std::round(width))
            ++counts[width];
    double best = 1000;
    std::size_t most = 0;
    for (const auto& [width, count] : counts)
        if (count > most)
            best = width, most = count;
    return best;
}

// The widths of the glyphs shown other than `common`, in thousandths of an em: consecutive glyphs in one
// array.
std::string width_array(const std::map<std::uint32_t, double>& widths, double common) {
    std::vector<std::pair<std::uint32_t, double>> listed;
    for (const auto& [glyph, width] : widths)
        if (width != common)
            listed.emplace_back(glyph, width);
    // Consecutive codes of one width as a range ("first last width"), the others in arrays of consecutive
    // codes.
    auto same_run = [&](std::size_t i) {
        return i + 1 < listed.size() && listed[i + 1].first == listed[i].first + 1 &&
               listed[i + 1].second == listed[i].second;
    };
    std::string out = "[";
    bool open = false;
    for (std::size_t i = 0; i < listed.size();) {
        if (same_run(i)) {
            std::size_t j = i;
            while (same_run(j))
                ++j;
            if (open)
                out += "] ";
            open = false;
            out += std::to_string(listed[i].first) + " " + std::to_string(listed[j].first) + " " +
                   number_text(listed[i].second, 3) + " ";
            i = j + 1;
            continue;
        }
        if (open && listed[i].first == listed[i - 1].first + 1) {
            out += ' ';
        } else {
            if (open)
                out += "] ";
            out += std::to_string(listed[i].first) + " [";
            open = true;
        }
        out += number_text(listed[i].second, 3);
        ++i;
    }
    if (open)
        out += ']';
    out += ']';
    return out;
}

// The map from codes (glyph indices) to the texts that font `n` gives them.
std::string to_unicode_map(const FaceFonts& face, std::size_t n) {
    std::map<std::uint32_t, const std::string*> entries;
    for (const auto& [glyph, texts] : face.texts)
        if (n < texts.size())
            entries.emplace(glyph, &texts[n]);
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries a block.
    auto at = entries.begin();
    while (at != entries.end()) {
        std::string block;
        std::size_t count = 0;
        for (; at != entries.end() && count < 100; ++at, ++count) {
            block += '<';
            put_hex4(block, at->first);
            block += "> <";
            put_utf16_hex(block, *at->second);
            block += ">\n";
        }
        out += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Six capital letters drawn from the glyphs a subset keeps, "+", and the face's PostScript name (only
// the characters a name takes plainly), so that readers take it for a subset.
std::string subset_name(const std::set<std::uint32_t>& glyphs, FT_Face ft, std::size_t index) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint32_t glyph : glyphs)
        for (int shift = 0; shift < 32; shift += 8)
            hash = (hash ^ ((glyph >> shift) & 0xFF)) * 0x100000001b3ULL;
    hash = (hash ^ index) * 0x100000001b3ULL;
    std::string name;
    for (int i = 0; i < 6; ++i, hash /= 26)
        name += static_cast<char>('A' + hash % 26);
    name += '+';
    std::string face;
    if (const char* ps = FT_Get_Postscript_Name(ft))
        for (const char* p = ps; *p && face.size() < 60; ++p)
            if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                *p == '-' || *p == '_')
                face += *p;
    name += face.empty() ? "Face" + std::to_string(index) : face;
    return name;
}

// The least glyph index past which a subset is renumbered.
constexpr std::uint32_t kRenumberedFrom = 1024;

// The new index of each glyph that a renumbered subset of `glyphs` keeps: those asked for, glyph 0 and
// the components of composite glyphs, in the order of their indices. None for a face of more than 65,536
// glyphs or a composite nested past any reason.
std::optional<std::map<std::uint32_t, std::uint32_t>>
renumbered_glyphs(const FaceFonts& face, const std::set<std::uint32_t>& glyphs) {
    if (face.ft->num_glyphs > 65536)
        return std::nullopt;
    std::set<std::uint32_t> kept;
    std::vector<std::pair<std::uint32_t, int>> pending;
    for (std::uint32_t glyph : glyphs)
        pending.emplace_back(glyph, 0);
    while (!pending.empty()) {
        const auto [glyph, depth] = pending.back();
        pending.pop_back();
        if (glyph >= static_cast<std::uint32_t>(face.ft->num_glyphs) || depth > 16)
            return std::nullopt;
        if (!kept.insert(glyph).second)
            continue;
        if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE | FT_LOAD_NO_HINTING) != 0)
            continue;
        if (face.ft->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
            continue;
        for (FT_UInt k = 0; k < face.ft->glyph->num_subglyphs; ++k) {
            FT_Int part = 0;
            FT_UInt flags = 0;
            FT_Int arg1 = 0, arg2 = 0;
            FT_Matrix transform{};
            if (FT_Get_SubGlyph_Info(face.ft->glyph, k, &part, &flags, &arg1, &arg2, &transform) == 0 &&
                part >= 0)
                pending.emplace_back(static_cast<std::uint32_t>(part), depth + 1);
        }
    }
    kept.insert(0);
    std::map<std::uint32_t, std::uint32_t> out;
    std::uint32_t next = 0;
    for (std::uint32_t glyph : kept)
        out.emplace(glyph, next++);
    return out;
}

// Whether the renumbered subset `bytes` holds exactly the glyphs foreseen, each glyph asked for where
// `renumbering` puts it: the same advance and the same outline's size (points and contours) as in the face.
bool same_glyphs(FT_Library library, const std::string& bytes, const FaceFonts& face,
                 const std::map<std::uint32_t, std::uint32_t>& renumbering) {
    FT_Face made = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &made) != 0)
        return false;
    bool same = made->num_glyphs == static_cast<FT_Long>(renumbering.size());
    auto print = [](FT_Face f, std::uint32_t glyph) {
        std::array<long, 3> out{-1, -1, -1};
        FT_Fixed advance = 0;
        if (FT_Get_Advance(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) == 0)
            out[0] = advance;
        if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            out[1] = f->glyph->outline.n_points;
            out[2] = f->glyph->outline.n_contours;
        }
        return out;
    };
    for (auto at = renumbering.begin(); same && at != renumbering.end(); ++at)
        same = print(face.ft, at->first) == print(made, at->second);
    FT_Done_Face(made);
    return same;
}

// Where a content stream paints a placeholder by its name: "/name Do" outside strings.
struct PaintedAt {
    std::size_t begin = 0, end = 0; // the bytes from the name's slash to the operator's end
    std::size_t placeholder = 0;
};

std::vector<PaintedAt> painted_placeholders(std::string_view in,
                                            const std::map<std::string, std::size_t, std::less<>>& names) {
    std::vector<PaintedAt> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '(') {
            int depth = 1;
            for (++i; i < in.size() && depth > 0; ++i) {
                if (in[i] == '\\')
                    ++i;
                else if (in[i] == '(')
                    ++depth;
                else if (in[i] == ')')
                    --depth;
            }
            --i;
            continue;
        }
        if (c == '<' && i + 1 < in.size() && in[i + 1] != '<') {
            while (i < in.size() && in[i] != '>')
                ++i;
            continue;
        }
        if (c != '/' || (i > 0 && !std::isspace(static_cast<unsigned char>(in[i - 1]))))
            continue;
        std::size_t j = i + 1;
        while (j < in.size() && !std::isspace(static_cast<unsigned char>(in[j])) && in[j] != '/' &&
               in[j] != '[' && in[j] != '<' && in[j] != '(')
            ++j;
        auto name = names.find(in.substr(i + 1, j - i - 1));
        if (name == names.end())
            continue;
        std::size_t k = j;
        while (k < in.size() && std::isspace(static_cast<unsigned char>(in[k])))
            ++k;
        if (k == j || in.substr(k, 2) != "Do" ||
            (k + 2 < in.size() && !std::isspace(static_cast<unsigned char>(in[k + 2]))))
            continue;
        out.push_back({i, k + 2, name->second});
        i = k + 1;
    }
    return out;
}

} // namespace

std::optional<char32_t> next_character(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    at += length;
    return code;
}

std::size_t place_pdf_text(QPDF& pdf, MarkerPlaceholders& placeholders, const std::vector<DrawFace>& faces,
                           std::vector<PlacedContent>* written, std::vector<std::string>* face_files) {
    if (placeholders.texts.empty())
        return 0;
    std::vector<std::pair<QPDFObjectHandle, std::size_t>> found;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        const std::optional<std::size_t> index =
            placeholder_index(object, kTextPlaceholderMark, placeholders.nonce);
        if (index && *index < placeholders.texts.size())
            found.emplace_back(object, *index);
    }
    if (found.empty())
        return 0;

    FreeTypeLibrary library;
    if (!library.library)
        throw std::runtime_error("FreeType");
    std::vector<FaceFonts> fonts(faces.size());
    std::map<std::string, std::size_t, std::less<>> by_family;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        FaceFonts& f = fonts[i];
        f.face = &faces[i];
        if (FT_New_Memory_Face(library.library, reinterpret_cast<const FT_Byte*>(faces[i].bytes.data()),
                               static_cast<FT_Long>(faces[i].bytes.size()),
                               static_cast<FT_Long>(faces[i].index), &f.ft) != 0)
            f.ft = nullptr;
        if (f.ft && f.ft->units_per_EM > 0)
            f.units_per_em = f.ft->units_per_EM;
        by_family.try_emplace(faces[i].family, i);
    }

    // The content first: it decides which glyphs each font shows and maps. Written, the runs are released
    // (a large page's glyphs take megabytes, as much as its content), as the writing passes them when it
    // goes through them in the order they were gathered (the order in which the drawing library numbers
    // the placeholders), else once all are written, before the content goes into its streams.
    std::set<int> alphas;
    std::vector<TextContent> contents;
    contents.reserve(found.size());
    {
        const bool gathering_order = std::is_sorted(
            found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        ContentWriter writer(fonts, by_family, alphas);
        for (const auto& [object, index] : found) {
            contents.push_back(
                writer.write(placeholders.texts[index], gathering_order ? &placeholders : nullptr));
            std::vector<ItemSpan<PageTextRun>>().swap(placeholders.texts[index].runs);
        }
    }
    for (TextPlaceholder& text : placeholders.texts)
        std::vector<ItemSpan<PageTextRun>>().swap(text.runs);
    placeholders.page_runs.clear();
    placeholders.page_glyphs.clear();
    placeholders.page_clusters.clear();

    QPDFObjectHandle font_resources = QPDFObjectHandle::newDictionary();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        FaceFonts& face = fonts[i];
        if (face.fonts == 0)
            continue;
        std::set<std::uint32_t> glyphs{0};
        std::map<std::uint32_t, double> widths;
        for (const auto& [glyph, texts] : face.texts) {
            if (!face.is_extra(glyph))
                glyphs.insert(glyph);
            widths.emplace(glyph, face.width(glyph));
        }
        if (!face.extra_codes.empty())
            glyphs.insert(*face.empty_glyph);
        // Glyphs of large indices are numbered anew in the subset (a face of tens of thousands of glyphs
        // would otherwise keep a slot for each), the map from codes (the face's glyph indices) to them in
        // the font; small ones keep their indices, which costs less than the map. When the renumbered
        // subset is not the one foreseen, the glyphs keep their indices too.
        std::string glyph_map;
        std::optional<std::string> subset;
        std::optional<std::map<std::uint32_t, std::uint32_t>> renumbering;
        if (*glyphs.rbegin() >= kRenumberedFrom)
            renumbering = renumbered_glyphs(face, glyphs);
        if (renumbering) {
            subset = face_of_glyphs(face.face->bytes, face.face->index, glyphs, {}, true, true);
            if (!subset || !same_glyphs(library.library, *subset, face, *renumbering)) {
                subset.reset();
                renumbering.reset();
            }
        }
        if (!subset)
            subset = face_of_glyphs(face.face->bytes, face.face->index, glyphs, {}, true);
        if (!subset)
            throw std::runtime_error("font " + face.face->family);
        // The map from codes to glyphs, unless each code is its glyph: the renumbered glyphs, and the
        // extra codes' empty glyph.
        if (renumbering || !face.extra_codes.empty()) {
            std::uint32_t last = *glyphs.rbegin();
            for (const auto& [text, code] : face.extra_codes)
                last = std::max(last, code);
            glyph_map.assign(2 * (std::size_t{last} + 1), '\0');
            auto put = [&](std::uint32_t code, std::uint32_t glyph) {
                const std::uint32_t made = renumbering ? renumbering->at(glyph) : glyph;
                glyph_map[2 * code] = static_cast<char>(made >> 8);
                glyph_map[2 * code + 1] = static_cast<char>(made & 0xFF);
            };
            for (std::uint32_t glyph : glyphs)
                put(glyph, glyph);
            for (const auto& [text, code] : face.extra_codes)
                put(code, *face.empty_glyph);
        }
        const std::string name = subset_name(glyphs, face.ft, i);
        const double em = face.units_per_em;
        auto scaled = [&](long v) { return std::to_string(std::lround(static_cast<double>(v) * 1000 / em)); };
        const auto subset_size = static_cast<long long>(subset->size());
        QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, std::move(*subset));
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(subset_size));
        const FT_Face ft = face.ft;
        QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + scaled(ft->bbox.xMin) +
            " " + scaled(ft->bbox.yMin) + " " + scaled(ft->bbox.xMax) + " " + scaled(ft->bbox.yMax) +
            "] /ItalicAngle 0 /Ascent " + scaled(ft->ascender) + " /Descent " + scaled(ft->descender) +
            " /CapHeight " + scaled(ft->ascender) + " /StemV 80 >>"));
        descriptor.replaceKey("/FontFile2", file);
        QPDFObjectHandle cid = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                                    ">> /DW " +
                                    number_text(common_width(widths), 3) + " /W " +
                                    width_array(widths, common_width(widths)) + " >>"));
        cid.replaceKey("/FontDescriptor", descriptor);
        cid.replaceKey("/CIDToGIDMap", glyph_map.empty() ? QPDFObjectHandle::newName("/Identity")
                                                         : QPDFObjectHandle::newStream(&pdf, glyph_map));
        for (std::size_t n = 0; n < face.fonts; ++n) {
            QPDFObjectHandle type0 = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H >>"));
            type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
            type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, to_unicode_map(face, n)));
            font_resources.replaceKey(font_name(i, n), type0);
        }
    }
    // Embedded: the faces are not read again.
    fonts.clear();
    if (face_files)
        std::vector<std::string>().swap(*face_files);
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    for (int alpha : alphas)
        states.replaceKey("/A" + std::to_string(alpha),
                          QPDFObjectHandle::parse("<< /ca " + number_text(alpha / 1000.0, 3) + " >>"));

    // The text is written where the placeholder is painted, in the content of the page or of the group
    // that paints it: "/name Do" becomes the runs' operators, from the page's millimetres (y down) in the
    // placeholder's unit square. Forms of their own would cost a dictionary and a compressed stream each.
    std::map<QPDFObjGen, std::size_t> placeholder_of;
    for (std::size_t k = 0; k < found.size(); ++k)
        placeholder_of.emplace(found[k].first.getObjGen(), k);
    std::size_t placed = 0;
    std::vector<bool> inlined(found.size(), false);
    // The placeholders that a resource dictionary names (by the name without its slash).
    auto named_placeholders = [&](QPDFObjectHandle resources) {
        std::map<std::string, std::size_t, std::less<>> names;
        if (!resources.isDictionary())
            return names;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return names;
        for (const std::string& key : xobjects.getKeys()) {
            QPDFObjectHandle value = xobjects.getKey(key);
            if (!value.isIndirect())
                continue;
            auto at = placeholder_of.find(value.getObjGen());
            if (at != placeholder_of.end())
                names.emplace(key.substr(1), at->second);
        }
        return names;
    };
    // The streams that paint placeholders: the page's content streams, and the forms.
    auto each_painter = [&](auto&& visit) {
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
                visit(object.getDict().getKey("/Resources"), std::vector<QPDFObjectHandle>{object});
            } else if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
                QPDFObjectHandle contents_of = object.getKey("/Contents");
                std::vector<QPDFObjectHandle> streams;
                if (contents_of.isArray())
                    streams = contents_of.getArrayAsVector();
                else
                    streams.push_back(contents_of);
                visit(object.getKey("/Resources"), std::move(streams));
            }
        }
    };
    // How often each placeholder is painted, counted before any stream is rewritten (with each stream's
    // decoded content, read once): a content is released piece by piece as its last painting takes it,
    // so that a page's text is not held twice. A stream that paints none is left as it is.
    std::vector<std::size_t> paintings(found.size(), 0);
    std::map<QPDFObjGen, std::shared_ptr<Buffer>> painting_data;
    each_painter([&](QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& streams) {
        const auto names = named_placeholders(resources);
        if (names.empty())
            return;
        for (QPDFObjectHandle stream : streams) {
            if (!stream.isStream() || painting_data.count(stream.getObjGen()))
                continue;
            std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            const std::vector<PaintedAt> at = painted_placeholders(
                std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), names);
            for (const PaintedAt& use : at)
                ++paintings[use.placeholder];
            if (!at.empty())
                painting_data.emplace(stream.getObjGen(), std::move(data));
        }
    });
    each_painter([&](QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& streams) {
        const auto names = named_placeholders(resources);
        if (names.empty())
            return;
        for (QPDFObjectHandle stream : streams) {
            if (!stream.isStream())
                continue;
            auto held = painting_data.find(stream.getObjGen());
            if (held == painting_data.end())
                continue;
            const std::shared_ptr<Buffer> data = std::move(held->second);
            painting_data.erase(held);
            const std::string_view in(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            const std::vector<PaintedAt> uses = painted_placeholders(in, names);
            if (uses.empty())
                continue;
            // Each painting: "q", the matrix to the placeholder's unit square, the content, "Q".
            std::vector<std::string> matrices;
            std::size_t size = in.size();
            for (const PaintedAt& use : uses) {
                const TextPlaceholder& at = placeholders.texts[found[use.placeholder].second];
                std::string& matrix = matrices.emplace_back("q ");
                matrix += number_text(1 / at.width, 12);
                matrix += " 0 0 ";
                matrix += number_text(-1 / at.height, 12);
                matrix += " 0 1 cm\n";
                size += matrix.size() + contents[use.placeholder].size() + 1 - (use.end - use.begin);
            }
            std::string out;
            out.reserve(size);
            std::size_t copied = 0;
            for (std::size_t u = 0; u < uses.size(); ++u) {
                const PaintedAt& use = uses[u];
                if (paintings[use.placeholder] == 0)
                    throw std::logic_error("a text placeholder painted more often than counted");
                out.append(in.substr(copied, use.begin - copied));
                out += matrices[u];
                contents[use.placeholder].append_to(out, --paintings[use.placeholder] == 0);
                out += 'Q';
                copied = use.end;
            }
            out.append(in.substr(copied));
            for (const PaintedAt& use : uses) {
                if (!inlined[use.placeholder])
                    ++placed;
                inlined[use.placeholder] = true;
            }
            // Compressed here, by a compressor faster than the writer's (its level 6: level 9 took 5 % more
            // of a large label sheet's export for files an eighth smaller).
            if (std::shared_ptr<Buffer> packed = zlib_compressed(out)) {
                stream.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"),
                                         QPDFObjectHandle::newNull());
                if (written)
                    written->push_back({std::move(packed), std::move(out)});
            } else {
                stream.replaceStreamData(out, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            }
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        for (const auto& [name, k] : names)
            xobjects.removeKey("/" + name);
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (!fonts.isDictionary()) {
            fonts = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/Font", fonts);
        }
        for (const std::string& key : font_resources.getKeys())
            fonts.replaceKey(key, font_resources.getKey(key));
        if (!alphas.empty()) {
            QPDFObjectHandle gs = resources.getKey("/ExtGState");
            if (!gs.isDictionary()) {
                gs = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/ExtGState", gs);
            }
            for (const std::string& key : states.getKeys())
                gs.replaceKey(key, states.getKey(key));
        }
    });
    // A placeholder painted otherwise than by its name (none that the drawing library writes today)
    // becomes a form of the text, so that no text is lost.
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", font_resources);
    resources.replaceKey("/ExtGState", states);
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (inlined[k])
            continue;
        const TextPlaceholder& at = placeholders.texts[found[k].second];
        auto text = [](double v) { return number_text(v, 12); };
        QPDFObjectHandle dict = QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 " + text(at.width) + " " + text(at.height) +
            "] /Matrix [" + text(1 / at.width) + " 0 0 " + text(-1 / at.height) + " 0 1] >>");
        dict.replaceKey("/Resources", resources);
        found[k].first.replaceDict(dict);
        found[k].first.replaceStreamData(contents[k].joined(), QPDFObjectHandle::newNull(),
                                         QPDFObjectHandle::newNull());
        ++placed;
    }
    return placed;
}

} // namespace quivane::render
