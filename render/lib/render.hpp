#pragma once
// The render back ends: one call per output format, each returning the file's bytes or one diagnostic.

#include <string>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"

namespace quivane::render {

// SVG document. `embed_fonts` only decides whether the document's font files become font-face rules.
// `recipes` rebuild the "fuse" and polar outlines of magnified nodes.
core::Result<std::string> render_svg_document(const core::SceneDocument& doc, bool embed_fonts,
                                              const core::RecipeBuilders& recipes = {});

} // namespace quivane::render
