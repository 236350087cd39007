/*
 * Answers two editor questions about a position in a stored document: what the word there means,
 * and which parameter of the surrounding call is being written. Both start from the stored text
 * and a byte offset, and both rely on the same callee resolver, so a hover and a signature popup
 * draw on the same signature records. The hover tries its sources one after another and returns at
 * the first that answers. Either request yields a null JSON value when nothing applies.
 */
#include "language/analysis/hover.hpp"

#include <algorithm>

#include "core/engine/api_catalog.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/api_signature.hpp"
#include "language/analysis/call_context.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/receiver_text.hpp"

namespace quivane::language {

namespace {

// A missing key and a value that is not a string both give an empty string, so incomplete
// catalogue records do not throw here.
std::string hover_text_of(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The range is in byte offsets with the end exclusive, unlike the UTF-16 ranges that signature
// help puts on its parameters.
nlohmann::json hover_result(std::string contents, const WordSpan& word) {
    return {{"contents", std::move(contents)}, {"from", word.start}, {"to", word.end}};
}

} // namespace

// The order of the lookups decides which meaning wins: named argument, stylesheet property,
// definition in the document, predefined variable, callable, then member of the receiver. A lookup
// that finds nothing falls through to the next one, except for a word after a dot in a stylesheet,
// which ends the search.
nlohmann::json compute_hover(const ServerContext& context, std::string_view uri, std::size_t offset) {
    std::string_view text = stored_text(context, uri);
    WordSpan word = word_at_offset(text, offset);
    if (word.word.empty())
        return nullptr;
    bool english = english_answers(context.locale);
    // Only parameter names are compared with this form; the later lookups and the displayed text
    // use the word as written.
    std::string key = dash_to_underscore(word.word);
    // Skipping white space lets "width = 3" be recognised as a named argument just like "width=3".
    std::string_view rest = util::trim_leading_unicode_white_space(text.substr(word.end));

    if (rest.starts_with("=")) {
        // The call is looked up at the start of the word, so the result does not depend on where
        // inside the name the pointer rests.
        if (auto call = find_call_context(text, word.start))
            if (auto signature = resolve_callee_signature(context, uri, offset, *call))
                for (const auto& parameter : signature->at("parameters"))
                    if (parameter.is_object() && hover_text_of(parameter, "name") == key)
                        return hover_result(hover_text_of(parameter, "documentation"), word);
    }

    const bool stylesheet = uri.ends_with(".qcss") || style_block_start_at(text, offset).has_value();
    if (stylesheet) {
        // A property is matched against the parameters of every catalogue entry, and the first
        // entry in catalogue order that has one of that name supplies the text.
        for (const auto& entry : catalog_api_entries()) {
            if (!entry.is_object())
                continue;
            auto parameters = entry.find("parameters");
            if (parameters == entry.end() || !parameters->is_array())
                continue;
            if (const nlohmann::json* parameter = find_parameter_by_name(*parameters, key))
                return hover_result(format_parameter_doc(*parameter, english, ""), word);
        }
    }

    // A stylesheet sees none of the document's names: a word after a dot there is a class of a selector
    // ("rect.swatch"), whatever the document defines under that name.
    if (stylesheet && word.start > 0 && text[word.start - 1] == '.')
        return nullptr;
    std::set<std::string> visited;
    std::optional<SymbolEntry> found;
    // For stylesheets this stays empty, so the search goes on with the predefined variables and
    // callables.
    if (!stylesheet)
        found = resolve_definition(context, uri, word.word, offset, visited);
    if (auto& definition = found) {
        if (definition->kind == SymbolKind::Function) {
            std::string names;
            // Only names go into the heading: parameters w and h of a function area give "area(w,
            // h)".
            for (const DeclaredParameter& parameter : definition->params) {
                if (!names.empty())
                    names += ", ";
                names += parameter.name;
            }
            nlohmann::json signature = user_function_signature(*definition, word.word, english);
            return hover_result("```qui\n" + word.word + "(" + names + ")\n```\n\n" +
                                    signature.at("documentation").get<std::string>(),
                                word);
        }
        DocBlock doc = resolve_doc_comment(definition->doc(), english);
        return hover_result("**" + word.word + "** " + doc.type + "\n\n" +
                                format_doc_markdown(definition->doc(), english),
                            word);
    }

    std::optional<std::string> receiver = receiver_text_before_dot(text, word.start);
    // A word that is called or follows a dot cannot mean a predefined variable, so it goes
    // straight to the signature lookup.
    if (!rest.starts_with("(") && !receiver) {
        // Tokens do not overlap: only the one around the word's start can hold the word.
        std::shared_ptr<const TextFacts> facts = text_facts(text);
        std::size_t around = facts->token_at(word.start);
        bool inside_literal = false;
        if (around != TextFacts::kNone) {
            const TokenSpan& token = facts->tokens[around];
            // A word lying wholly within a comment or string is mere text and must not be
            // explained as a variable.
            inside_literal = (token.kind == HighlightKind::Comment || token.kind == HighlightKind::String) &&
                             word.end <= token.end;
        }
        if (!inside_literal)
            if (auto value = core::lookup_predefined_variable(word.word))
                return hover_result(predefined_variable_doc(word.word, *value), word);
    }

    // A hand-made context with only callee and receiver set lets the hover use the resolver
    // without a parsed argument list.
    CallContext call;
    call.callee = word.word;
    call.receiver = receiver.value_or("");
    if (auto signature = resolve_callee_signature(context, uri, offset, call))
        return hover_result("```qui\n" + signature->at("name").get<std::string>() + "(...)\n```\n\n" +
                                signature->at("documentation").get<std::string>(),
                            word);

    if (receiver)
        if (auto type = infer_receiver_type(context, uri, offset, *receiver))
            if (auto member = find_member_type(*type, word.word)) {
                const nlohmann::json& entry = find_type_entry(*member);
                std::string description =
                    entry.is_object() ? hover_text_of(entry, english ? "descriptionEn" : "description")
                                      : std::string();
                return hover_result("**" + word.word + "** → `" + *member + "`\n\n" + description, word);
            }
    return nullptr;
}

// Returns the resolved signature record extended with the full label, a label range for each
// parameter and, if one can be determined, the index of the active parameter.
nlohmann::json compute_signature_help(const ServerContext& context, std::string_view uri,
                                      std::size_t offset) {
    std::string_view text = stored_text(context, uri);
    auto call = find_call_context(text, offset);
    if (!call)
        return nullptr;
    auto found = resolve_callee_signature(context, uri, offset, *call);
    if (!found)
        return nullptr;
    nlohmann::json record = std::move(*found);
    nlohmann::json& parameters = record.at("parameters");
    std::string label = record.at("name").get<std::string>() + "(";
    // Running length of the label in UTF-16 units; it must grow with every piece appended, or the
    // later ranges shift.
    std::size_t units = util::utf16_length(label);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        nlohmann::json& parameter = parameters[i];
        if (i > 0) {
            label += ", ";
            units += 2;
        }
        std::size_t start = units;
        std::string piece = parameter.at("name").get<std::string>();
        if (auto d = parameter.find("default"); d != parameter.end() && d->is_string())
            piece += '=' + d->get<std::string>();
        label += piece;
        units += util::utf16_length(piece);
        // For "rect" with width and height, the latter defaulting to "10", the label is
        // "rect(width, height=10)" and the ranges are 5 to 10 and 12 to 21.
        parameter["label"] = {start, units};
    }
    label += ")";

    // A parameter without a kind counts as "either": it can be filled by position or by name.
    auto kind_of = [&](std::size_t i) {
        const nlohmann::json& parameter = parameters[i];
        auto kind = parameter.find("kind");
        return kind != parameter.end() && kind->is_string() ? kind->get<std::string>()
                                                            : std::string("either");
    };
    auto name_of = [&](std::size_t i) { return parameters[i].at("name").get<std::string>(); };
    std::optional<std::size_t> active;
    // Once the argument has a name, only an exact match counts; an unknown name leaves no
    // parameter active.
    if (!call->argument_name.empty()) {
        for (std::size_t i = 0; i < parameters.size() && !active; ++i)
            if (name_of(i) == call->argument_name)
                active = i;
    } else {
        // Maps positional slots to parameter indices. With kinds named, either, positional it
        // holds 1 and 2, so the first positional argument belongs to parameter 1.
        std::vector<std::size_t> positional;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (kind_of(i) != "named")
                positional.push_back(i);
        if (call->positional_index < positional.size()) {
            std::size_t c = positional[call->positional_index];
            // A half-typed word may still become an argument name, so the slot is chosen only when
            // no word has been started and the parameter was not already given by name.
            if (!contains_text(call->named_arguments, name_of(c)) && call->current_word.empty())
                active = c;
        }
        if (!active) {
            // Clamped because a call may hold more positional arguments than there are slots, and
            // the search below must stay inside the vector.
            std::size_t consumed = std::min(call->positional_index, positional.size());
            std::vector<std::size_t> named;
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                // Leaves out what cannot be named and what earlier positional arguments have
                // already filled.
                if (kind_of(i) == "positional" || std::find(positional.begin(), positional.begin() + consumed,
                                                            i) != positional.begin() + consumed)
                    continue;
                std::string name = name_of(i);
                if (contains_text(call->named_arguments, name) || !name.starts_with(call->current_word))
                    continue;
                named.push_back(i);
            }
            // Without a started word the first remaining parameter is taken; with one, the prefix
            // must be unambiguous. If width and weight remain, "w" selects nothing and "wi"
            // selects width.
            if (call->current_word.empty() ? !named.empty() : named.size() == 1)
                active = named.front();
        }
    }
    record["label"] = std::move(label);
    // The key is left out when no parameter could be chosen, so readers must not expect it.
    if (active)
        record["activeParameter"] = *active;
    return record;
}

} // namespace quivane::language
