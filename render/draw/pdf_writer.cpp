#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "render/draw/draw_module.hpp"
#include "render/draw/pdf_fonts.hpp"
#include "render/draw/pdf_text_layer.hpp"
#include "render/draw/render_tree.hpp"

namespace quivane::render {

namespace {

using nlohmann::json;

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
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

// Widths of the used glyphs in thousandths of an em, for the font's /W array.
std::string width_array(const std::map<std::uint16_t, double>& widths) {
    std::string out = "[";
    for (const auto& [gid, em] : widths)
        out += std::to_string(gid) + " [" + std::to_string(static_cast<long>(std::lround(em * 1000))) + "] ";
    out += "]";
    return out;
}

} // namespace

bool draw_pdf(const DrawInput& input, float width_pt, float height_pt, std::string& out) {
    auto fail = [&](std::string message) {
        out = std::move(message);
        return false;
    };
    // The writer embeds rebuilt copies of the document's faces (see pdf_fonts.hpp).
    std::vector<std::string> rebuilt;
    rebuilt.reserve(input.faces.size());
    std::vector<DrawFace> faces = input.faces;
    for (DrawFace& face : faces) {
        std::optional<std::string> bytes = rebuild_face_for_writer(face.bytes, face.index);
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
    {
        cairo_surface_t* surface =
            cairo_pdf_surface_create_for_stream(append_bytes, &drawn, width_pt, height_pt);
        // Filters and other fallback images at four times the 72 units per inch of the page.
        cairo_surface_set_fallback_resolution(surface, 288, 288);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, width_pt / tree.width(), height_pt / tree.height());
        std::optional<std::string> error = tree.draw(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_status_t finished = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (error)
            return fail(*error);
        if (finished != CAIRO_STATUS_SUCCESS)
            return fail(std::string("PDF 导出失败：") + cairo_status_to_string(finished));
    }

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

    TextLayer layer = formula_text_layer(input.nodes, font);

    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", drawn.data(), drawn.size());
        // The document carries no information that changes between runs (cairo dates it).
        pdf.getTrailer().removeKey("/Info");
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
            QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, std::string(katex));
            file.getDict().replaceKey("/Length1",
                                      QPDFObjectHandle::newInteger(static_cast<long long>(katex.size())));
            QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /FontDescriptor /FontName /KaTeX_Main-Regular /Flags 32 /FontBBox [" +
                scaled(ft.face->bbox.xMin) + " " + scaled(ft.face->bbox.yMin) + " " +
                scaled(ft.face->bbox.xMax) + " " + scaled(ft.face->bbox.yMax) + "] /ItalicAngle 0 /Ascent " +
                scaled(ft.face->ascender) + " /Descent " + scaled(ft.face->descender) + " /CapHeight " +
                scaled(ft.face->ascender) + " /StemV 80 >>"));
            descriptor.replaceKey("/FontFile2", file);
            QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KaTeX_Main-Regular /CIDSystemInfo << "
                "/Registry "
                "(Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 500 /W " +
                width_array(layer.widths) + " >>"));
            cid.replaceKey("/FontDescriptor", descriptor);
            QPDFObjectHandle type0 = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type0 /BaseFont /KaTeX_Main-Regular /Encoding /Identity-H >>"));
            type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));

            QPDFObjectHandle page_dict = page.getObjectHandle();
            QPDFObjectHandle resources = page_dict.getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page_dict.replaceKey("/Resources", resources);
            }
            for (const char* key : {"/Font", "/ExtGState"})
                if (!resources.getKey(key).isDictionary())
                    resources.replaceKey(key, QPDFObjectHandle::newDictionary());
            resources.getKey("/Font").replaceKey("/QvFormula", type0);
            resources.getKey("/ExtGState").replaceKey("/QvHidden", QPDFObjectHandle::parse("<< /ca 0 >>"));

            // The drawing keeps its own graphics state: the layer starts from the page's default one.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\nq\n1 0 0 -1 0 " +
                                                                       pdf_number(height_pt) + " cm\n" +
                                                                       layer.content + "Q\n"),
                                 false);
        }
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setDeterministicID(true);
        writer.setCompressStreams(true);
        writer.setStreamDataMode(qpdf_s_compress);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        out.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("PDF 导出失败：") + e.what());
    }
}

} // namespace quivane::render
