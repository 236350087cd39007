#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "render/draw/pdf_text.hpp"
#include "render/draw/text_libraries.hpp"
#include "tests/render_native/font_fixture.hpp"

using namespace quivane;

namespace {

constexpr std::uint32_t kNonce = 0x2A5C31;

// Placeholders of glyph runs as the drawing gathers them, each run two glyphs of "Hi" in DejaVu Sans.
// A run of `spread` glyphs (on a line of their own each) costs some five times the bytes of one on a
// single line.
struct PageText {
    render::MarkerPlaceholders placeholders;
    render::NativeGlyphRun glyph_run;
    render::NativeMatrix frame;

    PageText() {
        placeholders.nonce = kNonce;
        glyph_run.face = "Test";
        glyph_run.content = "Hi";
        glyph_run.size = 3;
    }
    // Adds a placeholder of `runs` runs; the first `flat` of them keep their glyphs on one line.
    void add(std::size_t runs, std::size_t flat) {
        render::TextPlaceholder& text = placeholders.texts.emplace_back();
        text.width = 200;
        text.height = 100;
        for (std::size_t r = 0; r < runs;) {
            const std::size_t count = std::min<std::size_t>(runs - r, 1000);
            auto stretch = placeholders.page_runs.take(count);
            for (std::size_t k = 0; k < count; ++k, ++r) {
                auto glyphs = placeholders.page_glyphs.take(2);
                auto clusters = placeholders.page_clusters.take(2);
                const double y = static_cast<double>(r % 90) + 2;
                glyphs[0] = {43, 10, y};
                glyphs[1] = {76, 12, r < flat ? y : y + 0.5};
                clusters[0] = {1, 0, 1};
                clusters[1] = {1, 1, 1};
                stretch[k] = {&glyph_run, &frame, glyphs, clusters};
            }
            text.runs.push_back(stretch);
        }
    }
};

// A page whose content is `page` with resources naming the placeholder images /P0 ... /P{n-1}, and a form
// /F0 whose content is `form` and which names the same images; what the writer wrote back in `written`.
struct Page {
    QPDF pdf;
    QPDFObjectHandle page, form;
    std::vector<QPDFObjectHandle> images;

    Page(std::size_t placeholders, const std::string& content, const std::string& form_content) {
        pdf.emptyPDF();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        for (std::size_t i = 0; i < placeholders; ++i) {
            std::string pixels;
            for (std::uint32_t v : {render::kTextPlaceholderMark, kNonce, static_cast<std::uint32_t>(i >> 24),
                                    static_cast<std::uint32_t>(i & 0xFFFFFF)}) {
                pixels += static_cast<char>(v >> 16);
                pixels += static_cast<char>((v >> 8) & 0xFF);
                pixels += static_cast<char>(v & 0xFF);
            }
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pixels);
            image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 4 /Height 1 "
                                                      "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
            images.push_back(image);
            xobjects.replaceKey("/P" + std::to_string(i), image);
        }
        QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
        form_resources.replaceKey("/XObject", xobjects.shallowCopy());
        form = QPDFObjectHandle::newStream(&pdf, form_content);
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>"));
        form.getDict().replaceKey("/Resources", form_resources);
        xobjects.replaceKey("/F0", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        page.replaceKey("/Resources", resources);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    }
};

std::string decoded(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What one placeholder's painting holds: from its "q <matrix> cm" to the "Q" that closes it (the content
// has no "Q" of its own: no glyph is filled as an outline).
std::vector<std::string> paintings(const std::string& content) {
    std::vector<std::string> out;
    const std::string open = "q 0.005 0 0 -0.01 0 1 cm\n";
    for (std::size_t at = content.find(open); at != std::string::npos; at = content.find(open, at + 1)) {
        const std::size_t end = content.find('Q', at + open.size());
        out.push_back(content.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    }
    return out;
}

// The glyph codes shown in `content`: each run shows "H" (002B) and "i" (004C), on one line or two.
std::size_t shown_h(const std::string& content) {
    return count(content, "<002B");
}
std::size_t shown_i(const std::string& content) {
    return count(content, "004C>");
}

struct Faces {
    std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    std::vector<render::DrawFace> faces{{"Test", "DejaVu Sans", std::string_view(), 0}};
    Faces() { faces[0].bytes = bytes; }
};

// Every stream the writer compressed holds what it reads back as, and is listed with its plain content.
void expect_written(const std::vector<render::PlacedContent>& written,
                    std::vector<QPDFObjectHandle> streams) {
    ASSERT_EQ(written.size(), streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::shared_ptr<Buffer> raw = streams[i].getRawStreamData();
        ASSERT_EQ(raw->getSize(), written[i].packed->getSize());
        EXPECT_EQ(std::memcmp(raw->getBuffer(), written[i].packed->getBuffer(), raw->getSize()), 0);
        EXPECT_EQ(decoded(streams[i]), written[i].plain);
    }
}

} // namespace

// Placeholders painted once each, by the page and by a form, in the order they were gathered: each content
// goes whole into the stream that paints it, in place of its painting, the rest of the stream kept. Large
// contents span several pieces of the writer, and their later runs take more bytes a glyph than their
// first ones (a line per glyph), without a glyph lost.
TEST(PdfText, PlaceholdersPaintedOnceAreWrittenIntoTheirStreamsWhole) {
    if (!render::harfbuzz() || !render::harfbuzz_subset())
        GTEST_SKIP() << "HarfBuzz's subsetter is not installed";
    struct Case {
        std::size_t runs0, flat0, runs1, runs2;
    };
    for (const Case& c : {Case{3, 3, 1, 2}, Case{40000, 4000, 5, 20000}, Case{30000, 30000, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.runs0) + " runs");
        Faces faces;
        ASSERT_FALSE(faces.bytes.empty());
        PageText text;
        text.add(c.runs0, c.flat0);
        text.add(c.runs1, 0);
        text.add(c.runs2, c.runs2 / 2);
        Page page(3, "0 0 m 1 1 l S\nq 1 0 0 1 5 5 cm /P0 Do Q\n(/P1 Do) Tj\n/P1 Do /F0 Do\n", "/P2 Do\n");
        std::vector<render::PlacedContent> written;
        std::vector<std::string> files{"a face file"};
        EXPECT_EQ(render::place_pdf_text(page.pdf, text.placeholders, faces.faces, &written, &files), 3u);
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(text.placeholders.page_glyphs.blocks(), 0u);

        const std::string content = decoded(page.page.getKey("/Contents"));
        EXPECT_EQ(content.rfind("0 0 m 1 1 l S\nq 1 0 0 1 5 5 cm q 0.005 0 0 -0.01 0 1 cm\n", 0), 0u);
        EXPECT_NE(content.find("Q Q\n(/P1 Do) Tj\nq 0.005"), std::string::npos);
        EXPECT_EQ(content.substr(content.size() - 9), "Q /F0 Do\n");
        const std::vector<std::string> painted = paintings(content);
        ASSERT_EQ(painted.size(), 2u);
        EXPECT_EQ(shown_h(painted[0]), c.runs0);
        EXPECT_EQ(shown_i(painted[0]), c.runs0);
        EXPECT_EQ(count(painted[0], " Tm\n"), c.runs0 + (c.runs0 - c.flat0));
        EXPECT_EQ(shown_h(painted[1]), c.runs1);
        const std::string form = decoded(page.form);
        ASSERT_EQ(paintings(form).size(), 1u);
        EXPECT_EQ(shown_h(form), c.runs2);
        EXPECT_EQ(shown_i(form), c.runs2);
        EXPECT_EQ(form.substr(form.size() - 2), "Q\n");
        expect_written(written, {page.form, page.page.getKey("/Contents")});
        // The resources name the fonts, not the placeholders.
        for (QPDFObjectHandle resources :
             {page.page.getKey("/Resources"), page.form.getDict().getKey("/Resources")}) {
            EXPECT_FALSE(resources.getKey("/XObject").hasKey("/P0"));
            EXPECT_TRUE(resources.getKey("/Font").hasKey("/T0_0"));
        }
    }
}

// Placeholders painted twice, never, or in another order than they were gathered: each painting still gets
// the whole content (a large one as much as a small one), and one painted otherwise than by its name
// becomes a form of its text.
TEST(PdfText, PlaceholdersPaintedOtherwiseKeepTheirWholeContent) {
    if (!render::harfbuzz() || !render::harfbuzz_subset())
        GTEST_SKIP() << "HarfBuzz's subsetter is not installed";
    struct Case {
        std::string content;
        std::size_t paintings0, paintings1; // how often the page paints each (the form paints none)
    };
    const Case cases[] = {
        {"/P0 Do\n/P1 Do\n/P0 Do\n", 2, 1}, // twice
        {"/P0 Do\n", 1, 0},                 // never
        {"/P1 Do /P0 Do\n", 1, 1},          // not in the order they were gathered
    };
    for (const Case& c : cases) {
        for (std::size_t runs : {std::size_t{4}, std::size_t{30000}}) {
            SCOPED_TRACE(c.content + std::to_string(runs) + " runs");
            Faces faces;
            PageText text;
            text.add(runs, runs / 2);
            text.add(7, 0);
            Page page(2, c.content, "0 0 m\n");
            std::vector<render::PlacedContent> written;
            EXPECT_EQ(render::place_pdf_text(page.pdf, text.placeholders, faces.faces, &written), 2u);
            const std::string content = decoded(page.page.getKey("/Contents"));
            std::size_t h = 0, i = 0;
            for (const std::string& painting : paintings(content)) {
                const std::size_t shown = shown_h(painting);
                EXPECT_TRUE(shown == runs || shown == 7) << shown;
                h += shown;
                i += shown_i(painting);
            }
            EXPECT_EQ(h, c.paintings0 * runs + c.paintings1 * 7);
            EXPECT_EQ(i, h);
            EXPECT_EQ(decoded(page.form), "0 0 m\n");
            expect_written(written, {page.page.getKey("/Contents")});
            if (c.paintings1 == 0) {
                // Its own form, under the fonts' names.
                QPDFObjectHandle made = page.images[1];
                EXPECT_TRUE(made.getDict().getKey("/Subtype").isNameAndEquals("/Form"));
                EXPECT_TRUE(made.getDict().getKey("/Resources").getKey("/Font").hasKey("/T0_0"));
                const std::string own = decoded(made);
                EXPECT_EQ(shown_h(own), 7u);
                EXPECT_EQ(count(own, " Tm\n"), 14u);
            }
        }
    }
}
