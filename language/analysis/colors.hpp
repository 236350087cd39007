#pragma once
// Colours written in a document or stylesheet, for editors that draw swatches and open a colour picker:
// where each colour text stands and in which form it is written, the texts that replace it with a picked
// colour, and the conversion of channels between the colour models. Offsets are byte offsets into the
// stored text; nothing here ever fails on its input.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/color/color.hpp"
#include "language/analysis/context.hpp"

namespace quivane::language {

// One colour occurrence. `format` is "string" (a string literal in colour position, `quote` its quote),
// "constructor" (a constant rgb/hsv/oklch call) or "css" (stylesheet text); `quote` is empty for the last
// two.
struct ColorOccurrence {
    std::size_t from = 0;
    std::size_t to = 0;
    core::Color color;
    std::string_view format;
    std::string_view quote;
};

// The colours of `text` ordered by `from`; of overlapping colour texts only the one that starts first (at
// equal starts the one found first) is kept. `stylesheet` makes the whole text one stylesheet region;
// otherwise the style blocks of the document are.
std::vector<ColorOccurrence> find_color_occurrences(std::string_view text, bool stylesheet);

// The same, found once for the last few texts and kept while they are asked for again. Safe to call from
// any thread.
std::shared_ptr<const std::vector<ColorOccurrence>> kept_color_occurrences(std::string_view text,
                                                                           bool stylesheet);

// Starts finding the colours of `text`, the text of the document `uri`, through `run`, which runs the
// task it is given on another thread, unless they are kept already: find_document_colors and
// kept_color_occurrences of that text then wait for that scan instead of scanning again. What a server
// calls when a document changes, before anyone asks.
void scan_colors_ahead(std::string_view uri, std::shared_ptr<const std::string> text,
                       const std::function<void(std::function<void()>)>& run);

// The ColorEntry record of an occurrence: exactly the keys "alpha", "channels", "format", "from", "mapped",
// "quote", "rgba", "space", "to" (numbers as floats, offsets as integers).
nlohmann::json color_entry_json(const ColorOccurrence& occurrence);

// The most colours that the swatch requests answer with: an editor shows a few hundred, and a document of
// a hundred thousand colour texts would make an answer of tens of megabytes.
inline constexpr std::size_t kMaxDocumentColors = 10'000;

// The ColorEntry records of the stored document `uri` (the empty text when none is stored), the first
// kMaxDocumentColors of them; a uri ending in ".qcss" is a stylesheet.
nlohmann::json find_document_colors(const DocumentStore& documents, std::string_view uri);

// One channel of a presentation: six decimals, correctly rounded, then trailing zeros and a trailing point
// removed ("255", "127.5", "0.333333", "-0" for a small negative value).
std::string channel_text(double value);

// The four presentations (hex, rgb, hsv, oklch) of the picked colour (red, green, blue, alpha, each 0 to 1)
// for the range [from, to) of the stored document, written in the form of the colour found there: bare for
// stylesheets, in the string's own quote, or as a constructor call with a named alpha. Each item holds
// "from", "label", "space", "text", "to". Empty for a range that is reversed, past the text or off a
// character boundary, and for a picked colour outside 0 to 1.
nlohmann::json color_presentations(const DocumentStore& documents, std::string_view uri, std::size_t from,
                                   std::size_t to, const std::array<double, 4>& picked);

// The answer to a conversion request {"space", "channels", "alpha"}: the colour in every model
// ({"hex", "hsv", "mapped", "oklch", "rgb", "rgba"}), or {"error": the message of the refusal}.
nlohmann::json convert_color_json(const nlohmann::json& params);

} // namespace quivane::language
