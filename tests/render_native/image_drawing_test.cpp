// Raster images and image paints as the drawing module draws them, the definitions each run of a split
// document carries, and the bound on the pixels a PNG export paints.

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/png_codec.hpp"
#include "core/assets/raster_image.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/base64.hpp"
#include "render/lib/render.hpp"
#include "render/native/export.hpp"

using nlohmann::json;
using namespace quivane;

namespace {

core::SceneDocument page_of(double w, double h) {
    core::SceneDocument doc;
    doc.width_mm = w;
    doc.height_mm = h;
    doc.background = std::make_shared<const json>("#ffffff");
    return doc;
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A `width` × `height` PNG of distinct colours (a quarter of it translucent when `alpha`), as Base64.
std::string picture_data(int width, int height, bool alpha) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = alpha && x < width / 2 && y < height / 2 ? 128 : 255;
            const std::uint32_t r = (x * 255 / width) * a / 255, g = (y * 255 / height) * a / 255,
                                b = ((x + y) % 2 ? 200 : 40) * a / 255;
            const std::uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(data + y * stride + x * 4, &pixel, 4);
        }
    cairo_surface_mark_dirty(surface);
    std::string png;
    cairo_surface_write_to_png_stream(surface, append_png, &png);
    cairo_surface_destroy(surface);
    return util::base64_encode(png);
}

json image_node(const std::string& data, double x, double y, double w, double h, int iw, int ih) {
    return {{"kind", "image"},
            {"x", x},
            {"y", y},
            {"width", w},
            {"height", h},
            {"data", data},
            {"mime", "image/png"},
            {"intrinsicWidth", iw},
            {"intrinsicHeight", ih}};
}

json image_paint(const std::string& data, int iw, int ih, const char* fit) {
    return {{"kind", "imagePaint"}, {"data", data}, {"mime", "image/png"},
            {"width", iw},          {"height", ih}, {"fit", fit}};
}

// Placements of one 12 × 8 image in every form the writer reads (its own size, stretched, covering its box,
// without smoothing, translucent, inside a turned group with a rounded clip), and the same file as the paint
// of a rectangle, an ellipse and a path (stretched, contained, covering), with a second image beside them.
core::SceneDocument picture_figure() {
    core::SceneDocument doc = page_of(60, 40);
    const std::string data = picture_data(12, 8, true), other = picture_data(5, 7, false);
    json cover = image_node(data, 18, 2, 10, 10, 12, 8);
    cover["fit"] = "cover";
    json stretch = image_node(data, 30, 2, 14, 5, 12, 8);
    stretch["fit"] = "stretch";
    json nearest = image_node(data, 2, 12, 18, 12, 12, 8);
    nearest["interpolation"] = "nearest";
    json faint = image_node(data, 46, 2, 12, 8, 12, 8);
    faint["opacity"] = 0.5;
    for (const json& node : {image_node(data, 2, 2, 12, 8, 12, 8), cover, stretch, nearest, faint,
                             image_node(other, 22, 14, 5, 7, 5, 7)})
        doc.elements.push_back(std::make_shared<const core::SceneItem>(node));
    json rounded = {
        {"kind", "group"},
        {"x", 30},
        {"y", 10},
        {"width", 16},
        {"height", 12},
        {"rotation", 8},
        {"contentWidth", 16},
        {"contentHeight", 12},
        {"clipPath", {{"d", "M3 0H13A3 3 0 0 1 16 3V9A3 3 0 0 1 13 12H3A3 3 0 0 1 0 9V3A3 3 0 0 1 3 0Z"}}},
        {"children", json::array({image_node(data, 0, 0, 16, 12, 12, 8)})}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(rounded));
    doc.elements.push_back(
        std::make_shared<const core::SceneItem>(json{{"kind", "rect"},
                                                     {"x", 2},
                                                     {"y", 26},
                                                     {"width", 16},
                                                     {"height", 12},
                                                     {"radius", 2},
                                                     {"fill", image_paint(data, 12, 8, "stretch")},
                                                     {"stroke", "#000000"},
                                                     {"strokeWidth", 0.4}}));
    doc.elements.push_back(
        std::make_shared<const core::SceneItem>(json{{"kind", "ellipse"},
                                                     {"x", 20},
                                                     {"y", 26},
                                                     {"width", 16},
                                                     {"height", 12},
                                                     {"fill", image_paint(data, 12, 8, "contain")},
                                                     {"opacity", 0.7}}));
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "path"},
             {"x", 40},
             {"y", 25},
             {"width", 18},
             {"height", 13},
             {"d", "M0 0L18 2L16 13L1 11Z"},
             {"fill", image_paint(data, 12, 8, "cover")},
             {"strokeStyle", {{"color", "#333333"}, {"width", 0.3}}}}));
    return doc;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // cairo's premultiplied ARGB
};

struct PngStream {
    const std::string* bytes;
    std::size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* in = static_cast<PngStream*>(closure);
    if (in->bytes->size() - in->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, in->bytes->data() + in->at, length);
    in->at += length;
    return CAIRO_STATUS_SUCCESS;
}

Picture read_picture(const std::string& png) {
    PngStream in{&png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &in);
    Picture out;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                std::uint32_t p;
                std::memcpy(&p, cairo_image_surface_get_data(surface) + y * stride + x * 4, 4);
                out.pixels.push_back(alpha ? p : p | 0xff000000u);
            }
    }
    cairo_surface_destroy(surface);
    return out;
}

// The share of pixels whose channels differ by more than `tolerance`; 1 when the sizes differ.
double differing_share(const Picture& a, const Picture& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(a.pixels[i] >> shift & 0xff) - int(b.pixels[i] >> shift & 0xff)) > tolerance) {
                ++differing;
                break;
            }
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The streams of a PDF that inflate (its page's content among them), one after the other.
std::string inflated_streams(const std::string& pdf) {
    std::string all;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
        std::size_t begin = at + 6;
        if (begin < pdf.size() && pdf[begin] == '\r')
            ++begin;
        if ((at >= 3 && pdf.compare(at - 3, 3, "end") == 0) || begin >= pdf.size() || pdf[begin] != '\n')
            continue;
        ++begin;
        const std::size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos)
            break;
        std::string out(64 * (end - begin) + 4096, '\0');
        std::size_t used = 0, got = 0;
        if (libdeflate_zlib_decompress_ex(d, pdf.data() + begin, end - begin, out.data(), out.size(), &used,
                                          &got) == LIBDEFLATE_SUCCESS)
            all += out.substr(0, got) + "\n";
    }
    libdeflate_free_decompressor(d);
    return all;
}

} // namespace

// Every placement and image paint of one file shares one image of the module, decoded once; a PDF holds one
// image object for each distinct image however often it is placed; and the module's pictures look as the
// reader draws the same markup (within smoothing at the pictures' edges).
TEST(ImageDrawing, PlacementsAndPaintsShareOneDecodedImage) {
    const core::SceneDocument doc = picture_figure();
    render::DrawingRoad road;
    road.pixels_per_mm = 96 / 25.4;
    auto split = render::render_native_document(doc, {}, 1, 1, &road);
    ASSERT_TRUE(split.ok()) << split.error().message;
    std::set<const render::NativeImage*> images;
    std::size_t pictures = 0, paints = 0;
    for (const render::NativeItem& item : split.value().items) {
        if (item.picture) {
            ++pictures;
            images.insert(item.picture->image.get());
        }
        if (item.is_path && item.shape().fill_picture) {
            ++paints;
            images.insert(item.shape().fill_picture->image.get());
        }
    }
    EXPECT_EQ(pictures, 7u);
    EXPECT_EQ(paints, 3u);
    EXPECT_EQ(images.size(), 2u);

    auto pdf = render::export_pdf(doc);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    // The translucent image with its soft mask, smoothed and (for the placement without smoothing) not, and
    // the opaque one.
    EXPECT_EQ(occurrences(pdf.value(), "/Subtype /Image"), 5u);

    for (double dpi : {96.0, 200.0}) {
        auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Picture a = read_picture(markup.value()), b = read_picture(native.value());
        EXPECT_LT(differing_share(a, b, 48), 0.02) << dpi;
    }
}

// Each run of a split document carries only the definitions its markup refers to: a figure of many clipped,
// gradient-filled shapes between shapes that the module draws would otherwise repeat every clip path and
// gradient in every run, and the reader would build them all again for each.
TEST(ImageDrawing, RunsHoldOnlyTheDefinitionsTheyReferTo) {
    core::SceneDocument doc = page_of(100, 60);
    json gradient = {
        {"kind", "linearGradient"},
        {"start", {0, 0}},
        {"end", {1, 0}},
        {"stops", {{{"offset", 0}, {"color", "#ff0000"}}, {{"offset", 1}, {"color", "#0000ff"}}}}};
    for (int i = 0; i < 40; ++i) {
        const double x = 2 + (i % 10) * 9.5, y = 2 + (i / 10) * 14;
        json filled = {{"kind", "rect"}, {"x", 0}, {"y", 0}, {"width", 8}, {"height", 6}, {"fill", gradient}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{
            {"kind", "group"},
            {"x", x},
            {"y", y},
            {"width", 8},
            {"height", 6},
            {"contentWidth", 8},
            {"contentHeight", 6},
            {"clipPath", {{"d", "M2 0H6A2 2 0 0 1 8 2V4A2 2 0 0 1 6 6H2A2 2 0 0 1 0 4V2A2 2 0 0 1 2 0Z"}}},
            {"children", json::array({filled})}}));
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{
            {"kind", "rect"}, {"x", x}, {"y", y + 7}, {"width", 8}, {"height", 4}, {"fill", "#338833"}}));
    }
    auto split = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(split.ok()) << split.error().message;
    std::size_t read = 0;
    for (const std::string& run : split.value().runs) {
        if (run.empty())
            continue;
        ++read;
        EXPECT_EQ(occurrences(run, "<clipPath"), 1u);
        EXPECT_EQ(occurrences(run, "<linearGradient"), 1u);
    }
    EXPECT_EQ(read, 40u);
    auto markup = render::export_png(doc, 96, {}, SIZE_MAX, SIZE_MAX);
    auto native = render::export_png(doc, 96, {}, 1, 1);
    ASSERT_TRUE(markup.ok() && native.ok());
    EXPECT_LT(differing_share(read_picture(markup.value()), read_picture(native.value()), 24), 0.002);
}

// The pixels a PNG would paint, each shape's box on the page weighted by its paint, are weighed before
// anything is drawn: thousands of page-sized translucent gradients, and tens of thousands of page-sized
// image-filled or plain shapes (a minute of drawing and more), are refused with the bound named, and the
// same shapes in a number that ordinary figures reach are drawn.
TEST(ImageDrawing, PaintingPastTheBoundIsRefusedBeforeDrawing) {
    const std::string tile = picture_data(4, 4, false);
    json gradient = {
        {"kind", "linearGradient"},
        {"stops", {{{"offset", 0}, {"color", "#ff0000"}}, {{"offset", 1}, {"color", "#0000ff"}}}}};
    struct Case {
        const char* name;
        json fill;
        double opacity;
        int count;
        bool refused;
    };
    const Case cases[] = {
        {"translucent gradients", gradient, 0.5, 3000, true},
        {"image paints", image_paint(tile, 4, 4, "stretch"), 1, 20000, true},
        {"plain colours", "#336699", 1, 80000, true},
        {"a few gradients", gradient, 0.5, 5, false},
    };
    for (const Case& c : cases) {
        core::SceneDocument doc = page_of(400, 400);
        for (int i = 0; i < c.count; ++i)
            doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "rect"},
                                                                                {"x", i % 1000 * 0.003},
                                                                                {"y", 0},
                                                                                {"width", 390},
                                                                                {"height", 390},
                                                                                {"radius", 5},
                                                                                {"fill", c.fill},
                                                                                {"opacity", c.opacity}}));
        auto png = render::export_png(doc, 96);
        if (c.refused) {
            ASSERT_FALSE(png.ok()) << c.name;
            EXPECT_EQ(png.error().code, "E_LIMIT") << c.name;
            EXPECT_NE(png.error().message.find("超过 PNG 可绘制的上限 150000000000 个"), std::string::npos)
                << c.name << ": " << png.error().message;
        } else {
            EXPECT_TRUE(png.ok()) << c.name;
        }
    }
}

// A plot's raster heat map is an image node that states no pixel size, its cells stretched over its box
// without smoothing. The module draws it from the file's own pixel grid (the reader would parse its Base64
// text out of the markup and decode it again): in a PDF one image object (and the soft mask of its
// translucent cells) without smoothing; in a PNG each cell flat in its own colour.
TEST(ImageDrawing, HeatMapPicturesAreDrawnByTheModule) {
    core::SceneDocument doc = page_of(60, 40);
    const int columns = 5, rows = 4;
    const std::string data = picture_data(columns, rows, true);
    doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "image"},
                                                                        {"x", 6},
                                                                        {"y", 4},
                                                                        {"width", 40},
                                                                        {"height", 30},
                                                                        {"data", data},
                                                                        {"mime", "image/png"},
                                                                        {"interpolation", "nearest"},
                                                                        {"fit", "stretch"},
                                                                        {"opacity", 1}}));
    render::DrawingRoad road;
    auto split = render::render_native_document(doc, {}, 1, 1, &road);
    ASSERT_TRUE(split.ok()) << split.error().message;
    const render::NativeItem* drawn = nullptr;
    for (const render::NativeItem& item : split.value().items)
        if (item.picture)
            drawn = &item;
    ASSERT_NE(drawn, nullptr);
    const render::NativePicture& picture = *drawn->picture;
    EXPECT_EQ(picture.image->width, 5u);
    EXPECT_EQ(picture.image->height, 4u);
    EXPECT_TRUE(picture.nearest);
    EXPECT_FALSE(picture.clipped);
    EXPECT_DOUBLE_EQ(drawn->frame.x0 + picture.x, 6);
    EXPECT_DOUBLE_EQ(drawn->frame.y0 + picture.y, 4);
    EXPECT_DOUBLE_EQ(picture.width, 40);
    EXPECT_DOUBLE_EQ(picture.height, 30);
    for (const std::string& run : split.value().runs)
        EXPECT_EQ(run.find("<image"), std::string::npos);
    EXPECT_TRUE(road.nearest_images.empty());

    auto pdf = render::export_pdf(doc);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    EXPECT_EQ(occurrences(pdf.value(), "/Subtype /Image"), 2u);
    EXPECT_EQ(occurrences(pdf.value(), "/Interpolate true"), 0u);
    // The picture is cut to its own rectangle, not to whole units of the page (which would move its edges
    // by up to half a point): the last clip before it is drawn is its box, in points.
    const std::string content = inflated_streams(pdf.value());
    const std::size_t shown = content.find(" Do");
    ASSERT_NE(shown, std::string::npos);
    const std::size_t clip = content.rfind(" re W n", shown);
    ASSERT_NE(clip, std::string::npos);
    std::istringstream rectangle(content.substr(content.rfind('\n', clip) + 1));
    double x = 0, y = 0, width = 0, height = 0;
    rectangle >> x >> y >> width >> height;
    constexpr double kPoints = 72 / 25.4;
    EXPECT_NEAR(x, 6 * kPoints, 0.01);
    EXPECT_NEAR(y, 4 * kPoints, 0.01);
    EXPECT_NEAR(width, 40 * kPoints, 0.01);
    EXPECT_NEAR(height, 30 * kPoints, 0.01);

    // Each cell's middle pixel: the cell's colour (as picture_data makes it) over the white page.
    constexpr double kDpi = 96;
    auto png = render::export_png(doc, kDpi);
    ASSERT_TRUE(png.ok()) << png.error().message;
    const Picture page = read_picture(png.value());
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int a = column < columns / 2 && row < rows / 2 ? 128 : 255;
            const int under = 255 - a; // the white page's share
            const int expected[3] = {(column * 255 / columns) * a / 255 + under,
                                     (row * 255 / rows) * a / 255 + under,
                                     ((column + row) % 2 ? 200 : 40) * a / 255 + under};
            const int px = static_cast<int>((6 + (column + 0.5) * 8) * kDpi / 25.4);
            const int py = static_cast<int>((4 + (row + 0.5) * 7.5) * kDpi / 25.4);
            ASSERT_LT(py * page.width + px, static_cast<int>(page.pixels.size()));
            const std::uint32_t pixel = page.pixels[static_cast<std::size_t>(py * page.width + px)];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(pixel >> (16 - 8 * c) & 0xff), expected[c], 2)
                    << "cell " << column << ", " << row << ", channel " << c;
        }
}

// A plot's heat map holds its pixels rather than their PNG file. Every output shows it exactly as it shows
// the node holding that file: the same SVG file (its markup and the ids that the content's digest names),
// the same PNG bytes and the same PDF streams, for translucent cells of every kind (fully transparent with
// a colour, faint, half, nearly opaque) and in each placement the writer treats apart.
TEST(ImageDrawing, HeatMapPixelsDrawAsTheirFile) {
    const std::uint32_t columns = 6, rows = 4;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t alphas[] = {0, 1, 127, 128, 200, 254, 255, 255};
    for (std::uint32_t i = 0; i < columns * rows; ++i)
        for (std::uint8_t channel : {std::uint8_t(i * 37 % 256), std::uint8_t(255 - i * 11),
                                     std::uint8_t(i * 101 % 256), alphas[i % 8]})
            rgba.push_back(channel);
    json held = {{"kind", "image"},
                 {"x", 0},
                 {"y", 0},
                 {"width", 40},
                 {"height", 30},
                 {"mime", "image/png"},
                 {"interpolation", "nearest"},
                 {"fit", "stretch"},
                 {"opacity", 1}};
    core::set_node_pixels(held, columns, rows, rgba);
    core::ImageDataHold storage;
    json filed = held;
    filed.erase("pixels");
    filed["data"] = std::string(core::node_image_data(held, storage));
    ASSERT_FALSE(filed["data"].get<std::string>().empty());

    struct Case {
        const char* name;
        double opacity, rotation;
    };
    const Case cases[] = {{"plain", 1, 0}, {"in a translucent group", 0.6, 0}, {"turned", 1, 12}};
    for (const Case& c : cases) {
        auto figure = [&](const json& image) {
            core::SceneDocument doc = page_of(60, 45);
            json group = {{"kind", "group"},
                          {"x", 8},
                          {"y", 6},
                          {"width", 40},
                          {"height", 30},
                          {"rotation", c.rotation},
                          {"opacity", c.opacity},
                          {"contentWidth", 40},
                          {"contentHeight", 30},
                          {"clip", {{"x", 0}, {"y", 0}, {"width", 40}, {"height", 30}}},
                          {"children", json::array({image})}};
            doc.elements.push_back(std::make_shared<const core::SceneItem>(group));
            return doc;
        };
        const core::SceneDocument pixels = figure(held), file = figure(filed);
        auto svg_pixels = render::render_svg_document(pixels, false, {});
        auto svg_file = render::render_svg_document(file, false, {});
        ASSERT_TRUE(svg_pixels.ok() && svg_file.ok()) << c.name;
        EXPECT_NE(svg_file.value().find("clip-path='url(#q"), std::string::npos) << c.name;
        EXPECT_EQ(svg_pixels.value(), svg_file.value()) << c.name;
        for (double dpi : {96.0, 300.0}) {
            auto png_pixels = render::export_png(pixels, dpi), png_file = render::export_png(file, dpi);
            ASSERT_TRUE(png_pixels.ok() && png_file.ok()) << c.name;
            EXPECT_TRUE(png_pixels.value() == png_file.value()) << c.name << " at " << dpi << " dpi";
        }
        auto pdf_pixels = render::export_pdf(pixels), pdf_file = render::export_pdf(file);
        ASSERT_TRUE(pdf_pixels.ok() && pdf_file.ok()) << c.name;
        EXPECT_GE(occurrences(pdf_pixels.value(), "/Subtype /Image"), 1u) << c.name;
        EXPECT_TRUE(inflated_streams(pdf_pixels.value()) == inflated_streams(pdf_file.value())) << c.name;
    }
}

// The drawing library's surfaces are at most 32,767 pixels a side. An image longer than that (a file placed
// as it is, or a heat map of as many cells, held as its pixels or as its file) is drawn from its pixels
// reduced to fit, in PNG and PDF as in SVG, and so is a crop of it that is still that long: its two
// halves, red and blue, stand where they stand in the file, and a PDF is written.
TEST(ImageDrawing, ImagesPastTheSurfaceSideAreDrawn) {
    const std::uint32_t long_side = 40000;
    core::RasterImage raster;
    raster.width = long_side;
    raster.height = 2;
    raster.layout = core::PixelLayout::rgba;
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < long_side; ++x)
            for (std::uint8_t channel : {std::uint8_t(x < long_side / 2 ? 220 : 20), std::uint8_t(30),
                                         std::uint8_t(x < long_side / 2 ? 20 : 220), std::uint8_t(255)})
                raster.samples.push_back(channel);
    std::string png;
    ASSERT_TRUE(core::encode_png(raster, png).ok());
    const std::string data = util::base64_encode(png);

    json placed = image_node(data, 5, 5, 90, 10, static_cast<int>(long_side), 2);
    placed["fit"] = "stretch";
    json held = {{"kind", "image"},
                 {"x", 5},
                 {"y", 5},
                 {"width", 90},
                 {"height", 10},
                 {"mime", "image/png"},
                 {"interpolation", "nearest"},
                 {"fit", "stretch"},
                 {"opacity", 1}};
    core::set_node_pixels(held, long_side, 2, raster.samples);
    json filed = held;
    filed.erase("pixels");
    filed["data"] = data;
    // A window of 36,000 pixels cut out of the file where it is drawn: the halves still meet in its middle.
    json cropped = placed;
    cropped["crop"] = {{"x", 2000}, {"y", 0}, {"width", long_side - 4000}, {"height", 2}};
    const struct {
        const char* name;
        json node;
    } cases[] = {{"placed file", placed},
                 {"heat map pixels", held},
                 {"heat map file", filed},
                 {"cropped file", cropped}};
    for (const auto& c : cases) {
        core::SceneDocument doc = page_of(100, 20);
        doc.elements.push_back(std::make_shared<const core::SceneItem>(c.node));
        auto png_out = render::export_png(doc, 96);
        ASSERT_TRUE(png_out.ok()) << c.name << ": " << png_out.error().message;
        const Picture picture = read_picture(png_out.value());
        ASSERT_EQ(picture.width, 378) << c.name;
        // A quarter and three quarters along the image, in its middle row.
        auto at = [&](double x_mm) {
            const int x = static_cast<int>(x_mm * 96 / 25.4), y = static_cast<int>(10 * 96 / 25.4);
            return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
        };
        EXPECT_GT(at(27.5) >> 16 & 0xff, 180u) << c.name;
        EXPECT_LT(at(27.5) & 0xff, 60u) << c.name;
        EXPECT_LT(at(72.5) >> 16 & 0xff, 60u) << c.name;
        EXPECT_GT(at(72.5) & 0xff, 180u) << c.name;
        auto pdf = render::export_pdf(doc);
        ASSERT_TRUE(pdf.ok()) << c.name << ": " << pdf.error().message;
        EXPECT_GE(occurrences(pdf.value(), "/Subtype /Image"), 1u) << c.name;
    }
}

// What a PNG paints is weighed from each mark's own box on the page: a path's is its path data's (a layer's
// area, a bar), not the box of the plot it stands in; a bar of a "bars" node paints its corners' box and an
// empty one nothing; what lies off the page counts for nothing; a group's content counts at the group's
// scale. Plain opaque colours count each pixel once.
TEST(ImageDrawing, PaintedPixelsAreEachMarksOwnBoxOnThePage) {
    auto rect = [](double x, double y, double w, double h) {
        return json{{"kind", "rect"}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"fill", "#336699"}};
    };
    json triangle = {{"kind", "path"},   {"x", 5},        {"y", 5},
                     {"width", 170},     {"height", 110}, {"d", "M10 10L30 10L30 20Z"},
                     {"fill", "#336699"}};
    // A histogram of 70,000 bins, one of them 2 × 50 mm and every other empty.
    json bars = {{"kind", "path"}, {"x", 5}, {"y", 5}, {"width", 170}, {"height", 110}, {"fill", "#336699"}};
    const double first[] = {10, 100, 12, 100, 12, 50, 10, 50};
    core::make_bars_node(bars, first);
    for (int i = 1; i < 70000; ++i) {
        const double x = 12 + i * 0.002;
        const double empty[] = {x, 100, x + 0.002, 100, x + 0.002, 100, x, 100};
        core::append_bar(bars, empty);
    }
    json group = {{"kind", "group"},
                  {"x", 100},
                  {"y", 10},
                  {"width", 40},
                  {"height", 40},
                  {"contentWidth", 20},
                  {"contentHeight", 20},
                  {"children", json::array({rect(0, 0, 10, 10)})}};
    const struct {
        const char* name;
        json node;
        double area; // square millimetres
    } cases[] = {
        {"a rectangle", rect(10, 10, 20, 10), 200},
        {"a rectangle half off the page", rect(170, 100, 20, 40), 200},
        {"a rectangle off the page", rect(200, 10, 20, 10), 0},
        {"a path in a plot's box", triangle, 200},
        {"bars, all but one empty", bars, 100},
        {"a group's content at its scale", group, 400},
    };
    const double per_mm = 600 / 25.4;
    for (const auto& c : cases) {
        core::SceneDocument doc = page_of(180, 120);
        doc.background = nullptr;
        doc.elements.push_back(std::make_shared<const core::SceneItem>(c.node));
        EXPECT_NEAR(render::png_painted_pixels(doc, 600), c.area * per_mm * per_mm, 1e-6 * per_mm * per_mm)
            << c.name;
    }
}
