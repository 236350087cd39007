#pragma once
// An interpreter for tests that lay out text: the scene and text services, the fixture font as its only font.

#include <memory>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::test {

// An interpreter of the document "/doc/a.qui" with the scene and text services and the fixture font
// (DejaVu Sans) as its only font; its load state is released at the end.
struct FixtureFontInterpreter {
    core::Interpreter interp;

    FixtureFontInterpreter() {
        interp.services = core::scene_services();
        core::add_text_services(interp.services);
        interp.current_file = "/doc/a.qui";
        interp.fonts = std::make_shared<core::FontContext>(false);
        core::register_font_bytes(*interp.fonts, font_fixture_path("DejaVuSans.ttf"),
                                  read_font_fixture("DejaVuSans.ttf"));
    }
    FixtureFontInterpreter(const FixtureFontInterpreter&) = delete;
    FixtureFontInterpreter& operator=(const FixtureFontInterpreter&) = delete;
    ~FixtureFontInterpreter() { core::release_load_state(interp); }
};

} // namespace quivane::test
