/*
 * Checks how the server settles its message language and which client abilities it reads from the
 * initialize parameters. The language can come from three places: the client's locale, an
 * initialization option, and a configured value that arrives in an answer or a settings
 * notification. The readers return these strings as they were sent, and resolve_locale alone ranks
 * them and maps them to "zh-CN" or "en". Input of the wrong shape has to give defaults, since it
 * comes from the client.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "language/lsp/configuration.hpp"

using namespace quivane::language;
using nlohmann::json;

TEST(Locale, ConfiguredThenInitializationOptionThenClient) {
    struct Case {
        const char* client;
        const char* initialization;
        const char* configured;
        const char* expected;
    };
    // Columns are client, initialization option, configured value, result. In the row "en", "zh",
    // "fr", the configured "fr" is unknown, so the option "zh" decides and gives "zh-CN". "auto"
    // differs from an unknown value: it goes straight to the client's locale.
    const Case cases[] = {
        {"zh-TW", "", "", "zh-CN"},
        {"zh-CN", "en", "", "en"},
        {"zh-Hans", "en", "auto", "zh-CN"}, // "auto" skips the initialization option
        {"en", "ZH", "", "en"},             // not an exact match: falls through to the client
        {"ZH-hk", "", "", "zh-CN"},         // the final test ignores letter case
        {"", "", "", "en"},
        {"en", "zh", "fr", "zh-CN"}, // an unknown configured language falls through
        {"en", "", "zh", "zh-CN"},
        {"zh", "zh-CN", "en", "en"},
        {"fr", "", "", "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_locale(c.client, c.initialization, c.configured), c.expected)
            << c.client << " / " << c.initialization << " / " << c.configured;
}

TEST(ClientSettings, DefaultsForMissingOrWronglyTypedValues) {
    // The parameters are in turn null, an empty object, an object whose capabilities are a number,
    // and an array. Reading nested members must cope with a wrong type at any of these levels.
    for (const json& params : {json(), json::object(), json{{"capabilities", 3}}, json::array()}) {
        ClientSettings s = read_client_settings(params);
        EXPECT_FALSE(s.workspace_configuration);
        EXPECT_FALSE(s.dynamic_configuration_registration);
        EXPECT_EQ(s.client_locale, "en");
        EXPECT_EQ(s.initialization_language, "");
        EXPECT_FALSE(s.markdown_completion);
        EXPECT_FALSE(s.markdown_hover);
        EXPECT_FALSE(s.markdown_signature_help);
        EXPECT_FALSE(s.label_offset_support);
    }
    // An empty locale is a string and is kept, while a number counts as missing and gives "en".
    // The empty one still ends as "en" in resolve_locale.
    EXPECT_EQ(read_client_settings(json{{"locale", ""}}).client_locale, "");
    EXPECT_EQ(read_client_settings(json{{"locale", 5}}).client_locale, "en");
}

TEST(ClientSettings, MarkdownWhenListedBeforePlainText) {
    struct Case {
        json formats;
        bool markdown;
    };
    // The first entry that is "markdown" or "plaintext" decides; others, such as "html" or 3, are
    // passed over. A bare string "markdown" is not a list, so it does not count.
    const Case cases[] = {
        {json::array({"markdown"}), true},
        {json::array({"plaintext", "markdown"}), false},
        {json::array({"html", "markdown"}), true},
        {json::array({3, "markdown", "plaintext"}), true},
        {json::array({"html"}), false},
        {json::array(), false},
        {"markdown", false},
    };
    for (const Case& c : cases) {
        // The same list goes to all three features, because each names its formats at a different
        // path and is read separately.
        json params = {
            {"capabilities",
             {{"textDocument",
               {{"completion", {{"completionItem", {{"documentationFormat", c.formats}}}}},
                {"hover", {{"contentFormat", c.formats}}},
                {"signatureHelp", {{"signatureInformation", {{"documentationFormat", c.formats}}}}}}}}}};
        ClientSettings s = read_client_settings(params);
        EXPECT_EQ(s.markdown_completion, c.markdown) << c.formats.dump();
        EXPECT_EQ(s.markdown_hover, c.markdown) << c.formats.dump();
        EXPECT_EQ(s.markdown_signature_help, c.markdown) << c.formats.dump();
    }
}

TEST(ClientSettings, CapabilitiesAndOptionsAreRead) {
    // The locale and the language option differ on purpose, so that a mix-up of the two would
    // show.
    json params = json::parse(R"({"locale": "zh-CN", "initializationOptions": {"language": "en"},
        "capabilities": {"workspace": {"configuration": true, "didChangeConfiguration": {"dynamicRegistration": true}},
        "textDocument": {"signatureHelp": {"signatureInformation": {"parameterInformation":
        {"labelOffsetSupport": true}}}}}})");
    ClientSettings s = read_client_settings(params);
    EXPECT_TRUE(s.workspace_configuration);
    EXPECT_TRUE(s.dynamic_configuration_registration);
    EXPECT_TRUE(s.label_offset_support);
    EXPECT_EQ(s.client_locale, "zh-CN");
    EXPECT_EQ(s.initialization_language, "en");
}

TEST(Configuration, LanguageOfAnswersAndSettings) {
    struct Case {
        json answer;
        const char* language;
    };
    // The result is a list with one entry per item asked for, and only the first is read: a number
    // there gives "", even though the second entry holds "en".
    const Case cases[] = {
        {json::parse(R"({"id": "quivane/configuration", "result": [{"language": "zh-CN"}]})"), "zh-CN"},
        {json::parse(R"({"result": []})"), ""},
        {json::parse(R"({"result": [null]})"), ""},
        {json::parse(R"({"result": [{"language": 3}, {"language": "en"}]})"), ""},
        {json::parse(R"({"error": {"code": 1, "message": "no"}})"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configured_language_of_answer(c.answer), c.language) << c.answer.dump();
    // "zh" comes back unchanged; turning it into "zh-CN" is left to resolve_locale.
    EXPECT_EQ(
        configured_language_of_settings(json::parse(R"({"settings": {"quivane": {"language": "zh"}}})")),
        "zh");
    EXPECT_EQ(configured_language_of_settings(json::parse(R"({"settings": {"quivane": "zh"}})")), "");
}
