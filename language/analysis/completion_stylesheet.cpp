// The two contexts of completion that are not about the document language itself: stylesheet text (a
// `.qcss` document or a `style { ... }` block) and "##" documentation-comment lines.

#include <algorithm>
#include <array>
#include <set>

#include "core/engine/argument_checks.hpp"
#include "core/model/result.hpp"
#include "core/style/style_kind_rules.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/completion.hpp"
#include "language/analysis/document_index.hpp"

namespace quivane::language {

namespace {

// The patterns are constants of the program: a failure to compile one is a broken invariant.
util::Regex compiled_pattern(const char* pattern) {
    auto regex = util::Regex::compile(pattern);
    QV_ASSERT(regex.has_value(), "a completion pattern does not compile");
    return std::move(*regex);
}

const util::Regex& part_pattern() {
    static const util::Regex regex = compiled_pattern(R"(::[\w-]*$)");
    return regex;
}

const util::Regex& variable_use_pattern() {
    static const util::Regex regex = compiled_pattern(R"(var\(\s*--[\w-]*$)");
    return regex;
}

const util::Regex& variable_declaration_pattern() {
    static const util::Regex regex = compiled_pattern(R"((--[A-Za-z_][\w-]*)\s*:)");
    return regex;
}

// Inside the open quotes of an `@import` (group 1: the keyword and the quote, group 2: what is written).
const util::Regex& import_name_pattern() {
    static const util::Regex regex = compiled_pattern(R"((@import\s*["'])([^"'\n;]*)$)");
    return regex;
}

const util::Regex& class_pattern() {
    static const util::Regex regex = compiled_pattern(R"(\.[\w-]*$)");
    return regex;
}

const util::Regex& property_value_pattern() {
    static const util::Regex regex = compiled_pattern(R"(([\w-]+)\s*:\s*([^;{}]*)$)");
    return regex;
}

const std::array<std::string, 8> kStylesheetParts = {"area",   "axis",     "axis-label", "tick-label",
                                                     "legend", "colorbar", "marker",     "grid"};
const std::array<std::string, 5> kPaintWords = {"none", "linear-gradient()", "radial-gradient()", "hatch()",
                                                "url()"};
const std::array<std::string_view, 6> kDocTags = {"lang", "param", "returns", "type", "example", "see"};

constexpr const char* kDocDetail = "Documentation";

const std::string& required_name(const nlohmann::json& object, const char* message) {
    QV_ASSERT(object.is_object(), message);
    auto it = object.find("name");
    QV_ASSERT(it != object.end() && it->is_string(), message);
    return it->get_ref<const std::string&>();
}

std::string sheet_text_of(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string underscores_to_dashes(std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// The custom property names declared anywhere in the stored texts, in byte order.
std::set<std::string> declared_variables(const ServerContext& context) {
    std::set<std::string> names;
    const util::Regex& pattern = variable_declaration_pattern();
    for (const auto& [uri, text] : context.documents) {
        util::RegexMatches matches(pattern, text);
        while (auto match = matches.next())
            names.emplace(match->group(text, 1));
    }
    return names;
}

nlohmann::json selector_items(bool english, std::size_t from, std::size_t to) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& entry : catalog_api_entries()) {
        const std::string& name = required_name(entry, "a built-in catalog entry has no text name");
        if (name.find('.') != std::string::npos)
            continue;
        items.push_back(make_completion_item(from, to, name, "keyword",
                                             sheet_text_of(entry, english ? "descriptionEn" : "description"),
                                             name, ""));
    }
    return items;
}

nlohmann::json property_value_items(std::string_view property, std::size_t from, std::size_t to) {
    std::string key = dash_to_underscore(property);
    std::vector<std::string> words;
    if (const nlohmann::json* parameter = find_any_api_parameter(key);
        parameter != nullptr && parameter->is_object())
        if (auto values = parameter->find("values"); values != parameter->end())
            words = json_string_items(*values);
    // The values the stylesheet reader takes beside the parameter's own: a weight's words and numbers,
    // an end point's head.
    if (key == "font_weight") {
        words = {"normal", "bold"};
        for (int weight = 100; weight <= 900; weight += 100)
            words.push_back(std::to_string(weight));
    } else if (key == "start_head" || key == "end_head") {
        words = {"head()"};
    }
    words.emplace_back("var()");
    if (key.find("fill") != std::string::npos || key == "background")
        words.insert(words.end(), kPaintWords.begin(), kPaintWords.end());
    nlohmann::json items = nlohmann::json::array();
    keyword_items(items, words, from, to);
    return items;
}

// The kinds that the selectors of a rule statement name with their own compounds, one for each selector
// ("rect", "" and "line" in "rect.a, .b, .c > line"), comments left out; empty for a selector of any kind,
// classes only or a plot part.
std::vector<std::string> rule_kinds(std::string_view selectors) {
    std::string bare;
    for (std::size_t at = 0; at < selectors.size();) {
        if (selectors.substr(at, 2) == "/*") {
            const std::size_t close = selectors.find("*/", at + 2);
            at = close == std::string_view::npos ? selectors.size() : close + 2;
            bare.push_back(' ');
            continue;
        }
        bare.push_back(selectors[at++]);
    }
    std::vector<std::string> kinds;
    for (const std::string& piece : core::split_top_level_commas(bare))
        kinds.emplace_back(core::style_selector_kind(piece, core::style_selector_target(piece)));
    return kinds;
}

// The properties the stylesheet reader accepts (the two shorthands among them) that a rule statement whose
// selectors name `kinds` may set (those that one of its selectors takes), as running a figure judges them;
// documented by the first built-in parameter of the same name. A name written already before its ":"
// (`colon_follows`) is renamed without a second ":".
nlohmann::json property_name_items(const std::vector<std::string>& kinds, bool english, std::size_t from,
                                   std::size_t to, bool colon_follows) {
    nlohmann::json items = nlohmann::json::array();
    const std::string_view separator = colon_follows ? "" : ": ";
    std::vector<std::string_view> names(core::stylesheet_property_names().begin(),
                                        core::stylesheet_property_names().end());
    names.push_back("line");
    names.push_back("border");
    const std::vector<std::string_view> kind_views(kinds.begin(), kinds.end());
    for (std::string_view name : names) {
        if (core::style_kinds_refuse(kind_views, name, core::style_kind_properties))
            continue;
        std::string property = underscores_to_dashes(std::string(name));
        const nlohmann::json* parameter = find_any_api_parameter(name);
        std::string doc = parameter != nullptr && parameter->is_object()
                              ? format_parameter_doc(*parameter, english, "")
                              : std::string();
        items.push_back(make_completion_item(from, to, property, "property", std::move(doc),
                                             property + std::string(separator), ""));
    }
    return items;
}

// The text without Unicode white space at either end (stored texts are valid UTF-8).
std::string_view trim_space(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = 0;
    bool seen = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        bool space = util::is_unicode_white_space(util::decode_utf8(text, next));
        if (!space) {
            if (!seen)
                start = at;
            seen = true;
            end = next;
        }
        at = next;
    }
    return seen ? text.substr(start, end - start) : std::string_view();
}

std::string join_template(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "\n## ";
        out += lines[i];
    }
    return out;
}

// Whether `block` already documents the parameter `name` with "@param", with or without a type.
bool parameter_documented(std::string_view block, std::string_view name) {
    std::string pattern = R"(@param\s+(?:\{[^}]*\}\s*)?)" + util::regex_escape(name) + R"(\b)";
    auto regex = util::Regex::compile(pattern);
    return regex && regex->matches_somewhere(block);
}

} // namespace

nlohmann::json stylesheet_completions(const ServerContext& context, std::string_view uri,
                                      std::string_view text, std::size_t base, std::size_t cursor,
                                      std::size_t from, std::size_t to, bool english) {
    cursor = std::min(cursor, text.size());
    base = std::min(base, cursor);
    std::string_view s = text.substr(base, cursor - base);
    nlohmann::json items = nlohmann::json::array();

    if (auto match = import_name_pattern().find(s)) {
        // The name of the imported stylesheet, over what is between its quotes.
        static constexpr std::string_view kStylesheets[] = {".qcss"};
        const std::string_view written = match->group(s, 2);
        const char quote = match->group(s, 1).back();
        const std::size_t start = cursor - written.size();
        std::size_t end = cursor;
        while (end < text.size() && text[end] != quote && text[end] != '\n' && text[end] != ';')
            ++end;
        if (end >= text.size() || text[end] != quote)
            end = cursor;
        return file_name_items(uri, written, kStylesheets, start, end);
    }

    if (part_pattern().matches_somewhere(s)) {
        for (const std::string& part : kStylesheetParts)
            items.push_back(make_completion_item(from, to, part, "keyword", "", part, "QCSS part"));
        return items;
    }
    if (variable_use_pattern().matches_somewhere(s)) {
        for (const std::string& name : declared_variables(context))
            items.push_back(make_completion_item(from, to, name, "variable", "", name, "QCSS variable"));
        return items;
    }
    if (class_pattern().matches_somewhere(s)) {
        // After the point of a number ("1.5") the digits are no class name's start: they filter nothing.
        std::string_view typed = text.substr(from, cursor - from);
        if (!typed.empty() && typed[0] >= '0' && typed[0] <= '9')
            typed = {};
        class_items(items, collect_stylesheet_classes(context, typed), from, to);
        return items;
    }
    std::size_t open = s.rfind('{');
    std::size_t close = s.rfind('}');
    if (open == std::string_view::npos || (close != std::string_view::npos && close > open))
        return selector_items(english, from, to);

    // A declaration's value holds none of ";{}", and neither do its name and colon: the match lies after
    // the last of them, so only that tail is searched (the same match, without rescanning the rule bodies
    // before it).
    std::size_t tail = s.find_last_of(";{}");
    std::string_view declaration = tail == std::string_view::npos ? s : s.substr(tail + 1);
    if (auto match = property_value_pattern().find(declaration))
        return property_value_items(match->group(declaration, 1), from, to);
    // The rule's selectors: after the statement before it ("}" of a rule, ";" of an import) up to its "{".
    const std::size_t head = s.substr(0, open).find_last_of(";}");
    const std::size_t selectors_from = head == std::string_view::npos ? 0 : head + 1;
    std::size_t after = std::min(to, text.size());
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
        ++after;
    const bool colon_follows = after < text.size() && text[after] == ':';
    return property_name_items(rule_kinds(s.substr(selectors_from, open - selectors_from)), english, from, to,
                               colon_follows);
}

nlohmann::json doc_comment_completions(std::string_view uri, std::string_view text, std::size_t cursor,
                                       std::string_view line, std::size_t from, std::size_t to,
                                       bool english) {
    cursor = std::min(cursor, text.size());
    DocumentIndex index = build_document_index(uri, text, english);
    const SymbolEntry* next_function = nullptr;
    for (const SymbolEntry& symbol : index.symbols) {
        if (symbol.kind == SymbolKind::Function && symbol.from > cursor) {
            next_function = &symbol;
            break;
        }
    }
    nlohmann::json items = nlohmann::json::array();

    if (line.find("@lang ") != std::string_view::npos) {
        for (const char* tag : {"zh-CN", "en"})
            items.push_back(make_completion_item(from, to, tag, "text", "", tag, kDocDetail));
        return items;
    }

    if (line.find("@param ") != std::string_view::npos) {
        if (next_function == nullptr)
            return items;
        std::string_view before = text.substr(0, cursor);
        std::size_t lang = before.rfind("## @lang");
        std::string_view block = lang == std::string_view::npos ? before : before.substr(lang + 8);
        for (const DeclaredParameter& parameter : next_function->params) {
            if (parameter_documented(block, parameter.name))
                continue;
            items.push_back(make_completion_item(from, to, parameter.name, "text", "", parameter.name + " - ",
                                                 kDocDetail));
        }
        return items;
    }

    if (trim_space(line) != "##") {
        std::size_t tag_from = from > 0 && from <= text.size() && text[from - 1] == '@' ? from - 1 : from;
        for (std::string_view tag : kDocTags) {
            std::string label(1, '@');
            label.append(tag);
            std::string apply = label;
            apply.push_back(' ');
            items.push_back(make_completion_item(tag_from, to, std::move(label), "text", "", std::move(apply),
                                                 kDocDetail));
        }
        return items;
    }

    std::vector<DeclaredParameter> params;
    if (next_function != nullptr)
        params = next_function->params;
    std::string single = join_template(doc_comment_template_lines(params, english));
    std::vector<std::string> both = {"@lang zh-CN"};
    for (std::string& line_text : doc_comment_template_lines(params, false))
        both.push_back(std::move(line_text));
    both.emplace_back("@lang en");
    for (std::string& line_text : doc_comment_template_lines(params, true))
        both.push_back(std::move(line_text));
    std::size_t end = std::max(cursor, to);
    items.push_back(make_completion_item(cursor, end, english ? "Documentation template" : "文档模板", "text",
                                         "", std::move(single), kDocDetail));
    items.push_back(make_completion_item(cursor, end,
                                         english ? "Bilingual documentation template" : "双语文档模板",
                                         "text", "", join_template(both), kDocDetail));
    return items;
}

} // namespace quivane::language
