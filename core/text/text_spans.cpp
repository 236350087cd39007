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
    // A text run that is the whole content reads it where it stands (`borrowed`); a cut one owns its text.
    bool is_borrowed = false;
    std::string content;
    std::string_view borrowed;
    Loc loc{};
    std::string file; // a formula's, when not the span's: the literal that holds it is in another file
};

// A span cut into its runs. The views point into the material, the span's object or its content, whose
// members stay where they are when the objects holding them move.
struct CutSpan {
    json span;    // a listed span merged over the text, without the call's places and its content
    json content; // a listed span's content, moved out of it
    const json* own_loc = nullptr;
    std::string_view own_file;
    std::string_view content_file;
    Loc content_place;
    bool has_content = false;
    std::vector<SpanPiece> pieces;
};

} // namespace

json TextRun::to_json() const {
    json out = json::object();
    if (members != nullptr && members->is_object()) {
        auto& out_members = out.get_ref<json::object_t&>();
        for (const auto& [key, value] : members->get_ref<const json::object_t&>())
            if (!is_place_key(key) && key != "file" && key != "loc" && key != "content")
                out_members.emplace_hint(out_members.end(), key, value);
    }
    out["__font_file"] = std::string(font_file);
    out["__font_loc"] = font_loc_value != nullptr ? *font_loc_value : loc_to_json(font_loc);
    out["file"] = std::string(file);
    out["loc"] = loc_to_json(loc);
    switch (kind) {
    case Kind::whole:
        if (content != nullptr)
            out["content"] = *content;
        break;
    case Kind::formula:
        out["kind"] = "formula";
        out["display"] = display;
        out["content"] = std::string(text);
        break;
    case Kind::text:
        out["content"] = std::string(text);
        break;
    }
    return out;
}

Status for_each_text_span(const json& material, std::string_view file, Loc loc,
                          const ContentPlaceMapper& mapper, const std::function<Status(json&&)>& each) {
    return for_each_text_run(material, file, loc, mapper,
                             [&each](const TextRun& run) { return each(run.to_json()); });
}

Status for_each_text_run(const json& material, std::string_view file, Loc loc,
                         const ContentPlaceMapper& mapper, TextRunVisitor each) {
    // A text of one span is read where it stands: its runs take its members in place, with their own
    // places and contents beside them.
    std::vector<CutSpan> cut;
    bool read_in_place = false;
    const json* list = member(material, "spans");
    if (list != nullptr && list->is_array()) {
        // Where the call's arguments were written serves the call's own diagnostics: each span takes what the
        // text and its own object say without them, so that no span copies more than its own share.
        json base = json::object();
        for (const auto& [key, value] : material.items())
            if (key != "spans" && !is_place_key(key))
                base[key] = value;
        cut.reserve(list->size());
        for (const json& element : *list) {
            json span = base;
            if (element.is_object()) {
                for (const auto& [key, value] : element.items())
                    if (!is_place_key(key))
                        span[key] = value;
            } else {
                span["content"] = element;
            }
            cut.emplace_back().span = std::move(span);
        }
    } else if (material.is_object()) {
        read_in_place = true;
        cut.emplace_back();
    } else {
        cut.emplace_back().span = json::object();
    }
    const json* material_content = read_in_place ? member(material, "content") : nullptr;

    // Every span is cut first, so that a delimiter without its closing one fails before any run is
    // handed on; the runs are then handed on one at a time.
    std::size_t runs = 0;
    for (CutSpan& c : cut) {
        // What the span says of its file, place and content: the text's own members when read in place.
        const json& source = read_in_place ? material : c.span;
        const json* own_file_value = member(source, "file");
        c.own_file = own_file_value && own_file_value->is_string()
                         ? std::string_view(own_file_value->get_ref<const std::string&>())
                         : file;
        c.own_loc = member(source, "loc");
        // The content leaves a listed span, whose runs below each get their own.
        if (read_in_place) {
            c.has_content = material_content != nullptr;
        } else if (auto it = c.span.find("content"); it != c.span.end()) {
            c.content = std::move(*it);
            c.span.erase(it);
            c.has_content = true;
        }
        static const json kNoContent;
        const json& content = read_in_place ? (material_content ? *material_content : kNoContent) : c.content;
        c.content_file = c.own_file;
        if (const json* f = member(content, "file"); f && f->is_string())
            c.content_file = f->get_ref<const std::string&>();
        c.content_place = loc;
        if (const json* content_loc = member(content, "loc"))
            c.content_place = read_loc(content_loc).value_or(loc);
        else if (c.own_loc)
            c.content_place = read_loc(c.own_loc).value_or(loc);

        const auto whole = [&] {
            c.pieces.emplace_back();
            ++runs;
        };
        if (const json* kind = member(source, "kind"); kind && kind->is_string() && *kind == "formula") {
            whole();
            continue;
        }
        if (const json* raw = member(content, "raw"); raw && raw->is_boolean() && raw->get<bool>()) {
            whole();
            continue;
        }
        std::string_view text;
        if (content.is_string())
            text = content.get_ref<const std::string&>();
        else if (const json* value = member(content, "value"); value && value->is_string())
            text = value->get_ref<const std::string&>();

        std::vector<SpanPiece>& pieces = c.pieces;
        if (!text.empty() && text.find('$') == std::string_view::npos) {
            // No formula and no escaped dollar: the whole content is the one run, read where it stands.
            SpanPiece& piece = pieces.emplace_back();
            piece.kind = SpanPiece::Kind::text;
            piece.is_borrowed = true;
            piece.borrowed = text;
            ++runs;
            continue;
        }
        const std::string_view content_file = c.content_file;
        const Loc content_place = c.content_place;
        const std::optional<ContentLiteral> holder = content_literal(content);
        auto text_run = [&](std::string piece) {
            SpanPiece& run = pieces.emplace_back();
            run.kind = SpanPiece::Kind::text;
            run.content = std::move(piece);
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
            for (std::size_t q = s; q < n;) {
                if (text[q] == '\\') {
                    q += 2; // the escaped character cannot close the formula
                    continue;
                }
                if (text[q] == '$' && (!display || (q + 1 < n && text[q + 1] == '$'))) {
                    close = q;
                    break;
                }
                ++q;
            }
            if (close == std::string::npos) {
                ContentPlace at = content_offset_loc(mapper, holder, content_file, content_place, text, p);
                return new_diagnostic("E_FORMULA", "公式缺少结束定界符；字面文本使用原样字符串或 \\$",
                                      at.file, at.loc);
            }
            if (display && runs > 0)
                text_run("\n");
            ContentPlace at = content_offset_loc(mapper, holder, content_file, content_place, text, s);
            SpanPiece& formula = pieces.emplace_back();
            formula.kind = SpanPiece::Kind::formula;
            formula.display = display;
            formula.content = text.substr(s, close - s);
            formula.loc = at.loc;
            if (at.file != content_file)
                formula.file = std::move(at.file);
            ++runs;
            if (display)
                text_run("\n");
            p = close + d;
        }
        if (!literal.empty())
            text_run(std::move(literal));
        else if (runs == 0)
            text_run("");
    }

    for (CutSpan& c : cut) {
        TextRun run;
        run.members = read_in_place ? &material : &c.span;
        run.font_file = c.own_file;
        run.font_loc_value = c.own_loc;
        for (SpanPiece& piece : c.pieces) {
            run.display = piece.display;
            run.file = c.content_file;
            run.loc = c.content_place;
            run.text = {};
            run.content = nullptr;
            switch (piece.kind) {
            case SpanPiece::Kind::whole:
                run.kind = TextRun::Kind::whole;
                if (c.has_content)
                    run.content = read_in_place ? material_content : &c.content;
                break;
            case SpanPiece::Kind::text:
                run.kind = TextRun::Kind::text;
                run.text = piece.is_borrowed ? piece.borrowed : std::string_view(piece.content);
                break;
            case SpanPiece::Kind::formula:
                run.kind = TextRun::Kind::formula;
                run.text = piece.content;
                run.loc = piece.loc;
                if (!piece.file.empty())
                    run.file = piece.file;
                break;
            }
            // The span's own place, when it reads as one, is where its fonts are named; else the run's.
            run.font_loc = loc;
            if (c.own_loc != nullptr)
                run.font_loc = read_loc(c.own_loc).value_or(run.loc);
            QV_TRY(each(run));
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
