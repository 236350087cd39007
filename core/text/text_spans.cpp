#include "core/text/text_spans.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

const json* member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<Loc> read_loc(const json* value) {
    if (value == nullptr)
        return std::nullopt;
    auto loc = loc_from_json(*value);
    if (!loc)
        return std::nullopt;
    return *loc;
}

// The literal whose value a content text is: its file and the offset of its first byte.
struct ContentLiteral {
    std::string file;
    std::uint32_t offset = 0;
};

std::optional<ContentLiteral> content_literal(const json& content) {
    const json* literal = member(content, "literal");
    const json* file = literal ? member(*literal, "file") : nullptr;
    const json* offset = literal ? member(*literal, "offset") : nullptr;
    if (!file || !file->is_string() || !offset || !offset->is_number_unsigned())
        return std::nullopt;
    return ContentLiteral{file->get<std::string>(), offset->get<std::uint32_t>()};
}

// Where a byte of a content text was written: the file and the place.
struct ContentPlace {
    std::string file;
    Loc loc;
};

// The place of `offset` in a content text: through the mapper when it knows the literal that holds the text
// (where it was written, or the expression passed when that is the literal), else, with a mapper, the place
// of the expression passed (a text built by the document has no place inside it in the source); without
// one, counted from the content's place.
ContentPlace content_offset_loc(const ContentPlaceMapper& mapper,
                                const std::optional<ContentLiteral>& literal, std::string_view file,
                                Loc place, std::string_view text, std::size_t offset) {
    if (!mapper)
        return {std::string(file), span_offset_to_loc(place, text, offset)};
    if (literal) {
        if (std::optional<Loc> mapped = mapper(literal->file, Loc{0, 0, literal->offset}, text, offset))
            return {literal->file, *mapped};
    }
    if (std::optional<Loc> mapped = mapper(file, place, text, offset))
        return {std::string(file), *mapped};
    // The literal passed as it is, in a text the mapper could not read again: counted from its body.
    if (literal && literal->file == file && literal->offset < place.offset &&
        place.offset - literal->offset <= 5)
        return {std::string(file), span_offset_to_loc(place, text, offset)};
    return {std::string(file), place};
}

bool is_place_key(std::string_view key) {
    return key == kArgLocationsKey || key == kCallOriginKey;
}

} // namespace

Loc span_offset_to_loc(Loc base, std::string_view text, std::size_t offset) {
    if (offset == 0)
        return base;
    std::size_t q = std::min(offset, text.size());
    while (q > 0 && q < text.size() && is_continuation(static_cast<unsigned char>(text[q])))
        --q;
    if (q == 0)
        return base;
    std::size_t lines = 0, last_feed = std::string_view::npos;
    for (std::size_t i = 0; i < q; ++i) {
        if (text[i] == '\n') {
            ++lines;
            last_feed = i;
        }
    }
    auto characters = [&](std::size_t from, std::size_t to) {
        std::size_t count = 0;
        for (std::size_t i = from; i < to; ++i)
            count += is_continuation(static_cast<unsigned char>(text[i])) ? 0 : 1;
        return count;
    };
    Loc out;
    out.line = static_cast<std::uint32_t>(base.line + lines);
    out.column = lines == 0 ? static_cast<std::uint32_t>(base.column + characters(0, q))
                            : static_cast<std::uint32_t>(1 + characters(last_feed + 1, q));
    out.offset = static_cast<std::uint32_t>(base.offset + q);
    return out;
}

namespace {

// One run of a span: the span itself, or a text run or formula cut from its content.
struct SpanPiece {
    enum class Kind : std::uint8_t { whole, text, formula };
    Kind kind = Kind::whole;
    bool display = false;
    std::string content;
    Loc loc{};
    std::string file; // a formula's, when not the span's: the literal that holds it is in another file
};

struct CutSpan {
    json span; // without its content when that was cut into runs
    std::vector<SpanPiece> pieces;
};

} // namespace

Status for_each_text_span(const json& material, std::string_view file, Loc loc,
                          const ContentPlaceMapper& mapper, const std::function<Status(json&&)>& each) {
    std::vector<json> spans;
    // A text of one span is read where it stands: its place and content are not copied into the span,
    // which gets its own place and a run's content below.
    bool read_in_place = false;
    const json* list = member(material, "spans");
    if (list != nullptr && list->is_array()) {
        // Where the call's arguments were written serves the call's own diagnostics: each span takes what the
        // text and its own object say without them, so that no span copies more than its own share.
        json base = json::object();
        for (const auto& [key, value] : material.items())
            if (key != "spans" && !is_place_key(key))
                base[key] = value;
        spans.reserve(list->size());
        for (const json& element : *list) {
            json span = base;
            if (element.is_object()) {
                for (const auto& [key, value] : element.items())
                    if (!is_place_key(key))
                        span[key] = value;
            } else {
                span["content"] = element;
            }
            spans.push_back(std::move(span));
        }
    } else if (material.is_object()) {
        // Without what each run leaves out below: where the call's arguments were written outweighs the rest.
        read_in_place = true;
        json& span = spans.emplace_back(json::object());
        auto& members = span.get_ref<json::object_t&>();
        for (const auto& [key, value] : material.get_ref<const json::object_t&>())
            if (!is_place_key(key) && key != "file" && key != "loc" && key != "content")
                members.emplace_hint(members.end(), key, value);
    } else {
        spans.push_back(json::object());
    }

    // Every span is cut first, so that a delimiter without its closing one fails before any run is
    // handed on; the runs are then made one at a time, each a copy of its span with its own content.
    std::vector<CutSpan> cut;
    std::size_t runs = 0;
    for (json& span : spans) {
        // What the span says of its file, place and content: the text's own members when read in place.
        const json& source = read_in_place ? material : span;
        const json* own_file_value = member(source, "file");
        const std::string own_file = own_file_value && own_file_value->is_string()
                                         ? own_file_value->get<std::string>()
                                         : std::string(file);
        // Where the call's arguments were written serves the call's own diagnostics; a copy in every run
        // would outweigh the run.
        span.erase(std::string(kArgLocationsKey));
        span.erase(std::string(kCallOriginKey));
        span["__font_file"] = own_file;
        const json* own_loc = member(source, "loc");
        if (own_loc)
            span["__font_loc"] = *own_loc;
        else
            span["__font_loc"] = loc_to_json(loc);
        // The content leaves the span, whose runs below each get their own; a span handed on whole takes it
        // back.
        json owned_content;
        const json* content_value = &owned_content;
        bool has_content = false;
        if (read_in_place) {
            if (const json* c = member(material, "content")) {
                content_value = c;
                has_content = true;
            }
        } else if (auto it = span.find("content"); it != span.end()) {
            owned_content = std::move(*it);
            span.erase(it);
            has_content = true;
        }
        const json& content = *content_value;
        std::string content_file = own_file;
        if (const json* f = member(content, "file"); f && f->is_string())
            content_file = f->get<std::string>();
        Loc content_place = loc;
        if (const json* content_loc = member(content, "loc"))
            content_place = read_loc(content_loc).value_or(loc);
        else if (own_loc)
            content_place = read_loc(own_loc).value_or(loc);
        span["file"] = content_file;
        span["loc"] = loc_to_json(content_place);

        const auto whole = [&] {
            if (has_content)
                span["content"] = read_in_place ? content : std::move(owned_content);
            CutSpan& c = cut.emplace_back();
            c.span = std::move(span);
            c.pieces.emplace_back();
            ++runs;
        };
        if (const json* kind = member(span, "kind"); kind && kind->is_string() && *kind == "formula") {
            whole();
            continue;
        }
        if (const json* raw = member(content, "raw"); raw && raw->is_boolean() && raw->get<bool>()) {
            whole();
            continue;
        }
        std::string text;
        if (content.is_string())
            text = content.get<std::string>();
        else if (const json* value = member(content, "value"); value && value->is_string())
            text = value->get<std::string>();

        const std::optional<ContentLiteral> holder = content_literal(content);
        std::vector<SpanPiece> pieces;
        auto text_run = [&](std::string piece) {
            pieces.push_back({SpanPiece::Kind::text, false, std::move(piece), Loc{}, {}});
            ++runs;
        };
        std::string literal;
        std::size_t p = 0;
        const std::size_t n = text.size();
        while (p < n) {
            if (text[p] == '\\' && p + 1 < n && text[p + 1] == '$') {
                literal += '$';
                p += 2;
                continue;
            }
            if (text[p] != '$') {
                literal += text[p];
                ++p;
                continue;
            }
            if (!literal.empty()) {
                text_run(std::move(literal));
                literal.clear();
            }
            const bool display = p + 1 < n && text[p + 1] == '$';
            const std::size_t d = display ? 2 : 1;
            const std::size_t s = p + d;
            std::size_t close = std::string::npos;
            for (std::size_t c = s; c < n;) {
                if (text[c] == '\\') {
                    c += 2; // the escaped character cannot close the formula
                    continue;
                }
                if (text[c] == '$' && (!display || (c + 1 < n && text[c + 1] == '$'))) {
                    close = c;
                    break;
                }
                ++c;
            }
            if (close == std::string::npos) {
                ContentPlace at = content_offset_loc(mapper, holder, content_file, content_place, text, p);
                return new_diagnostic("E_FORMULA", "公式缺少结束定界符；字面文本使用原样字符串或 \\$",
                                      at.file, at.loc);
            }
            if (display && runs > 0)
                text_run("\n");
            ContentPlace at = content_offset_loc(mapper, holder, content_file, content_place, text, s);
            pieces.push_back({SpanPiece::Kind::formula, display, text.substr(s, close - s), at.loc,
                              at.file == content_file ? std::string() : std::move(at.file)});
            ++runs;
            if (display)
                text_run("\n");
            p = close + d;
        }
        if (!literal.empty())
            text_run(std::move(literal));
        else if (runs == 0)
            text_run("");
        cut.push_back({std::move(span), std::move(pieces)});
    }

    for (CutSpan& c : cut) {
        for (std::size_t p = 0; p < c.pieces.size(); ++p) {
            SpanPiece& piece = c.pieces[p];
            if (piece.kind == SpanPiece::Kind::whole) {
                QV_TRY(each(std::move(c.span)));
                continue;
            }
            // The span's last run takes the span itself: a span of one run is not copied.
            json run = p + 1 == c.pieces.size() ? std::move(c.span) : c.span;
            if (piece.kind == SpanPiece::Kind::formula) {
                run["kind"] = "formula";
                run["display"] = piece.display;
                run["loc"] = loc_to_json(piece.loc);
                if (!piece.file.empty())
                    run["file"] = std::move(piece.file);
            }
            run["content"] = std::move(piece.content);
            QV_TRY(each(std::move(run)));
        }
        c = CutSpan{}; // let go of the span and its runs once handed on
    }
    return ok_status();
}

Result<std::vector<json>> split_text_spans(const json& material, std::string_view file, Loc loc,
                                           const ContentPlaceMapper& mapper) {
    std::vector<json> out;
    QV_TRY(for_each_text_span(material, file, loc, mapper, [&out](json&& span) {
        out.push_back(std::move(span));
        return ok_status();
    }));
    return out;
}

} // namespace quivane::core
