/*
 * Finds colour literals in program and stylesheet text, and turns colours into the JSON that an
 * editor's swatches and colour picker use. ColorScan does the search: it pairs brackets, walks the
 * tokens for strings and constructor calls in colour position, then runs regular expressions over
 * stylesheet regions and drops overlapping finds. Results are shared through a small memo of
 * recent texts, filled either by the caller that needs them or ahead of time by scan_colors_ahead.
 * Offsets are byte offsets into the document text throughout, and color_presentations matches a
 * requested range against them exactly.
 */
#include "language/analysis/colors.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/color/color_editor.hpp"
#include "core/parser/parser.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

// Stands for "none" in token indexes and byte offsets alike. Being the largest value, it also
// compares as later than any real position, which constructor_entry relies on when no further call
// follows.
constexpr std::size_t kNoOffset = std::numeric_limits<std::size_t>::max();

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_stylesheet_uri(std::string_view uri) {
    return ends_with(uri, ".qcss");
}

// A name before "=" that puts the value in colour position.
bool is_color_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {"colors", "background", "stops", "under",
                                                               "fill",   "cmap",       "over"};
    // The suffix test covers "color" itself as well as longer names such as "line_color", so the
    // table needs just the names that do not end that way.
    return ends_with(name, "color") || std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// A stylesheet property whose value is a colour (hyphens already read as "_").
bool is_color_property(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "fill", "cmap", "over", "under", "stops", "colors", "background", "start_head", "end_head"};
    // Custom properties start with "--", which has become "__" by the time the name arrives here.
    // They can hold anything, so they are let through and parse_color decides about the value.
    return ends_with(name, "color") || std::find(kNames.begin(), kNames.end(), name) != kNames.end() ||
           (name.size() > 1 && name.substr(0, 2) == "__");
}

bool is_constructor_name(std::string_view name) {
    return name == "rgb" || name == "hsv" || name == "oklch";
}

// One scan of one text, meant for a single run() call, as the finds are moved out at its end. It
// holds a view of the text, so the caller must keep the text alive until run() returns.
class ColorScan {
public:
    ColorScan(std::string_view text, bool stylesheet)
        : text_(text), stylesheet_(stylesheet), facts_(text_facts(text)), tokens_(facts_->tokens) {}

    std::vector<ColorOccurrence> run() {
        // This must come first: both later passes read closing_, and the token walk also reads
        // next_call_ through constructor_entry.
        match_brackets();
        walk_tokens();
        scan_stylesheet_regions();
        // Token finds and stylesheet finds arrive as two separate series, so they are merged by
        // start here. Stability keeps the token find ahead when both begin at the same byte, and
        // the overlap test below then keeps that one.
        std::stable_sort(found_.begin(), found_.end(),
                         [](const ColorOccurrence& a, const ColorOccurrence& b) { return a.from < b.from; });
        std::vector<ColorOccurrence> kept;
        for (ColorOccurrence& entry : found_) {
            // Ranges are half open, so touching entries both survive. After a kept entry of 10 to
            // 19, one starting at 12 is dropped and one starting at 19 stays. This is how a hex
            // colour found inside an already kept quoted string is reported once.
            if (!kept.empty() && entry.from < kept.back().to)
                continue;
            kept.push_back(std::move(entry));
        }
        return kept;
    }

private:
    std::string_view token(std::size_t i) const {
        return text_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start);
    }
    // The bounds check lets callers ask about the token after the last one, as in token_is(i + 1,
    // "("), without a test of their own.
    bool token_is(std::size_t i, std::string_view t) const { return i < tokens_.size() && token(i) == t; }

    // For every "(" its closing ")" and for every "{" its closing "}" (kNoOffset when unclosed), matched with
    // a stack in one pass. A ")" or "}" whose stack is empty closes nothing. Closing a call this way is the
    // same as counting parentheses from its "(" until the count is back to zero; doing it once keeps many
    // unclosed calls or style blocks linear.
    void match_brackets() {
        closing_.assign(tokens_.size(), kNoOffset);
        // The extra slot at the end stays kNoOffset, so next_call_[i + 1] can be read for the last
        // token too.
        next_call_.assign(tokens_.size() + 1, kNoOffset);
        std::vector<std::size_t> parens;
        std::vector<std::size_t> braces;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            // Longer tokens cannot be brackets, so a parenthesis inside a string or other longer
            // token is not counted.
            if (tokens_[i].end - tokens_[i].start != 1)
                continue;
            char c = text_[tokens_[i].start];
            if (c == '(') {
                parens.push_back(i);
            } else if (c == ')' && !parens.empty()) {
                closing_[parens.back()] = i;
                parens.pop_back();
            } else if (c == '{') {
                braces.push_back(i);
            } else if (c == '}' && !braces.empty()) {
                closing_[braces.back()] = i;
                braces.pop_back();
            }
        }
        // The nearest name directly followed by "(" at or after each token: a constructor text that holds
        // another call is no constant call, so it is refused without parsing it.
        for (std::size_t i = tokens_.size(); i-- > 0;) {
            // Filled from the back so that each slot can copy its right neighbour. If names
            // followed by "(" stand at tokens 4 and 9, slots 5 to 9 hold 9, slot 4 and those
            // before it hold 4, and slots from 10 on hold kNoOffset.
            bool call = tokens_[i].kind == HighlightKind::Name && token_is(i + 1, "(");
            next_call_[i] = call ? i : next_call_[i + 1];
        }
    }

    // Decides by position which strings and constructor calls are colours. A token qualifies when
    // it directly follows "=" and the name before that is a colour name or the assignment stands
    // outside parentheses, or when it lies in a list that qualified. So `fill="red"` inside a call
    // counts and `label="red"` there does not, while `x = "red"` outside parentheses counts
    // whatever the name is.
    void walk_tokens() {
        // Which constructor names the text defines as functions of its own (only these three matter).
        std::array<bool, 3> defined{};
        auto slot = [](std::string_view name) -> std::size_t {
            // Anything that is not "rgb" or "hsv" lands in slot 2, so callers must check
            // is_constructor_name first.
            return name == "rgb" ? 0 : name == "hsv" ? 1 : 2;
        };
        // Definitions are gathered over the whole text before the walk, so a function defined
        // further down also stops earlier calls of that name from being read as colours.
        for (std::size_t i = 0; i + 1 < tokens_.size(); ++i)
            if (token(i) == "function" && is_constructor_name(token(i + 1)))
                defined[slot(token(i + 1))] = true;
        std::size_t depth = 0;
        std::vector<bool> lists; // the colour flag of each open "["
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            std::string_view t = token(i);
            if (t == "(")
                ++depth;
            else if (t == ")" && depth > 0)
                --depth;
            // Elements take over the flag of the innermost open list. In `colors=["red", "blue"]`
            // neither string directly follows "=", yet both are found, because "[" did follow it
            // and pushed true.
            bool inherited = !lists.empty() && lists.back();
            bool in_color = inherited;
            if (i >= 2 && token(i - 1) == "=") {
                if (is_color_name(token(i - 2)))
                    in_color = true;
                else if (depth == 0)
                    in_color = true;
            }
            if (in_color) {
                if (tokens_[i].kind == HighlightKind::String)
                    string_entry(i);
                else if (tokens_[i].kind == HighlightKind::Name && is_constructor_name(t) &&
                         token_is(i + 1, "(") && !defined[slot(t)])
                    constructor_entry(i);
            }
            // The flag is pushed after the token was judged, so "[" passes on its own position;
            // nested lists inherit it in the same way.
            if (t == "[")
                lists.push_back(in_color);
            else if (t == "]" && !lists.empty())
                lists.pop_back();
        }
    }

    // The literal goes through the language's own parser, so escapes are resolved before the
    // colour is read. Interpolated strings have no fixed value, and "none" names no colour to
    // show, so neither is reported; nor is text that parse_color refuses.
    void string_entry(std::size_t i) {
        std::string_view literal = token(i);
        auto parsed = core::parse_expression_text(literal, "/color.qui");
        if (!parsed)
            return;
        const auto* string = parsed->as<core::expr::String>();
        if (!string || string->interpolated || string->text == "none")
            return;
        auto color = core::parse_color(string->text);
        if (!color)
            return;
        // The quote character is kept so that color_presentations can offer replacements in the
        // same style.
        std::string_view quote = literal.front() == '\'' ? "'" : "\"";
        found_.push_back({tokens_[i].start, tokens_[i].end, std::move(color).value(), "string", quote});
    }

    // Expects the token after i to be "(", which walk_tokens has checked. The reported range runs
    // from the constructor's name through its closing parenthesis.
    void constructor_entry(std::size_t i) {
        std::size_t close = closing_[i + 1];
        // With the name at token 4 and its ")" at 11, a call starting at token 6 makes
        // next_call_[5] equal 6, which is below 11, and the text is refused. With no further call
        // the slot holds kNoOffset and the comparison is false.
        if (close == kNoOffset || next_call_[i + 1] < close)
            return;
        std::size_t from = tokens_[i].start;
        std::size_t to = tokens_[close].end;
        auto parsed = core::parse_expression_text(text_.substr(from, to - from), "/color.qui");
        if (!parsed)
            return;
        if (auto color = core::color_from_constructor_call(*parsed))
            found_.push_back({from, to, std::move(*color), "constructor", ""});
    }

    void scan_stylesheet_regions() {
        if (stylesheet_) {
            scan_region(0, text_.size());
            return;
        }
        std::size_t searched_to = 0; // end of the last region searched
        for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
            // A block that is not closed has no known end, so it is left out instead of being
            // searched to the end of the text.
            if (token(i) != "style" || token(i + 1) != "{" || closing_[i + 1] == kNoOffset)
                continue;
            std::size_t from = tokens_[i + 1].end;
            std::size_t to = tokens_[closing_[i + 1]].start;
            // A style block inside a region already searched is part of that search; searching it again
            // would make nested blocks cost the square of their depth.
            if (from < searched_to)
                continue;
            scan_region(from, to);
            searched_to = to;
        }
    }

    // Searches text_ from `from` up to `to` as stylesheet source. A match counts if it stands in
    // the value of a property that is_color_property accepts; its range is shifted by `from` to
    // become an offset in the whole text.
    void scan_region(std::size_t from, std::size_t to) {
        // Both patterns are compiled once, on first use, and shared by later scans.
        static const util::Regex comment = *util::Regex::compile(R"((?s)/\*.*?\*/)");
        static const util::Regex pattern =
            *util::Regex::compile(R"((?i)#[0-9a-f]+\b|(?:rgb|hsv|oklch)\([^()]*\))");
        std::string region(text_.substr(from, to - from));
        // Comments are overwritten with as many spaces instead of being removed, which keeps
        // positions in the copy equal to positions in the source. It also hides colours, colons
        // and semicolons that stand inside comments.
        for (const util::RegexMatch& m : comment.find_all(region))
            std::fill(region.begin() + static_cast<std::ptrdiff_t>(m.begin()),
                      region.begin() + static_cast<std::ptrdiff_t>(m.end()), ' ');

        // The declaration of each match: the text back to the nearest ";", "{" or "}". Matches come in
        // order, so the delimiter, the first ":" after it and the property name are carried forward.
        std::size_t scanned = 0;
        std::size_t segment = 0;
        std::size_t colon = kNoOffset;
        std::optional<bool> property_counts; // of the current segment, once read
        util::RegexMatches matches(pattern, region);
        while (auto m = matches.next()) {
            // For `fill:#f00;color:#0f0` the first match starts at 5, with the colon at 4 and the
            // name "fill". The second starts at 16; scanning on from 5 meets ";" at 9, so the
            // segment moves to 10, the colon becomes 15 and the name is "color". No byte is
            // scanned twice.
            for (; scanned < m->begin(); ++scanned) {
                char c = region[scanned];
                if (c == ';' || c == '{' || c == '}') {
                    segment = scanned + 1;
                    colon = kNoOffset;
                    property_counts.reset();
                } else if (c == ':' && colon == kNoOffset) {
                    colon = scanned;
                }
            }
            // Without a colon the match is not in a value: an id selector such as `#fab {` looks
            // like a hex colour but is passed over here.
            if (colon == kNoOffset)
                continue;
            // Read once per declaration, so several colours in one value, as in a list of stops,
            // share the answer.
            if (!property_counts) {
                std::string name(util::trim_unicode_white_space(
                    std::string_view(region).substr(segment, colon - segment)));
                std::replace(name.begin(), name.end(), '-', '_');
                property_counts = !name.empty() && is_color_property(name);
            }
            if (!*property_counts)
                continue;
            // The pattern accepts any number of hex digits and any text between the parentheses,
            // so it is parse_color that settles whether the match is a colour.
            auto color = core::parse_color(m->group(region, 0));
            if (color)
                found_.push_back({from + m->begin(), from + m->end(), std::move(color).value(), "css", ""});
        }
    }

    std::string_view text_;
    bool stylesheet_;
    // Owns the token list that tokens_ refers to. It must stay declared before tokens_, because
    // members are initialised in declaration order and tokens_ is bound through it.
    std::shared_ptr<const TextFacts> facts_;
    const std::vector<TokenSpan>& tokens_;
    std::vector<std::size_t> closing_;
    std::vector<std::size_t> next_call_;
    std::vector<ColorOccurrence> found_;
};

// JSON has no notation for NaN or infinity, so these become null explicitly.
nlohmann::json float_json(double value) {
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

template <std::size_t N> nlohmann::json floats_json(const std::array<double, N>& values) {
    nlohmann::json out(nlohmann::json::value_t::array);
    out.get_ref<nlohmann::json::array_t&>().reserve(N);
    for (double v : values)
        out.push_back(float_json(v));
    return out;
}

// Tests for a UTF-8 continuation byte, whose top two bits are 10. In the two-byte character C3 A9,
// offset 1 is inside and offset 0 is not; the end of the text counts as a boundary.
bool inside_character(std::string_view text, std::size_t offset) {
    return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

double number_or(const nlohmann::json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

} // namespace

// Copies the shared list, so the caller owns its result; kept_color_occurrences avoids that copy.
std::vector<ColorOccurrence> find_color_occurrences(std::string_view text, bool stylesheet) {
    return *kept_color_occurrences(text, stylesheet);
}

namespace {

using FoundColors = std::shared_ptr<const std::vector<ColorOccurrence>>;

// The colours of the last few texts, by content and kind: an editor asks for the swatches of the document
// after every change and again and again while it shows it, and presentations search them. An entry may
// still be scanned on another thread (scan_colors_ahead); whoever asks for it waits for that scan.
class ColorMemo {
public:
    static constexpr std::size_t kEntries = 2;

    // The entry of the text, or an invalid future.
    std::shared_future<FoundColors> find(std::string_view text, bool stylesheet) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->stylesheet == stylesheet && it->text == text) {
                // Moves the hit to the front and shifts those before it back by one, so the last
                // entry is the one unused for longest.
                std::rotate(entries_.begin(), it, std::next(it));
                return entries_.front().found;
            }
        }
        return {};
    }

    void keep(std::string_view text, bool stylesheet, std::shared_future<FoundColors> found) {
        std::lock_guard lock(mutex_);
        // An entry for the same text and kind is replaced, which keeps keys unique and avoids
        // evicting a different text to make room.
        std::erase_if(entries_, [&](const Entry& e) { return e.stylesheet == stylesheet && e.text == text; });
        if (entries_.size() == kEntries)
            entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{std::string(text), stylesheet, std::move(found)});
    }

private:
    struct Entry {
        std::string text;
        bool stylesheet;
        std::shared_future<FoundColors> found;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

ColorMemo& color_memo() {
    static ColorMemo memo;
    return memo;
}

} // namespace

// Returns the kept result, waiting if its scan is still running; a scan that failed throws its
// exception here. On a miss the scan runs on the calling thread without the lock, so two threads
// may scan the same text at once, and the later result replaces the earlier in the memo.
std::shared_ptr<const std::vector<ColorOccurrence>> kept_color_occurrences(std::string_view text,
                                                                           bool stylesheet) {
    if (std::shared_future<FoundColors> kept = color_memo().find(text, stylesheet); kept.valid())
        return kept.get();
    std::promise<FoundColors> made;
    FoundColors found =
        std::make_shared<const std::vector<ColorOccurrence>>(ColorScan(text, stylesheet).run());
    // The value is set before the future is shared, so entries made on this path are ready from
    // the start.
    made.set_value(found);
    color_memo().keep(text, stylesheet, made.get_future().share());
    return found;
}

// `text` must not be null. `run` receives a task that has to be executed eventually, because
// requests for this text wait on it; if the task is destroyed without running, they get a broken
// promise error.
void scan_colors_ahead(std::string_view uri, std::shared_ptr<const std::string> text,
                       const std::function<void(std::function<void()>)>& run) {
    const bool stylesheet = is_stylesheet_uri(uri);
    if (color_memo().find(*text, stylesheet).valid())
        return;
    // The promise is held by shared pointer because std::function requires a copyable callable and
    // a promise can only be moved.
    auto made = std::make_shared<std::promise<FoundColors>>();
    // The pending entry is published before the task is handed over, so a request arriving
    // meanwhile waits for this scan instead of starting its own.
    color_memo().keep(*text, stylesheet, made->get_future().share());
    run([made, text = std::move(text), stylesheet] {
        // A scan that fails (out of memory) fails the request that waits for it, not the thread.
        try {
            made->set_value(
                std::make_shared<const std::vector<ColorOccurrence>>(ColorScan(*text, stylesheet).run()));
        } catch (...) {
            made->set_exception(std::current_exception());
        }
    });
}

nlohmann::json color_entry_json(const ColorOccurrence& occurrence) {
    // Built member by member: documents hold hundreds of colours, and nested initializer lists copy.
    const core::Color& c = occurrence.color;
    nlohmann::json entry(nlohmann::json::value_t::object);
    entry["alpha"] = float_json(c.alpha);
    entry["channels"] = floats_json(c.channels);
    entry["format"] = occurrence.format;
    entry["from"] = occurrence.from;
    entry["mapped"] = c.mapped;
    entry["quote"] = occurrence.quote;
    entry["rgba"] = floats_json(c.rgba);
    entry["space"] = c.space;
    entry["to"] = occurrence.to;
    return entry;
}

nlohmann::json find_document_colors(const DocumentStore& documents, std::string_view uri) {
    std::string_view text;
    // A document that is not in the store is scanned as empty text instead of being reported as an
    // error.
    if (auto it = documents.find(uri); it != documents.end())
        text = it->second;
    nlohmann::json out = nlohmann::json::array();
    std::shared_ptr<const std::vector<ColorOccurrence>> found =
        kept_color_occurrences(text, is_stylesheet_uri(uri));
    // Occurrences are sorted by position, so the limit keeps those nearest the start of the
    // document.
    const std::size_t count = std::min(found->size(), kMaxDocumentColors);
    out.get_ref<nlohmann::json::array_t&>().reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(color_entry_json((*found)[i]));
    return out;
}

// Writes six decimals, then trims: 0.5 becomes "0.500000" and then "0.5", and 255 becomes
// "255.000000" and then "255". Fixed notation keeps exponents out of the text.
std::string channel_text(double value) {
    char buffer[512]; // room for the largest double in fixed notation with six decimals
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    // Trimming depends on the point: text without one, such as "inf" or "nan", is left as it is.
    // The point also stops the loop, so the zeros of a whole number like 100 survive.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// Offers the picked colour as hex, rgb, hsv and oklch text to replace the given range, written in
// the form already used there. The list is empty for an unknown document, a range that is
// reversed, too long or splits a character, or a colour that make_color refuses.
nlohmann::json color_presentations(const DocumentStore& documents, std::string_view uri, std::size_t from,
                                   std::size_t to, const std::array<double, 4>& picked) {
    nlohmann::json items = nlohmann::json::array();
    auto stored = documents.find(uri);
    if (stored == documents.end())
        return items;
    std::string_view text = stored->second;
    if (from > to || to > text.size() || inside_character(text, from) || inside_character(text, to))
        return items;
    // The picker's channels are fractions while "rgb" is given on a scale to 255, so 0.5 becomes
    // 127.5; alpha is passed on unscaled.
    auto made = core::make_color("rgb", picked[0] * 255.0, picked[1] * 255.0, picked[2] * 255.0, picked[3]);
    if (!made)
        return items;
    const core::Color& color = made.value();

    std::string_view format;
    std::string_view quote;
    for (const ColorOccurrence& entry : *kept_color_occurrences(text, is_stylesheet_uri(uri))) {
        if (entry.from == from && entry.to == to) {
            format = entry.format;
            quote = entry.quote;
            break;
        }
    }
    // No known colour has exactly this range, so the form is guessed from the document kind and
    // the text. The test for an empty range must come before text[from] is read, since `from` may
    // then be the end of the text.
    if (format.empty()) {
        if (is_stylesheet_uri(uri))
            format = "css";
        else if (from == to)
            format = "constructor";
        else if (text[from] == '"' || text[from] == '\'')
            format = "string";
        else
            format = "constructor";
    }
    // Needed for constructor calls too: they carry no quote, but their hex alternative has to be a
    // string in program text.
    if (quote.empty())
        quote = "\"";

    auto item = [&](std::string_view space, std::string label) {
        items.push_back({{"from", from}, {"label", label}, {"space", space}, {"text", label}, {"to", to}});
    };
    std::string hex = core::format_color_hex_alpha(color);
    item("hex", format == "css" ? hex : std::string(quote) + hex + std::string(quote));
    for (std::string_view space : {"rgb", "hsv", "oklch"}) {
        auto channels = core::color_channels_in_space(color, space);
        std::string label(space);
        // For channels 255, 0, 0 and alpha 1, a constructor reads rgb(255, 0, 0, alpha=1) and a
        // stylesheet reads rgb(255 0 0 / 1). The string form is the stylesheet text inside quotes.
        if (format == "constructor") {
            label +=
                fmt::format("({}, {}, {}, alpha={})", channel_text(channels[0]), channel_text(channels[1]),
                            channel_text(channels[2]), channel_text(color.alpha));
        } else {
            label += fmt::format("({} {} {} / {})", channel_text(channels[0]), channel_text(channels[1]),
                                 channel_text(channels[2]), channel_text(color.alpha));
            if (format == "string")
                label = std::string(quote) + label + std::string(quote);
        }
        item(space, std::move(label));
    }
    return items;
}

// Converts one colour into every space the editor shows, or returns an object with just "error"
// when make_color refuses it. A missing or non-text space is read as "rgb" and a missing alpha as
// 1.
nlohmann::json convert_color_json(const nlohmann::json& params) {
    // Static because the lambda below returns references, and the value for a missing key must
    // outlive the call.
    static const nlohmann::json kNull;
    auto member = [&](const char* key) -> const nlohmann::json& {
        if (!params.is_object())
            return kNull;
        auto it = params.find(key);
        return it == params.end() ? kNull : *it;
    };
    const nlohmann::json& space = member("space");
    std::string model = space.is_string() ? space.get<std::string>() : "rgb";
    const nlohmann::json& channels = member("channels");
    std::array<double, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Missing or non-numeric channels become NaN instead of 0, so they are not mistaken for a
        // real value: for [10, 20] make_color receives 10, 20 and NaN.
        c[i] = std::numeric_limits<double>::quiet_NaN();
        if (channels.is_array() && i < channels.size())
            c[i] = number_or(channels[i], c[i]);
    }
    double alpha = number_or(member("alpha"), 1.0);
    auto made = core::make_color(model, c[0], c[1], c[2], alpha);
    if (!made)
        return {{"error", made.error()}};
    const core::Color& color = made.value();
    return {{"hex", core::format_color_hex_alpha(color)},
            {"hsv", floats_json(core::color_channels_in_space(color, "hsv"))},
            {"mapped", color.mapped},
            {"oklch", floats_json(core::color_channels_in_space(color, "oklch"))},
            {"rgb", floats_json(core::color_channels_in_space(color, "rgb"))},
            {"rgba", floats_json(color.rgba)}};
}

} // namespace quivane::language
