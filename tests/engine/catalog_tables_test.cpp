// The constant catalog tables that the build writes agree with the embedded JSON catalog they come from, and
// their lookups find what a scan of the JSON finds.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"

namespace {

using nlohmann::json;
using namespace quivane::core;

// A missing key and an empty array both give an empty vector, which suits the tables, where both
// are an empty span. Where the difference matters, as for enumerated parameters, the caller tests
// the key separately.
std::vector<std::string> texts_or_none(const json& object, const char* key) {
    std::vector<std::string> out;
    if (auto it = object.find(key); it != object.end())
        for (const auto& element : *it)
            out.push_back(element.get<std::string>());
    return out;
}

// Copies the views into strings so that they compare directly with the vectors read from the JSON.
std::vector<std::string> texts(std::span<const std::string_view> words) {
    return {words.begin(), words.end()};
}

TEST(CatalogTables, SignaturesMatchTheJsonEntries) {
    const json& entries = api_entries();
    std::span<const ApiSignature> signatures = api_signatures();
    // Must hold before the loop, which uses one index for both sequences. The tables therefore
    // have to keep the order of the catalog and not just its content.
    ASSERT_EQ(signatures.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const json& entry = entries[i];
        const ApiSignature& sig = signatures[i];
        const std::string name = entry.at("name");
        ASSERT_EQ(sig.name(), name);
        EXPECT_EQ(texts(sig.positional()), texts_or_none(entry, "positional")) << name;
        EXPECT_EQ(texts(sig.required()), texts_or_none(entry, "required")) << name;
        const json& params = entry.at("parameters");
        ASSERT_EQ(sig.parameters().size(), params.size()) << name;
        for (std::size_t j = 0; j < params.size(); ++j) {
            const json& param = params[j];
            const ApiParameter& p = sig.parameters()[j];
            const std::string where = name + "." + param.at("name").get<std::string>();
            EXPECT_EQ(p.name(), param.at("name").get<std::string>()) << where;
            // An entry without a type or unit has an empty text in the tables, so value() supplies
            // the same default on the JSON side.
            EXPECT_EQ(p.type(), param.value("type", "")) << where;
            EXPECT_EQ(p.unit(), param.value("unit", "")) << where;
            // The flag records that a "values" member exists. The list of values alone could not
            // tell a parameter with an empty enumeration from one without any.
            EXPECT_EQ(p.enumerated, param.contains("values")) << where;
            EXPECT_EQ(texts(p.values()), texts_or_none(param, "values")) << where;
        }
    }
}

TEST(CatalogTables, LookupsFindWhatTheJsonLookupsFind) {
    for (const json& entry : api_entries()) {
        const std::string name = entry.at("name");
        const ApiSignature* sig = find_api_signature(name);
        ASSERT_NE(sig, nullptr) << name;
        // The same entry: the first one of that name, in catalog order.
        EXPECT_EQ(sig - api_signatures().data(), find_api_entry(name) - &api_entries()[0]) << name;
        for (const json& param : entry.at("parameters")) {
            const std::string pname = param.at("name");
            const ApiParameter* p = sig->find_parameter(pname);
            ASSERT_NE(p, nullptr) << name << "." << pname;
            // The two pointers belong to different arrays, so the positions are compared: each
            // pointer minus the start of its own array. Equal positions mean the same parameter,
            // given that the other test found both sequences in the same order.
            EXPECT_EQ(p - sig->parameters().data(),
                      find_api_parameter(entry, pname) - &entry.at("parameters")[0]);
        }
        EXPECT_EQ(sig->find_parameter("no_such_parameter"), nullptr) << name;
        EXPECT_EQ(sig->find_parameter(""), nullptr) << name;
    }
    // Before the first name, after the last, a prefix, a different letter case, and removed built-ins.
    for (const char* unknown : {"", "A", "zzzz", "rec", "rectangle", "Rect", "arrow", "outline", "plot."})
        EXPECT_EQ(find_api_signature(unknown), nullptr) << unknown;
}

// Lookups repeated in any order, as calls in a loop make them, keep answering with the entry of the name.
TEST(CatalogTables, RepeatedLookupsAnswerTheirOwnName) {
    // "rect" returns after other names, and "zzzz" stands between two known ones. A lookup that
    // remembered its last answer and reused it without comparing the name would give a wrong entry
    // or a wrong null here.
    const std::vector<std::string_view> names = {"rect", "add",  "rect", "line", "ellipse", "star",
                                                 "rect", "zzzz", "add",  "text", "rect",    "plot"};
    for (int round = 0; round < 3; ++round)
        for (std::string_view name : names) {
            const ApiSignature* sig = find_api_signature(name);
            if (name == "zzzz") {
                EXPECT_EQ(sig, nullptr);
                continue;
            }
            ASSERT_NE(sig, nullptr) << name;
            EXPECT_EQ(sig->name(), name);
            EXPECT_EQ(sig - api_signatures().data(), find_api_entry(name) - &api_entries()[0]) << name;
        }
}

TEST(CatalogTables, PredefinedWordsAndStyleProperties) {
    for (const json& var : predefined_variables())
        EXPECT_EQ(lookup_predefined_variable(var.at("name").get<std::string>()),
                  var.at("value").get<std::string>());
    // Besides a different letter case, these include a word cut short and one with a letter added,
    // which a lookup comparing only part of the name would accept.
    for (const char* unknown : {"", "a", "zzzz", "Center", "cente", "centers"})
        EXPECT_EQ(lookup_predefined_variable(unknown), std::nullopt) << unknown;

    for (const json& property : style_properties())
        EXPECT_TRUE(is_style_property(property.get<std::string>())) << property;
    // The last one spells `grid_line_dash` with hyphens; names are matched exactly, with no such
    // conversion.
    for (const char* other : {"", "a", "zzzz", "size", "Fill", "fil", "fills", "grid-line-dash"})
        EXPECT_FALSE(is_style_property(other)) << other;
}

// The generator refuses a catalog of a shape the tables cannot hold, instead of writing wrong tables.
TEST(CatalogTables, GeneratorRefusesMalformedCatalogs) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    const std::string script = std::string(QUIVANE_SOURCE_DIR) + "/tools/gen_api_catalog_tables.py";
    // Other test processes (and other checkouts) may run this test at the same time: names of our own.
    const std::string prefix = ::testing::TempDir() + "catalog_tables_" + std::to_string(::getpid()) + "_";
    const std::string input = prefix + "input.json";
    const std::string output = prefix + "output.cpp";
    const std::string errors = prefix + "errors.txt";
    // Returns the exit status of one generator run. The old output is removed first, so a file
    // found afterwards was written by this run. The temporary stream closes at the end of its
    // statement, which puts the whole input on disk before the script starts.
    auto run = [&](const std::string& catalog) {
        std::ofstream(input, std::ios::binary) << catalog;
        std::remove(output.c_str());
        std::string command = "python3 " + script + " " + input + " " + output + " 2> " + errors;
        return std::system(command.c_str());
    };
    // Only the first line of the error output is read. A Python traceback begins with other words
    // than the script's own prefix, which is how a crash is told from a refusal.
    auto message = [&] {
        std::ifstream in(errors);
        std::string line;
        std::getline(in, line);
        return line;
    };
    const std::string good_entry = R"({"name": "rect", "parameters": [{"name": "size", "type": "value"}]})";
    // Puts a comma after the "api" array, so `rest` must hold at least one member for the text to
    // be valid JSON.
    auto catalog = [](const std::string& api, const std::string& rest) {
        return R"({"api": [)" + api + R"(], )" + rest + "}";
    };
    const std::string good_rest =
        R"("predefinedVariables": [{"name": "a", "value": "a"}], "styleProperties": ["fill"])";
    // The well-formed catalog has to pass first. Otherwise a wrong script path or an unwritable
    // directory would make the refusals below look right.
    ASSERT_EQ(run(catalog(good_entry, good_rest)), 0);
    EXPECT_TRUE(std::ifstream(output).good());

    // The faults go from the outside in: the top level, missing or mistyped lists, then entries
    // without a name or parameters, and members of the wrong type such as a number as unit or a
    // text in place of an array.
    const std::vector<std::string> broken{
        "[]",
        R"({"api": {}, "predefinedVariables": [], "styleProperties": []})",
        catalog(good_entry, R"("styleProperties": [])"),
        catalog(good_entry, R"("predefinedVariables": [])"),
        catalog(good_entry, R"("predefinedVariables": [], "styleProperties": ["fill", 3])"),
        catalog(R"("rect")", good_rest),
        catalog(R"({"parameters": []})", good_rest),
        catalog(R"({"name": "rect"})", good_rest),
        catalog(R"({"name": "rect", "parameters": [{"type": "value"}]})", good_rest),
        catalog(R"({"name": "rect", "parameters": [{"name": "a", "unit": 1}]})", good_rest),
        catalog(R"({"name": "rect", "parameters": [{"name": "a", "values": "mm"}]})", good_rest),
        catalog(R"({"name": "rect", "parameters": [], "positional": [1]})", good_rest),
        catalog(R"({"name": "rect", "parameters": [], "required": "size"})", good_rest),
        catalog(good_entry, R"("predefinedVariables": [{"value": "a"}], "styleProperties": [])"),
    };
    for (const std::string& text : broken) {
        EXPECT_NE(run(text), 0) << text;
        // A refusal, not a crash of the script.
        EXPECT_TRUE(message().starts_with("gen_api_catalog_tables: ")) << text << "\n" << message();
        // A refused catalog must leave no output behind, since a build could otherwise pick up a
        // partial table.
        EXPECT_FALSE(std::ifstream(output).good()) << text;
    }
    // The output is normally gone already after the last refusal; remove() then just fails, and
    // its result is ignored.
    for (const std::string& path : {input, output, errors})
        std::remove(path.c_str());
}

} // namespace
