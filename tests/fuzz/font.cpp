// Fuzz target: font file bytes through our sfnt reader (faces of plain files and collections, names,
// metrics, embedding permissions), the cutting of a face out of a collection, the database's reading of a
// file, the embedding and coverage check and HarfBuzz shaping of a short text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_database.hpp"
#include "core/fonts/loaded_face.hpp"
#include "core/fonts/sfnt_reader.hpp"
#include "core/fonts/shaping.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view bytes) {
    for (std::uint32_t index = 0; index < 3; ++index) {
        if (auto face = parse_font_face(bytes, index)) {
            (void)read_face_info(*face);
            (void)read_face_metrics(*face);
            (void)read_face_weight_italic(*face);
            (void)font_embedding_refusal(*face);
        }
        if (auto cut = extract_collection_face(bytes, index)) {
            // A cut-out face is a whole one-face file whose tables start on 4-byte boundaries, and it
            // parses when its source face did.
            if (is_font_collection(bytes) && cut->size() % 4 != 0)
                std::abort();
            if (parse_font_face(bytes, index) && !parse_font_face(*cut, 0))
                std::abort();
        }
        (void)check_font_embedding(bytes, index, "Hi \u05d0\u4e2d");
    }
    auto shared = std::make_shared<const std::string>(bytes);
    (void)read_font_faces(shared);
    FontRecord record;
    record.face = LoadedFace::load(shared, 0);
    ShapedRun run = shape_text_run(record, "AV Hi\n\u05d0\u05d1 1", 10);
    if (!(run.width >= 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
