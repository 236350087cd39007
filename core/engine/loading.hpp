#pragma once
// Loading an entry document into a SceneDocument.

#include <string_view>

#include "core/engine/scene_document.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Reads, parses and runs the entry document at `path` (as the user typed it) and returns what its canvas
// holds, or the first diagnostic met.
Result<SceneDocument> evaluate_document_file(std::string_view path);

} // namespace quivane::core
