#pragma once
// What the client tells the server about itself (initialize), what the server offers in return, and the
// choice of the message language.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quivane::language {

// The values initialize reads; each has its default when the client leaves it out or sends another type.
struct ClientSettings {
    bool workspace_configuration = false;
    bool dynamic_configuration_registration = false;
    bool dynamic_watched_files_registration = false;
    std::string client_locale = "en";
    std::string initialization_language;
    bool markdown_completion = false;
    bool markdown_hover = false;
    bool markdown_signature_help = false;
    bool label_offset_support = false;
};

ClientSettings read_client_settings(const nlohmann::json& params);

// "en" or "zh-CN": a configured language "zh-CN", "en" or "zh" wins, "auto" defers to the client's locale,
// then an initialization option of those three, then the client's locale; whatever is chosen means Chinese
// when, lower-cased, it begins with "zh".
std::string resolve_locale(std::string_view client_locale, std::string_view initialization_language,
                           std::string_view configured_language);

// The result of initialize: capabilities and server information.
nlohmann::json initialize_result();

// The "language" of a configuration answer: the first element of its "result" array, when that is an
// object with a text "language"; else the empty text.
std::string configured_language_of_answer(const nlohmann::json& answer);

// The "language" of workspace/didChangeConfiguration parameters ("settings"."quivane"."language").
std::string configured_language_of_settings(const nlohmann::json& params);

} // namespace quivane::language
