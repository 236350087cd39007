#include "language/analysis/call_context.hpp"

#include <algorithm>
#include <cctype>

#include "core/parser/parser.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/api_signature.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/receiver_text.hpp"

namespace quivane::language {

namespace {

namespace expr = core::expr;

bool one_of(std::string_view token, std::string_view characters) {
    return token.size() == 1 && characters.find(token[0]) != std::string_view::npos;
}

// The text of `key` in the catalog type entry of `type`, or none.
std::optional<std::string> type_entry_text(std::string_view type, std::string_view object_key,
                                           std::string_view key) {
    const nlohmann::json& entry = find_type_entry(type);
    if (!entry.is_object())
        return std::nullopt;
    auto object = entry.find(object_key);
    if (object == entry.end())
        return std::nullopt;
    if (key.empty())
        return object->is_string() ? std::optional<std::string>(object->get<std::string>()) : std::nullopt;
    if (!object->is_object())
        return std::nullopt;
    auto it = object->find(key);
    if (it == object->end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> path_type(const core::NamePath& path, std::size_t count, TypePlace& place) {
    std::optional<std::string> type;
    const std::string& first = path.front();
    if (first == "self")
        type = "instance";
    else if (!place.defining.empty() && first == place.defining)
        return std::nullopt;
    else
        type = infer_name_type(first, place);
    for (std::size_t i = 1; i < count && type; ++i)
        type = find_member_type(*type, path[i]);
    return type;
}

// The type of a node that does not continue a chain.
std::optional<std::string> base_type(const core::Expr& e, TypePlace& place) {
    if (const auto* ref = e.as<expr::Ref>())
        return path_type(ref->path, ref->path.size(), place);
    if (e.is<expr::List>() || e.is<expr::NumberList>())
        return "list";
    if (e.is<expr::Dict>())
        return "dict";
    if (const auto* call = e.as<expr::Call>()) {
        const std::string& method = call->path.back();
        if (call->path.size() == 1) {
            if (const nlohmann::json* entry = find_api_entry(method))
                if (auto it = entry->find("returnType"); it != entry->end() && it->is_string())
                    return it->get<std::string>();
            return method;
        }
        std::optional<std::string> type = path_type(call->path, call->path.size() - 1, place);
        if (method == "add" && !call->args.empty()) {
            // What is placed: a constructor's call, or a variable whose type is known.
            const core::Expr& material = call->args.front().value;
            if (const auto* made = material.as<expr::Call>(); made != nullptr && made->path.size() == 1)
                return placed_instance_type(std::string(made->path[0]));
            if (const auto* ref = material.as<expr::Ref>(); ref != nullptr && ref->path.size() == 1)
                return placed_instance_type(infer_name_type(ref->path[0], place));
        }
        if (method == "fuse" || method == "add")
            return "instance";
        // Every other method of a plot adds a layer or a decoration and returns its handle.
        if (type && is_plot_constructor(*type))
            return std::string(kLayerHandleType);
        if (type)
            if (auto result = type_entry_text(*type, "methods", method))
                return result;
        if (method == "data" || method == "axis")
            return "anchor";
        return std::nullopt;
    }
    return std::nullopt;
}

// The type of a chain link from the type of its base.
std::optional<std::string> link_type(const core::Expr& e, const std::string& base) {
    if (e.is<expr::Index>())
        return type_entry_text(base, "index", "");
    if (const auto* member = e.as<expr::Member>())
        return find_member_type(base, member->name);
    if (const auto* method = e.as<expr::Method>())
        return type_entry_text(base, "methods", method->name);
    return std::nullopt;
}

// Appends the names of the arguments given after the cursor ("name =" at the start of an argument), up to
// the parenthesis that closes the call. A call still open when a line starts a statement (no comma before
// it) ends there: the lines after a call being typed are not its arguments.
void add_later_named_arguments(std::string_view text, std::size_t cursor, const TextFacts& facts,
                               std::vector<std::string>& named) {
    constexpr std::size_t kMaxTokens = 4096; // a call's arguments, not the rest of a long document
    std::size_t k = facts.code_before(cursor);
    auto at = [&](std::size_t i) -> const TokenSpan& { return facts.tokens[facts.code[i]]; };
    auto token_text = [&](std::size_t i) { return text.substr(at(i).start, at(i).end - at(i).start); };
    // The word being typed is not an argument given already.
    while (k < facts.code.size() && at(k).start < cursor)
        ++k;
    long depth = 0;
    bool argument_start = false;
    for (std::size_t n = 0; k < facts.code.size() && n < kMaxTokens; ++k, ++n) {
        std::string_view t = token_text(k);
        if (depth == 0 && n > 0 && !argument_start &&
            text.substr(at(k - 1).end, at(k).start - at(k - 1).end).find('\n') != std::string_view::npos &&
            at(k).kind == HighlightKind::Name && k + 1 < facts.code.size() && token_text(k + 1) == "=")
            return; // a statement on a line of its own
        if (one_of(t, "([{")) {
            ++depth;
        } else if (one_of(t, ")]}")) {
            if (--depth < 0)
                return;
        } else if (depth == 0 && t == ",") {
            argument_start = true;
            continue;
        } else if (depth == 0 && argument_start && at(k).kind == HighlightKind::Name &&
                   k + 1 < facts.code.size() && token_text(k + 1) == "=") {
            named.emplace_back(t);
        }
        argument_start = false;
    }
}

// The callee of a call that starts `text` ("p.line" of "p.line(x = xs,"), dotted names only; none when the
// text starts otherwise.
std::optional<std::string> call_head(std::string_view text) {
    auto name_byte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const std::size_t start = at;
    for (;;) {
        const std::size_t word = at;
        while (at < text.size() && name_byte(text[at]))
            ++at;
        if (at == word)
            return std::nullopt;
        if (at < text.size() && text[at] == '.') {
            ++at;
            continue;
        }
        break;
    }
    if (at >= text.size() || text[at] != '(')
        return std::nullopt;
    return std::string(text.substr(start, at - start));
}

} // namespace

namespace {

// The open parenthesis of the innermost call around the end of the tokens (not a function's parameter
// list), or none.
std::optional<std::size_t> innermost_call_open(std::string_view text, const CodePrefix& tokens) {
    auto token = [&](std::size_t i) { return text.substr(tokens[i].start, tokens[i].end - tokens[i].start); };
    for (std::size_t e = tokens.innermost_open(); e != TextFacts::kNone; e = tokens.enclosing_open(e)) {
        if (token(e) == "(" && e > 0 && tokens[e - 1].kind == HighlightKind::Name &&
            (e < 2 || token(e - 2) != "function"))
            return e;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> first_argument_text(std::string_view text, std::size_t cursor) {
    cursor = std::min(cursor, text.size());
    const CodePrefix tokens(text, cursor);
    if (tokens.empty())
        return std::nullopt;
    std::optional<std::size_t> open = innermost_call_open(text, tokens);
    if (!open)
        return std::nullopt;
    long depth = 0;
    for (std::size_t i = *open + 1; i < tokens.size(); ++i) {
        std::string_view t = text.substr(tokens[i].start, tokens[i].end - tokens[i].start);
        if (one_of(t, "([{"))
            ++depth;
        else if (one_of(t, ")]}"))
            --depth;
        else if (depth == 0 && t == ",") {
            if (i == *open + 1)
                return std::nullopt;
            return std::string(
                text.substr(tokens[*open + 1].start, tokens[i - 1].end - tokens[*open + 1].start));
        }
    }
    return std::nullopt;
}

std::optional<CallContext> find_call_context(std::string_view text, std::size_t cursor) {
    cursor = std::min(cursor, text.size());
    // The code tokens before the cursor, read through the facts of the whole text: the brackets still open
    // at the cursor come from the facts, innermost first, so that only the call around the cursor is read.
    const CodePrefix tokens(text, cursor);
    if (tokens.empty())
        return std::nullopt;
    auto token = [&](std::size_t i) { return text.substr(tokens[i].start, tokens[i].end - tokens[i].start); };
    std::optional<std::size_t> chosen = innermost_call_open(text, tokens);
    if (!chosen)
        return std::nullopt;
    std::size_t e = *chosen;
    CallContext context;
    context.callee = token(e - 1);
    if (e > 2 && token(e - 2) == ".")
        context.receiver = receiver_text_before_dot(text, tokens[e - 2].end).value_or("");
    long depth = 0;
    std::size_t start = e + 1;
    std::string active;
    for (std::size_t i = e + 1; i < tokens.size(); ++i) {
        if (one_of(token(i), "([{"))
            ++depth;
        else if (one_of(token(i), ")]}"))
            --depth;
        if (depth != 0)
            continue;
        if (token(i) == ",") {
            if (active.empty() && start < i)
                ++context.positional_index;
            active.clear();
            start = i + 1;
            continue;
        }
        if (i == start && tokens[i].kind == HighlightKind::Name && i + 1 < tokens.size() &&
            token(i + 1) == "=") {
            active = token(i);
            context.named_arguments.emplace_back(token(i));
        }
    }
    context.argument_name = active;
    if (start + 1 == tokens.size() && tokens[start].kind == HighlightKind::Name)
        context.current_word = token(start);
    add_later_named_arguments(text, cursor, tokens.facts(), context.named_arguments);
    return context;
}

std::optional<core::Expr> parse_probe_expression(std::string_view text) {
    std::string module = "__probe=";
    module += text;
    auto parsed = core::parse_module_text(module, "<completion>");
    if (!parsed.ok() || parsed.value().empty())
        return std::nullopt;
    auto* bind = parsed.value().front().as<core::stmt::Bind>();
    if (!bind)
        return std::nullopt;
    return std::move(bind->value);
}

std::optional<std::string> infer_expression_type(const core::Expr& expression, TypePlace& place) {
    // A chain (a.f().g[0].h) nests in its first operand and may be very long: it is followed with a loop,
    // from its innermost operand outwards.
    std::vector<const core::Expr*> links;
    const core::Expr* bottom = &expression;
    while (const core::Expr* base = core::chain_base(*bottom)) {
        links.push_back(bottom);
        bottom = base;
    }
    std::optional<std::string> type = base_type(*bottom, place);
    for (auto it = links.rbegin(); it != links.rend() && type; ++it)
        type = link_type(**it, *type);
    return type;
}

std::optional<std::string> infer_name_type(std::string_view name, TypePlace& place) {
    if (place.depth >= kMaxTypeInferenceDepth)
        return std::nullopt;
    std::string key = place.uri + ":" + std::string(name) + ":" + std::to_string(place.offset);
    if (!place.visited.insert(std::move(key)).second)
        return std::nullopt;
    bool english = english_answers(place.context.locale);
    std::set<std::string> fresh;
    auto definition = resolve_definition(place.context, place.uri, name, place.offset, fresh);
    if (!definition)
        return std::nullopt;
    DocBlock doc = resolve_doc_comment(definition->doc(), english);
    if (!doc.type.empty())
        return doc.type;
    // What `c.add(x)` places is known from x's own definition, read from the assignment below.
    if (!definition->value_type.empty() && definition->value_type != "instance") {
        std::set<std::string> again;
        auto callee = resolve_definition(place.context, definition->file(), definition->value_type,
                                         definition->from, again);
        if (callee) {
            DocBlock callee_doc = resolve_doc_comment(callee->doc(), english);
            if (callee_doc.returns && callee_doc.returns->type)
                return *callee_doc.returns->type;
        }
        return definition->value_type;
    }
    const std::optional<std::string> known =
        definition->value_type.empty() ? std::nullopt : std::optional<std::string>(definition->value_type);
    std::string_view text = stored_text(place.context, definition->file());
    std::size_t at = std::min(definition->to, text.size());
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at >= text.size() || text[at] != '=')
        return known;
    std::size_t line_end = text.find('\n', at + 1);
    std::string_view rest =
        text.substr(at + 1, line_end == std::string_view::npos ? std::string_view::npos : line_end - at - 1);
    auto probe = parse_probe_expression(rest);
    if (!probe) {
        // A call whose arguments go on over the next lines (`ln = p.line(x = xs,`): the type of a call
        // follows from its callee alone.
        if (auto head = call_head(rest))
            probe = parse_probe_expression(*head + "()");
    }
    if (!probe)
        return known;
    TypePlace inner{place.context, definition->file(), definition->from,
                    place.visited, std::string(name),  place.depth + 1};
    std::optional<std::string> inferred = infer_expression_type(*probe, inner);
    return inferred ? inferred : known;
}

std::optional<std::string> infer_receiver_type(const ServerContext& context, std::string_view uri,
                                               std::size_t offset, std::string_view receiver) {
    auto probe = parse_probe_expression(receiver);
    if (!probe)
        return std::nullopt;
    TypePlace place{context, std::string(uri), offset, {}, {}, 0};
    return infer_expression_type(*probe, place);
}

std::optional<nlohmann::json> method_signature(const std::optional<std::string>& type,
                                               std::string_view method, bool english) {
    std::string name(method);
    if (type) {
        auto prefix = type_entry_text(*type, "methodPrefix", "");
        if (prefix && type_entry_text(*type, "methods", method))
            name = *prefix + "." + name;
        else if (*type == "polar_plot" || *type == "radar_plot" || *type == "plot")
            name = "plot." + name;
        else if ((*type == "instance" || *type == kPlotInstanceType) &&
                 (method == "data" || method == "axis"))
            name = "instance." + name;
    }
    return build_api_signature(name, english);
}

std::optional<nlohmann::json> resolve_callee_signature(const ServerContext& context, std::string_view uri,
                                                       std::size_t cursor, const CallContext& call) {
    bool english = english_answers(context.locale);
    if (!call.receiver.empty())
        return method_signature(infer_receiver_type(context, uri, cursor, call.receiver), call.callee,
                                english);
    std::set<std::string> visited;
    if (auto definition = resolve_definition(context, uri, call.callee, cursor, visited)) {
        if (definition->kind == SymbolKind::Function)
            return user_function_signature(*definition, call.callee, english);
        return std::nullopt;
    }
    return build_api_signature(call.callee, english);
}

} // namespace quivane::language
