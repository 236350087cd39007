/*
 * Reads from the client's JSON messages the values the server acts on, and builds the answer to
 * initialize. Paths are followed by at_path, which yields a null value instead of failing, so its
 * callers need to test only the type of what they get. The texts found in the settings, in the
 * initialization options and in the configuration messages fit the three parameters of
 * resolve_locale, which ranks them.
 */
#include "language/lsp/configuration.hpp"

#include <initializer_list>

#include "core/util/ascii.hpp"

namespace quivane::language {

namespace {

// The value at a path of object keys, or null when a step is missing or not an object.
const nlohmann::json& at_path(const nlohmann::json& root, std::initializer_list<const char*> path) {
    // Static, because a reference to it is returned. Any other result points into `root`, which
    // must outlive it.
    static const nlohmann::json null_value;
    const nlohmann::json* node = &root;
    for (const char* key : path) {
        if (!node->is_object())
            return null_value;
        // Looked up with find, since operator[] on a const object requires the key to exist.
        auto it = node->find(key);
        if (it == node->end())
            return null_value;
        node = &*it;
    }
    return *node;
}

// Only a JSON true counts: null, 1 and "true" all read as false.
bool bool_at(const nlohmann::json& root, std::initializer_list<const char*> path) {
    const nlohmann::json& v = at_path(root, path);
    return v.is_boolean() && v.get<bool>();
}

// Markdown when the client lists "markdown" before any "plaintext".
bool prefers_markdown(const nlohmann::json& formats) {
    if (!formats.is_array())
        return false;
    // Elements that are no text and unknown names are passed over: ["html", "markdown"] gives
    // true, ["plaintext", "markdown"] false.
    for (const auto& f : formats) {
        if (!f.is_string())
            continue;
        const auto& name = f.get_ref<const std::string&>();
        if (name == "markdown")
            return true;
        if (name == "plaintext")
            return false;
    }
    return false;
}

// The match is exact and minds case, so "zh-TW" or "EN" is no choice, and resolve_locale goes on
// to its next source.
bool is_language_choice(std::string_view text) {
    return text == "zh-CN" || text == "en" || text == "zh";
}

} // namespace

// Each field is read on its own, so one ill-typed capability leaves the others intact.
ClientSettings read_client_settings(const nlohmann::json& params) {
    ClientSettings s;
    s.workspace_configuration = bool_at(params, {"capabilities", "workspace", "configuration"});
    s.dynamic_configuration_registration =
        bool_at(params, {"capabilities", "workspace", "didChangeConfiguration", "dynamicRegistration"});
    s.dynamic_watched_files_registration =
        bool_at(params, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
    // Tested before the assignment, so that a null locale leaves the default "en" standing.
    if (const auto& locale = at_path(params, {"locale"}); locale.is_string())
        s.client_locale = locale.get<std::string>();
    if (const auto& language = at_path(params, {"initializationOptions", "language"}); language.is_string())
        s.initialization_language = language.get<std::string>();
    s.markdown_completion = prefers_markdown(at_path(
        params, {"capabilities", "textDocument", "completion", "completionItem", "documentationFormat"}));
    s.markdown_hover =
        prefers_markdown(at_path(params, {"capabilities", "textDocument", "hover", "contentFormat"}));
    s.markdown_signature_help =
        prefers_markdown(at_path(params, {"capabilities", "textDocument", "signatureHelp",
                                          "signatureInformation", "documentationFormat"}));
    s.label_offset_support =
        bool_at(params, {"capabilities", "textDocument", "signatureHelp", "signatureInformation",
                         "parameterInformation", "labelOffsetSupport"});
    return s;
}

std::string resolve_locale(std::string_view client_locale, std::string_view initialization_language,
                           std::string_view configured_language) {
    std::string_view chosen = client_locale;
    // "auto" is tested before the initialization option because it has to pass over it: with
    // "auto" configured, "en" as the option and the client at "zh-TW", the result is "zh-CN".
    if (is_language_choice(configured_language))
        chosen = configured_language;
    else if (configured_language == "auto")
        chosen = client_locale;
    else if (is_language_choice(initialization_language))
        chosen = initialization_language;
    return util::ascii_lower(chosen).starts_with("zh") ? "zh-CN" : "en";
}

nlohmann::json initialize_result() {
    // Two values bind the code in documents.cpp: "utf-16" is the unit its positions are counted
    // in, and "change" 2 announces incremental changes, whose ranges apply_content_changes
    // replaces.
    nlohmann::json capabilities = {
        {"positionEncoding", "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", true}}},
        {"completionProvider", {{"triggerCharacters", {".", "(", ":", "_", "\"", "'", "=", ","}}}},
        {"hoverProvider", true},
        {"colorProvider", true},
        {"signatureHelpProvider", {{"triggerCharacters", {"(", ",", "="}}}},
        {"definitionProvider", true},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
    };
    return {{"capabilities", std::move(capabilities)},
            {"serverInfo", {{"name", "QuiVane C++"}, {"version", "0.3.0"}}}};
}

std::string configured_language_of_answer(const nlohmann::json& answer) {
    const nlohmann::json& result = at_path(answer, {"result"});
    // The protocol answers with one element per requested item. front() needs an element, so an
    // empty array is turned away first.
    if (!result.is_array() || result.empty())
        return "";
    const nlohmann::json& language = at_path(result.front(), {"language"});
    return language.is_string() ? language.get<std::string>() : "";
}

std::string configured_language_of_settings(const nlohmann::json& params) {
    const nlohmann::json& language = at_path(params, {"settings", "quivane", "language"});
    return language.is_string() ? language.get<std::string>() : "";
}

} // namespace quivane::language
