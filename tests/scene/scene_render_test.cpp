/*
 * Renders placed materials to SVG text and checks the exact output. A Scene supplies the canvas,
 * place adds nodes to it, and document_of gathers those nodes into a document for
 * render_svg_document. One test pins the markup of a plain rectangle, the other renders a mixed
 * scene twice and compares the bytes.
 */
#include <gtest/gtest.h>

#include "core/model/scene_document.hpp"
#include "render/lib/render.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

// The canvas's nodes as a document of 80 x 60 mm.
SceneDocument document_of(Scene& scene) {
    SceneDocument doc;
    // The same 80 x 60 as the canvas that Scene registers.
    doc.width_mm = 80;
    doc.height_mm = 60;
    const auto& nodes = scene.canvas->read()->nodes;
    doc.elements.assign(nodes.begin(), nodes.end());
    return doc;
}

TEST(SceneRender, PlacedRectangleMarkup) {
    Scene scene;
    // The canvas has id 1 and this material id 2, so the placed instance gets 3, the number in the
    // data-id below.
    ObjectRef rect = scene.make("rect", {{"size", pair(10, 10)}});
    ASSERT_TRUE(scene.place(rect).ok());
    auto svg = render::render_svg_document(document_of(scene), true);
    ASSERT_TRUE(svg.ok()) << svg.error().message;
    // Placed at the origin, unturned and opaque: a bare group, the outline as four straight sides, and
    // no stroke attribute for a stroke that paints nothing.
    EXPECT_NE(
        svg->find(R"svg(<g data-id="instance-3"><path d="M0,0 L10,0 L10,10 L0,10 Z" fill="none"/></g>)svg"),
        std::string::npos)
        << *svg;
}

TEST(SceneRender, SameDocumentSameBytes) {
    // Each call builds its own Scene, so ids restart at one; with a shared interpreter the second
    // run would write other data-id values.
    auto render_once = [] {
        Scene scene;
        ObjectRef group = scene.make("group", {});
        // The anchor below names its target by id, so the group's id is read before anything is
        // placed in it.
        std::size_t group_id = group->read()->id;
        ObjectRef ellipse = scene.make("ellipse", {{"size", pair(20, 10)}, {"fill", txt("#cc3333")}});
        ObjectRef arc =
            scene.make("arc", {{"radius", num(10)}, {"end", num(120)}, {"line_style", txt("dashed")}});
        EXPECT_TRUE(scene
                        .place(group, ellipse,
                               {{"anchor", txt("center")},
                                {"target", Value::anchor(Anchor{group_id, 0, 0, std::nullopt})}})
                        .ok());
        EXPECT_TRUE(scene.place(group, arc, {{"offset", pair(12, 3)}}).ok());
        EXPECT_TRUE(scene.place(group, {{"rotation", num(30)}, {"opacity", num(0.5)}}).ok());
        EXPECT_TRUE(
            scene.place(scene.make("ring", {{"fill", txt("#00aa88")}}), {{"offset", pair(50, 30)}}).ok());
        return render::render_svg_document(document_of(scene), true).value();
    };
    std::string first = render_once();
    EXPECT_EQ(first, render_once());
    EXPECT_EQ(first.back(), '\n');
}

} // namespace
} // namespace quivane::core::testing
