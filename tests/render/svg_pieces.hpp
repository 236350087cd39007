#pragma once
// A document written with its drawing spilled in pieces, as the SVG file output writes it, for tests that
// compare it with the document written whole.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "render/lib/render.hpp"

namespace quivane::svg_test {

struct SpilledSvg {
    std::vector<std::string> pieces; // what went to the spill, in order
    std::string joined;              // the head, the pieces, the rest of the content and the tail
};

// `doc` written with fonts embedded, spilling its drawing whenever `threshold` bytes are held.
inline SpilledSvg write_svg_in_pieces(const core::SceneDocument& doc, std::size_t threshold) {
    SpilledSvg out;
    auto parts = render::render_svg_document_parts(
        doc, true, {},
        [&out](std::string_view piece) {
            out.pieces.emplace_back(piece);
            return core::ok_status();
        },
        threshold);
    EXPECT_TRUE(parts.ok());
    if (!parts.ok())
        return out;
    out.joined = render::svg_document_head(*parts);
    for (const std::string& piece : out.pieces)
        out.joined += piece;
    out.joined += parts->content;
    out.joined += render::kSvgDocumentTail;
    return out;
}

} // namespace quivane::svg_test
