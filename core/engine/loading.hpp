#pragma once
// Loading an entry document into a SceneDocument.

#include <string_view>

#include "core/engine/services.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"

namespace quivane::core {

// Reads, parses and runs the entry document at `path` (as the user typed it) and returns what its canvas
// holds, or the first diagnostic met. The load's interpreter gets a copy of `services`.
Result<SceneDocument> evaluate_document_file(std::string_view path, const Services& services);

} // namespace quivane::core
