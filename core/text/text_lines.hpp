#pragma once
// Line assembly, the second half of text layout: measured clusters in, positioned items out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/loaded_face.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

struct FontContext;

// One unit of layout: a grapheme cluster of a text span, or an inline formula (text U+FFFC).
struct TextCluster {
    std::string text;
    std::string_view color; // held by the layout for as long as its clusters
    // The face key as the context's font table holds it (which outlives the layout); null for a line feed,
    // an uncovered cluster, a formula.
    const std::string* face = nullptr;
    std::optional<nlohmann::json> formula;
    std::size_t end = 0; // byte offset just past the cluster in the combined text
    double font_size = 0;
    double width = 0;
    double ascent = 0;
    double descent = 0; // positive downward
    std::uint16_t weight = 400;
    bool italic = false;
    bool display = false; // a display formula ($$...$$), set centred on a line of its own
};

struct AssembledLines {
    nlohmann::json items = nlohmann::json::array(); // line after line, each in visual order
    double width = 0;
    double height = 0;
    double ascent = 0; // of the first line
};

// Runs shaped whole, by face, text, direction and size, with their glyphs when the context keeps them: the
// same runs come back in many texts (a word, the part of a label in another script, a tick label) and in
// the tries of filling a wrapped line. Shaping is a function of those alone, so a kept run is the run
// shaped again. A run is kept when it comes a second time. Bounded in count and bytes (long runs are not
// kept): a full memo starts again.
class ShapedRunMemo {
public:
    // The advance of `text` in the face `face_key` of `fonts` (shape_run_glyphs, or shape_run_width when the
    // context keeps no glyphs), its glyphs appended to `glyphs` when it keeps them.
    double shape(const FontContext& fonts, const std::string& face_key, std::string_view text, bool rtl,
                 double size_mm, std::vector<ShapedGlyph>& glyphs);

private:
    // A run by its face (the font table's one string of the key, so compared by address), size, direction
    // and whether glyphs are kept, and its text; looked up by a view of the text, without a key written,
    // by a hash computed once.
    struct Key {
        const std::string* face = nullptr;
        double size = 0;
        std::uint8_t flags = 0;
        std::string text;
        std::size_t hash = 0;
    };
    struct KeyView {
        const std::string* face = nullptr;
        double size = 0;
        std::uint8_t flags = 0;
        std::string_view text;
        std::size_t hash = 0;
    };
    static std::size_t hash_of(const std::string* face, double size, std::uint8_t flags,
                               std::string_view text);
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const { return key.hash; }
        std::size_t operator()(const Key& key) const { return key.hash; }
    };
    struct KeyEqual {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            const KeyView x = view(a), y = view(b);
            return x.face == y.face && x.size == y.size && x.flags == y.flags && x.text == y.text;
        }
    };
    static KeyView view(const Key& key) { return {key.face, key.size, key.flags, key.text, key.hash}; }
    static KeyView view(const KeyView& key) { return key; }
    struct Shaped {
        double width = 0;
        std::vector<ShapedGlyph> glyphs;
    };
    std::unordered_map<Key, Shaped, KeyHash, KeyEqual> runs_;
    // Of the keys (as written out: size, flags, face key, a separator, text) and glyphs kept.
    std::size_t bytes_ = 0;
    // The hashes of the runs shaped once and not kept: a run is kept when it comes a second time, so that
    // the runs that never come back (a label's part that holds its number) cost no copy of their key and
    // glyphs. A hash shared by two runs only keeps a run at its first coming.
    std::unordered_set<std::size_t> seen_;
};

// Breaks, orders, shapes and aligns the clusters (whose formulas move into the result). `align` is the
// argument object's "align" value (null when absent). With a wrap width, lines are filled by the width they
// have when set (their runs shaped whole), the same width the final check measures, so a line that filling
// chose passes it. Fails with E_LAYOUT at `file` and `loc` for a cluster wider than the wrap width, an
// unknown alignment, or a shaped line wider than the wrap width. Runs are shaped through `runs` when given.
Result<AssembledLines> assemble_lines(std::vector<TextCluster> clusters, const std::string& combined,
                                      std::optional<double> wrap_width, double line_height,
                                      const nlohmann::json& align, FontContext& fonts, std::string_view file,
                                      Loc loc, ShapedRunMemo* runs = nullptr);

// Whether every character of `text` has the Unicode White_Space property (true for the empty text).
bool is_all_white_space(std::string_view text);

} // namespace quivane::core
