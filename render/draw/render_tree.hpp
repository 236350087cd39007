#pragma once
// The document's own SVG parsed by the SVG reader, with a font set that holds only the document's faces:
// PNG and PDF output draw exactly the picture of the SVG output, in the fonts the text layout used.

#include <memory>

#include <optional>
#include <string>
#include <vector>

#include "render/draw/draw_module.hpp"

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
    // Draws the whole tree into `cr`, whose current transform maps tree units to the target; the error
    // message on failure.
    std::optional<std::string> draw(cairo_t* cr) const;

private:
    std::unique_ptr<State> state_;
};

// The tree, or the error message in `error`. The text is set in `faces` (the document's faces, or copies of
// them that stand in for them under the same family names), or in `input.faces`.
std::optional<RenderTree> build_render_tree(const DrawInput& input, const std::vector<DrawFace>& faces,
                                            std::string& error);
std::optional<RenderTree> build_render_tree(const DrawInput& input, std::string& error);

} // namespace quivane::render
