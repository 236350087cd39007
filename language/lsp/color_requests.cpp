/*
 * Answers the colour requests of the language server. Colours are found and converted elsewhere;
 * the handlers here look up the document, translate between the byte offsets of the stored text
 * and the client's positions, and shape the JSON. Each handler leaves its answer in call.result
 * and returns nullopt. The two listing handlers start from the same entries and differ only in
 * form: one gives line and character ranges, the other keeps the entries and rewrites their
 * offsets.
 */
#include "language/lsp/color_requests.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "language/analysis/colors.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/lsp/json_reading.hpp"
#include "language/lsp/server_state.hpp"

namespace quivane::language {

namespace {

double number_or(const nlohmann::json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

// The view points into the store, so it must not be used after that document is changed or
// removed. An unknown uri reads as an empty text.
std::string_view text_of(const DocumentStore& documents, std::string_view uri) {
    auto it = documents.find(uri);
    return it == documents.end() ? std::string_view() : std::string_view(it->second);
}

} // namespace

nlohmann::json color_information_list(const nlohmann::json& entries, const DocumentStore& documents,
                                      std::string_view uri) {
    nlohmann::json out(nlohmann::json::value_t::array);
    if (!entries.is_array())
        return out;
    out.get_ref<nlohmann::json::array_t&>().reserve(entries.size());
    // Through the line index kept with the text's facts: the same for every request on this version.
    std::shared_ptr<const TextFacts> facts = text_facts(text_of(documents, uri));
    for (const nlohmann::json& entry : entries) {
        const nlohmann::json& rgba = json_member(entry, "rgba");
        // A channel that the entry lacks is sent as null, not replaced by a default.
        auto channel = [&](std::size_t i) {
            return rgba.is_array() && i < rgba.size() ? rgba[i] : nlohmann::json();
        };
        // Built member by member: documents hold hundreds of colours, and nested initializer lists copy.
        nlohmann::json record(nlohmann::json::value_t::object);
        nlohmann::json& color = record["color"];
        color["red"] = channel(0);
        color["green"] = channel(1);
        color["blue"] = channel(2);
        color["alpha"] = channel(3);
        nlohmann::json& range = record["range"];
        range["start"] = offset_to_position_json(facts->lines, json_count_member(entry, "from"));
        range["end"] = offset_to_position_json(facts->lines, json_count_member(entry, "to"));
        out.push_back(std::move(record));
    }
    return out;
}

// Takes the entries by value and edits them in place, so their other members survive unchanged. A
// colour that follows a single "é" starts at byte 2 but at UTF-16 offset 1.
nlohmann::json color_entries_in_utf16(nlohmann::json entries, std::string_view text) {
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    for (nlohmann::json& entry : entries) {
        entry["from"] = offset_to_utf16_offset(facts->lines, json_count_member(entry, "from"));
        entry["to"] = offset_to_utf16_offset(facts->lines, json_count_member(entry, "to"));
    }
    return entries;
}

nlohmann::json color_presentation_items_json(const nlohmann::json& items, const nlohmann::json& params) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& item : items)
        out.push_back({{"label", json_member(item, "label")},
                       {"textEdit",
                        {{"newText", json_member(item, "text")}, {"range", json_member(params, "range")}}}});
    // Each edit carries the range of the request itself, so the client replaces exactly what it
    // asked about and no offset is converted back.
    return out;
}

std::optional<std::string> on_document_color(LspServer& server, MethodCall& call) {
    const DocumentStore& documents = server.context.documents;
    call.result = color_information_list(find_document_colors(documents, call.uri), documents, call.uri);
    return std::nullopt;
}

std::optional<std::string> on_document_colors(LspServer& server, MethodCall& call) {
    call.result = color_entries_in_utf16(find_document_colors(server.context.documents, call.uri),
                                         stored_text(server.context, call.uri));
    return std::nullopt;
}

std::optional<std::string> on_color_presentation(LspServer& server, MethodCall& call) {
    std::string_view text = stored_text(server.context, call.uri);
    const nlohmann::json& range = json_member(call.params, "range");
    // The client's positions count lines and characters, while the lookup works on offsets into
    // the stored text, so both ends are converted against that same text.
    std::size_t from = lsp_position_to_offset(text, json_member(range, "start"));
    std::size_t to = lsp_position_to_offset(text, json_member(range, "end"));
    const nlohmann::json& color = json_member(call.params, "color");
    // A missing or non-numeric colour channel counts as 0, but a missing alpha counts as 1, so a
    // colour sent without alpha is opaque and not invisible.
    std::array<double, 4> picked = {
        number_or(json_member(color, "red"), 0.0), number_or(json_member(color, "green"), 0.0),
        number_or(json_member(color, "blue"), 0.0), number_or(json_member(color, "alpha"), 1.0)};
    call.result = color_presentation_items_json(
        color_presentations(server.context.documents, call.uri, from, to, picked), call.params);
    return std::nullopt;
}

// The conversion depends on the parameters alone, so neither the server nor a stored document is
// consulted.
std::optional<std::string> on_color_convert(LspServer&, MethodCall& call) {
    call.result = convert_color_json(call.params);
    return std::nullopt;
}

} // namespace quivane::language
