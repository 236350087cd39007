#pragma once
// The document's own SVG parsed by the SVG reader, with a font set that holds only the document's faces:
// PNG and PDF output draw exactly the picture of the SVG output, in the fonts the text layout used.

#include <memory>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"

typedef struct _cairo cairo_t;

namespace quivane::render {

class RenderTree {
public:
    struct State;
    explicit RenderTree(std::unique_ptr<State> state);
    RenderTree(RenderTree&&) noexcept;
    RenderTree& operator=(RenderTree&&) noexcept;
    ~RenderTree();

    // Size in the reader's user units (96 per inch).
    double width() const;
    double height() const;
    // Draws the whole tree into `cr`, whose current transform maps tree units to the target.
    core::Status draw(cairo_t* cr) const;

private:
    std::unique_ptr<State> state_;
};

core::Result<RenderTree> build_render_tree(const core::SceneDocument& doc, const core::RecipeBuilders& recipes);

} // namespace quivane::render
