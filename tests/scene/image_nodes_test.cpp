#include <cmath>

#include <gtest/gtest.h>

#include "core/assets/image_asset.hpp"
#include "core/assets/png_codec.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/engine/builtins.hpp"
#include "core/model/shared_image.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/base64.hpp"
#include "core/util/regex.hpp"
#include "render/lib/svg_writer.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// An RGB PNG whose pixel (x, y) is (x, y, 7).
std::string gradient_png(std::uint32_t width, std::uint32_t height) {
    RasterImage image{width, height, PixelLayout::rgb, 8, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.samples.insert(image.samples.end(), {std::uint8_t(x), std::uint8_t(y), 7});
    std::string png;
    EXPECT_TRUE(encode_png(image, png).ok());
    return png;
}

RasterImage decoded(const json& node) {
    ImageDataHold hold;
    auto bytes = util::base64_decode(node_image_data(node, hold));
    auto image = decode_png(bytes.value_or(""));
    EXPECT_TRUE(image.ok());
    return image.ok() ? std::move(image).value() : RasterImage{};
}

struct ImageScene : Scene {
    ImageScene() {
        interp->resources.files["/work/p.png"] = gradient_png(200, 100);
        interp->resources.files["/work/pics/v.svg"] = "<svg viewBox='0 0 30 10'/>";
        interp->resources.allow_filesystem = false;
    }
    ObjectRef image(std::string src, Loc loc = Loc{2, 1, 10}) {
        return make("image", {{"src", txt(std::move(src))}}, loc);
    }
    ObjectRef crop(double x, double y, double w, double h) {
        return make("box", {{"offset", pair(x, y)}, {"size", pair(w, h)}});
    }
    Result<json> placed(const ObjectRef& material, ArgMap named = {}) {
        auto r = place(material, std::move(named));
        if (!r.ok())
            return std::move(r).error();
        return node_of(*r);
    }
};

TEST(ImageMaterial, SizeFromPixelsOrFromTheRequest) {
    ImageScene scene;
    ObjectRef p = scene.image("p.png");
    struct Case {
        Value size;
        double width, height;
    } cases[] = {
        {Value::null(), 200 * 25.4 / 96, 100 * 25.4 / 96},
        {pair(num(40, "mm"), auto_word()), 40, 20},
        {pair(auto_word(), num(10, "mm")), 20, 10},
        {pair(num(40, "mm"), num(40, "mm")), 40, 40},
    };
    for (const Case& c : cases) {
        ArgMap named;
        if (!c.size.is_null())
            named.insert_or_assign("size", c.size);
        auto node = scene.placed(p, named);
        ASSERT_TRUE(node.ok()) << node.error().message;
        EXPECT_DOUBLE_EQ(jnum((*node)["width"]), c.width);
        EXPECT_DOUBLE_EQ(jnum((*node)["height"]), c.height);
        EXPECT_EQ((*node)["kind"], "image");
        EXPECT_EQ((*node)["intrinsicWidth"], 200);
        EXPECT_EQ((*node)["fit"], "contain");
        EXPECT_FALSE(node->contains("crop"));
    }
    auto fitted = scene.placed(p, {{"fit", txt("cover")}});
    ASSERT_TRUE(fitted.ok());
    EXPECT_EQ((*fitted)["fit"], "cover");
}

TEST(ImageMaterial, CropCutsPixelsPerPlacement) {
    ImageScene scene;
    ObjectRef p = scene.image("p.png");
    auto right = scene.placed(p, {{"crop", Value::object(scene.crop(0.5, 0, 0.5, 1))}});
    ASSERT_TRUE(right.ok()) << right.error().message;
    EXPECT_EQ((*right)["intrinsicWidth"], 100);
    EXPECT_EQ((*right)["intrinsicHeight"], 100);
    EXPECT_DOUBLE_EQ(jnum((*right)["width"]), 100 * 25.4 / 96);
    RasterImage cut = decoded(*right);
    EXPECT_EQ(cut.samples[0], 100); // the first column is column 100 of the image
    auto corner = scene.placed(p, {{"crop", Value::object(scene.crop(0.5, 0, 0.5000000001, 1))}});
    ASSERT_TRUE(corner.ok());
    auto other = scene.placed(p, {{"crop", Value::object(scene.crop(0, 0.5, 0.1, 0.5))}});
    ASSERT_TRUE(other.ok());
    EXPECT_EQ((*other)["intrinsicWidth"], 20);
    EXPECT_NE((*other)["data"], (*right)["data"]);
    // A crop that is not a box is ignored.
    auto ignored = scene.placed(p, {{"crop", num(3)}});
    ASSERT_TRUE(ignored.ok());
    EXPECT_EQ((*ignored)["intrinsicWidth"], 200);
}

// Every placement, crop and paint of one file refers to one shared copy of its Base64 text: the nodes hold
// a short handle, the same for the same content under another name, and the load keeps the copy.
TEST(ImageMaterial, PlacementsShareOneCopyOfTheFile) {
    ImageScene scene;
    scene.interp->resources.files["/work/copy.png"] = scene.interp->resources.files["/work/p.png"];
    ObjectRef p = scene.image("p.png");
    std::vector<json> nodes;
    for (const ObjectRef& material : {p, p, scene.image("copy.png"), scene.image("./pics/../p.png")}) {
        auto node = scene.placed(material);
        ASSERT_TRUE(node.ok()) << node.error().message;
        nodes.push_back(std::move(*node));
    }
    const std::string handle = nodes[0]["data"].get<std::string>();
    EXPECT_TRUE(is_image_handle(handle)) << handle.substr(0, 80);
    EXPECT_LT(handle.size(), 40u);
    for (const json& node : nodes)
        EXPECT_EQ(node["data"], handle);
    ImageDataHold hold;
    EXPECT_EQ(node_image_data(nodes[0], hold), util::base64_encode(gradient_png(200, 100)));
    // Two crops of the same window share one copy; another window has its own.
    std::vector<std::string> crops;
    for (double x : {0.5, 0.5, 0.25}) {
        auto cut = scene.placed(p, {{"crop", Value::object(scene.crop(x, 0, 0.5, 1))}});
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        crops.push_back((*cut)["data"].get<std::string>());
        EXPECT_TRUE(is_image_handle(crops.back()));
    }
    EXPECT_EQ(crops[0], crops[1]);
    EXPECT_NE(crops[0], crops[2]);
    EXPECT_NE(crops[0], handle);
    // An image paint of the file carries the same handle into every shape it fills.
    auto paint =
        call_colour_builtin(*scene.interp, "image_fill", {}, {{"src", txt("copy.png")}}, Loc{3, 1, 0});
    ASSERT_TRUE(paint.ok()) << paint.error().message;
    const Value* data = find_attr(paint->as_object()->read()->args, "data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->as_text().text, handle);
    // The load keeps one copy of each: the file and its two crops.
    EXPECT_EQ(scene.interp->images.shared.size(), 3u);
}

// A stylesheet's image paint, applied to every element that a rule matches, reads and decodes its file once
// for the load and paints each element with the handle of the one shared copy that image() and image_fill
// use: once read, the file may even be gone.
TEST(ImageMaterial, StylesheetImagePaintsShareTheLoadsCopy) {
    ImageScene scene;
    ASSERT_TRUE(load_stylesheet(scene.interp->style_rules, scene.interp->resources,
                                "rect.t { fill: image(\"p.png\", cover); }", scene.interp->current_file,
                                Loc{1, 1, 0}, std::nullopt, {})
                    .ok());
    auto pic = scene.placed(scene.image("p.png"));
    ASSERT_TRUE(pic.ok()) << pic.error().message;
    std::vector<json> fills;
    for (int i = 0; i < 4; ++i) {
        auto node = scene.placed(scene.make("rect", {{"size", pair(20, 10)}, {"class", txt("t")}}));
        ASSERT_TRUE(node.ok()) << node.error().message;
        fills.push_back((*node)["fill"]);
        scene.interp->resources.files.erase("/work/p.png");
    }
    for (const json& fill : fills) {
        EXPECT_EQ(fill["kind"], "imagePaint");
        EXPECT_EQ(fill["fit"], "cover");
        EXPECT_EQ(fill["width"], 200);
        EXPECT_EQ(fill["data"], (*pic)["data"]);
    }
    EXPECT_EQ(scene.interp->images.shared.size(), 1u);
}

// A shared copy lives while something holds it; its handle then reads as no data rather than another
// image's.
TEST(ImageMaterial, HandleOfAReleasedCopyReadsAsNoData) {
    std::string handle;
    {
        SharedImageRef image = share_image_data(util::base64_encode("quivane shared image test"));
        handle = image->handle;
        EXPECT_EQ(share_image_data(util::base64_encode("quivane shared image test")), image);
        SharedImageRef hold;
        EXPECT_EQ(image_data_text(handle, hold), image->base64);
        EXPECT_EQ(image_base64_text(handle, hold), image->base64);
    }
    SharedImageRef hold;
    EXPECT_EQ(image_data_text(handle, hold), "");
    EXPECT_EQ(hold, nullptr);
    // Text that is not a handle reads as itself; Base64 never has the form of a handle.
    EXPECT_EQ(image_data_text("AAAA", hold), "AAAA");
    EXPECT_FALSE(is_image_handle(util::base64_encode("image:0123456789abcdef")));
    SharedImageRef broken = share_image_data("not base64!");
    EXPECT_EQ(image_base64_text(broken->handle, hold), "");
}

// One load reads and decodes an image file once, whatever the number of its calls, placements and crops:
// once read, the file may even be gone.
TEST(ImageMaterial, EachFileIsDecodedOncePerLoad) {
    ImageScene scene;
    ObjectRef p = scene.image("p.png");
    auto whole = scene.placed(p);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    auto cut = scene.placed(p, {{"crop", Value::object(scene.crop(0.5, 0, 0.5, 1))}});
    ASSERT_TRUE(cut.ok()) << cut.error().message;
    scene.interp->resources.files.erase("/work/p.png");
    ObjectRef again = scene.image("p.png");
    for (const ObjectRef& material : {p, again}) {
        auto placed = scene.placed(material);
        ASSERT_TRUE(placed.ok()) << placed.error().message;
        EXPECT_EQ((*placed)["data"], (*whole)["data"]);
        auto cut_again = scene.placed(material, {{"crop", Value::object(scene.crop(0.5, 0, 0.5, 1))}});
        ASSERT_TRUE(cut_again.ok()) << cut_again.error().message;
        EXPECT_EQ((*cut_again)["data"], (*cut)["data"]);
        EXPECT_EQ((*cut_again)["intrinsicWidth"], 100);
    }
    // Another file is still read.
    EXPECT_EQ(scene.placed(scene.image("q.png")).error().code, "E_ASSET");
}

TEST(ImageMaterial, CropFailures) {
    ImageScene scene;
    ObjectRef p = scene.image("p.png");
    struct Case {
        ObjectRef box;
        std::string expected;
    } cases[] = {
        {scene.crop(0.6, 0, 0.5, 1), "E_CROP: crop 使用 0–1 范围的归一化矩形"},
        {scene.crop(0, 0, 0, 1), "E_CROP: crop 使用 0–1 范围的归一化矩形"},
        {scene.crop(-0.1, 0, 0.5, 1), "E_CROP: crop 使用 0–1 范围的归一化矩形"},
        {scene.make("box", {{"offset", pair(0, 0)}}), "E_CROP: crop 使用 0–1 范围的归一化矩形"},
        {scene.crop(0, 0, 0.002, 1), "E_IMAGE: 裁剪区域小于一个像素"},
    };
    for (const Case& c : cases) {
        auto node = scene.placed(p, {{"crop", Value::object(c.box)}});
        ASSERT_FALSE(node.ok());
        EXPECT_EQ(node.error().code + ": " + node.error().message, c.expected);
        EXPECT_EQ(node.error().loc.line, 2u); // the material's place
    }
    // Any crop of an SVG, even the whole picture.
    auto svg = scene.placed(scene.image("pics/v.svg"), {{"crop", Value::object(scene.crop(0, 0, 1, 1))}});
    ASSERT_FALSE(svg.ok());
    EXPECT_EQ(svg.error().code + ": " + svg.error().message, "E_IMAGE: SVG 不支持像素裁剪");
}

TEST(ImageMaterial, SourceIsFoundBesideTheDocumentThatMadeTheMaterial) {
    ImageScene scene;
    ObjectRef material = scene.image("v.svg");
    {
        auto writer = material->write();
        writer->file = "/work/pics/module.qui";
    }
    auto node = scene.placed(material);
    ASSERT_TRUE(node.ok()) << node.error().message;
    EXPECT_EQ((*node)["mime"], "image/svg+xml");
    EXPECT_DOUBLE_EQ(jnum((*node)["width"]), 30 * 25.4 / 96);
    auto missing = scene.placed(scene.image("nowhere.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "E_ASSET");
}

// The placed 200 × 100 PNG written as SVG: a data URI holding the PNG in one definition of the unit square,
// and the placement a reference to it scaled to its size in millimetres.
TEST(ImageMaterial, WrittenAsSvgImageWithDataUri) {
    ImageScene scene;
    auto node = scene.placed(scene.image("p.png"));
    ASSERT_TRUE(node.ok());
    render::SvgDefinitions defs;
    auto markup = render::write_svg_node(*node, defs, AffineTransform::identity());
    ASSERT_TRUE(markup.ok()) << markup.error().message;
    const auto use_re =
        util::Regex::compile("<use xlink:href='#image-0' transform='matrix\\(([^ ]*) 0 0 ([^ ]*) 0 0\\)'");
    std::optional<util::RegexMatch> m = use_re->find(*markup);
    ASSERT_TRUE(m) << *markup;
    EXPECT_EQ(m->group(*markup, 1), "52.916667"); // 200 px at 96 DPI, to 1e-6 mm
    EXPECT_EQ(m->group(*markup, 2), "26.458333");
    ASSERT_EQ(defs.size(), 1u);
    const auto image_re =
        util::Regex::compile("^<image id='image-0' width='1' height='1' preserveAspectRatio='none' "
                             "xlink:href='data:image/png;base64,([^']*)'/>$");
    std::optional<util::RegexMatch> d = image_re->find(defs[0]);
    ASSERT_TRUE(d) << defs[0].substr(0, 200);
    auto image = decode_png(util::base64_decode(d->group(defs[0], 1)).value_or(""));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, 200u);
    EXPECT_EQ(image->height, 100u);
    // A second placement refers to the same definition.
    auto again = render::write_svg_node(*node, defs, AffineTransform::identity());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(use_re->find(*again));
    EXPECT_EQ(defs.size(), 1u);
}

// A node that still carries a pixel window has it cut by the writer; other media keep it as a window.
TEST(ImageMaterial, WriterCutsThePngWindow) {
    json node = new_scene_node("image", 10, 10);
    node["mime"] = "image/png";
    node["data"] = util::base64_encode(gradient_png(4, 4));
    node["crop"] = {{"x", 2}, {"y", 1}, {"width", 2}, {"height", 2}};
    render::SvgDefinitions defs;
    auto markup = render::write_svg_node(node, defs, AffineTransform::identity());
    ASSERT_TRUE(markup.ok());
    EXPECT_EQ(markup->find("clip-path"), std::string::npos);
    ASSERT_EQ(defs.size(), 1u);
    std::optional<util::RegexMatch> m = util::Regex::compile("base64,([^']*)'")->find(defs[0]);
    ASSERT_TRUE(m);
    auto image = decode_png(util::base64_decode(m->group(defs[0], 1)).value_or(""));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->samples[0], 2);
    EXPECT_EQ(image->samples[1], 1);

    node["crop"] = {{"x", 9}, {"y", 0}, {"width", 2}, {"height", 2}};
    auto outside = render::write_svg_node(node, defs, AffineTransform::identity());
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message, "裁剪区域小于一个像素");
    EXPECT_EQ(outside.error().file, "");

    node["mime"] = "image/svg+xml";
    auto window = render::write_svg_node(node, defs, AffineTransform::identity());
    ASSERT_TRUE(window.ok());
    EXPECT_NE(window->find("clip-path"), std::string::npos);
}

} // namespace
} // namespace quivane::core::testing
