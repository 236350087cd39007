#include "core/text/text_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/resource_store.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/unicode_text.hpp"
#include "core/model/scene_node.hpp"
#include "core/parser/escapes.hpp"
#include "core/parser/lexer.hpp"
#include "core/text/text_lines.hpp"
#include "core/text/text_spans.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/numeric.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

const json* json_member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number_member(const json& object, const char* key) {
    const json* value = json_member(object, key);
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// The weight a span asks for: a number as given, or one of the weight words (written in lower case, as
// stylesheets write them); absent means 400. Any other value is refused rather than drawn at 400, so that a
// misspelt word is not silently lost.
constexpr std::array<std::pair<std::string_view, double>, 2> kWeightWords{{{"normal", 400}, {"bold", 700}}};

Result<double> requested_weight(const json* value, std::string_view file, Loc loc) {
    if (value == nullptr || value->is_null())
        return 400.0;
    if (value->is_number())
        return value->get<double>();
    const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    for (const auto& [word, weight] : kWeightWords)
        if (text == word)
            return weight;
    std::vector<std::string_view> words;
    for (const auto& entry : kWeightWords)
        words.push_back(entry.first);
    return new_diagnostic_owned(
        "E_FONT", util::describe_unknown_word("无效 font_weight", text, words) + "，或 100 到 900 的整数",
        file, loc);
}

// The members of a span that layout reads, found in one walk over its members rather than a search each.
struct SpanStyle {
    const json* font_size = nullptr;
    const json* color = nullptr;
    const json* font_weight = nullptr;
    const json* font_style = nullptr;
    const json* italic = nullptr;
    const json* font_family = nullptr;
    const json* kind = nullptr;
};

// Sets the member of `style` that `key` names to `value`; false when layout reads no such member.
bool set_span_member(SpanStyle& style, std::string_view key, const json* value) {
    if (key == "font_size")
        style.font_size = value;
    else if (key == "color")
        style.color = value;
    else if (key == "font_weight")
        style.font_weight = value;
    else if (key == "font_style")
        style.font_style = value;
    else if (key == "italic")
        style.italic = value;
    else if (key == "font_family")
        style.font_family = value;
    else if (key == "kind")
        style.kind = value;
    else
        return false;
    return true;
}

SpanStyle span_style(const json& span) {
    SpanStyle style;
    if (!span.is_object())
        return style;
    for (const auto& [name, value] : span.get_ref<const json::object_t&>())
        set_span_member(style, name, &value);
    return style;
}

bool is_blank(const json& value) {
    return !value.is_string() || util::trim_unicode_white_space(value.get_ref<const std::string&>()).empty();
}

// Whether a span's family value is one that font resolution takes: none, a name or path, or a list of them.
bool family_is_valid(const json* family) {
    if (family == nullptr || family->is_null())
        return true;
    if (family->is_string())
        return !is_blank(*family);
    if (!family->is_array() || family->empty())
        return false;
    for (const json& item : *family)
        if (is_blank(item))
            return false;
    return true;
}

// A cluster text as a quoted literal with its code points: "中" (U+4E2D).
std::string missing_glyph_entry(std::string_view text) {
    std::string quoted = "\"";
    std::string points;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t begin = pos;
        const char32_t cp = util::decode_utf8(text, pos);
        if (!points.empty())
            points += ' ';
        points += fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp));
        if (cp == '"' || cp == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(cp);
        } else if (cp == '\n') {
            quoted += "\\n";
        } else if (cp == '\r') {
            quoted += "\\r";
        } else if (cp == '\t') {
            quoted += "\\t";
        } else if (util::is_hidden_in_messages(cp) && cp <= 0xFFFF) {
            quoted += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp)); // the language's own escape
        } else {
            quoted.append(text.substr(begin, pos - begin));
        }
    }
    return quoted + "\" (" + points + ")";
}

// Places of the missing-glyph warnings: file, then line, column and offset.
using Place = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>;

struct MissingGlyphs {
    std::map<Place, std::vector<std::string>> texts;

    void add(std::string_view file, Loc loc, const std::string& text) {
        auto& list = texts[Place{std::string(file), loc.line, loc.column, loc.offset}];
        if (std::find(list.begin(), list.end(), text) == list.end())
            list.push_back(text);
    }
};

// The column of a byte offset: 1 + UTF-16 code units since the line's start (as the front end counts),
// found by looking back to the line feed before it, so the cost is the line's length, not the file's.
std::uint32_t column_at(std::string_view source, std::size_t offset) {
    const std::size_t feed = source.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t line_start = feed == std::string_view::npos || offset == 0 ? 0 : feed + 1;
    return static_cast<std::uint32_t>(1 + util::utf16_length(source.substr(line_start, offset - line_start)));
}

// The line and column of byte `offset` of a document text, through the starts of its lines (made once).
Loc place_of_offset(Interpreter& interp, const std::string& file, std::string_view source,
                    std::size_t offset) {
    auto lines = interp.literal_line_starts.find(file);
    if (lines == interp.literal_line_starts.end()) {
        std::vector<std::uint32_t> starts{0};
        for (std::size_t i = 0; i < source.size(); ++i)
            if (source[i] == '\n')
                starts.push_back(static_cast<std::uint32_t>(i + 1));
        lines = interp.literal_line_starts.emplace(file, std::move(starts)).first;
    }
    const std::vector<std::uint32_t>& starts = lines->second;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t line_start = *std::prev(after);
    Loc loc;
    loc.line = static_cast<std::uint32_t>(after - starts.begin());
    loc.column =
        static_cast<std::uint32_t>(1 + util::utf16_length(source.substr(line_start, offset - line_start)));
    loc.offset = static_cast<std::uint32_t>(offset);
    return loc;
}

// Shows a position inside a content text where the user wrote it. The content's place is the first byte
// of the literal's body (past its prefix letters and quotes), so the literal is read again from its file
// and the decoded offset mapped back through its escapes; a place with column 0 is the offset of the
// literal's first byte only, from which the place of its body is found (a text that reached the call
// through a name or a parameter). Used only for the places of formulas and of their errors. A text full of
// formulas asks for many places in one literal, in increasing order: the literal is decoded once, and each
// place is counted on from the one before it.
ContentPlaceMapper literal_mapper(Interpreter& interp) {
    struct Literal {
        std::shared_ptr<const std::string> source;
        std::size_t start = 0; // of the token in the source
        std::optional<StringTokenPlaces> places;
        const char* checked_text = nullptr; // the content text last found equal to the decoded text
        std::size_t checked_size = 0;
        Loc body;                          // the place of the body's first byte
        Loc last;                          // the place last given; counting goes on from it
        std::uint32_t last_line_units = 0; // its column less one
    };
    auto literals = std::make_shared<std::map<std::pair<std::string, std::uint32_t>, Literal, std::less<>>>();
    return [&interp, literals](std::string_view file, Loc place, std::string_view text,
                               std::size_t offset) -> std::optional<Loc> {
        auto found = literals->find(std::pair<std::string, std::uint32_t>(file, place.offset));
        if (found == literals->end()) {
            auto it = interp.literal_sources.find(file);
            if (it == interp.literal_sources.end()) {
                auto bytes = read_resource(interp.resources, file, file, place);
                it = interp.literal_sources
                         .emplace(std::string(file),
                                  bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr)
                         .first;
            }
            Literal literal;
            literal.source = it->second;
            // A place known by the offset of the literal's first byte only: the literal is read from there,
            // and the place of its body found, its line and column counted.
            if (place.column == 0) {
                if (literal.source && place.offset < literal.source->size()) {
                    const std::string_view source = *literal.source;
                    const std::optional<std::size_t> end = scan_string_literal(source, place.offset);
                    std::optional<StringTokenPlaces> token =
                        end ? string_token_places(source.substr(place.offset, *end - place.offset))
                            : std::nullopt;
                    const std::optional<std::size_t> body = token ? token->source_offset(0) : std::nullopt;
                    if (body) {
                        literal.start = place.offset;
                        literal.places = std::move(token);
                        place = place_of_offset(interp, std::string(file), source, place.offset + *body);
                    }
                }
            } else if (literal.source && place.offset <= literal.source->size() &&
                       column_at(*literal.source, place.offset) == place.column) {
                const std::string& source = *literal.source;
                // Two prefix letters and three quotes at most stand before the body.
                for (std::size_t back = 1; back <= 5 && back <= place.offset; ++back) {
                    const std::size_t start = place.offset - back;
                    std::optional<std::size_t> end = scan_string_literal(source, start);
                    if (!end)
                        continue;
                    std::optional<StringTokenPlaces> places =
                        string_token_places(std::string_view(source).substr(start, *end - start));
                    if (!places || places->source_offset(0) != back)
                        continue;
                    literal.start = start;
                    literal.places = std::move(places);
                    break;
                }
            }
            // A literal met at another column than recorded means the file changed since it was loaded.
            literal.body = place;
            literal.last = place;
            literal.last_line_units = place.column - 1;
            found =
                literals
                    ->emplace(std::pair<std::string, std::uint32_t>(file, place.offset), std::move(literal))
                    .first;
        }
        Literal& literal = found->second;
        if (!literal.places)
            return std::nullopt;
        if (text.data() != literal.checked_text || text.size() != literal.checked_size) {
            if (literal.places->text != text)
                return std::nullopt;
            literal.checked_text = text.data();
            literal.checked_size = text.size();
        }
        std::optional<std::size_t> at = literal.places->source_offset(offset);
        if (!at)
            return std::nullopt;
        const std::string_view source = *literal.source;
        const std::size_t target = literal.start + *at;
        if (target < literal.last.offset) { // counted again from the literal's place
            literal.last = literal.body;
            literal.last_line_units = literal.body.column - 1;
        }
        const std::string_view between = source.substr(literal.last.offset, target - literal.last.offset);
        const std::size_t feed = between.rfind('\n');
        if (feed == std::string_view::npos) {
            literal.last_line_units += static_cast<std::uint32_t>(util::utf16_length(between));
        } else {
            literal.last.line += static_cast<std::uint32_t>(std::count(between.begin(), between.end(), '\n'));
            literal.last_line_units =
                static_cast<std::uint32_t>(util::utf16_length(between.substr(feed + 1)));
        }
        literal.last.offset = static_cast<std::uint32_t>(target);
        literal.last.column = literal.last_line_units + 1;
        return literal.last;
    };
}

// A cluster measured in a face: the face by its key as the context's font table holds it, which is the one
// string of that key for as long as the context (and its memo) lives, so that equal keys are one pointer.
// The text's hash is the one its face was resolved by: each cluster's text is hashed once.
struct MeasureKey {
    const std::string* face;
    std::string text;
    std::size_t text_hash;
    double size;
};
// A cluster looked up where it stands, without copying its text into a key.
struct MeasureKeyView {
    const std::string* face;
    std::string_view text;
    std::size_t text_hash;
    double size;
};
struct MeasureKeyHash {
    using is_transparent = void;
    std::size_t operator()(const MeasureKeyView& k) const {
        // Sizes are positive; zero's sign is dropped all the same, as equal sizes must hash alike.
        std::uint64_t h = k.text_hash;
        h ^= (reinterpret_cast<std::uintptr_t>(k.face) + 0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull;
        h ^= (std::bit_cast<std::uint64_t>(k.size + 0.0) + 0x632be59bd9b4e019ull) * 0x94d049bb133111ebull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
    std::size_t operator()(const MeasureKey& k) const {
        return (*this)(MeasureKeyView{k.face, k.text, k.text_hash, k.size});
    }
};
struct MeasureKeyEqual {
    using is_transparent = void;
    static MeasureKeyView view(const MeasureKey& k) { return {k.face, k.text, k.text_hash, k.size}; }
    static MeasureKeyView view(const MeasureKeyView& k) { return k; }
    template <typename A, typename B> bool operator()(const A& a, const B& b) const {
        const MeasureKeyView x = view(a), y = view(b);
        return x.face == y.face && x.size == y.size && x.text == y.text;
    }
};

// The first "$...$" (or "$$...$$") of a text whose source holds a TeX command (a backslash): what a raw
// text shows literally although it reads as a formula. None when there is no such pair.
std::optional<std::string> dollar_formula_in(std::string_view text) {
    std::size_t p = 0;
    while ((p = text.find('$', p)) != std::string_view::npos) {
        const std::size_t d = text.substr(p, 2) == "$$" ? 2 : 1;
        const std::size_t close = text.find(text.substr(p, d), p + d);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view source = text.substr(p + d, close - p - d);
        if (source.find('\\') != std::string_view::npos)
            return std::string(text.substr(p, close + d - p));
        p = close + d;
    }
    return std::nullopt;
}

} // namespace

// Layouts already made, by the text of their request, file and place. A plot's tick labels and texts made
// in a loop ask for the same layout again and again; these hold everything the layout depends on besides
// the context's faces, whose change drops the memo.
struct TextLayoutMemo {
    std::unordered_map<std::string, json> layouts;
    // Digests of the requests seen once: a layout is kept only when its request comes a second time, so
    // that a document of texts that never repeat pays neither the written key nor the kept copy.
    std::unordered_set<std::uint64_t> seen;
    // Clusters measured, by face, text and size: texts at many places are made of the same clusters.
    std::unordered_map<MeasureKey, ShapedRun, MeasureKeyHash, MeasureKeyEqual> clusters;
    // Runs shaped whole.
    ShapedRunMemo runs;
};

namespace {

// Bounds of what is kept: requests of longer texts are laid out each time (they rarely repeat), and a full
// memo starts again.
constexpr std::size_t kMemoKeyBytes = 1024;
constexpr std::size_t kMemoEntries = 4096;
constexpr std::size_t kMeasuredClusters = 65536;

// A digest of a request and of the place and width it is laid out for, read from the tree without
// writing it out. It only decides whether a request is worth keeping (see TextLayoutMemo::seen), so it may
// stop short of the whole tree: equal requests give equal digests, and a shared digest of two different
// requests only costs the written key of the exact memo.
constexpr int kDigestDepth = 2;
void mix(std::uint64_t& h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
void mix_bytes(std::uint64_t& h, std::string_view bytes) {
    std::uint64_t b = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        b = (b ^ c) * 0x100000001b3ull;
    mix(h, b ^ bytes.size());
}
void digest_json(const json& value, std::uint64_t& h, int depth) {
    mix(h, static_cast<std::uint64_t>(value.type()));
    switch (value.type()) {
    case json::value_t::object:
        mix(h, value.size());
        if (depth < kDigestDepth)
            for (const auto& [key, item] : value.get_ref<const json::object_t&>()) {
                mix_bytes(h, key);
                digest_json(item, h, depth + 1);
            }
        return;
    case json::value_t::array:
        mix(h, value.size());
        if (depth < kDigestDepth)
            for (const json& item : value)
                digest_json(item, h, depth + 1);
        return;
    case json::value_t::string:
        mix_bytes(h, value.get_ref<const std::string&>());
        return;
    case json::value_t::boolean:
        mix(h, value.get<bool>() ? 1 : 0);
        return;
    case json::value_t::number_integer:
        mix(h, static_cast<std::uint64_t>(value.get<std::int64_t>()));
        return;
    case json::value_t::number_unsigned:
        mix(h, value.get<std::uint64_t>());
        return;
    case json::value_t::number_float:
        mix(h, std::bit_cast<std::uint64_t>(value.get<double>()));
        return;
    default:
        return;
    }
}
std::uint64_t request_digest(const json& request, std::optional<double> wrap_width, std::string_view file,
                             Loc loc) {
    std::uint64_t h = 0;
    digest_json(request, h, 0);
    mix_bytes(h, file);
    mix(h, loc.line);
    mix(h, loc.column);
    mix(h, loc.offset);
    mix(h, wrap_width ? std::bit_cast<std::uint64_t>(*wrap_width) : 1);
    return h;
}

// The memo key of a request, or none when the request is not kept: too long, or holding text that is not
// valid UTF-8 (its written form would merge distinct texts).
std::optional<std::string> memo_key(const json& request, std::optional<double> wrap_width,
                                    std::string_view file, Loc loc) {
    std::string key = request.dump(-1, ' ', false, json::error_handler_t::replace);
    if (key.size() > kMemoKeyBytes || key.find("\xEF\xBF\xBD") != std::string::npos)
        return std::nullopt;
    // The place stands for a content without a place of its own, and the layout's runs carry it.
    key += '\x1f';
    key += file;
    key += fmt::format("\x1f{}:{}:{}", loc.line, loc.column, loc.offset);
    if (wrap_width) {
        key += '\x1f';
        key += fmt::format("{}", *wrap_width);
    }
    return key;
}

// Lays out the runs that `walk` hands to the visitor it is given (a TextRun and its span's members) in a
// text of `node_size` and `line_height` (absent: the defaults) aligned by `align` (null when absent).
template <typename Walk>
Result<json> lay_out_runs(std::optional<double> font_size, std::optional<double> line_height_value,
                          const json* align, Walk&& walk, std::optional<double> wrap_width,
                          FontContext& fonts, Interpreter& interp, std::string_view file, Loc loc) {
    const double node_size = font_size.value_or(kDefaultTextSize);
    const double line_height = line_height_value.value_or(1.2 * node_size);
    auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(node_size) || !positive(line_height) || (wrap_width && !positive(*wrap_width)))
        return new_diagnostic("E_LAYOUT", "文字尺寸必须为正", file, loc);

    std::vector<TextCluster> clusters;
    std::string combined;
    // Set after a display formula until the first word of the text after it.
    bool after_display = false;
    MissingGlyphs missing;
    static const json kNoFamily;
    // The spans' colours, each kept once for the clusters of a run of spans that share it (the latest
    // first); the default colour is a literal of its own.
    std::forward_list<std::string> colors;
    // The spans come one at a time and each is let go once read: a text of many runs never holds them all
    // beside its clusters.
    auto add_span = [&](const TextRun& run, const SpanStyle& members) -> Status {
        // The run's style is its span's members, read in place; its place and content are its own.
        const std::string_view span_file = run.file;
        const Loc span_loc = run.loc;
        const std::string_view font_file = run.font_file;
        const Loc font_loc = run.font_loc;
        const double size = members.font_size && members.font_size->is_number()
                                ? members.font_size->get<double>()
                                : node_size;
        const json* color_value = members.color;
        const std::string_view span_color = color_value && color_value->is_string()
                                                ? std::string_view(color_value->get_ref<const std::string&>())
                                                : std::string_view("#000000");
        // The clusters see the colour in the layout's own list, which outlives the span's object.
        std::string_view color = span_color;
        if (color_value && color_value->is_string()) {
            if (colors.empty() || colors.front() != span_color)
                colors.emplace_front(span_color);
            color = colors.front();
        }
        QV_TRY_ASSIGN(const double requested, requested_weight(members.font_weight, span_file, span_loc));
        const std::uint16_t weight = util::saturating_cast<std::uint16_t>(requested);
        const json* style = members.font_style;
        const json* italic_value = members.italic;
        const bool italic = (style && style->is_string() && *style == "italic") ||
                            (italic_value && italic_value->is_boolean() && italic_value->get<bool>()) ||
                            (style && style->is_boolean() && style->get<bool>());
        if (weight < 100 || weight > 900 || requested != std::trunc(requested))
            return new_diagnostic("E_FONT", "字重须为 100 到 900 的整数", span_file, span_loc);
        if (!positive(size))
            return new_diagnostic("E_LAYOUT", "文字尺寸必须为正", span_file, span_loc);
        const json* family = members.font_family;
        if (!family_is_valid(family))
            return new_diagnostic("E_FONT", "font_family 需要非空字体名称、路径或字符串列表", span_file,
                                  span_loc);
        const json& family_value = family ? *family : kNoFamily;

        const json* kind = members.kind;
        if (run.kind == TextRun::Kind::formula || (kind && kind->is_string() && *kind == "formula")) {
            // A formula is laid out from its span's object (formulas are few).
            json formula_span = run.to_json();
            formula_span["font_size"] = size;
            QV_TRY_ASSIGN(json formula,
                          interp.services.layout_formula(formula_span, fonts, interp, span_file, span_loc));
            const json* display = json_member(formula_span, "display");
            const bool is_display = display && display->is_boolean() && display->get<bool>();
            std::size_t kept = clusters.size();
            while (kept > 0 && !clusters[kept - 1].formula && is_all_white_space(clusters[kept - 1].text))
                --kept;
            if (is_display && kept > 0 && kept < clusters.size() && clusters[kept - 1].display &&
                clusters[kept].text == "\n") {
                // Only white space since the last display formula: the line feed that ends that formula's
                // line stays, the rest goes (line feeds too), so that the two stack with their display
                // spacing and no empty line between them.
                clusters.resize(kept + 1);
                combined.resize(clusters.back().end);
            } else if (is_display && !clusters.empty() && clusters.back().text == "\n") {
                // The spaces that ended the text before a display formula end a line now: drop them.
                TextCluster line_feed = std::move(clusters.back());
                clusters.pop_back();
                while (!clusters.empty() && !clusters.back().formula && clusters.back().text != "\n" &&
                       is_all_white_space(clusters.back().text))
                    clusters.pop_back();
                combined.resize(clusters.empty() ? 0 : clusters.back().end);
                combined += "\n";
                line_feed.end = combined.size();
                clusters.push_back(std::move(line_feed));
            }
            after_display = is_display;
            combined += "\xEF\xBF\xBC";
            TextCluster cluster;
            cluster.text = "\xEF\xBF\xBC";
            cluster.color = color;
            const double width = json_number_field(formula, "width", 0);
            const double ascent = json_number_field(formula, "ascent", 0);
            const double height = json_number_field(formula, "height", 0);
            cluster.formula = std::move(formula);
            cluster.end = combined.size();
            cluster.font_size = size;
            cluster.width = width;
            cluster.ascent = ascent;
            cluster.descent = height - ascent;
            cluster.weight = weight;
            cluster.italic = italic;
            cluster.display = is_display;
            clusters.push_back(std::move(cluster));
            return ok_status();
        }

        std::string_view text;
        if (run.kind == TextRun::Kind::text) {
            text = run.text;
        } else if (const json* content = run.content) {
            if (content->is_string()) {
                text = content->get_ref<const std::string&>();
            } else if (const json* value = json_member(*content, "value"); value && value->is_string()) {
                text = value->get_ref<const std::string&>();
                const json* raw = json_member(*content, "raw");
                if (raw && raw->is_boolean() && raw->get<bool>())
                    if (auto formula = dollar_formula_in(text))
                        interp.warnings.push_back(new_diagnostic_owned(
                            "W_TEXT",
                            "原样字符串中的 " + *formula +
                                " 按原文显示，不排成公式；公式请写在普通字符串中（\"$\\alpha$\"）",
                            span_file, span_loc));
            }
        }
        // Line ends as one line feed; a tab as four spaces; a lone carriage return stays. A text without
        // either is read as it stands.
        std::string normalised_text;
        std::string_view normalised = text;
        if (text.find_first_of("\r\t") != std::string_view::npos) {
            normalised_text.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    continue;
                if (text[i] == '\t')
                    normalised_text += "    ";
                else
                    normalised_text += text[i];
            }
            normalised = normalised_text;
        }
        std::size_t begin = 0;
        const std::vector<std::size_t> ends = grapheme_ends(normalised);
        // Every cluster of the span asks for a face in the same family: its text is written once.
        const std::string family_text = util::write_json(family_value);
        FontRequestScope requests(family_value, family_text, weight, italic, font_file);
        // A cluster is large: one block for the span's, rather than a block and its copies per doubling
        // (still growing by doubling over many spans).
        if (clusters.capacity() < clusters.size() + ends.size())
            clusters.reserve(std::max(clusters.size() + ends.size(), 2 * clusters.capacity()));
        if (combined.capacity() < combined.size() + normalised.size())
            combined.reserve(std::max(combined.size() + normalised.size(), 2 * combined.capacity()));
        for (std::size_t end : ends) {
            const std::string_view piece = normalised.substr(begin, end - begin);
            const bool line_feed = piece == "\n";
            begin = end;
            // The line after a display formula starts with its first word, not with the spaces that
            // followed the closing "$$" in the source.
            if (after_display) {
                if (line_feed && !clusters.empty() && clusters.back().display) {
                    // the line feed that ends the formula's own line
                } else if (is_all_white_space(piece) && !line_feed) {
                    continue;
                } else {
                    after_display = false;
                }
            }
            combined += piece;
            // Made where it stays: the block above has room for every cluster of the span.
            TextCluster& cluster = clusters.emplace_back();
            cluster.text = piece;
            cluster.end = combined.size();
            cluster.color = color;
            cluster.font_size = size;
            cluster.weight = weight;
            cluster.italic = italic;
            cluster.ascent = 0.8 * size;
            cluster.descent = 0.2 * size;
            if (line_feed) {
                cluster.width = 0;
            } else if (const HashedText hashed(cluster.text);
                       const std::string* face = requests.resolve(fonts, hashed, font_loc, interp.warnings)) {
                // Asked for here: resolving a face may have registered a font file, which drops the memo.
                if (!fonts.layouts)
                    fonts.layouts = std::make_shared<TextLayoutMemo>();
                auto& measured = fonts.layouts->clusters;
                auto hit = measured.find(MeasureKeyView{face, cluster.text, hashed.hash, size});
                if (hit == measured.end()) {
                    if (measured.size() >= kMeasuredClusters)
                        measured.clear();
                    auto record = fonts.fonts.find(*face);
                    QV_ASSERT(record != fonts.fonts.end(), "a face key without its font record");
                    hit = measured
                              .emplace(MeasureKey{face, cluster.text, hashed.hash, size},
                                       shape_text_run(record->second, cluster.text, size))
                              .first;
                }
                cluster.width = hit->second.width;
                cluster.ascent = hit->second.ascent;
                cluster.descent = hit->second.descent;
                cluster.face = face;
            } else if (is_all_white_space(cluster.text)) {
                cluster.width = 0.33 * size;
            } else {
                cluster.width = 0.7 * size;
                missing.add(span_file, span_loc, cluster.text);
            }
        }
        return ok_status();
    };
    QV_TRY(walk(add_span));

    for (const auto& [place, texts] : missing.texts) {
        std::string entries;
        for (const std::string& text : texts) {
            if (!entries.empty())
                entries += "、";
            entries += missing_glyph_entry(text);
        }
        push_font_warning_once(interp.warnings, fmt::format("字体列表缺少字形 {}，使用矢量方框替代", entries),
                               std::get<0>(place),
                               Loc{std::get<1>(place), std::get<2>(place), std::get<3>(place)});
    }

    static const json kNoAlign;
    if (!fonts.layouts)
        fonts.layouts = std::make_shared<TextLayoutMemo>();
    QV_TRY_ASSIGN(AssembledLines lines,
                  assemble_lines(std::move(clusters), combined, wrap_width, line_height,
                                 align ? *align : kNoAlign, fonts, file, loc, &fonts.layouts->runs));
    json node = new_scene_node("text", lines.width, lines.height);
    // Members a new node has none of: each made in place.
    auto& members = node.get_ref<json::object_t&>();
    members.emplace("runs", std::move(lines.items));
    members.emplace("ascent", lines.ascent);
    members.emplace("lineHeight", line_height);
    members.emplace("content", std::move(combined));
    return node;
}

Result<json> lay_out_request(const json& request, std::optional<double> wrap_width, FontContext& fonts,
                             Interpreter& interp, std::string_view file, Loc loc) {
    if (const json* kind = json_member(request, "kind"); kind && kind->is_string() && *kind == "formula")
        return interp.services.layout_formula(request, fonts, interp, file, loc);
    auto walk = [&](auto& add_span) {
        return for_each_text_run(request, file, loc, literal_mapper(interp),
                                 [&](const TextRun& run) { return add_span(run, span_style(*run.members)); });
    };
    return lay_out_runs(number_member(request, "font_size"), number_member(request, "line_height"),
                        json_member(request, "align"), walk, wrap_width, fonts, interp, file, loc);
}

// The layout kept for `request`, or made (and kept when it raises no warning) when there is none: for a
// request that came before.
Result<json> layout_kept(const json& request, std::optional<double> wrap_width, FontContext& fonts,
                         Interpreter& interp, std::string_view file, Loc loc) {
    std::optional<std::string> key = memo_key(request, wrap_width, file, loc);
    if (!key)
        return lay_out_request(request, wrap_width, fonts, interp, file, loc);
    if (!fonts.layouts)
        fonts.layouts = std::make_shared<TextLayoutMemo>();
    if (auto found = fonts.layouts->layouts.find(*key); found != fonts.layouts->layouts.end())
        return found->second;
    // A layout that warns is made again at each place, so that every place gets its warnings: the layout
    // runs beside an empty list, to see whether it warns at all even when the document's list already
    // holds the same warning.
    std::vector<Diagnostic> raised;
    std::swap(raised, interp.warnings);
    Result<json> laid = lay_out_request(request, wrap_width, fonts, interp, file, loc);
    std::swap(raised, interp.warnings);
    for (Diagnostic& warning : raised)
        if (warning.code != "W_FONT" ||
            std::find(interp.warnings.begin(), interp.warnings.end(), warning) == interp.warnings.end())
            interp.warnings.push_back(std::move(warning));
    if (!laid.ok() || !raised.empty())
        return laid;
    if (!fonts.layouts)
        fonts.layouts = std::make_shared<TextLayoutMemo>();
    if (fonts.layouts->layouts.size() >= kMemoEntries)
        fonts.layouts->layouts.clear();
    fonts.layouts->layouts.emplace(std::move(*key), laid.value());
    return laid;
}

// Whether a request of digest `digest` comes for the first time (and is then laid out without being kept).
bool first_seen(FontContext& fonts, std::uint64_t digest) {
    if (!fonts.layouts)
        fonts.layouts = std::make_shared<TextLayoutMemo>();
    if (!fonts.layouts->seen.insert(digest).second)
        return false;
    if (fonts.layouts->seen.size() >= kMemoEntries * 16)
        fonts.layouts->seen.clear();
    return true;
}

// A digest of a plain text's request, from what its object would hold (see PlainTextRequest): equal
// objects give equal digests. Its first member sets it apart from the digests of written requests.
std::uint64_t plain_request_digest(const PlainTextRequest& request, std::optional<double> wrap_width,
                                   std::string_view file, Loc loc) {
    std::uint64_t h = 0x706c61696e746578ull;
    mix_bytes(h, request.kind);
    mix_bytes(h, request.text);
    mix_bytes(h, request.content_file);
    mix(h, request.content_place.line);
    mix(h, request.content_place.column);
    mix(h, request.content_place.offset);
    mix(h, request.literal ? 1 : 0);
    if (request.literal) {
        mix_bytes(h, request.literal_file);
        mix(h, request.literal_offset);
    }
    for (const auto& [key, value] : request.members) {
        mix_bytes(h, key);
        digest_json(*value, h, 1);
    }
    mix_bytes(h, file);
    mix(h, loc.line);
    mix(h, loc.column);
    mix(h, loc.offset);
    mix(h, wrap_width ? std::bit_cast<std::uint64_t>(*wrap_width) : 1);
    return h;
}

} // namespace

Result<json> layout_plain_text(const PlainTextRequest& request, const std::function<Result<json>()>& write,
                               std::optional<double> wrap_width, FontContext& fonts, Interpreter& interp,
                               std::string_view file, Loc loc) {
    if (!first_seen(fonts, plain_request_digest(request, wrap_width, file, loc))) {
        QV_TRY_ASSIGN(json written, write());
        return layout_kept(written, wrap_width, fonts, interp, file, loc);
    }
    // What for_each_text_run reads of the written object: one run, the whole content, at the content's
    // place, its fonts named from the text's file and place.
    TextRun run;
    run.kind = TextRun::Kind::text;
    run.text = request.text;
    run.file = request.content_file;
    run.loc = request.content_place;
    run.font_file = file;
    run.font_loc = loc;
    SpanStyle members;
    std::optional<double> font_size, line_height;
    const json* align = nullptr;
    for (const auto& [key, value] : request.members) {
        if (key == "line_height") {
            if (value->is_number())
                line_height = value->get<double>();
        } else if (key == "align") {
            align = value;
        } else if (key != "kind") { // the material's kind is the request's, not a member's
            set_span_member(members, key, value);
            if (key == "font_size" && value->is_number())
                font_size = value->get<double>();
        }
    }
    auto walk = [&](auto& add_span) { return add_span(run, members); };
    return lay_out_runs(font_size, line_height, align, walk, wrap_width, fonts, interp, file, loc);
}

Result<json> layout_text(const json& request, std::optional<double> wrap_width, FontContext& fonts,
                         Interpreter& interp, std::string_view file, Loc loc) {
    if (first_seen(fonts, request_digest(request, wrap_width, file, loc)))
        return lay_out_request(request, wrap_width, fonts, interp, file, loc);
    return layout_kept(request, wrap_width, fonts, interp, file, loc);
}

} // namespace quivane::core
