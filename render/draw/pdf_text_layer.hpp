#pragma once
// The invisible text layer of a PDF: every formula's TeX source, one glyph per character, stretched over
// the formula's box and drawn fully transparent inside a marked-content span whose actual text is the
// source. Viewers then find, select and copy the source where the formula stands.

#include <cstdint>
#include <map>
#include <string>

#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quivane::render {

struct FormulaGlyph {
    std::uint16_t id = 0;
    double advance_em = 0;
};

class FormulaGlyphs {
public:
    virtual ~FormulaGlyphs() = default;
    virtual FormulaGlyph glyph(char32_t c) const = 0;
};

// A code of the layer's font: the one source character it stands for (its actual text, and its entry in
// the font's map to Unicode, through which every reader copies the source) and the glyph it is drawn with.
struct HiddenCode {
    char32_t character = 0;
    std::uint16_t glyph = 0;
    double advance_em = 0;
};

struct TextLayer {
    // Content-stream operators in millimetres, y downwards (the caller maps them onto the page); empty
    // when the document has no formula with a source.
    std::string content;
    // Every code used, by code: a character of the Basic Multilingual Plane is its own code; another, or one
    // whose code is taken, gets the first free code from U+E000 on (several characters may share a glyph,
    // as those the font lacks share the glyph of x, but never a code).
    std::map<std::uint16_t, HiddenCode> codes;
};

TextLayer formula_text_layer(const std::vector<const nlohmann::json*>& nodes, const FormulaGlyphs& font);

// A number in the plain decimal form of PDF content (no exponent), at f32 precision.
std::string pdf_number(double v);
// Whether pdf_number writes `v` as a number that PDF readers take: finite, and no larger in magnitude than
// the largest integer of the format (2^31 - 1). Parts of the text layer that would need larger numbers are
// left out.
bool pdf_number_fits(double v);

} // namespace quivane::render
