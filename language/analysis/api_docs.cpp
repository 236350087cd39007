/*
 * Builds the Markdown documentation of parameters, predefined variables and doc comments, in
 * English or Chinese. Parameters come as JSON records whose members may be missing or of another
 * type, so they are read through tolerant helpers. Doc comments are first merged across their
 * languages by resolve_doc_comment. Both kinds collect their pieces in a list that paragraphs()
 * joins while dropping empty ones, so a piece can be added without asking whether it has any text.
 */
#include "language/analysis/api_docs.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/catalog_lookups.hpp"

namespace quivane::language {

namespace {

// The text under `key`, or the empty text when it is missing or not text.
std::string text_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells a missing member from one that holds an empty text, which text_member cannot.
bool has_text_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// The separator depends on what is already in `out`, not on the position, so skipped pieces leave
// no extra blank lines: "a", "" and "b" give two paragraphs.
std::string paragraphs(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        if (!out.empty())
            out += "\n\n";
        out += line;
    }
    return out;
}

bool blank(std::string_view text) {
    return util::trim_unicode_white_space(text).empty();
}

} // namespace

// Lists the allowed values in quotes when the parameter names them, and otherwise shows its type,
// or "value" without one. An "anchor" with the values top_left and center reads "top_left" |
// "center" | self selector.
std::string format_parameter_type(const nlohmann::json& parameter) {
    // contains() has to come first, because indexing a constant JSON object with a missing key is
    // undefined behaviour.
    std::vector<std::string> values = json_string_items(
        parameter.is_object() && parameter.contains("values") ? parameter["values"] : nlohmann::json());
    if (values.empty())
        return has_text_member(parameter, "type") ? text_member(parameter, "type") : "value";
    std::string out;
    for (const std::string& value : values) {
        if (!out.empty())
            out += " | ";
        out += '"';
        out += value;
        out += '"';
    }
    std::string name = text_member(parameter, "name");
    if (name == "anchor" && contains_text(values, "top_left"))
        out += " | self selector";
    // Searches within the type text, so a union that merely includes boolean counts too. Without
    // listed values the type has already been returned as it stands.
    if (text_member(parameter, "type").find("boolean") != std::string::npos)
        out += " | boolean";
    if (name == "position")
        out += " | (length, length)";
    return out;
}

std::string format_parameter_doc(const nlohmann::json& parameter, bool english, std::string_view api_name) {
    std::vector<std::string> lines;
    lines.push_back("**" + text_member(parameter, "name") + "** \u2014 `" + format_parameter_type(parameter) +
                    "`");
    lines.push_back(text_member(parameter, english ? "descriptionEn" : "description"));
    // A named null, so that both branches of the conditionals below are lvalues and the references
    // bind to the record itself rather than to a copy.
    const nlohmann::json null_value;
    const nlohmann::json& values =
        parameter.is_object() && parameter.contains("values") ? parameter["values"] : null_value;
    const nlohmann::json& descriptions = parameter.is_object() && parameter.contains("valueDescriptions")
                                             ? parameter["valueDescriptions"]
                                             : null_value;
    for (const std::string& value : json_string_items(values)) {
        std::string description;
        // A value without a description in the chosen language still gets its line, so the list of
        // values stays complete.
        if (descriptions.is_object()) {
            if (auto it = descriptions.find(value); it != descriptions.end())
                description = text_member(*it, english ? "en" : "zh");
        }
        lines.push_back("`" + value + "`: " + description);
    }
    if (has_text_member(parameter, "defaultFrom"))
        lines.push_back(std::string(english ? "Default inherits" : "默认继承") + " `" +
                        text_member(parameter, "defaultFrom") + "`");
    std::string unit = text_member(parameter, "unit");
    if (!(has_text_member(parameter, "unit") && unit == "none"))
        lines.push_back(std::string(english ? "Unit" : "单位") + ": " +
                        (unit == "geometry" ? "figure unit (default mm)" : unit));
    if (has_text_member(parameter, "default"))
        lines.push_back(std::string(english ? "Default" : "默认") + ": `" +
                        text_member(parameter, "default") + "`");
    if (has_text_member(parameter, "example"))
        lines.push_back("```qui\n" + text_member(parameter, "example") + "\n```");
    // An empty name means that there is no reference entry to link to.
    if (!api_name.empty())
        lines.push_back(format_doc_link(api_name, english));
    return paragraphs(lines);
}

// Dots in the name become hyphens to form the page anchor, so "axes.plot" points at #axes-plot.
// The languages differ in the path: English adds a folder, Chinese a suffix before the extension.
std::string format_doc_link(std::string_view api_name, bool english) {
    std::string anchor(api_name);
    for (char& c : anchor) {
        if (c == '.')
            c = '-';
    }
    std::string out = english ? "[Documentation](" : "[文档](";
    out += kDocumentationBase;
    out += "/QuiVane/";
    if (english)
        out += "en/";
    out += "docs/topics/interface-reference";
    if (!english)
        out += ".zh-CN";
    out += ".html#";
    out += anchor;
    out += ')';
    return out;
}

std::string predefined_variable_doc(std::string_view name, std::string_view value) {
    std::string out = "```qui\n";
    out += name;
    out += ": string = ";
    // Quoted and escaped as JSON, so a line break or quote in the value cannot break the one-line
    // declaration.
    util::append_json_string(out, value);
    out += "\n```";
    return out;
}

// Merges the language blocks of a comment into one. The chain runs from the wanted language
// through the comment's own block and English to the remaining languages, and the earliest usable
// text wins. The chain holds pointers into `doc`, while the result is a copy.
DocBlock resolve_doc_comment(const DocComment& doc, bool english) {
    std::vector<const DocBlock*> chain;
    auto add = [&chain](const DocBlock* block) {
        // Only neighbouring repeats are skipped. A block may still occur twice, which changes
        // nothing, because its earlier place takes precedence.
        if (chain.empty() || chain.back() != block)
            chain.push_back(block);
    };
    auto language = [&doc](const char* tag) -> const DocBlock* {
        auto it = doc.languages.find(tag);
        return it == doc.languages.end() ? nullptr : &it->second;
    };
    if (const DocBlock* preferred = language(english ? "en" : "zh-CN"))
        add(preferred);
    add(&doc);
    if (const DocBlock* en = language("en"))
        add(en);
    for (const auto& [tag, block] : doc.languages)
        add(&block);

    DocBlock out;
    for (const DocBlock* block : chain) {
        if (out.description.empty() && !blank(block->description))
            out.description = block->description;
        if (out.type.empty() && !blank(block->type))
            out.type = block->type;
        // Examples, like the references below, are taken whole from the first block that has some;
        // lists of different languages are never mixed.
        if (out.examples.empty())
            out.examples = block->examples;
        if (out.see.empty())
            out.see = block->see;
    }
    // Parameters and the return value field by field: walking from the last block of the chain to the
    // first, an earlier block's usable value replaces a later one's.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& [name, record] : (*it)->params) {
            // Creates the entry on first sight, so a parameter documented in just one language is
            // kept. Its description and type may come from different blocks.
            DocEntry& result = out.params[name];
            if (!blank(record.description))
                result.description = record.description;
            if (record.type)
                result.type = record.type;
        }
        if (const auto& returns = (*it)->returns) {
            // The last block with a return value supplies the starting copy, and earlier ones then
            // override single fields. A translation that gives only a description thus keeps the
            // type stated elsewhere.
            if (!out.returns) {
                out.returns = returns;
            } else {
                if (!returns->description.empty())
                    out.returns->description = returns->description;
                if (returns->type)
                    out.returns->type = returns->type;
            }
        }
    }
    return out;
}

// Writes description, return value, examples and references in that order; the merged parameters
// are not part of this text.
std::string format_doc_markdown(const DocComment& doc, bool english) {
    DocBlock resolved = resolve_doc_comment(doc, english);
    std::vector<std::string> lines;
    lines.push_back(resolved.description);
    if (resolved.returns) {
        lines.push_back(std::string("**") + (english ? "Returns" : "返回") + "** " +
                        resolved.returns->type.value_or("") + "\n\n" + resolved.returns->description);
    }
    for (const std::string& example : resolved.examples)
        lines.push_back(std::string("**") + (english ? "Example" : "示例") + "**\n\n```qui\n" + example +
                        "\n```");
    if (!resolved.see.empty()) {
        // The entries are joined by single line breaks into one piece, as paragraphs() would put a
        // blank line between separate ones.
        std::string list;
        for (const std::string& entry : resolved.see) {
            if (!list.empty())
                list += '\n';
            list += "- " + entry;
        }
        lines.push_back(std::string("**") + (english ? "See also" : "另见") + "**\n\n" + list);
    }
    return paragraphs(lines);
}

} // namespace quivane::language
