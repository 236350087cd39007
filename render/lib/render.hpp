#pragma once
// The render back ends: one call per output format, each returning the file's bytes or one diagnostic.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"
#include "render/lib/native_items.hpp"

namespace quivane::render {

// SVG document. `embed_fonts` only decides whether the document's font files become font-face rules.
// `recipes` rebuild the "fuse" and polar outlines of magnified nodes.
core::Result<std::string> render_svg_document(const core::SceneDocument& doc, bool embed_fonts,
                                              const core::RecipeBuilders& recipes = {});

// The same document without font-face rules, for the PNG module: split around the marker sets of at least
// `min_markers` markers and the paths of at least `min_path_bytes` bytes of path data, which it draws
// itself (see native_items.hpp). With nothing split off it is the markup of `render_svg_document`.
core::Result<NativeDocument> render_native_document(const core::SceneDocument& doc,
                                                    const core::RecipeBuilders& recipes,
                                                    std::size_t min_markers,
                                                    std::size_t min_path_bytes = SIZE_MAX);

} // namespace quivane::render
