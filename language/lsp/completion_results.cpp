#include "language/lsp/completion_results.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "language/analysis/completion.hpp"
#include "language/lsp/referenced_files.hpp"
#include "language/lsp/request_results.hpp"
#include "language/lsp/server_state.hpp"

namespace quivane::language {

namespace {

const nlohmann::json& member_or_null(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// A non-negative integer member as an offset, else `fallback`. Floats do not count.
std::size_t offset_member(const nlohmann::json& item, const char* key, std::size_t fallback) {
    const nlohmann::json& value = member_or_null(item, key);
    if (value.is_number_unsigned())
        return value.get<std::size_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::size_t>(value.get<std::int64_t>());
    return fallback;
}

// The documentation of an item as markup. Plain text takes several passes of rewriting per text, and a
// completion outside calls documents every built-in; the plain texts of recent documentation are kept (the
// conversion depends on the text alone), up to a bound that a long session cannot outgrow.
nlohmann::json documentation_markup(std::string_view text, bool markdown) {
    if (markdown || text.empty())
        return markup_content_json(text, markdown);
    static std::unordered_map<std::string, nlohmann::json> plain;
    constexpr std::size_t kMaxKept = 4096;
    auto it = plain.find(std::string(text));
    if (it != plain.end())
        return it->second;
    if (plain.size() >= kMaxKept)
        plain.clear();
    return plain.emplace(std::string(text), markup_content_json(text, false)).first->second;
}

} // namespace

int completion_item_kind(const nlohmann::json& type) {
    if (!type.is_string())
        return 1;
    const std::string& text = type.get_ref<const std::string&>();
    if (text == "class")
        return 7;
    if (text == "keyword")
        return 14;
    if (text == "function")
        return 3;
    if (text == "property")
        return 10;
    if (text == "variable")
        return 6;
    if (text == "file")
        return 17;
    if (text == "folder")
        return 19;
    return 1;
}

nlohmann::json completion_result_json(const nlohmann::json& items, bool markdown,
                                      const ServerContext& context, std::string_view uri,
                                      std::size_t cursor) {
    nlohmann::json result = nlohmann::json::array();
    if (!items.is_array())
        return result;
    result.get_ref<nlohmann::json::array_t&>().reserve(items.size());
    // Most items replace the same word: its range is converted once.
    std::optional<std::pair<std::size_t, std::size_t>> last_offsets;
    nlohmann::json last_range;
    for (const auto& item : items) {
        const nlohmann::json& info = member_or_null(item, "info");
        std::string_view documentation =
            info.is_string() ? std::string_view(info.get_ref<const std::string&>()) : std::string_view();
        std::size_t from = offset_member(item, "from", 0);
        std::size_t to = offset_member(item, "to", cursor);
        if (last_offsets != std::make_pair(from, to)) {
            last_offsets = std::make_pair(from, to);
            last_range = byte_range_to_lsp_range(context.documents, uri, from, to);
        }
        // Built member by member: the initializer-list form copies every nested value once more.
        nlohmann::json edit = nlohmann::json::object();
        edit["range"] = last_range;
        edit["newText"] = member_or_null(item, "apply");
        nlohmann::json out = nlohmann::json::object();
        out["label"] = member_or_null(item, "label");
        out["kind"] = completion_item_kind(member_or_null(item, "type"));
        out["detail"] = member_or_null(item, "detail");
        out["documentation"] = documentation_markup(documentation, markdown);
        out["textEdit"] = std::move(edit);
        result.push_back(std::move(out));
    }
    return result;
}

std::optional<std::string> on_completion(LspServer& server, MethodCall& call) {
    VisitedUris visited;
    scan_referenced_files(server.context, call.uri, server.open_documents, visited);
    CompletionAnswer answer = compute_completion_answer(server.context, call.uri, call.offset);
    nlohmann::json items = completion_result_json(answer.items, server.markdown_completion, server.context,
                                                  call.uri, call.offset);
    // A list that was cut goes out as an incomplete list, which the client asks for again as the word
    // grows; a whole one as the plain array.
    if (answer.incomplete) {
        call.result = nlohmann::json::object();
        call.result["isIncomplete"] = true;
        call.result["items"] = std::move(items);
    } else {
        call.result = std::move(items);
    }
    return std::nullopt;
}

} // namespace quivane::language
