// The one-line debug text of values, queries and their records. Geometry queries key their cached paths by
// these texts, so every form here must stay exactly as it is.

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "core/color/color.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"
#include "core/parser/ast.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
#include "core/values/value_debug.hpp"

namespace quivane::core {

namespace {

// Characters written as \u{...}: controls, format and private-use characters, surrogates, unassigned code
// points, separators other than the plain space, and combining marks that extend a grapheme.
bool needs_unicode_escape(char32_t c) {
    // The plain space has to be let through first: its category is U_SPACE_SEPARATOR, so the
    // switch below would escape it like the no-break space.
    if (c == U' ')
        return false;
    // ASCII is settled by these two range tests alone, so the Unicode tables are asked only about
    // characters from U+0080 up.
    if (c < 0x20 || c == 0x7f)
        return true;
    if (c < 0x7f)
        return false;
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND))
        return true;
    switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
        return true;
    default:
        return false;
    }
}

// Appends the text in quotes, one decoded character at a time. The named escapes are matched
// first, then needs_unicode_escape picks those written by number, and the rest is copied. Nothing
// already in `out` is touched, so callers can build a longer text around it.
void append_debug_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        // decode_utf8 moves `pos` past the character, which is the loop's only advance; `start`
        // keeps where it began, so that the source bytes can be measured and copied below.
        char32_t c = util::decode_utf8(text, pos);
        switch (c) {
        case U'\\':
            out += "\\\\";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (needs_unicode_escape(c)) {
                fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            } else if (c == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
                // An invalid byte: shown as the replacement character it decodes to.
                util::append_utf8(out, c);
            } else {
                // Copies the character's own bytes. A genuine U+FFFD, three bytes long, also ends
                // up here, while an undecodable byte must not, or the output would stop being
                // valid UTF-8.
                out.append(text.substr(start, pos - start));
            }
        }
    }
    out += '"';
}

// Writes the shortest digits that read back as the same double: positional from 1e-4 up to but not
// including 1e16, and with an exponent outside that range. These digits become part of the cache
// keys, so neither the bounds nor the exponent's form can change freely.
void append_debug_float(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // The result's error code is not looked at, because both forms fit: positional notation is
    // only used below 1e16 and from 1e-4 up, which keeps it far shorter than 64 characters.
    std::array<char, 64> buf{};
    double a = std::fabs(v);
    // Zero is below 1e-4 too, so it is excluded by name and takes the positional path, giving 0.0
    // or, with the sign kept, -0.0.
    if (a >= 1e16 || (a < 1e-4 && a != 0.0)) {
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
        std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
        auto e = s.find('e');
        // Copies the mantissa together with the `e`. std::to_chars then has a sign and at least
        // two exponent digits, which are cut down below: 1e+16 becomes 1e16 and 2.5e-05 becomes
        // 2.5e-5.
        out.append(s.substr(0, e + 1));
        std::string_view exp = s.substr(e + 1);
        if (!exp.empty() && exp.front() == '-') {
            out += '-';
            exp.remove_prefix(1);
        } else if (!exp.empty() && exp.front() == '+') {
            exp.remove_prefix(1);
        }
        // Stops at one digit, so that an exponent can never be emptied.
        while (exp.size() > 1 && exp.front() == '0')
            exp.remove_prefix(1);
        out.append(exp);
        return;
    }
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    out.append(s);
    // std::to_chars writes a whole number without a point, so 3 gets its ".0" here and reads as
    // 3.0.
    if (s.find('.') == std::string_view::npos)
        out += ".0";
}

// Builds one text by recursive descent, each method appending its part to `out`. Values and parent
// scopes pass through enter(), which holds the whole walk to the depth and node limits. Once
// `truncated` is set it stays set and the loops over values stop, so a writer serves for a single
// text.
struct DebugWriter {
    std::string out;
    // Nesting at this moment: raised by a successful enter() and lowered by leave(). `nodes` in
    // contrast only grows, as it counts everything visited.
    std::size_t depth = 0;
    std::size_t nodes = 0;
    bool truncated = false;
    std::vector<const void*> open_scopes; // scopes being written, to cut the function/scope cycle

    // Admits one more node, or refuses it when a limit is reached. Only the first refusal writes
    // "..."; later calls return false silently. A caller must call leave() after true and must not
    // after false, since a refused node never raised the depth.
    bool enter() {
        if (truncated)
            return false;
        if (++nodes > kMaxValueNodes || depth >= kMaxValueDepth) {
            truncated = true;
            out += "...";
            return false;
        }
        ++depth;
        return true;
    }
    void leave() { --depth; }

    void str(std::string_view s) { append_debug_string(out, s); }
    void num(double v) { append_debug_float(out, v); }
    void usize(std::size_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
    void flag(bool b) { out += b ? "true" : "false"; }

    void loc(const Loc& l) {
        out += "Loc { line: ";
        usize(l.line);
        out += ", column: ";
        usize(l.column);
        out += ", offset: ";
        usize(l.offset);
        out += " }";
    }

    void opt_usize(const std::optional<std::size_t>& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        usize(*v);
        out += ")";
    }

    // The flag is tested before the separator, so a cut list gets no comma after the dots. If the
    // second item is refused, the text ends in ", ...]": the closing bracket is still written.
    void list(const List& items) {
        out += '[';
        bool first = true;
        for (const auto& item : items) {
            if (truncated)
                break;
            if (!first)
                out += ", ";
            first = false;
            value(item);
        }
        out += ']';
    }

    // A template, because arguments, dictionaries and the values of a scope all pass through it.
    // Entries appear in the container's own iteration order, so that order is part of the
    // resulting text.
    template <class M> void map(const M& entries) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : entries) {
            if (truncated)
                break;
            if (!first)
                out += ", ";
            first = false;
            str(k);
            out += ": ";
            value(v);
        }
        out += '}';
    }

    // The JSON goes in as a whole without enter(), so its size adds nothing to the node count.
    void json(const nlohmann::json& j) { out += util::write_json(j); }

    void color(const Color& c) {
        out += "Color { space: ";
        str(c.space);
        out += ", channels: [";
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            if (i)
                out += ", ";
            num(c.channels[i]);
        }
        out += "], alpha: ";
        num(c.alpha);
        out += ", rgba: [";
        for (std::size_t i = 0; i < c.rgba.size(); ++i) {
            if (i)
                out += ", ";
            num(c.rgba[i]);
        }
        out += "], mapped: ";
        flag(c.mapped);
        out += " }";
    }

    // Expects the caller to hold the object's read access until this returns, as value() does. The
    // arguments and the layer maps count towards the limits entry by entry through map().
    void object(const Object& o) {
        out += "Object { kind: ";
        str(o.kind);
        out += ", args: ";
        map(o.args);
        out += ", file: ";
        str(o.file);
        out += ", loc: ";
        loc(o.loc);
        out += ", id: ";
        usize(o.id);
        out += ", nodes: [";
        for (std::size_t i = 0; i < o.nodes.size(); ++i) {
            if (i)
                out += ", ";
            json(o.nodes[i]->to_json());
        }
        out += "], layers: [";
        for (std::size_t i = 0; i < o.layers.size() && !truncated; ++i) {
            if (i)
                out += ", ";
            out += '(';
            str(o.layers[i].first);
            out += ", ";
            map(o.layers[i].second);
            out += ')';
        }
        out += "], sealed: ";
        flag(o.sealed);
        out += ", width: ";
        num(o.width);
        out += ", height: ";
        num(o.height);
        out += ", node: ";
        if (o.node) {
            out += "Some(";
            json(o.node->to_json());
            out += ')';
        } else {
            out += "None";
        }
        out += ", parent: ";
        usize(o.parent);
        out += " }";
    }

    // Takes the two other alternatives first, so std::get can only meet a QueryCall; it would
    // throw for a further kind of step. The step itself is not counted, only the values in it. A
    // first index reads Index(Number(0.0, "")).
    void step(const QueryStep& s) {
        if (auto m = std::get_if<QueryMember>(&s)) {
            out += "Member(";
            str(m->name);
            out += ')';
        } else if (auto i = std::get_if<QueryIndex>(&s)) {
            out += "Index(";
            value(i->index);
            out += ')';
        } else {
            const auto& c = std::get<QueryCall>(s);
            out += "Call(";
            str(c.name);
            out += ", ";
            list(c.args);
            out += ", ";
            map(c.named);
            out += ')';
        }
    }

    // Needs its own test of `truncated`, since a step of fixed text such as Member("x") never asks
    // enter() and would still be written after the cut.
    void steps(const std::vector<QueryStep>& ss) {
        out += '[';
        for (std::size_t i = 0; i < ss.size() && !truncated; ++i) {
            if (i)
                out += ", ";
            step(ss[i]);
        }
        out += ']';
    }

    void query(const Query& q) {
        out += "Query { instance: ";
        opt_usize(q.instance);
        out += ", steps: ";
        steps(q.steps);
        out += " }";
    }

    // Parameters and bodies are shown by name and by the identity of the shared syntax, which is stable for
    // as long as the function exists.
    void params(const std::shared_ptr<const std::vector<Param>>& ps) {
        out += '[';
        // A missing parameter list reads "[]", the same as an empty one.
        if (ps) {
            for (std::size_t i = 0; i < ps->size(); ++i) {
                if (i)
                    out += ", ";
                out += '(';
                str((*ps)[i].name);
                out += ", ";
                if ((*ps)[i].default_value) {
                    fmt::format_to(std::back_inserter(out), "Some(Expr@{})",
                                   static_cast<const void*>(&*(*ps)[i].default_value));
                } else {
                    out += "None";
                }
                out += ')';
            }
        }
        out += ']';
    }

    // Writes a scope with its values and then its chain of parents. A function stored in a scope
    // may refer back to that same scope, so one that is still being written appears only by its
    // address. `open_scopes` is a stack, not a list of everything seen: a scope met again after it
    // was finished is written out in full once more.
    void scope(const EnvRef& env) {
        if (!env) {
            out += "None";
            return;
        }
        // Compared by address and before read() is called, so a scope that is still open is
        // neither written nor read a second time.
        for (const void* open : open_scopes) {
            if (open == env.get()) {
                fmt::format_to(std::back_inserter(out), "Environment@{}",
                               static_cast<const void*>(env.get()));
                return;
            }
        }
        // Must come before the values are written, because it is through them that a function
        // leads back to this scope.
        open_scopes.push_back(env.get());
        EnvRef parent;
        {
            // What read() returned is held only to the end of this block. The parent is copied out
            // first, so the recursion below runs without it and the copied reference keeps the
            // parent alive.
            auto e = env->read();
            out += "Environment { values: ";
            map(e->values);
            out += ", readonly: [";
            for (std::size_t i = 0; i < e->readonly.size(); ++i) {
                if (i)
                    out += ", ";
                str(e->readonly[i]);
            }
            out += "], parent: ";
            parent = e->parent;
        }
        if (parent) {
            out += "Some(";
            // Each parent counts as a node and a level, so a long chain of scopes ends in
            // "Some(...)" rather than in unbounded recursion.
            if (enter()) {
                scope(parent);
                leave();
            }
            out += ')';
        } else {
            out += "None";
        }
        out += " }";
        open_scopes.pop_back();
    }

    // The one place where a value is counted, whatever its kind. Each case must leave the switch
    // by `break` so that leave() below is reached; a return from inside would keep the depth
    // raised for the rest of the text.
    void value(const Value& v) {
        if (!enter())
            return;
        switch (v.kind()) {
        case ValueKind::Null:
            out += "Null";
            break;
        case ValueKind::Number:
            out += "Number(";
            num(v.as_number().value);
            out += ", ";
            str(v.as_number().unit);
            out += ')';
            break;
        case ValueKind::Bool:
            out += "Bool(";
            flag(v.as_bool());
            out += ')';
            break;
        case ValueKind::Text:
            out += "Text(";
            str(v.as_text().text);
            out += ", ";
            flag(v.as_text().raw);
            out += ')';
            break;
        case ValueKind::Color:
            out += "Color(";
            color(*v.as_color());
            out += ')';
            break;
        case ValueKind::List:
            out += "List(";
            list(v.as_list());
            out += ')';
            break;
        case ValueKind::Dict:
            out += "Dict(";
            map(v.as_dict());
            out += ')';
            break;
        case ValueKind::Cmap:
            out += "Cmap(Colormap { index: ";
            usize(v.as_cmap().index);
            out += ", reversed: ";
            flag(v.as_cmap().reversed);
            out += " })";
            break;
        case ValueKind::Map:
            out += "Map(";
            map(v.as_map());
            out += ')';
            break;
        case ValueKind::Site: // written as the location record it stands for
            out += "Map(";
            // Passing the expanded record to map() and not to value() counts it once, through the
            // enter() above, just like a plain Map with the same entries.
            map(expand_site(v).as_map());
            out += ')';
            break;
        case ValueKind::ArgSites: // written as the map of location records it stands for
            out += "Map(";
            map(expand_arg_sites(v).as_map());
            out += ')';
            break;
        case ValueKind::Object: {
            out += "Object(";
            // Kept in a local so that the read access lasts until object() has finished.
            auto o = v.as_object()->read();
            object(*o);
            out += ')';
            break;
        }
        case ValueKind::Geometry:
            out += "Geometry(";
            query(*v.as_geometry());
            out += ')';
            break;
        case ValueKind::Measured:
            out += "Measured(";
            query(*v.as_measured().query);
            out += ", ";
            // The result is written next to its query and counts as a further node, so two
            // measurements of one query with different results have different texts.
            value(v.as_measured().value());
            out += ')';
            break;
        case ValueKind::Function: {
            const auto& f = v.as_function();
            out += "Function { params: ";
            params(f.params);
            fmt::format_to(std::back_inserter(out),
                           ", body: Body@{}, scope: ", static_cast<const void*>(f.body.get()));
            // The function's own scope is entered without a node or level of its own; its values
            // and parents are counted from there on.
            scope(f.scope);
            out += ", file: ";
            str(f.file);
            out += " }";
            break;
        }
        case ValueKind::Anchor: {
            const auto& a = v.as_anchor();
            out += "Anchor { owner: ";
            usize(a.owner);
            out += ", x: ";
            num(a.x);
            out += ", y: ";
            num(a.y);
            out += ", reference: ";
            if (a.reference) {
                out += "Some(AnchorReference { instance: ";
                usize(a.reference->instance);
                out += ", name: ";
                str(a.reference->name);
                out += " })";
            } else {
                out += "None";
            }
            out += " }";
            break;
        }
        }
        leave();
    }
};

} // namespace

// Measures first, so an oversized value gives "..." as a whole and not a half-written text. The
// writer's own limits stay in force during the walk and can still cut it.
std::string debug_text(const Value& value) {
    if (!expanded_value_size(value))
        return "...";
    DebugWriter w;
    w.value(value);
    // A member of a local is not moved implicitly on return, so without std::move the whole text
    // would be copied.
    return std::move(w.out);
}

// Fails where the plain form would shorten, so a returned text is always complete.
Result<std::string> try_debug_text(const Value& value) {
    if (!expanded_value_size(value))
        return value_limit_diagnostic();
    DebugWriter w;
    w.value(value);
    // The second check covers the writer's own count: if it cut the text after the first
    // measurement passed, the partial text is dropped.
    if (w.truncated)
        return value_limit_diagnostic();
    return std::move(w.out);
}

namespace {
// The step values measured as one query, so that shared payloads are counted once.
bool steps_within_limits(const std::vector<QueryStep>& steps) {
    // expanded_value_size takes a Value, so the steps are copied into a temporary query without an
    // instance and wrapped as a geometry value.
    auto q = std::make_shared<const Query>(Query{std::nullopt, steps});
    return expanded_value_size(Value::geometry(std::move(q))).has_value();
}
} // namespace

std::string debug_text(const QueryStep& step) {
    if (!steps_within_limits({step}))
        return "...";
    DebugWriter w;
    w.step(step);
    return std::move(w.out);
}

std::string debug_text(const std::vector<QueryStep>& steps) {
    if (!steps_within_limits(steps))
        return "...";
    DebugWriter w;
    w.steps(steps);
    return std::move(w.out);
}

// Measuring the steps is enough, as the instance adds no more than one number.
std::string debug_text(const Query& query) {
    if (!steps_within_limits(query.steps))
        return "...";
    DebugWriter w;
    w.query(query);
    return std::move(w.out);
}

// A location has a fixed shape of three numbers, so there is no limit to check.
std::string debug_text(const Loc& loc) {
    DebugWriter w;
    w.loc(loc);
    return std::move(w.out);
}

std::string debug_text(const std::optional<std::size_t>& instance) {
    DebugWriter w;
    w.opt_usize(instance);
    return std::move(w.out);
}

std::string debug_float_text(double value) {
    std::string out;
    append_debug_float(out, value);
    return out;
}

std::string debug_string_text(std::string_view text) {
    std::string out;
    append_debug_string(out, text);
    return out;
}

// The instance and container are written ahead of the size check, so they appear in the key
// whatever the steps are. Instance 3 in container 1 without steps gives Some(3):1:[], and a query
// without an instance starts with "None:".
std::string query_path_key(const Query& query, std::size_t container) {
    DebugWriter w;
    w.opt_usize(query.instance);
    w.out += ':';
    w.usize(container);
    w.out += ':';
    if (steps_within_limits(query.steps)) {
        w.steps(query.steps);
    } else {
        w.out += "...";
    }
    return std::move(w.out);
}

} // namespace quivane::core
