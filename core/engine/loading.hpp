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

struct Interpreter;

// Gives `interp` the font context of a load: through its services' maker, with system fonts unless they are
// disabled, keeping shaped glyphs only when the services' output draws them (Services::glyph_runs).
void set_load_font_context(Interpreter& interp);

// Parses and runs `text` as the entry document in `interp`, whose current file, services, resources and
// stack guard the caller has set up, and makes the SceneDocument from its canvas. The caller releases the
// load's state afterwards (release_load_state). evaluate_document_file does all of that around this step;
// the interpreter's fuzz target calls it directly on in-memory text.
Result<SceneDocument> run_entry_document(Interpreter& interp, std::string_view text);

} // namespace quivane::core
