#include "render/draw/pdf_markers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace quivane::render {

// A number in plain decimal form with at most `decimals` places, trailing zeros dropped, never "-0"; a space
// after it.
void put_pdf_number(std::string& out, double v, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        out += "0 ";
        return;
    }
    char* p = end;
    if (std::find(buffer, end, '.') != end) {
        while (p > buffer && p[-1] == '0')
            --p;
        if (p > buffer && p[-1] == '.')
            --p;
    }
    std::string_view text(buffer, static_cast<std::size_t>(p - buffer));
    if (text == "-0" || text.empty())
        text = "0";
    out += text;
    out += ' ';
}

// An opacity as the key of a graphics state: thousandths, far finer than the 8 bits of any device.
int opacity_key(double a) {
    return static_cast<int>(std::lround(std::clamp(a, 0.0, 1.0) * 1000));
}

namespace {

// Decoded pixels of a placeholder-sized RGB image: its 0x00RRGGBB values, or none.
std::optional<std::vector<std::uint32_t>> placeholder_pixels(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || w.getIntValue() != kMarkerPlaceholderWidth || !h.isInteger() ||
        h.getIntValue() != 1 || !dict.getKey("/ColorSpace").isNameAndEquals("/DeviceRGB") ||
        !dict.getKey("/BitsPerComponent").isInteger() || dict.getKey("/BitsPerComponent").getIntValue() != 8)
        return std::nullopt;
    std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_generalized);
    if (!data || data->getSize() < 3 * kMarkerPlaceholderWidth)
        return std::nullopt;
    std::vector<std::uint32_t> out;
    const unsigned char* p = data->getBuffer();
    for (int i = 0; i < kMarkerPlaceholderWidth; ++i, p += 3)
        out.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    return out;
}

// How the writer paints one marker: the unit marker filled, stroked, both, or both as a group (a
// translucent marker with a fill and a stroke, whose opacity the reader applies to the two together).
enum class Paint { Fill, Stroke, Both, Group };

struct MarkerForms {
    std::string content; // the placing form's content in the set's frame, compressed
    // (paint, and for a group its fill index and radius) -> form number
    std::map<std::tuple<Paint, int, double>, int> forms;
    std::map<std::pair<int, int>, int> states; // (fill, stroke alpha keys) -> graphics state number
    double unit_reach = 1.5;                   // the unit marker's box half-side, its stroke included
};

// The content is compressed as it is written, a piece at a time: a million markers make some 40 MB of it,
// a few of them once compressed.
MarkerForms marker_forms(const MarkerPlaceholder& placeholder) {
    const NativeMarkerSet& set = *placeholder.set;
    MarkerForms out;
    // Some ten bytes a marker once compressed: room for them at once rather than by doubling.
    out.content.reserve(set.markers.size() * 12 + 4096);
    Pl_String compressed("marker content", nullptr, out.content);
    Pl_Flate deflate("marker content", &compressed, Pl_Flate::a_deflate);
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    auto flush = [&](std::string& piece) {
        deflate.write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        piece.clear();
    };
    // Places enough for a thousandth of a point on the page.
    const int decimals =
        std::clamp(static_cast<int>(std::ceil(std::log10(placeholder.stretch * 1000))), 0, 12);
    const bool stroked = set.stroke.a > 0 && set.stroke_width > 0;
    std::string c;
    c.reserve(kPiece + 256);
    if (stroked) {
        put_pdf_number(c, set.stroke.r, 4);
        put_pdf_number(c, set.stroke.g, 4);
        put_pdf_number(c, set.stroke.b, 4);
        c += "RG 1 j 0 J 4 M\n";
    }
    std::uint32_t fill = UINT32_MAX;
    std::pair<int, int> state{-1, -1}; // unknown: the first marker sets its opacities
    double width_radius = 0;           // the radius the current line width was set for
    for (const NativeMarker& m : set.markers) {
        if (!(m.r > 0) || m.opacity <= 0)
            continue; // a circle of radius 0 is not drawn; a polygon of no size paints nothing
        const NativeColor& f = set.fills[m.fill];
        const bool filled = f.a > 0;
        if (!filled && !stroked)
            continue;
        const Paint paint = filled && stroked ? (m.opacity < 1 ? Paint::Group : Paint::Both)
                            : filled          ? Paint::Fill
                                              : Paint::Stroke;
        // A group starts from a graphics state of its own in some readers (poppler resets the colours and the
        // line width): it sets them itself, so there is a group form per fill and radius. (The drawing
        // library itself writes one group per such marker.)
        const std::tuple<Paint, int, double> form_key = paint == Paint::Group
                                                            ? std::tuple{paint, static_cast<int>(m.fill), m.r}
                                                            : std::tuple{paint, 0, 0.0};
        auto [form, added] = out.forms.try_emplace(form_key, static_cast<int>(out.forms.size()));
        (void)added;
        const std::pair<int, int> wanted =
            paint == Paint::Group
                ? std::pair{opacity_key(m.opacity), opacity_key(m.opacity)}
                : std::pair{opacity_key(f.a * m.opacity), opacity_key(set.stroke.a * m.opacity)};
        if (wanted != state) {
            auto [gs, fresh] = out.states.try_emplace(wanted, static_cast<int>(out.states.size()));
            (void)fresh;
            c += "/G" + std::to_string(gs->second) + " gs\n";
            state = wanted;
        }
        if (filled && m.fill != fill) {
            put_pdf_number(c, f.r, 4);
            put_pdf_number(c, f.g, 4);
            put_pdf_number(c, f.b, 4);
            c += "rg\n";
            fill = m.fill;
        }
        if (stroked && m.r != width_radius) {
            // The unit marker is scaled by the radius, and so is the line width inside it.
            put_pdf_number(c, set.stroke_width / m.r, 6);
            c += "w\n";
            width_radius = m.r;
            out.unit_reach = std::max(out.unit_reach, 1.5 + set.stroke_width / m.r);
        }
        c += "q ";
        put_pdf_number(c, m.r, decimals + 1);
        c += "0 0 ";
        put_pdf_number(c, m.r, decimals + 1);
        put_pdf_number(c, m.x, decimals);
        put_pdf_number(c, m.y, decimals);
        c += "cm /M" + std::to_string(form->second) + " Do Q\n";
        if (c.size() >= kPiece)
            flush(c);
    }
    flush(c);
    deflate.finish();
    return out;
}

// The set's marker at radius 1 about the origin: four cubic arcs or the polygon, closed.
std::string unit_marker_path(const NativeMarkerSet& set) {
    std::string out;
    if (set.circle) {
        // Each quarter arc's handles this fraction of the radius long.
        constexpr const char* k = "0.5522847498";
        out = std::string("1 0 m 1 ") + k + " " + k + " 1 0 1 c -" + k + " 1 -1 " + k + " -1 0 c -1 -" + k +
              " -" + k + " -1 0 -1 c " + k + " -1 1 -" + k + " 1 0 c h\n";
        return out;
    }
    for (std::size_t i = 0; i + 1 < set.shape.size(); i += 2) {
        put_pdf_number(out, set.shape[i], 9);
        put_pdf_number(out, set.shape[i + 1], 9);
        out += i == 0 ? "m " : "l ";
    }
    out += "h\n";
    return out;
}

std::string number_text(double v, int decimals) {
    std::string out;
    put_pdf_number(out, v, decimals);
    out.pop_back();
    return out;
}

} // namespace

std::optional<std::size_t> placeholder_index(QPDFObjectHandle object, std::uint32_t mark,
                                             std::uint32_t nonce) {
    if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
        return std::nullopt;
    std::optional<std::vector<std::uint32_t>> pixels;
    try {
        pixels = placeholder_pixels(object);
    } catch (const std::exception&) {
        return std::nullopt; // a stream that qpdf cannot decode is none of ours
    }
    if (!pixels || (*pixels)[0] != mark || (*pixels)[1] != (nonce & 0xFFFFFF))
        return std::nullopt;
    return std::size_t{(*pixels)[2]} << 24 | (*pixels)[3];
}

std::size_t place_pdf_markers(QPDF& pdf, const MarkerPlaceholders& placeholders,
                              std::deque<std::string>& kept) {
    if (placeholders.sets.empty())
        return 0;
    std::size_t placed = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        const std::optional<std::size_t> index =
            placeholder_index(object, kMarkerPlaceholderMark, placeholders.nonce);
        if (!index || *index >= placeholders.sets.size())
            continue;
        const MarkerPlaceholder& at = placeholders.sets[*index];
        MarkerForms forms = marker_forms(at);
        const std::string unit = unit_marker_path(*at.set);
        const std::string reach = number_text(forms.unit_reach, 6);
        const std::string unit_box = "[-" + reach + " -" + reach + " " + reach + " " + reach + "]";
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        for (const auto& [key, number] : forms.forms) {
            const auto [paint, fill_index, radius] = key;
            std::string body = unit;
            std::string dict = "<< /Type /XObject /Subtype /Form /BBox " + unit_box;
            if (paint == Paint::Group) {
                dict += " /Group << /S /Transparency >>";
                // A group starts fully opaque: the fill's and the stroke's own alphas are set inside it, with
                // the colours (which poppler does not carry into a group).
                const NativeColor& f = at.set->fills[static_cast<std::size_t>(fill_index)];
                const NativeColor& s = at.set->stroke;
                std::string colours;
                put_pdf_number(colours, f.r, 4);
                put_pdf_number(colours, f.g, 4);
                put_pdf_number(colours, f.b, 4);
                colours += "rg ";
                put_pdf_number(colours, s.r, 4);
                put_pdf_number(colours, s.g, 4);
                put_pdf_number(colours, s.b, 4);
                colours += "RG 1 j 0 J 4 M ";
                put_pdf_number(colours, at.set->stroke_width / radius, 6);
                colours += "w\n";
                body = "/A gs " + colours + body;
                dict += " /Resources << /ExtGState << /A << /ca " +
                        number_text(opacity_key(f.a) / 1000.0, 3) + " /CA " +
                        number_text(opacity_key(s.a) / 1000.0, 3) + " >> >> >>";
            }
            body += paint == Paint::Fill ? "f\n" : paint == Paint::Stroke ? "S\n" : "B\n";
            dict += " >>";
            QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, body);
            form.replaceDict(QPDFObjectHandle::parse(dict));
            xobjects.replaceKey("/M" + std::to_string(number), pdf.makeIndirectObject(form));
        }
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        for (const auto& [alphas, number] : forms.states)
            states.replaceKey("/G" + std::to_string(number),
                              QPDFObjectHandle::parse("<< /ca " + number_text(alphas.first / 1000.0, 3) +
                                                      " /CA " + number_text(alphas.second / 1000.0, 3) +
                                                      " >>"));
        // The placeholder's unit square (its pixel rows top down) from the set's frame: the form draws in
        // the frame where the image stood.
        const double x0 = at.x0, y0 = at.y0, w = at.width, h = at.height;
        auto text = [](double v) { return number_text(v, 12); };
        QPDFObjectHandle dict = QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [" + text(x0) + " " + text(y0) + " " + text(x0 + w) +
            " " + text(y0 + h) + "] /Matrix [" + text(1 / w) + " 0 0 " + text(-1 / h) + " " + text(-x0 / w) +
            " " + text(1 + y0 / h) + "] >>");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        resources.replaceKey("/ExtGState", states);
        dict.replaceKey("/Resources", resources);
        object.replaceDict(dict);
        // The stream reads the compressed content where it is, kept until the file is written.
        std::string& content = kept.emplace_back(std::move(forms.content));
        object.replaceStreamData(
            std::make_shared<Buffer>(reinterpret_cast<unsigned char*>(content.data()), content.size()),
            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        ++placed;
    }
    return placed;
}

} // namespace quivane::render
