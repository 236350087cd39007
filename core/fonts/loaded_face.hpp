#pragma once
// A face parsed once and kept: its bytes, its HarfBuzz face and font (scaled in font units), its vertical
// metrics and the weight and italic flag glyph items report. Parsed faces are shared per face key for the
// whole process (`loaded_face_for_key`), so a face chosen by many evaluations, or measured for every
// cluster of a text, is parsed once.
//
// Also here: the embedding and coverage check of a face (`check_font_embedding`) and its cached form
// (`FaceCheck`), which the fallback scan of font resolution keeps per face and per process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fonts/glyph_outline.hpp"
#include "core/fonts/sfnt_reader.hpp"
#include "core/util/shared_bytes.hpp"

struct hb_font_t;

namespace quivane::core {

// One glyph of a shaped run, in font units (the face's units per em), in the order HarfBuzz sets the glyphs
// from left to right: its index in the face, the byte offset in the run's text where its cluster begins,
// how far it moves the pen, and how far it stands off the pen (y up).
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;
    std::int32_t advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
};

class LoadedFace {
public:
    // Face `index` of `bytes`; never fails: bytes that do not parse give a face with `parsed()` false.
    static std::shared_ptr<const LoadedFace> load(util::SharedBytes bytes, std::uint32_t index);
    ~LoadedFace();
    LoadedFace(const LoadedFace&) = delete;
    LoadedFace& operator=(const LoadedFace&) = delete;

    std::string_view bytes() const { return bytes_.view(); }
    const util::SharedBytes& shared_bytes() const { return bytes_; }
    std::uint32_t index() const { return index_; }
    bool parsed() const { return parsed_; }
    const FaceMetrics& metrics() const { return metrics_; }
    const FaceWeightItalic& weight_italic() const { return weight_italic_; }
    // The sum of the advances, in font units, of `text` shaped by HarfBuzz in one direction (script and
    // language guessed from the text, no features but the script's defaults); 0 when the bytes do not parse.
    double advance(std::string_view text, bool rtl) const;
    // The glyphs of the same shaping (their advances add up to `advance`), appended to `out`; nothing when
    // the bytes do not parse.
    void shape(std::string_view text, bool rtl, std::vector<ShapedGlyph>& out) const;
    // The glyph the character map gives `cp`; none when the bytes do not parse or the map has no glyph
    // (or glyph 0) for it.
    std::optional<std::uint32_t> nominal_glyph(char32_t cp) const;
    // Draws the outline of `glyph` in font units (y up) into `sink`; nothing for a face that does not parse.
    void draw_glyph(std::uint32_t glyph, GlyphOutlineSink& sink) const;

private:
    LoadedFace() = default;
    util::SharedBytes bytes_;
    std::uint32_t index_ = 0;
    bool parsed_ = false;
    FaceMetrics metrics_;
    FaceWeightItalic weight_italic_;
    hb_font_t* font_ = nullptr;
};

// The parsed face of the font record with face key `key` (whose bytes are `bytes`, face 0), shared by
// every evaluation of the process. A bounded number of faces is kept; a face still in use by a record stays
// alive after it leaves the cache.
std::shared_ptr<const LoadedFace> loaded_face_for_key(std::string_view key, util::SharedBytes bytes);

// Why a face may not be embedded, from its embedding permissions (bits 0x0002, 0x0100, 0x0200 in this
// order) and, failing those, its variable outlines: "禁止嵌入", "禁止子集嵌入", "仅允许位图嵌入" or
// "尚不支持变量字体嵌入"; none when embedding is allowed.
std::optional<std::string> font_embedding_refusal(const SfntFace& face);

// Characters a covering face need not map: Unicode white space, the zero width joiner and the variation
// selectors U+FE00 to U+FE0F.
bool skipped_for_coverage(char32_t cp);

// Everything the resolution asks of a face, computed once from its bytes: whether it parses, why it may
// not be embedded, and which characters its character map gives a glyph (other than glyph 0).
struct FaceCheck {
    bool parsed = false;
    std::optional<std::string> refusal;
    std::vector<std::pair<char32_t, char32_t>> coverage; // sorted, disjoint inclusive ranges

    // Every character of `text` that is not skipped has a glyph.
    bool covers(std::string_view text) const;
};
FaceCheck make_face_check(std::string_view bytes, std::uint32_t index);

// The embedding and coverage check of face `index` of `bytes` for `text`: the refusal reason (none when
// the bytes do not parse), and whether every visible character has a glyph (false when they do not parse).
struct EmbeddingCheck {
    std::optional<std::string> refusal;
    bool covered = false;
};
EmbeddingCheck check_font_embedding(std::string_view bytes, std::uint32_t index, std::string_view text);

} // namespace quivane::core
