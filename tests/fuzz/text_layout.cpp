// Fuzz target: a text through layout: span splitting with its dollar formulas, grapheme clusters, line
// breaking, bidirectional levels and run order, shaping and justification. The first byte chooses the
// alignment and the wrap width; the rest is the content (valid UTF-8 only, as documents are). The faces
// are the DejaVu Sans fixture when the fuzzer finds it, else none (every character a box).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/text_items.hpp"
#include "core/text/text_layout.hpp"
#include "core/util/utf8.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

std::string fixture_font() {
    std::ifstream in(std::string(QUIVANE_FIXTURES) + "/fonts/DejaVuSans.ttf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run(std::string_view bytes) {
    if (bytes.empty() || !quivane::util::is_valid_utf8(bytes.substr(1)))
        return;
    static const std::string font = fixture_font();
    const unsigned options = static_cast<unsigned char>(bytes[0]);
    static const char* const aligns[] = {"left", "center", "right", "justify"};
    nlohmann::json request = {{"content", std::string(bytes.substr(1))}, {"align", aligns[options & 3]}};
    if (!font.empty())
        request["font_family"] = "DejaVu Sans";
    std::optional<double> width;
    if (options & 4)
        width = 1.0 + static_cast<double>(options >> 3) * 2.0; // 1 to 63 mm

    Interpreter interp;
    interp.current_file = "/fuzz/main.qui";
    interp.resources.allow_filesystem = false;
    interp.fonts = std::make_shared<FontContext>(false);
    if (!font.empty())
        register_font_bytes(*interp.fonts, "/fuzz/DejaVuSans.ttf", font);
    auto node = layout_text(request, width, *interp.fonts, interp, "/fuzz/main.qui", Loc{1, 1, 0});
    if (!node.ok())
        return;
    // Every item stands inside the node's width (with the shaped-width tolerance) when it was wrapped.
    for (const auto& held : (*node)["runs"]) {
        const nlohmann::json item = glyph_item_json(held);
        const double x = item.value("x", 0.0), w = item.value("width", 0.0);
        if (width && (x < -0.05 - 1e-9 || x + w > *width + 0.05 + 1e-9) && item.value("kind", "") != "box")
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
