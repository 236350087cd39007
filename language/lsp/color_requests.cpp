#include "language/lsp/color_requests.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "language/analysis/colors.hpp"
#include "language/lsp/server_state.hpp"

namespace quivane::language {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

double number_or(const nlohmann::json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

} // namespace

nlohmann::json color_information_list(const nlohmann::json& entries, const DocumentStore& documents,
                                      std::string_view uri) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& entry : entries) {
        const nlohmann::json& rgba = member(entry, "rgba");
        auto channel = [&](std::size_t i) {
            return rgba.is_array() && i < rgba.size() ? rgba[i] : nlohmann::json();
        };
        out.push_back(
            {{"color",
              {{"red", channel(0)}, {"green", channel(1)}, {"blue", channel(2)}, {"alpha", channel(3)}}},
             {"range", byte_range_to_lsp_range(documents, uri, json_count_member(entry, "from"),
                                               json_count_member(entry, "to"))}});
    }
    return out;
}

nlohmann::json color_entries_in_utf16(nlohmann::json entries, std::string_view text) {
    for (nlohmann::json& entry : entries) {
        entry["from"] = offset_to_utf16_offset(text, json_count_member(entry, "from"));
        entry["to"] = offset_to_utf16_offset(text, json_count_member(entry, "to"));
    }
    return entries;
}

nlohmann::json color_presentation_items_json(const nlohmann::json& items, const nlohmann::json& params) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& item : items)
        out.push_back(
            {{"label", member(item, "label")},
             {"textEdit", {{"newText", member(item, "text")}, {"range", member(params, "range")}}}});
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
    const nlohmann::json& range = member(call.params, "range");
    std::size_t from = lsp_position_to_offset(text, member(range, "start"));
    std::size_t to = lsp_position_to_offset(text, member(range, "end"));
    const nlohmann::json& color = member(call.params, "color");
    std::array<double, 4> picked = {
        number_or(member(color, "red"), 0.0), number_or(member(color, "green"), 0.0),
        number_or(member(color, "blue"), 0.0), number_or(member(color, "alpha"), 1.0)};
    call.result = color_presentation_items_json(
        color_presentations(server.context.documents, call.uri, from, to, picked), call.params);
    return std::nullopt;
}

std::optional<std::string> on_color_convert(LspServer&, MethodCall& call) {
    call.result = convert_color_json(call.params);
    return std::nullopt;
}

} // namespace quivane::language
